/*
 * Runs PlexBackend against an in-process Plex server and checks both sides: what the backend
 * returns and which requests reached the server. Most tests fill the server with sections,
 * artists, albums and tracks, load a source and then run its tasks to the end with base::runSync.
 * The server's state can be changed midway to cause faults, odd answers or new content. Tests of
 * holds and waits use base::TestClock, so time moves only when they advance it. Many expectations
 * compare whole queries, so the order of parameters is part of what they pin.
 */
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "backends/plex/plex_backend.hpp"
#include "backends/remote/format_error.hpp"
#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "support/outcomes.hpp"
#include "support/plex_stand_in.hpp"

using namespace backends::plex;
using base::Json;
using support::failureOf;

namespace {

// The order of the members matters: plex must exist before the sections are added, and the music
// section before its artist. Movies is there so that tests can show it is ignored.
struct PlexSource : ::testing::Test {
  support::PlexStandIn plex;
  std::string music = plex.addSection("Music");
  std::string movies = plex.addSection("Movies", "movie");
  std::string artist = plex.addArtist(music, "Artist");

  // The token is read from the server state at this moment. A test that changes accountToken later
  // leaves an existing source with the old one.
  std::shared_ptr<PlexBackend> make(bool owned = true) {
    return base::make<PlexBackend>(*base::Uri::parse(plex.mediaUrl()), PlexIdentity("client-1"), true, owned, "Home",
                                   plex.state().accountToken);
  }
  std::shared_ptr<PlexBackend> loaded(bool owned = true) {
    auto source = make(owned);
    base::runSync(source->load());
    return source;
  }
  // Keeps the order of the list, so comparisons check order as well as content.
  std::vector<std::string> ids(const kz::TrackList& tracks) {
    std::vector<std::string> out;
    for (const auto& track : tracks) out.push_back(track->id);
    return out;
  }
};

}  // namespace

TEST_F(PlexSource, LoadsTheMusicSectionsAndAsksAboutDeletionOnlyWhenOwned) {
  auto owned = loaded(true);
  EXPECT_EQ(owned->sourceId(), "plex:machine-1");
  ASSERT_EQ(owned->libraries().size(), 1u);
  EXPECT_EQ(owned->libraries()[0].id, music);
  EXPECT_TRUE(owned->allowsDeletion());
  // The owned source asked "/" once. The count is still one after the shared source has loaded, so
  // that one never asked.
  EXPECT_EQ(plex.requestsTo("GET", "/").size(), 1u);

  auto shared = loaded(false);
  EXPECT_FALSE(shared->allowsDeletion());
  EXPECT_EQ(plex.requestsTo("GET", "/").size(), 1u);
  EXPECT_FALSE(shared->canDeleteFile(kz::Track()));

  plex.override("/identity", net::ServerResponse::json(200, R"({"MediaContainer":{}})"));
  // Without a machine id the source id is just the prefix; loading still succeeds.
  EXPECT_EQ(loaded()->sourceId(), "plex:");

  plex.state().overrides.erase("/identity");
  // The source is made before the token changes, so it loads with a token the server no longer
  // takes.
  auto refused = make();
  plex.state().accountToken = "another";
  EXPECT_EQ(failureOf(refused->load()), "GET /identity failed (401)");
}

TEST_F(PlexSource, RefusalsNameWhatWasSentAndWritesLeaveAReport) {
  auto source = loaded();
  const auto album = plex.addAlbum(artist, "Blue");
  const auto track = plex.addTrack(album, "One");
  const auto report = base::dataDir() / "last_request_error.txt";
  std::filesystem::remove(report);

  plex.state().faults["/:/timeline"] = 500;
  // The identifier is cut after 24 characters, "com.plexapp.plugins.libr", by the same rule as in
  // querySummary. The duration is 0 because the track has none.
  EXPECT_EQ(failureOf(source->reportPlayback(kz::Track({.id = track}), kz::PlaybackState::playing,
                                             std::chrono::milliseconds(1500))),
            "GET /:/timeline failed (500): Refused \u00b7 sent: ratingKey=" + track + "&key=/library/metadata/" +
                track + "&identifier=com.plexapp.plugins.libr\u2026&state=playing&time=1500&duration=0&hasMDE=1");
  // The failed request was a GET, and a failed read leaves no report file.
  EXPECT_FALSE(std::filesystem::exists(report));

  plex.state().faults["/:/rate"] = 500;
  EXPECT_EQ(failureOf(source->setRating(track, 8)), "PUT /:/rate failed (500): Refused \u00b7 sent: key=" + track +
                                                        "&identifier=com.plexapp.plugins.libr\u2026&rating=8");
  // The report may appear after the failure has been delivered, so the file is waited for.
  EXPECT_TRUE(base::runUntil([&] { return std::filesystem::exists(report); }));

  // A 204 is a success in HTTP, but a read that needs a body has to treat it as a failure.
  plex.state().faults["/library/metadata/" + album] = 204;
  EXPECT_EQ(failureOf(source->album(album)), "GET /library/metadata/" + album + " failed (204)");
  // An unknown id has its own exception type, so callers can tell a missing item from a broken
  // server.
  EXPECT_THROW(base::runSync(source->album("404404")), PlexNotFound);

  // A sign-in page with status 200 passes the status check and is caught only when the body is
  // parsed.
  plex.override("/identity", net::ServerResponse::text(200, "<html>Sign in</html>", "text/html"));
  EXPECT_TRUE(failureOf(make()->load()).ends_with(" sent an answer that isn't JSON."));
}

