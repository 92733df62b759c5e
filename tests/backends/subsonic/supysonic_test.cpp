// The source against a real Subsonic server.
#include <gtest/gtest.h>

#include "backends/subsonic/subsonic_backend.hpp"
#include "backends/subsonic/subsonic_errors.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "support/audio_fixtures.hpp"
#include "support/supysonic_server.hpp"

namespace {

using backends::subsonic::SubsonicBackend;

constexpr const char* kUser = "alice";
constexpr const char* kPassword = "s3cret-pass";

// One server serves the whole suite, so what a test changes there stays for the tests after it.
// The rating test therefore ends by clearing its rating, and the playlist test by deleting its
// playlist.
class Supysonic : public ::testing::Test {
 protected:
  // Runs once, before the first test. The library made here is the source of the counts asserted
  // below: two albums by two artists, and 3 + 1 = 4 tracks.
  static void SetUpTestSuite() {
    const auto folder = std::filesystem::path(getenv("HOME")) / "supysonic";
    server_ = new support::SupysonicServer(folder, kUser, kPassword,
                                           {{"Blue Hours", "Ada Lane", "Morning", 1},
                                            {"Blue Hours", "Ada Lane", "Noon", 2},
                                            {"Blue Hours", "Ada Lane", "Evening", 3},
                                            {"Second Light", "Bo Reed", "Harbour", 1}});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  // Gives a source that has finished load(), since runSync drives the loop until the task ends.
  // The fixed "srv1" comes back as the middle part of the source id, "subsonic:srv1:alice".
  std::shared_ptr<SubsonicBackend> open(std::string password = kPassword) {
    auto source = base::make<SubsonicBackend>(*base::Uri::parse(server_->url() + "/"), kUser, std::move(password),
                                              std::optional<std::string>("srv1"));
    base::runSync(source->load());
    return source;
  }

  kz::Album albumNamed(SubsonicBackend& source, const std::string& title) {
    for (const auto& album : base::runSync(source.albums(std::nullopt)))
      if (album->title == title) return album;
    // ASSERT macros need a function that returns void, so the failure is recorded here and an
    // empty album returned.
    ADD_FAILURE() << "no album " << title;
    return {};
  }

  // Sets nothing but the address on the request, so an address from the source has to work on its
  // own, without headers added by the backend.
  std::string get(const std::string& url) {
    auto client = base::make<net::HttpClient>();
    net::Request request;
    request.url = url;
    const auto response = base::runSync(client->send(request));
    EXPECT_EQ(response.status, 200);
    return response.body;
  }

  // Static because SetUpTestSuite runs before any fixture object exists.
  static support::SupysonicServer* server_;
};

support::SupysonicServer* Supysonic::server_ = nullptr;

TEST_F(Supysonic, ListsSearchesAndReadsAlbums) {
  ASSERT_TRUE(server_->running());
  const auto source = open();
  ASSERT_EQ(source->libraries().size(), 1u);
  EXPECT_EQ(source->libraries().front().name, "Music");
  EXPECT_EQ(source->sourceId(), "subsonic:srv1:alice");
  EXPECT_TRUE(source->isLocalConnection());

  const auto albums = base::runSync(source->albums(std::nullopt));
  ASSERT_EQ(albums.size(), 2u);
  EXPECT_EQ(albums[0]->title, "Blue Hours");
  EXPECT_EQ(albums[1]->title, "Second Light");
  EXPECT_EQ(albums[0]->artistName, "Ada Lane");

  const auto tracks = base::runSync(source->tracksForAlbum(albums[0]->id));
  ASSERT_EQ(tracks.size(), 3u);
  EXPECT_EQ(tracks[0]->title, "Morning");
  // The index is the track's number on the album, counted from 1, so the entry at position 2 has
  // index 3.
  EXPECT_EQ(tracks[2]->index, 3);
  EXPECT_EQ(tracks[0]->albumId, albums[0]->id);

  const auto artists = base::runSync(source->artists(std::nullopt));
  ASSERT_EQ(artists.size(), 2u);
  EXPECT_EQ(artists[0]->name, "Ada Lane");
  EXPECT_EQ(base::runSync(source->albumsForArtist(artists[1]->id)).size(), 1u);

  EXPECT_EQ(base::runSync(source->tracks(std::nullopt)).size(), 4u);
  EXPECT_EQ(base::runSync(source->trackTotal(std::nullopt)), 4);

  const auto found = base::runSync(source->search("harbour", 10, std::nullopt));
  ASSERT_EQ(found.tracks.size(), 1u);
  EXPECT_EQ(found.tracks[0]->title, "Harbour");
  // A query of nothing but spaces must find nothing rather than match the whole library.
  EXPECT_TRUE(base::runSync(source->search("   ", 10, std::nullopt)).empty());

  // An id the server doesn't know is left out of the answer and doesn't fail the call: two ids go
  // in, one track comes out.
  const auto byId = base::runSync(source->tracksById({tracks[1]->id, "00000000-0000-0000-0000-000000000000"}));
  ASSERT_EQ(byId.size(), 1u);
  EXPECT_EQ(byId[0]->title, "Noon");
}

TEST_F(Supysonic, StreamsAudioAndServesCoversUnderOneAddress) {
  const auto source = open();
  const auto album = albumNamed(*source, "Blue Hours");
  const auto track = base::runSync(source->tracksForAlbum(album->id))[0];

  const auto first = source->streamUri(track, kz::StreamQuality::original, std::nullopt);
  // Two calls for the same track give different addresses, so a stream address can't serve as a
  // cache key. The cover address below must stay equal between calls, which lets it be one.
  EXPECT_NE(first, source->streamUri(track, kz::StreamQuality::original, std::nullopt));
  const auto audio = get(first);
  ASSERT_GT(audio.size(), 1000u);
  // An MP3 file starts with an ID3 tag or directly with a frame, whose first byte is 0xFF. The
  // cast matters where char is signed: there the byte would read as -1 and never equal 255.
  EXPECT_TRUE(audio.rfind("ID3", 0) == 0 || static_cast<unsigned char>(audio[0]) == 0xFF);

  ASSERT_TRUE(album->thumb.has_value());
  const auto cover = source->imageUri(*album->thumb, 64);
  ASSERT_TRUE(cover.has_value());
  EXPECT_EQ(cover, source->imageUri(*album->thumb, 64));
  const auto picture = get(*cover);
  ASSERT_GT(picture.size(), 2u);
  // A JPEG starts with the bytes FF D8.
  EXPECT_EQ(static_cast<unsigned char>(picture[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(picture[1]), 0xD8);
}

TEST_F(Supysonic, RatesATrackAndStarsIt) {
  const auto source = open();
  const auto track = base::runSync(source->tracksForAlbum(albumNamed(*source, "Second Light")->id))[0];
  // Subsonic rates in whole stars from 1 to 5, while the source counts to 10. So 7 is 3.5 stars,
  // is sent as 4, and comes back as 4 * 2 = 8.
  EXPECT_EQ(base::runSync(source->setRating(track->id, 7)), 8.0);
  const auto favourites = base::runSync(source->favoriteTracks(std::nullopt));
  // Nothing but setRating was called, so the rating alone must have made the track a favourite. A
  // rating of 0 below takes it out again.
  ASSERT_EQ(favourites.size(), 1u);
  EXPECT_EQ(favourites[0]->id, track->id);
  EXPECT_EQ(base::runSync(source->tracksById({track->id}))[0]->rating, 8.0);
  EXPECT_EQ(base::runSync(source->setRating(track->id, 0)), 0.0);
  EXPECT_TRUE(base::runSync(source->favoriteTracks(std::nullopt)).empty());
}

TEST_F(Supysonic, MakesAndReordersAPlaylistAddingBeforeRemoving) {
  const auto source = open();
  const auto tracks = base::runSync(source->tracksForAlbum(albumNamed(*source, "Blue Hours")->id));
  const auto made =
      base::runSync(source->createPlaylist("Road", {tracks[0]->id, tracks[1]->id, tracks[2]->id}, std::nullopt));
  EXPECT_EQ(made->title, "Road");
  const auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& item : base::runSync(source->playlistItems(made->id))) out.push_back(item.track->title);
    return out;
  };
  const auto items = base::runSync(source->playlistItems(made->id));
  ASSERT_EQ(items.size(), 3u);
  // An item's id is its position in the playlist, written as text and counted from 0. It names
  // another track once the order changes.
  EXPECT_EQ(items[2].playlistItemID, "2");

  // Marks where the server's record stands, so that only the calls made by the move are compared.
  const auto before = server_->methods().size();
  // With no item to follow, the moved one goes to the front.
  base::runSync(source->movePlaylistItem(made->id, "2", std::nullopt));
  // Copied before titles() runs, because reading the playlist back would add another call to the
  // record.
  const auto methods = server_->methods();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Evening", "Morning", "Noon"}));
  const std::vector<std::string> sent(methods.begin() + static_cast<std::ptrdiff_t>(before), methods.end());
  // The first update adds and the second removes. If the second failed, the playlist would hold
  // songs twice, but none would be lost.
  EXPECT_EQ(sent, (std::vector<std::string>{"getPlaylist", "updatePlaylist", "updatePlaylist"}));
  // Skips the getPlaylist call, which sits at position "before".
  const auto& add = server_->requests()[before + 1];
  EXPECT_TRUE(add.queryValue("songIdToAdd").has_value());
  EXPECT_FALSE(add.queryValue("songIndexToRemove").has_value());

  // Puts item 0 after item 2: Evening, Morning, Noon becomes Morning, Noon, Evening.
  base::runSync(source->movePlaylistItem(made->id, "0", "2"));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Morning", "Noon", "Evening"}));
  base::runSync(source->deletePlaylist(made->id));
}

TEST_F(Supysonic, WhatTheServerLacksDegradesQuietly) {
  const auto source = open();
  const auto tracks = base::runSync(source->tracksForAlbum(albumNamed(*source, "Blue Hours")->id));
  EXPECT_TRUE(base::runSync(source->radioTracks(kz::RadioSeed::track(tracks[0]), std::nullopt, 100)).empty());
  EXPECT_EQ(base::runSync(source->bookPlace(tracks.toVector())), std::nullopt);
  // Has no result to compare; an exception coming out of runSync would fail the test.
  base::runSync(source->keepBookPlace(tracks.toVector(), 1, std::chrono::seconds(30)));
  EXPECT_TRUE(base::runSync(source->composers(std::nullopt)).empty());
}

TEST_F(Supysonic, AWrongPasswordFailsWithTheServersWordsAndNoSecret) {
  // Starts capturing before the source exists, so that its construction and its sign-in are both
  // covered.
  base::LogCapture log;
  auto source =
      base::make<SubsonicBackend>(*base::Uri::parse(server_->url()), kUser, "wrong-pass", std::optional<std::string>());
  try {
    base::runSync(source->load());
    FAIL() << "signed in with a wrong password";
  } catch (const backends::subsonic::SubsonicException& error) {
    // Code 40 is Subsonic's answer to a wrong user name or password.
    EXPECT_EQ(error.code(), 40);
    EXPECT_EQ(std::string(error.what()).find("wrong-pass"), std::string::npos);
  }
  EXPECT_FALSE(log.contains("wrong-pass"));
}

}  // namespace
