#include <algorithm>

#include <fmt/format.h>

#include "backends/kzserver/kz_error.hpp"
#include "backends/remote/format_error.hpp"
#include "base/json.hpp"
#include "core/combined_backend.hpp"
#include "core/lyrics/srt_lyrics_files.hpp"
#include "source_fixture.hpp"
#include "support/outcomes.hpp"
#include "support/temp_folder.hpp"

using namespace kz_source_test;
using backends::kzserver::KzServerException;
using base::Json;
using support::idsOf;

namespace {

// readTracks expects a task back from its page callback; this one is done at once, for a callback
// with nothing to wait for.
base::Task<> nothingMore() { co_return; }

class KzSource : public KzSourceTest {
 protected:
  // Filled after the base class has made the server and before the test body runs, so each source
  // loaded in a test sees the whole catalogue.
  Catalogue c = fillCatalogue(server);
};

TEST_F(KzSource, LoadsThePersonAndLibrariesAndReadsIntoTheCombinedLibrary) {
  auto kz = loaded();
  EXPECT_EQ(kz->displayName(), "Home Music");
  ASSERT_TRUE(kz->me());
  EXPECT_EQ(kz->me()->name, "ann");
  EXPECT_TRUE(kz->me()->owner);
  // With a key saved, the source is named by that key and not by "srv-1"; the relay address below
  // uses the server id instead.
  EXPECT_EQ(kz->sourceId(), "kzserver:" + server.key());
  EXPECT_EQ(kz->libraries(), (std::vector<kz::Library>{{c.music, "Music"}, {c.talk, "Talk"}}));
  EXPECT_EQ(kz->trackCounts().at(c.music), 2);
  EXPECT_TRUE(kz->deletesFiles());
  EXPECT_TRUE(kz->editsTags());
  ASSERT_TRUE(kz->relayUri());
  // The fixture asks for port 0, meaning any free one, so the real port has to be read from the
  // loopback.
  EXPECT_EQ(*kz->relayUri(), fmt::format("http://127.0.0.1:{}/kz/srv-1/", loopback->port()));

  auto combined = core::CombinedBackend::make();
  // The name "s" becomes the prefix of the ids: the source's track x is "s~x" here. Library and
  // album ids passed in need the prefix as well.
  combined->setSources(nullptr, {{"s", kz}});
  // The combined library sorts by title.
  EXPECT_EQ(idsOf(await(combined->tracks(std::nullopt))),
            (std::vector<std::string>{"s~" + c.elsewhere, "s~" + c.intro, "s~" + c.outro}));
  // The genre is stored as "Jazz", so this also shows that the match ignores case.
  const auto jazz = await(combined->albumsForGenre("jazz", std::nullopt));
  EXPECT_EQ(idsOf(jazz), std::vector<std::string>{"s~" + c.first});
  const auto talk = await(combined->albums(std::set<std::string>{"s~" + c.talk}));
  EXPECT_EQ(idsOf(talk), std::vector<std::string>{"s~" + c.second});
  const auto album = await(combined->tracksForAlbum("s~" + c.first));
  EXPECT_EQ(idsOf(album), (std::vector<std::string>{"s~" + c.intro, "s~" + c.outro}));
  const auto found = await(combined->search("out", 10, std::nullopt));
  EXPECT_EQ(idsOf(found.tracks), std::vector<std::string>{"s~" + c.outro});
  EXPECT_EQ(await(combined->trackTotal(std::nullopt)), 3);

  // What this server does not have answers at once, and the contract's other reads ask nothing.
  const auto before = server.requests().size();
  EXPECT_TRUE(await(kz->search("   ", 10, std::nullopt)).empty());
  EXPECT_TRUE(await(kz->tracksById({})).empty());
  EXPECT_TRUE(await(kz->playlists()).empty());
  EXPECT_EQ(kz->imageUri("", 300), std::nullopt);
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_EQ(failureOf(kz->setRating(c.intro, 8)), "KZ Server keeps no ratings yet");
  EXPECT_EQ(failureOf(kz->renamePlaylist("p", "x", std::nullopt)), "KZ Server keeps no playlists yet");
}

TEST_F(KzSource, SingleReadsFindByNameAndGoneTracks) {
  auto kz = loaded();
  // An album the server doesn't know is an empty result and no failure, for the album itself as
  // for its tracks.
  EXPECT_EQ(await(kz->album("al-missing")), std::nullopt);
  EXPECT_TRUE(await(kz->tracksForAlbum("al-missing")).empty());
  // Case doesn't matter but the whole name must match: "ALPHA" finds Alpha, while "Alph", which a
  // search might accept, finds nothing.
  const auto artist = await(kz->artistNamed("ALPHA", {c.music, "Music"}));
  ASSERT_TRUE(artist);
  EXPECT_EQ((*artist)->id, c.alpha);
  EXPECT_EQ(await(kz->artistNamed("Alph", {c.music, "Music"})), std::nullopt);
  // The answer is the part of the asked ids that the server lacks, so the living track is left
  // out.
  EXPECT_EQ(await(kz->tracksGone({c.intro, "tr-gone"})), std::set<std::string>{"tr-gone"});
  // Newest first by addedMs: Second has 200 and First has 100.
  EXPECT_EQ(idsOf(await(kz->recentlyAdded(std::nullopt, kz::kRecentLimit))),
            (std::vector<std::string>{c.second, c.first}));
  // The limit travels with the request, so the server cuts the list and the source needn't read
  // every album to find the newest.
  EXPECT_EQ(requestsTo("GET", "albums").back().queryValue("limit"), "20");
  const auto genres = await(kz->genres(std::nullopt));
  ASSERT_EQ(genres.size(), 2U);
  EXPECT_EQ(genres[0].name, "Jazz");
  EXPECT_EQ(genres[0].libraries, (std::vector<kz::Library>{{c.music, "Music"}}));
  const auto shuffled = await(kz->randomTracks(std::nullopt, 10));
  EXPECT_EQ(shuffled.size(), 3U) << "asking for more than there are gives them all";
  // An unknown library adds nothing and causes no failure, which leaves Talk's single track.
  EXPECT_EQ(await(kz->trackTotal(std::set<std::string>{c.talk, "lib-none"})), 1);
}

TEST_F(KzSource, LongListsComeWholeAndInOrderPageByPage) {
  // The numbers are chosen to run past a page: 3 + 1200 = 1203 tracks at 500 a page, and 2 + 1 +
  // 1100 = 1103 albums at 1000 a page.
  auto more = server.addAlbum(c.music, "Many", c.alpha);
  std::vector<std::string> all = {c.intro, c.outro, c.elsewhere};
  for (int i = 0; i < 1200; ++i) all.push_back(server.addTrack(more, fmt::format("Song {}", i)));
  for (int i = 0; i < 1100; ++i) server.addAlbum(c.talk, fmt::format("Album {}", i), c.beta);
  auto kz = loaded();

  std::vector<std::size_t> pages;
  std::vector<std::string> read;
  // The callback writes to the two vectors above by reference, which holds because await returns
  // only when the reading is over.
  await(kz->readTracks(
      std::nullopt,
      [&](kz::TrackList page) {
        pages.push_back(page.size());
        for (const auto& track : page) read.push_back(track->id);
        return nothingMore();
      },
      std::nullopt));
  // The last page is the remainder, 1203 - 1000 = 203. A lost or repeated page would show in the
  // comparison of ids that follows.
  EXPECT_EQ(pages, (std::vector<std::size_t>{500, 500, 203}));
  EXPECT_EQ(read, all);
  EXPECT_EQ(await(kz->albums(std::nullopt)).size(), 1103U);
  for (const auto& request : requestsTo("GET", "albums")) EXPECT_EQ(request.queryValue("limit"), "1000");

  // Earlier reads asked the same path, so this count marks where the requests of tracksById begin
  // in the record.
  const auto asked = requestsTo("GET", "tracks").size();
  std::vector<std::string> ids(all.begin(), all.begin() + 1001);
  EXPECT_EQ(await(kz->tracksById(ids)).size(), 1001U);
  const auto byId = requestsTo("GET", "tracks");
  ASSERT_EQ(byId.size(), asked + 3);
  // The ids are joined by commas, so 499 commas stand for 500 ids.
  const auto count = [](const net::ServerRequest& r) {
    const auto list = r.queryValue("ids").value_or("");
    return std::count(list.begin(), list.end(), ',') + 1;
  };
  // 1001 ids are one more than two full requests, so a third goes out with a single id.
  EXPECT_EQ(count(byId[asked]), 500);
  EXPECT_EQ(count(byId[asked + 1]), 500);
  EXPECT_EQ(count(byId[asked + 2]), 1);
}

TEST_F(KzSource, LoadingFailsWithTheServersReasonAndLeavesNoRelayEntry) {
  {
    // A well-formed key that isn't the server's. The load has to stop there, before the token is
    // used to read anything.
    auto stranger = source(std::string(64, 'a'));
    EXPECT_EQ(failureOf(stranger->load()), KzServerException::keyChanged().what());
    EXPECT_FALSE(stranger->relayUri());
    EXPECT_TRUE(requestsTo("GET", "me").empty()) << "nothing is read past the key";
  }
  {
    // The key is right this time, so the load gets as far as the token and fails on that.
    auto revoked = source(std::string("server"), std::string("srv-2"), std::string("revoked-token"));
    try {
      await(revoked->load());
      ADD_FAILURE() << "a revoked token loaded";
    } catch (const KzServerException& error) {
      EXPECT_TRUE(error.signedOut());
    }
    EXPECT_FALSE(revoked->relayUri()) << "the entry opens only after the token was taken";
    // Port 0 means the relay hasn't started. This holds only while no source has loaded in this
    // test, so the block must stay ahead of the one below that calls loaded().
    EXPECT_EQ(loopback->port(), 0) << "nor does the relay start for it";
  }
  {
    // A server without accounts takes its setup code as the token; a wrong one is no sign-out.
    server.state().features.erase("accounts");
    auto wrongCode = source(std::string("server"), std::string("srv-3"), std::string("WRONG-CODE"));
    try {
      await(wrongCode->load());
      ADD_FAILURE() << "a wrong setup code loaded";
    } catch (const KzServerException& error) {
      EXPECT_EQ(error.status(), 401);
      EXPECT_EQ(error.code(), "setup.code-wrong");
      EXPECT_FALSE(error.signedOut());
    }
    // The next block signs in with an account's token again, so the feature has to be back by
    // then.
    server.state().features.insert("accounts");
  }
  {
    // This one refusal doesn't fail the load: the source comes up without a person, reports that
    // an owner is needed, and lists its libraries, but offers no tag edits.
    server.state().overrides["me"] = support::kzRefusal(403, "auth.set-up-first");
    auto unowned = loaded();
    EXPECT_FALSE(unowned->me());
    EXPECT_TRUE(unowned->needsOwner());
    EXPECT_EQ(unowned->libraries().size(), 2U);
    EXPECT_FALSE(unowned->editsTags());
    server.state().overrides.erase("me");
  }
}

TEST_F(KzSource, WhatItIsCalledAndWhetherTheSavedIdNamesItsKey) {
  const std::string key(64, 'b');
  const struct {
    std::optional<std::string> key, serverId;
    bool idByKey;
    std::string sourceId;
  } cases[] = {
      {key, "srv", true, "kzserver:" + key},
      {key, "srv", false, "kzserver:srv"},
      {std::nullopt, "srv", true, "kzserver:srv"},
      {std::nullopt, std::nullopt, true, "kzserver:nas:3650"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(base::make<KzServerBackend>(c.key, c.serverId, "https://nas:3650/music", c.idByKey, "t")->sourceId(),
              c.sourceId);
  // With no id saved yet, a source goes by its key. A saved id counts as a key when 64 characters
  // like the lower-case b's follow the prefix; the same in capitals doesn't, nor does a host with
  // a port.
  EXPECT_TRUE(KzServerBackend::byKey(std::nullopt));
  EXPECT_TRUE(KzServerBackend::byKey("kzserver:" + key));
  EXPECT_FALSE(KzServerBackend::byKey("kzserver:" + std::string(64, 'B')));
  EXPECT_FALSE(KzServerBackend::byKey("kzserver:nas:3650"));
}

TEST_F(KzSource, SigningOutEndsThisDevicesToken) {
  auto kz = loaded();
  await(kz->signOut());
  // Checks the outcome at the server as well as the request: the token itself must have stopped
  // working.
  EXPECT_FALSE(server.state().tokens.contains(token));
  EXPECT_TRUE(requestsTo("DELETE", "devices/" + support::KzStandIn::deviceOf(token)).size() == 1);
  auto unloaded = source();
  const auto before = server.requests().size();
  await(unloaded->signOut());
  EXPECT_EQ(server.requests().size(), before) << "without the person nothing is sent";
}

TEST_F(KzSource, TagEditsGoFiveHundredAtATimeAndSayWhichFilesStayed) {
  auto more = server.addAlbum(c.music, "Many", c.alpha);
  std::vector<std::string> ids;
  for (int i = 0; i < 1200; ++i) ids.push_back(server.addTrack(more, fmt::format("Song {}", i)));
  auto kz = loaded();
  auto combined = core::CombinedBackend::make();
  combined->setSources(nullptr, {{"s", kz}});

  kz::MetadataEdit edit{.kind = kz::ItemKind::track, .libraryId = c.music};
  for (const auto& id : ids) edit.ids.push_back(id);
  edit.changes[kz::MetadataField::genres] = std::vector<std::string>{"Ambient"};
  // One call becomes three tag requests, 500 + 500 + 200 tracks, in the order of the ids.
  await(kz->updateMetadata(edit));
  std::vector<std::size_t> runs;
  for (const auto& body : server.state().tagRequests) runs.push_back(body["edits"].size());
  EXPECT_EQ(runs, (std::vector<std::size_t>{500, 500, 200}));
  // Each entry names one track and carries the full set of changes, so the server can accept or
  // refuse file by file.
  EXPECT_EQ(server.state().tagRequests[0]["edits"][0],
            (Json{{"track", ids[0]}, {"changes", {{"genres", {"Ambient"}}}}}));

  // Through the combined library, three of ten files busy.
  server.state().tagRequests.clear();
  kz::MetadataEdit ten{.kind = kz::ItemKind::track, .libraryId = "s~" + c.music};
  for (int i = 0; i < 10; ++i) ten.ids.push_back("s~" + ids[static_cast<std::size_t>(i)]);
  for (int i = 0; i < 3; ++i) server.state().refusedTracks[ids[static_cast<std::size_t>(i)]] = "file.in-use";
  ten.changes[kz::MetadataField::title] = std::string("Renamed");
  // The seven other files are still written; a partly refused edit nevertheless ends in an
  // exception that gives the count.
  EXPECT_EQ(failureOf(combined->updateMetadata(ten)),
            "3 of 10 files weren't changed: another program has them open; try again in a moment.");
  ASSERT_EQ(server.state().tagRequests.size(), 1U);

  // There is one code for each refused file, so the number of codes is the number of failures. If
  // it equals the total, the sentence says nothing was saved; otherwise it gives "1 of 4". The
  // reason is named when the codes agree on a known one, while mixed or unknown codes get the
  // general "couldn't be written".
  const struct {
    std::vector<std::string> codes;
    std::size_t total;
    std::string message;
  } sentences[] = {
      {{"file.missing", "file.missing"}, 2, "The change wasn't saved: they are gone from the server."},
      {{"file.in-use", "library.read-only"}, 2, "The change wasn't saved: they couldn't be written."},
      {{"library.read-only"}, 4, "1 of 4 files weren't changed: their folder can't be written to."},
      {{"whatever"}, 2, "1 of 2 files weren't changed: they couldn't be written."},
  };
  for (const auto& s : sentences) EXPECT_EQ(backends::kzserver::failedMessage(s.codes, s.total), s.message);
}

TEST_F(KzSource, AlbumEditsWriteEachTrackAndArtistListsKeepTheirLine) {
  auto kz = loaded();
  // The server takes changes by track, so an album edit is spread over the album's tracks: First
  // has two, which makes two entries.
  kz::MetadataEdit edit{.kind = kz::ItemKind::album, .ids = {c.first, "al-missing"}, .libraryId = c.music};
  edit.changes[kz::MetadataField::title] = std::string("First (Remaster)");
  edit.changes[kz::MetadataField::compilation] = true;
  await(kz->updateMetadata(edit));
  ASSERT_EQ(server.state().tagRequests.size(), 1U);
  const auto& entries = server.state().tagRequests[0]["edits"];
  ASSERT_EQ(entries.size(), 2U) << "an album the server no longer has adds nothing";
  // The edit didn't name an album artist, yet the album's present one is sent along with the two
  // changes.
  EXPECT_EQ(entries[0]["changes"],
            (Json{{"album", "First (Remaster)"}, {"albumArtist", "Alpha"}, {"compilation", true}}));

  kz::MetadataEdit artists{.kind = kz::ItemKind::track, .ids = {c.intro}, .libraryId = c.music};
  artists.changes[kz::MetadataField::artist] = std::vector<std::string>{"Alpha", "Gamma"};
  await(kz->updateMetadata(artists));
  // The server gets one text for the artists, so the list is joined with "; ". The index is 1
  // because the album edit above is still in the record as 0.
  EXPECT_EQ(server.state().tagRequests[1]["edits"][0]["changes"]["artist"], "Alpha; Gamma");
  EXPECT_EQ(failureOf(kz->updateMetadata({.kind = kz::ItemKind::artist, .ids = {c.alpha}})),
            "KZ Server takes edits to tracks and albums");
  // The same rule in advance: an empty set tells a caller that artists can't be edited, before an
  // edit fails.
  EXPECT_TRUE(kz->editableFields(kz::ItemKind::artist).empty());
  EXPECT_TRUE(kz->editableFields(kz::ItemKind::track).contains(kz::MetadataField::bpm));
}

TEST_F(KzSource, FilesAreDeletedAndRestoredOneByOneAndLyricsStoredOnce) {
  auto kz = loaded();
  server.state().refusedTracks[c.outro] = "file.in-use";
  // A refusal doesn't stop the run: Outro is in use, yet Elsewhere after it is still deleted. The
  // result lists what the server now holds and keeps the first failure's sentence.
  const auto deleted = await(kz->deleteFiles({c.intro, c.outro, c.elsewhere}, std::chrono::seconds(10)));
  EXPECT_EQ(deleted.held, (std::vector<std::string>{c.intro, c.elsewhere}));
  EXPECT_EQ(deleted.firstFailure, "The file is in use, perhaps playing. Try again in a moment.");
  EXPECT_FALSE(deleted.gone);
  // Outro's deletion was refused, so the server holds no copy to restore, and it counts as the one
  // that failed. Elsewhere wasn't asked for and stays deleted.
  const auto restored = await(kz->restoreFiles({c.intro, c.outro}));
  EXPECT_EQ(restored.notRestored, 1);
  EXPECT_EQ(restored.firstFailure, "The server no longer holds that file.");
  EXPECT_EQ(server.state().deleted, std::set<std::string>{c.elsewhere});

  EXPECT_EQ(await(kz->sendSrt(c.intro, "1\n00:00:01,000 --> 00:00:02,000\nLa\n")), "Intro.srt");
  EXPECT_EQ(await(kz->sendSrt(c.intro, "again")), "Intro.srt") << "a file already there gives its name";
  // The second text, "again", must not replace the first: a stored file wins, and the caller just
  // learns its name.
  EXPECT_EQ(server.state().srt.at(c.intro), "1\n00:00:01,000 --> 00:00:02,000\nLa\n");
  EXPECT_EQ(requestsTo("PUT", "tracks/" + c.intro + "/srt").back().headers.get("content-type"),
            "application/x-subrip; charset=utf-8");

  await(kz->scanNow());
  // One scan for each library, in the order the libraries were added.
  EXPECT_EQ(server.state().scans, (std::vector<std::string>{c.music, c.talk}));
  // The blanks around the name are dropped, and me() shows the new name without another load.
  await(kz->rename("  Annie "));
  EXPECT_EQ(kz->me()->name, "Annie");
  server.addAccount("bob", "another long password");
  EXPECT_EQ(failureOf(kz->rename("bob")), "Someone has that name already.");
}

TEST_F(KzSource, SyncedLyricsOfItsTrackGoToTheServerOncePerRun) {
  auto kz = loaded();
  // Declared before the lyrics files that use it, so the folder is removed after them.
  support::TempFolder data;
  auto files = base::make<core::lyrics::SrtLyricsFiles>(data.path());
  // The lyrics service hands over the combined library's id and the owning source.
  const kz::Track track({.id = "s~" + c.intro, .title = "Intro", .duration = std::chrono::seconds(30)});
  const kz::Lyrics lyrics(kz::LyricsData{.lines = {{"La", std::chrono::seconds(1)}}, .synced = true});
  EXPECT_EQ(await(files->save(track, lyrics, kz)), "Intro.srt");
  EXPECT_EQ(await(files->save(track, lyrics, kz)), "Intro.srt");
  // Two saves but a single PUT: the second is answered from what the first one learned.
  EXPECT_EQ(requestsTo("PUT", "tracks/" + c.intro + "/srt").size(), 1U);
  // The last line has no next line to end it, so it gets an end of its own, here four seconds
  // after its start: 1 s to 5 s, well within the track's 30.
  EXPECT_EQ(server.state().srt.at(c.intro), "1\r\n00:00:01,000 --> 00:00:05,000\r\nLa\r\n\r\n");
  EXPECT_FALSE(std::filesystem::exists(data.path() / "lyrics")) << "nothing is written here when the server keeps it";

  // A server that keeps none: the copy goes to the program's own folder, and the server is asked nothing.
  server.state().features.erase("srt-sidecars");
  auto plain = loaded();
  const kz::Track other({.id = "s~" + c.outro, .title = "Outro"});
  const auto path = await(files->save(other, lyrics, plain));
  // A copy kept here is reported by its full path, while one kept by the server was reported by
  // file name alone.
  EXPECT_EQ(path, (data.path() / "lyrics" / "srt" / "Outro.srt").string());
  EXPECT_TRUE(requestsTo("PUT", "tracks/" + c.outro + "/srt").empty());
}

TEST_F(KzSource, AServerWithoutSidecarsGetsNoLyrics) {
  server.state().features.erase("srt-sidecars");
  auto kz = loaded();
  // Counted after loading, since the load makes requests of its own.
  const auto before = server.requests().size();
  EXPECT_EQ(await(kz->sendSrt(c.intro, "1\n")), std::nullopt);
  EXPECT_EQ(server.requests().size(), before);
}

TEST_F(KzSource, BrokenAnswersFailPlainlyAndLoseNothing) {
  auto kz = loaded();
  auto combined = core::CombinedBackend::make();
  combined->setSources(nullptr, {{"s", kz}});
  const auto before = await(kz->albums(std::nullopt));
  // An empty message means that any failure will do as long as it shows no parser's words. The
  // three rows with status 200 are broken in different ways: no JSON at all, a number where the id
  // should be text, and a text where the list should be.
  const struct {
    net::ServerResponse answer;
    std::string message;
  } cases[] = {
      {support::kzRefusal(500, "disk.full", "The disk is full"), "The disk is full"},
      {net::ServerResponse::json(500, "not json"), "The server answered 500."},
      {net::ServerResponse::text(200, "<html>hello</html>", "text/html"), ""},
      {net::ServerResponse::json(200, R"({"items": [{"id": 7, "title": "x"}]})"), ""},
      {net::ServerResponse::json(200, R"({"items": "none"})"), ""},
  };
  for (const auto& c : cases) {
    // The override answers each read of the albums until the next row replaces it or it is
    // cleared.
    server.state().overrides["albums"] = c.answer;
    const auto message = failureOf(kz->albums(std::nullopt));
    EXPECT_NE(message, "no failure") << c.answer.body;
    if (!c.message.empty()) EXPECT_EQ(message, c.message);
    EXPECT_EQ(message.find("json"), std::string::npos) << "no parser's words: " << message;
  }
  server.state().overrides.clear();
  // The same source, not loaded again, reads the full list once the answers are good: the failures
  // left nothing broken in it.
  EXPECT_EQ(idsOf(await(kz->albums(std::nullopt))), idsOf(before));
}

TEST_F(KzSource, ARenewedTokenReachesLaterRequestsAndStreams) {
  server.state().catalogue.artwork["cover-1"] = "png bytes";
  auto kz = loaded();
  std::vector<std::string> stored;
  kz->onTokenRenewed = [&](const std::string& renewed) { stored.push_back(renewed); };
  // Made before the renewal on purpose, to compare with the address made after it.
  const auto before = kz->imageUri("cover-1", 300);
  server.state().renewTo = "renewed-token-9";
  await(kz->albums(std::nullopt));
  EXPECT_EQ(stored, std::vector<std::string>{"renewed-token-9"});
  EXPECT_EQ(kz->socketHeaders().get("authorization"), "Bearer renewed-token-9");
  const auto after = *kz->imageUri("cover-1", 300);
  EXPECT_NE(after.find("token=renewed-token-9"), std::string::npos) << after;
  // The plain client sends no authorization header, so the token in the address is what lets it
  // in.
  EXPECT_EQ(fetch(after).body, "png bytes");
  EXPECT_EQ(fetch(*before).status, 401) << "an address made before carries the old token";
  // A background is asked for at 1920, whatever the 300 passed here.
  EXPECT_NE(kz->backgroundUri("cover-1", 300)->find("size=1920"), std::string::npos);
}

}  // namespace