TEST_F(PlexSource, ListsTwentyThousandAlbumsCompleteAndInOrder) {
  // Larger than this page size, the list has to be put together from several answers.
  plex.state().maxPage = 2500;
  // Titles are added from 19999 down to 0, the reverse of the expected order. Padding to five
  // digits makes the order by text equal the order by number.
  for (int i = 0; i < 20000; ++i) plex.addAlbum(artist, fmt::format("Album {:05}", 19999 - i));
  auto source = loaded();
  const auto albums = base::runSync(source->albums(std::nullopt), std::chrono::seconds(120));
  ASSERT_EQ(albums.size(), 20000u);
  for (std::size_t i = 0; i < albums.size(); ++i) ASSERT_EQ(albums[i]->title, fmt::format("Album {:05}", i));
  EXPECT_EQ(albums[0]->library.id, music);
}

TEST_F(PlexSource, CompletesAlbumsWithTheirReleaseKindsAndStyles) {
  const auto plain = plex.addAlbum(artist, "Plain");
  // Compilation is stored first, so the expected type Live shows that the kinds were put in order.
  const auto live = plex.addAlbum(artist, "Live", {{"Subformat", {{{"tag", "Compilation"}}, {{"tag", "Live"}}}}});
  // The style "rock" repeats the genre "Rock" in another case and must not appear twice.
  const auto dream = plex.addAlbum(
      artist, "Dream", {{"Genre", {{{"tag", "Rock"}}}}, {"Style", {{{"tag", "Shoegaze"}}, {{"tag", "rock"}}}}});
  auto source = loaded();
  const auto albums = base::runSync(source->albums(std::nullopt));
  ASSERT_EQ(albums.size(), 3u);
  EXPECT_EQ(albums[0]->id, dream);
  EXPECT_EQ(albums[0]->genres, (std::vector<std::string>{"Rock", "Shoegaze"}));
  EXPECT_EQ(albums[1]->id, live);
  EXPECT_EQ(albums[1]->releaseType, "Live");
  EXPECT_FALSE(albums[2]->releaseType);
  // Three trait values over three albums cost fewer requests album by album.
  EXPECT_EQ(plex.requestsTo("GET", "/library/metadata/" + plain + "," + live + "," + dream).size(), 1u);
  // Albums found by a search are completed with their release kind as well, not only those from
  // the full list.
  const auto searched = base::runSync(source->search("liv", 10, std::nullopt));
  ASSERT_EQ(searched.albums.size(), 1u);
  EXPECT_EQ(searched.albums[0]->releaseType, "Live");
}

TEST_F(PlexSource, ReadsTracksByIdInChunksAndSkipsUnknownOnes) {
  const auto album = plex.addAlbum(artist, "Long");
  std::vector<std::string> wanted;
  for (int i = 0; i < 85; ++i) wanted.push_back(plex.addTrack(album, fmt::format("T{}", i)));
  // One id in the middle is unknown to the server; the other 84 must still arrive.
  wanted[50] = "999999";
  auto source = loaded();
  const auto tracks = base::runSync(source->tracksById(wanted));
  EXPECT_EQ(tracks.size(), 84u);
  EXPECT_EQ(tracks[0]->id, wanted[0]);
  // The gap at index 50 closes up, so the last wanted id, at 84, is found at 83.
  EXPECT_EQ(tracks[83]->id, wanted[84]);
  EXPECT_EQ(base::runSync(source->tracksGone({wanted[0], "999999"})), std::set<std::string>{"999999"});
}

TEST_F(PlexSource, HoldsDeletionsSoThatAnUndoSendsNothing) {
  // The eight seconds of the hold pass only through advance, so the test neither waits nor races.
  base::TestClock clock;
  const auto album = plex.addAlbum(artist, "Gone");
  const auto a = plex.addTrack(album, "A");
  const auto b = plex.addTrack(album, "B");
  const auto c = plex.addTrack(album, "C");
  auto source = loaded();
  EXPECT_TRUE(source->canDeleteFile(kz::Track()));
  EXPECT_EQ(source->deletedFilesGo(), "for good from Home, for every device");
  auto deleted = base::runSync(source->deleteFiles({a, b, c}, std::chrono::seconds(8)));
  EXPECT_EQ(deleted.held, (std::vector<std::string>{a, b, c}));
  // Held tracks vanish from the album at once, although the server still has them.
  EXPECT_TRUE(base::runSync(source->tracksForAlbum(album)).empty());

  const auto restored = base::runSync(source->restoreFiles({a, b}));
  EXPECT_EQ(restored.notRestored, 0);
  EXPECT_EQ(ids(base::runSync(source->tracksForAlbum(album))), (std::vector<std::string>{a, b}));
  // At exactly eight seconds nothing has been sent yet; the request goes out within the ninth. An
  // undo at the last moment therefore still comes in time.
  clock.advance(std::chrono::seconds(8));
  EXPECT_TRUE(plex.requestsTo("DELETE", "/library/metadata/" + c).empty());
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(deleted.gone);
  // The task is moved out of the optional because it can be awaited only once. No value means that
  // the deletion succeeded.
  EXPECT_EQ(base::runSync(std::move(*deleted.gone)), std::nullopt);
  EXPECT_EQ(plex.requestsTo("DELETE", "/library/metadata/" + c).size(), 1u);
  EXPECT_TRUE(plex.requestsTo("DELETE", "/library/metadata/" + a).empty());
  EXPECT_FALSE(plex.has(c));

  // A restore after the request has gone out is counted and explained, not thrown.
  const auto late = base::runSync(source->restoreFiles({c}));
  EXPECT_EQ(late.notRestored, 1);
  EXPECT_EQ(late.firstFailure, "It has gone from Home.");

  // The server now refuses the deletion. The source has to show the held track again and, from
  // then on, offer no deletion.
  plex.state().allowDeletion = false;
  auto refused = base::runSync(source->deleteFiles({a}, std::chrono::seconds(8)));
  clock.advance(std::chrono::seconds(9));
  EXPECT_EQ(base::runSync(std::move(*refused.gone)), "Allow media deletion is off on Home.");
  EXPECT_EQ(ids(base::runSync(source->tracksForAlbum(album))), (std::vector<std::string>{a, b}));
  EXPECT_FALSE(source->canDeleteFile(kz::Track()));
}

TEST_F(PlexSource, SplitsAnAlbumGenreEditBetweenGenresAndStyles) {
  // The source shows genres and styles as one list, but the server stores them apart. Pop is a
  // genre here, Rock and Indie are styles.
  const auto album = plex.addAlbum(artist, "Mixed",
                                   {{"Genre", {{{"tag", "Pop"}}}}, {"Style", {{{"tag", "Rock"}}, {{"tag", "Indie"}}}}});
  auto source = loaded();
  kz::MetadataEdit edit{.kind = kz::ItemKind::album, .ids = {album}, .libraryId = music};
  edit.changes[kz::MetadataField::genres] = std::vector<std::string>{"Rock"};
  // This is the joined list from before the edit. Against the new list, Pop and Indie have to go
  // and Rock stays.
  edit.genresBefore = {"Pop", "Rock", "Indie"};
  base::runSync(source->updateMetadata(edit));
  const auto puts = plex.requestsTo("PUT", "/library/metadata/" + album);
  ASSERT_EQ(puts.size(), 1u);
  // Pop is removed from the genres and Indie from the styles. Rock remains a style instead of
  // being added as a genre, and both lists are locked, all in one request.
  EXPECT_EQ(puts[0].query, (base::QueryParams{{"type", "9"},
                                              {"id", album},
                                              {"includeExternalMedia", "1"},
                                              {"genre[].tag.tag-", "Pop"},
                                              {"genre.locked", "1"},
                                              {"style[0].tag.tag", "Rock"},
                                              {"style[].tag.tag-", "Indie"},
                                              {"style.locked", "1"}}));
  const auto& stored = plex.item(album);
  EXPECT_EQ(stored["Genre"], Json::array());
  EXPECT_EQ(stored["Style"], Json::parse(R"([{"tag":"Rock"}])"));
}

TEST_F(PlexSource, WritesATracksAlbumTitleToOneMergedAlbum) {
  const auto first = plex.addAlbum(artist, "One");
  const auto second = plex.addAlbum(artist, "Two");
  const auto a = plex.addTrack(first, "A");
  const auto b = plex.addTrack(second, "B");
  auto source = loaded();
  kz::MetadataEdit edit{.kind = kz::ItemKind::track, .ids = {a, b}, .libraryId = music};
  // The two tracks lie in different albums, so a shared title means that the albums have to be
  // merged.
  edit.changes[kz::MetadataField::album] = std::string("Joined");
  // The monostate clears the field: it is sent as an empty value together with a lock.
  edit.changes[kz::MetadataField::sortTitle] = std::monostate{};
  edit.changes[kz::MetadataField::artist] = std::vector<std::string>{"X", "Y"};
  base::runSync(source->updateMetadata(edit));
  // The first track's album survives and takes the new title; the emptied one is gone.
  EXPECT_FALSE(plex.has(second));
  EXPECT_EQ(plex.item(first)["title"], "Joined");
  EXPECT_EQ(plex.item(b)["parentRatingKey"], first);
  const auto multi = plex.requestsTo("PUT", "/library/sections/" + music + "/all");
  // The fields of the tracks themselves go out in a single request for both.
  ASSERT_EQ(multi.size(), 1u);
  EXPECT_EQ(multi[0].queryValue("titleSort.value"), "");
  EXPECT_EQ(multi[0].queryValue("titleSort.locked"), "1");
  // Several artists are stored as one text joined by "; ", the separator the mapping tests split
  // an album artist on.
  EXPECT_EQ(plex.item(a)["originalTitle"], "X; Y");
}

TEST_F(PlexSource, KeepsPlaylistsAndRatingsOnTheServer) {
  const auto album = plex.addAlbum(artist, "Songs");
  const auto a = plex.addTrack(album, "A");
  const auto b = plex.addTrack(album, "B");
  const auto c = plex.addTrack(album, "C");
  auto source = loaded();
  const auto made = base::runSync(source->createPlaylist("Mine", {a, b}, std::nullopt));
  EXPECT_EQ(made->title, "Mine");
  base::runSync(source->addToPlaylist(made->id, {c}));
  // Adding nothing is allowed and leaves the playlist as it is, so three items are expected below.
  base::runSync(source->addToPlaylist(made->id, {}));
  auto items = base::runSync(source->playlistItems(made->id));
  ASSERT_EQ(items.size(), 3u);
  // An empty last argument means there is no item to follow, so C moves to the front.
  base::runSync(source->movePlaylistItem(made->id, items[2].playlistItemID, std::nullopt));
  EXPECT_EQ(plex.playlistTracks(made->id), (std::vector<std::string>{c, a, b}));
  // Entries are addressed by their playlist item id, not by track. The list was read before the
  // move, yet items[0] still means A, because the id doesn't depend on position.
  base::runSync(source->removeFromPlaylist(made->id, items[0].playlistItemID));
  EXPECT_EQ(plex.playlistTracks(made->id), (std::vector<std::string>{c, b}));
  base::runSync(source->renamePlaylist(made->id, "Ours", std::nullopt));
  EXPECT_EQ(base::runSync(source->playlists())[0]->title, "Ours");

  // Ratings are stored as whole numbers from 0 to 10, and the call returns what was stored: 7.5
  // becomes 8 and 12 becomes 10.
  EXPECT_EQ(base::runSync(source->setRating(a, 7.5)), 8);
  EXPECT_EQ(plex.item(a)["userRating"], 8.0);
  EXPECT_EQ(base::runSync(source->setRating(a, 12)), 10);
  // A rating of 0 removes the rating from the item instead of storing a zero.
  EXPECT_EQ(base::runSync(source->setRating(a, 0)), 0);
  EXPECT_FALSE(plex.item(a).contains("userRating"));
  base::runSync(source->deletePlaylist(made->id));
  EXPECT_TRUE(base::runSync(source->playlists()).empty());
}

TEST_F(PlexSource, BuildsStreamAndPictureAddressesWithTheToken) {
  // The source isn't loaded: building addresses needs no answer from the server.
  auto source = make();
  const auto base = plex.mediaUrl();
  const kz::Track track({.id = "42", .mediaKey = "/library/parts/7/1/file.flac"});
  // At original quality the file itself is streamed, even when a codec is named, and so
  // transcodeFor reports none.
  EXPECT_EQ(source->streamUri(track, kz::StreamQuality::original, kz::StreamCodec::mp3),
            base + "/library/parts/7/1/file.flac?X-Plex-Token=account-token-1");
  EXPECT_FALSE(source->transcodeFor(track, kz::StreamCodec::mp3, kz::StreamQuality::original));
  EXPECT_EQ(source->fileTagUri(track), base + "/library/parts/7/1/file.flac?X-Plex-Token=account-token-1&download=1");

  const auto opus = *base::Uri::parse(source->streamUri(track, kz::StreamQuality::high, std::nullopt));
  EXPECT_EQ(opus.path, "/music/:/transcode/universal/start.mkv");
  // The session name joins client, track and bitrate, plus the codec for mp3, so two versions of
  // one track never share a session.
  EXPECT_EQ(opus.queryParam("session"), "client-1-42-320");
  EXPECT_EQ(opus.queryParam("X-Plex-Client-Profile-Name"), "Generic");
  EXPECT_EQ(source->transcodeFor(track, std::nullopt, kz::StreamQuality::high), kz::StreamCodec::opus);
  const auto mp3 = *base::Uri::parse(source->streamUri(track, kz::StreamQuality::low, kz::StreamCodec::mp3));
  EXPECT_EQ(mp3.path, "/music/:/transcode/universal/start.mp3");
  EXPECT_EQ(mp3.queryParam("session"), "client-1-42-128-mp3");
  EXPECT_FALSE(mp3.queryParam("X-Plex-Client-Profile-Name"));

  // The picture's path travels as a parameter value, so its slashes are percent-encoded.
  EXPECT_EQ(source->imageUri("/library/metadata/5/thumb/1", 300),
            base +
                "/photo/:/transcode?width=300&height=300&minSize=1&upscale=1&url=%2Flibrary%2Fmetadata%2F5%2Fthumb%2F1"
                "&X-Plex-Token=account-token-1");
  // A background is asked for at 1920 even though the caller wants 64.
  EXPECT_EQ(base::Uri::parse(*source->backgroundUri("/a", 64))->queryParam("width"), "1920");
  EXPECT_FALSE(source->imageUri("", 300));
  // A track without a media key has no stream address and gives an empty string.
  EXPECT_EQ(source->streamUri(kz::Track({.id = "1"}), kz::StreamQuality::original, std::nullopt), "");
}

TEST_F(PlexSource, FindsWhereABookWasLeft) {
  const auto album = plex.addAlbum(artist, "Book");
  std::vector<kz::Track> chapters;
  for (int i = 0; i < 3; ++i)
    chapters.push_back(
        kz::Track({.id = plex.addTrack(album, fmt::format("C{}", i)), .duration = std::chrono::minutes(3)}));
  auto source = loaded();
  // Without any play times there is no place to return to.
  EXPECT_FALSE(base::runSync(source->bookPlace(chapters)));
  plex.item(chapters[0]->id)["lastViewedAt"] = 100;
  plex.item(chapters[1]->id)["lastViewedAt"] = 200;
  // Chapter 1 was viewed last and has no offset left, so it counts as finished and the place is
  // the start of chapter 2. The 200 seconds become 200000 ms.
  EXPECT_EQ(base::runSync(source->bookPlace(chapters)), (kz::RemotePlace{2, std::chrono::milliseconds(0), 200000}));
  // Both chapters now have the same time. The one with an offset wins, as it was left in the
  // middle.
  plex.item(chapters[0]->id)["lastViewedAt"] = 200;
  plex.item(chapters[0]->id)["viewOffset"] = 5000;
  EXPECT_EQ(base::runSync(source->bookPlace(chapters)), (kz::RemotePlace{0, std::chrono::milliseconds(5000), 200000}));

  // Five minutes exceed the chapter's three, so the time is held to its length, 180000 ms.
  base::runSync(source->keepBookPlace(chapters, 2, std::chrono::minutes(5)));
  EXPECT_EQ(plex.requestsTo("GET", "/:/progress").back().queryValue("time"), "180000");
  // Index 3 lies past the last chapter, so no request is sent and the count stays at one.
  base::runSync(source->keepBookPlace(chapters, 3, std::chrono::minutes(1)));
  EXPECT_EQ(plex.requestsTo("GET", "/:/progress").size(), 1u);
}

TEST_F(PlexSource, MarksChangesOfTheMusicSectionsOnly) {
  auto source = loaded();
  const auto first = base::runSync(source->changeMark());
  // The mark joins the section id with its time of change, so it differs as soon as the section
  // does.
  EXPECT_EQ(first, music + ":1700000000");
  // This is the movie section, whose changes must not alter the mark.
  plex.state().sections[1]["updatedAt"] = 1800000000;
  EXPECT_EQ(base::runSync(source->changeMark()), first);
  // While a section is being refreshed there is no mark, since its content may still be changing.
  plex.state().sections[0]["refreshing"] = true;
  EXPECT_FALSE(base::runSync(source->changeMark()));
  plex.state().sections[0]["refreshing"] = false;
  // contentChangedAt takes precedence over updatedAt, even when it is the smaller number, as 42 is
  // here.
  plex.state().sections[0]["contentChangedAt"] = 42;
  EXPECT_EQ(base::runSync(source->changeMark()), music + ":42");

  int changes = 0;
  auto listening = source->pushedChanges([&] { ++changes; });
  ASSERT_TRUE(base::runUntil([&] { return plex.notifications().openCount() == 1; }));
  // The raw string is split in two so that the section id of this run can be put in the middle.
  const auto notice =
      R"({"NotificationContainer":{"type":"activity","ActivityNotification":[{"event":"ended","Activity":{"type":"library.update.section","Context":{"librarySectionID":")" +
      music + R"("}}}]}})";
  // The client may not be reading yet when the server has taken the socket; the notice is sent until it lands.
  ASSERT_TRUE(base::runUntil([&] {
    // Text that isn't JSON goes first each time: it has to be ignored without ending the
    // connection.
    plex.notifications().sendToAll("not json");
    plex.notifications().sendToAll(notice);
    return changes > 0;
  }));
  EXPECT_EQ(plex.notifications().handshakes()[0].get("X-Plex-Token"), "account-token-1");
}

TEST_F(PlexSource, ListsGenresOfEveryKindAndFindsTheirAlbums) {
  // The same name is both a genre and a style in different case; it must be listed once, in the
  // genre's spelling.
  const auto styled =
      plex.addAlbum(artist, "B", {{"Genre", {{{"tag", "Hip-Hop"}}}}, {"Style", {{{"tag", "hip-hop"}}}}});
  const auto other = plex.addAlbum(artist, "A", {{"Style", {{{"tag", "Jazz"}}}}});
  // Swing is set on a track only, so its album has to be found through the track.
  plex.addTrack(other, "t", {{"Genre", {{{"tag", "Swing"}}}}});
  auto source = loaded();
  const auto genres = base::runSync(source->genres(std::nullopt));
  std::vector<std::string> names;
  for (const auto& genre : genres) names.push_back(genre.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Hip-Hop", "Jazz", "Swing"}));
  // The name is matched without regard to case.
  const auto hipHop = base::runSync(source->albumsForGenre("HIP-HOP", std::nullopt));
  ASSERT_EQ(hipHop.size(), 1u);
  EXPECT_EQ(hipHop[0]->id, styled);
  const auto swing = base::runSync(source->albumsForGenre("Swing", std::nullopt));
  ASSERT_EQ(swing.size(), 1u);
  EXPECT_EQ(swing[0]->id, other);
  EXPECT_TRUE(base::runSync(source->albumsForGenre("Polka", std::nullopt)).empty());
}

TEST_F(PlexSource, ReadsLyricsOnlyFromTheServerItself) {
  const auto album = plex.addAlbum(artist, "Words");
  // Builds the media of a track with one lyrics stream, of stream type 4, whose key the caller
  // chooses.
  auto streams = [](const std::string& key) {
    return Json{{"Media",
                 {{{"Part",
                    {{{"key", "/library/parts/1/f.flac"},
                      {"Stream",
                       {{{"streamType", 4},
                         {"key", key},
                         {"codec", "lrc"},
                         {"provider", "com.plexapp.agents.localmedia"}}}}}}}}}}};
  };
  const auto sung = plex.addTrack(album, "Sung", streams("/library/streams/5"));
  // This key leads to another host, so it is not followed and the track counts as having no
  // lyrics.
  const auto elsewhere = plex.addTrack(album, "Elsewhere", streams("//evil.example/lyrics"));
  plex.state().lyrics["/library/streams/5"] = "[00:01.00]Hello\n[00:02.00]World\n";
  auto source = loaded();
  const auto lyrics = base::runSync(source->lyrics(kz::Track({.id = sung, .mediaKey = "/library/parts/1/f.flac"})));
  ASSERT_TRUE(lyrics);
  EXPECT_EQ((*lyrics)->lines.size(), 2u);
  // The name shown for the source of the lyrics comes from the codec of the stream.
  EXPECT_EQ((*lyrics)->provider, "a .lrc file");
  EXPECT_FALSE(base::runSync(source->lyrics(kz::Track({.id = elsewhere}))));
}

TEST_F(PlexSource, ReadsTraitsValueByValueForALargeSectionWithFewValues) {
  std::vector<std::string> albums;
  // With 41 albums but only three trait values, asking once per value is cheaper than reading the
  // albums, the opposite of the small section in CompletesAlbumsWithTheirReleaseKindsAndStyles.
  for (int i = 0; i < 41; ++i) albums.push_back(plex.addAlbum(artist, fmt::format("A{:02}", i)));
  plex.item(albums[3])["Format"] = Json::parse(R"([{"tag":"EP"}])");
  plex.item(albums[4])["Format"] = Json::parse(R"([{"tag":"Single"}])");
  plex.item(albums[5])["Style"] = Json::parse(R"([{"tag":"Dub"}])");
  auto source = loaded();
  const auto listed = base::runSync(source->albums(std::nullopt));
  ASSERT_EQ(listed.size(), 41u);
  EXPECT_EQ(listed[3]->releaseType, "EP");
  EXPECT_EQ(listed[4]->releaseType, "Single");
  EXPECT_EQ(listed[5]->genres, std::vector<std::string>{"Dub"});
  int byValue = 0;
  for (const auto& request : plex.requestsTo("GET", "/library/sections/" + music + "/all"))
    if (request.queryValue("format") || request.queryValue("style")) ++byValue;
  // One request each for EP, Single and Dub.
  EXPECT_EQ(byValue, 3);
}

TEST_F(PlexSource, FixesAMatchAndWaitsForTheAlbumToMove) {
  const auto other = plex.addArtist(music, "Other");
  const auto album = plex.addAlbum(artist, "Wrong");
  // The second candidate has a number as its guid and is skipped. The third has title and subtitle
  // in place of name and parentTitle, and a broken year that is dropped without losing the
  // candidate.
  plex.state().matches[album] = Json::parse(R"([{"guid":"plex://album/1","name":"Right","parentTitle":"Other",
    "year":"1999","score":95,"SearchResult":[{"id":7,"guid":"mbid://a"}]},{"guid":5},
    {"guid":"plex://album/2","title":"Also","subtitle":"Sub","year":1999.5}])");
  plex.state().matchArtists["plex://album/1"] = other;
  auto source = loaded();
  // A client whose own time-outs lie far beyond the waits the test clock runs through.
  const net::HttpClientOptions patientOptions{.connectTimeout = std::chrono::hours(10),
                                              .timeout = std::chrono::hours(10),
                                              .idleTimeout = std::chrono::hours(10)};
  auto patient = base::make<PlexBackend>(*base::Uri::parse(plex.mediaUrl()), PlexIdentity("client-1"), true, true,
                                         "Home", plex.state().accountToken, patientOptions);
  base::runSync(patient->load());
  const auto matches = base::runSync(source->albumMatches(album, std::nullopt, std::nullopt));
  ASSERT_EQ(matches.size(), 2u);
  // The year arrives as text and is read as a number; the search result's id 7 becomes the text
  // "7".
  EXPECT_EQ(matches[0], (kz::AlbumMatch{"plex://album/1", "Right", "Other", 1999, 95, {{"7", "mbid://a"}}}));
  EXPECT_EQ(matches[1].name, "Also");
  EXPECT_EQ(matches[1].artistName, "Sub");
  EXPECT_FALSE(matches[1].year);
  // Without a title or an artist to search for, only the manual flag is sent.
  EXPECT_EQ(plex.requestsTo("GET", "/library/metadata/" + album + "/matches")[0].query,
            (base::QueryParams{{"manual", "1"}}));

  // Created only now, after loading and the search for matches.
  base::TestClock clock;
  // The clock moves on while the source waits for the server to move the album.
  const auto wait = [&](base::Task<bool>& task) {
    return base::runUntil([&] {
      if (clock.pendingTimers() > 0) clock.advance(std::chrono::milliseconds(800));
      return task.ready();
    });
  };
  auto moved = patient->fixAlbumMatch(album, matches[0]);
  ASSERT_TRUE(wait(moved));
  EXPECT_TRUE(base::runSync(std::move(moved)));
  // The search result turns into a parameter with its id in brackets, guid[7].
  EXPECT_EQ(
      plex.requestsTo("PUT", "/library/metadata/" + album + "/match")[0].query,
      (base::QueryParams{{"guid", "plex://album/1"}, {"name", "Right"}, {"year", "1999"}, {"guid[7]", "mbid://a"}}));
  EXPECT_EQ(plex.item(album)["parentRatingKey"], other);

  const auto readsBefore = plex.requestsTo("GET", "/library/metadata/" + album).size();
  // The server has no artist called Nobody, so the album never moves. The source has to give up by
  // itself and return false instead of throwing.
  auto stuck =
      patient->fixAlbumMatch(album, kz::AlbumMatch{.guid = "plex://album/3", .name = "Right", .artistName = "Nobody"});
  ASSERT_TRUE(wait(stuck));
  EXPECT_FALSE(base::runSync(std::move(stuck)));
  // This pins where the polling stops: 26 reads of the album, counted from before the call.
  EXPECT_EQ(plex.requestsTo("GET", "/library/metadata/" + album).size() - readsBefore, 26u);
}

TEST_F(PlexSource, MergingNamesTheAlbumArtistOnTracksWithoutOne) {
  const auto target = plex.addAlbum(artist, "Target");
  const auto folded = plex.addAlbum(artist, "Folded");
  const auto bare = plex.addTrack(folded, "Bare");
  const auto own = plex.addTrack(folded, "Own", {{"originalTitle", "Guest"}});
  auto source = loaded();
  // Merging nothing into the target is allowed and gives the same result as a real merge.
  EXPECT_EQ(base::runSync(source->mergeAlbums(target, {})), (kz::AlbumMerge{.albumId = target}));
  EXPECT_EQ(base::runSync(source->mergeAlbums(target, {folded})), (kz::AlbumMerge{.albumId = target}));
  // A track without its own artist would otherwise lose the name of its former album artist. Own
  // already has one, which must not be overwritten.
  EXPECT_EQ(plex.item(bare)["originalTitle"], "Artist");
  EXPECT_EQ(plex.item(own)["originalTitle"], "Guest");
  EXPECT_EQ(plex.item(bare)["parentRatingKey"], target);
  EXPECT_FALSE(plex.has(folded));
}

TEST_F(PlexSource, MixesARadioFromTheNeighbours) {
  auto source = make();
  std::vector<std::string> neighbours;
  // Three albums of 40 tracks give 120 candidates, more than the mix may hold.
  for (int album = 0; album < 3; ++album) {
    neighbours.push_back(plex.addAlbum(artist, fmt::format("N{}", album)));
    for (int track = 0; track < 40; ++track) plex.addTrack(neighbours.back(), fmt::format("T{}", track));
  }
  const auto seed = plex.addAlbum(artist, "Seed");
  plex.state().nearest[seed] = neighbours;
  base::runSync(source->load());
  const auto radio =
      base::runSync(source->radioTracks(kz::RadioSeed{.kind = kz::RadioKind::album, .id = seed}, std::nullopt, 500));
  // 500 tracks are asked for but 100 is the limit. Spread evenly over three albums that is at most
  // 34 each, 100 / 3 rounded up.
  EXPECT_EQ(radio.size(), 100u);
  std::map<std::string, int> perAlbum;
  for (const auto& track : radio) ++perAlbum[*track->albumId];
  for (const auto& [album, count] : perAlbum) EXPECT_LE(count, 34) << album;
  // A genre without any tracks gives an empty mix, not an error.
  EXPECT_TRUE(
      base::runSync(source->radioTracks(kz::RadioSeed{.kind = kz::RadioKind::genre, .id = "Rock"}, std::nullopt, 50))
          .empty());
}

TEST_F(PlexSource, ABrokenServerGivesAPlainErrorWithoutTheToken) {
  // A short time-out ends the request that the server never answers.
  auto source = base::make<PlexBackend>(*base::Uri::parse(plex.mediaUrl()), PlexIdentity("client-1"), true, true,
                                        "Home", plex.state().accountToken,
                                        net::HttpClientOptions{.timeout = std::chrono::milliseconds(300)});
  plex.server().hang("/library/metadata/77");
  const auto hung = failureOf(source->album("77"));
  // failureOf gives the text "no failure" when the task succeeds, so this makes sure that it did
  // fail.
  EXPECT_NE(hung, "no failure");
  EXPECT_EQ(hung.find("account-token-1"), std::string::npos) << hung;

  auto typed = loaded();
  // One album with a year in words fails the whole list, and the message names the member at
  // fault.
  const auto album = plex.addAlbum(artist, "Odd", {{"year", "nineteen"}});
  const auto wrong = failureOf(typed->albums(std::nullopt));
  EXPECT_EQ(wrong, "The Plex server sent an album whose \"year\" is not a whole number.");
  // Once the year is a number the same source lists the album, so the earlier failure has left
  // nothing behind.
  plex.item(album)["year"] = 1999;
  EXPECT_EQ(base::runSync(typed->albums(std::nullopt)).size(), 1u);
}

TEST_F(PlexSource, GroupsAlbumsWhoseGenreOutcomesDiffer) {
  const auto styled = plex.addAlbum(artist, "Styled", {{"Style", {{{"tag", "Jazz"}}}}});
  const auto plain = plex.addAlbum(artist, "Plain", {{"Genre", {{{"tag", "Pop"}}}}});
  auto source = loaded();
  kz::MetadataEdit edit{.kind = kz::ItemKind::album, .ids = {styled, plain}, .libraryId = music};
  // Styled already has Jazz as a style and needs only Soul. Plain has neither, so it gets both as
  // genres and loses Pop.
  edit.changes[kz::MetadataField::genres] = std::vector<std::string>{"Jazz", "Soul"};
  base::runSync(source->updateMetadata(edit));
  EXPECT_EQ(plex.requestsTo("PUT", "/library/metadata/" + styled)[0].query,
            (base::QueryParams{{"type", "9"}, {"id", styled}, {"genre[0].tag.tag", "Soul"}, {"genre.locked", "1"}}));
  EXPECT_EQ(plex.requestsTo("PUT", "/library/metadata/" + plain)[0].query,
            (base::QueryParams{{"type", "9"},
                               {"id", plain},
                               {"genre[0].tag.tag", "Jazz"},
                               {"genre[1].tag.tag", "Soul"},
                               {"genre[].tag.tag-", "Pop"},
                               {"genre.locked", "1"}}));
  // As the two albums need different parameters, one shared request for the section would be wrong
  // for one of them.
  EXPECT_TRUE(plex.requestsTo("PUT", "/library/sections/" + music + "/all").empty());
}

TEST_F(PlexSource, UploadsPicturesOneAfterAnotherAndLocksThem) {
  const auto other = plex.addArtist(music, "Other");
  const auto a = plex.addAlbum(artist, "A");
  const auto b = plex.addAlbum(artist, "B");
  auto source = loaded();
  const kz::Bytes picture(std::vector<std::uint8_t>{1, 2, 3});
  base::runSync(
      source->updateArtwork({.kind = kz::ItemKind::album, .ids = {a, b}, .libraryId = music, .image = picture}));
  EXPECT_EQ(plex.state().uploads["/library/metadata/" + b + "/posters"], 1);
  // The pictures are uploaded one by one, but the lock for both albums goes out in a single
  // request.
  EXPECT_EQ(plex.requestsTo("PUT", "/library/sections/" + music + "/all")[0].query,
            (base::QueryParams{{"type", "9"}, {"id", a + "," + b}, {"thumb.locked", "1"}}));
  // An edit without an image asks for removal, which is refused with a message.
  EXPECT_EQ(failureOf(source->updateArtwork({.kind = kz::ItemKind::album, .ids = {a}, .libraryId = music})),
            "Plex cannot remove a poster, only replace it");

  // The second of three uploads fails. The first is still locked, and the third is never tried.
  plex.state().faults["/library/metadata/" + other + "/arts"] = 500;
  EXPECT_EQ(failureOf(source->updateBackground(
                {.kind = kz::ItemKind::artist, .ids = {artist, other, a}, .libraryId = music, .image = picture})),
            "Background upload failed (500)");
  EXPECT_EQ(plex.requestsTo("PUT", "/library/metadata/" + artist)[0].queryValue("art.locked"), "1");
  EXPECT_TRUE(plex.requestsTo("POST", "/library/metadata/" + a + "/arts").empty());
}

TEST_F(PlexSource, ReadsEveryTrackPageByPageAndRemembersFormats) {
  plex.state().maxPage = 2500;
  const auto album = plex.addAlbum(artist, "Many");
  // This track has the rating, sample rate and bit depth that the checks at the end depend on.
  const auto hires = plex.addTrack(
      album, "Hi-res", {{"userRating", 9.0}, {"Media", Json::parse(R"([{"Part":[{"key":"/library/parts/1/a.flac",
      "Stream":[{"streamType":2,"samplingRate":96000,"bitDepth":24}]}]}])")}});
  for (int i = 0; i < 2600; ++i) plex.addTrack(album, fmt::format("T{}", i));
  auto source = loaded();
  EXPECT_EQ(base::runSync(source->trackTotal(std::nullopt)), 2601);
  // Shared with the reader, which goes on by itself if the wait gives up; a big read under load takes a while.
  struct Seen {
    std::size_t pages = 0;
    std::size_t tracks = 0;
  };
  auto seen = std::make_shared<Seen>();
  base::runSync(source->readTracks(
                    std::nullopt,
                    [seen](kz::TrackList page) {
                      ++seen->pages;
                      seen->tracks += page.size();
                      // The reader awaits this before it goes on, which lets the loop do other
                      // work between pages.
                      return base::yieldToLoop();
                    },
                    std::nullopt),
                std::chrono::seconds(60));
  EXPECT_EQ(seen->tracks, 2601u);
  EXPECT_EQ(seen->pages, 5u);  // 2000 first, then the other 601 spread over four readers

  // The server now leaves out the stream details. The source has to fill in the sample rate and
  // bit depth it saw while reading all tracks.
  plex.item(hires)["Media"] = Json::parse(R"([{"Part":[{"key":"/library/parts/1/a.flac"}]}])");
  const auto again = base::runSync(source->tracksById({hires}));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]->sampleRate, 96000);
  EXPECT_EQ(again[0]->bitDepth, 24);
  const auto favourites = base::runSync(source->favoriteTracks(std::nullopt));
  ASSERT_EQ(favourites.size(), 1u);
  EXPECT_EQ(favourites[0]->id, hires);
}

TEST_F(PlexSource, SearchesOnlyTheSourcesSectionsButKeepsAudioPlaylists) {
  const auto album = plex.addAlbum(artist, "Blue Album");
  plex.addTrack(album, "Blue Song");
  // A second music section, added before loading, belongs to the source too, which is why two
  // albums are found below.
  const auto elsewhere = plex.addSection("Other music");
  plex.addAlbum(plex.addArtist(elsewhere, "Stranger"), "Blue Elsewhere");
  plex.addPlaylist("Blue Mix", {});
  auto source = loaded();
  // A search of blanks ends before any request is made.
  EXPECT_TRUE(base::runSync(source->search("   ", 10, std::nullopt)).empty());
  EXPECT_TRUE(plex.requestsTo("GET", "/hubs/search").empty());
  const auto all = base::runSync(source->search("blue", 10, std::nullopt));
  EXPECT_EQ(all.albums.size(), 2u);
  EXPECT_EQ(all.tracks.size(), 1u);
  EXPECT_EQ(all.playlists.size(), 1u);
  // A filter that matches no section removes the albums, but playlists belong to no section and
  // stay.
  const auto none = base::runSync(source->search("blue", 10, std::set<std::string>{"nothing"}));
  EXPECT_TRUE(none.albums.empty());
  EXPECT_EQ(none.playlists.size(), 1u);
}

TEST_F(PlexSource, LeavesHeldTracksOutOfPlaylistsAndOrdersRecentAlbums) {
  // Keeps the deletion held for the rest of the test, as the clock is never advanced.
  base::TestClock clock;
  const auto album = plex.addAlbum(artist, "Undated");
  const auto older = plex.addAlbum(artist, "Older", {{"addedAt", 100}, {"lastViewedAt", 300}});
  const auto newer = plex.addAlbum(artist, "Newer", {{"addedAt", 200}, {"lastViewedAt", 250}});
  const auto a = plex.addTrack(album, "A");
  const auto b = plex.addTrack(album, "B");
  const auto c = plex.addTrack(album, "C");
  const auto playlist = plex.addPlaylist("Three", {a, b, c});
  auto source = loaded();
  const auto before = base::runSync(source->playlistItems(playlist));
  ASSERT_EQ(before.size(), 3u);
  base::runSync(source->deleteFiles({b}, std::chrono::seconds(8)));
  const auto held = base::runSync(source->playlistItems(playlist));
  ASSERT_EQ(held.size(), 2u);
  // The remaining entries equal those read before, so leaving one out doesn't alter its
  // neighbours.
  EXPECT_EQ(held[0], before[0]);
  EXPECT_EQ(held[1], before[2]);

  const auto added = base::runSync(source->recentlyAdded(std::nullopt, 20));
  ASSERT_EQ(added.size(), 3u);
  // Newest first, and the album without a date comes last.
  EXPECT_EQ(added[0]->id, newer);
  EXPECT_EQ(added[1]->id, older);
  EXPECT_EQ(added[2]->id, album);
  const auto played = base::runSync(source->recentlyPlayed(std::nullopt, 1));
  ASSERT_EQ(played.size(), 1u);
  // Older was added first but played last, at 300 against 250, so this order can't come from the
  // added date.
  EXPECT_EQ(played[0]->id, older);
  // Takes the deletion back so that none is pending when the test ends.
  base::runSync(source->restoreFiles({b}));
}
