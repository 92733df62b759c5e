/*
 * Runs a CombinedBackend over fake servers through the life of their artist indexes: a first pass
 * builds and stores one, later checks rebuild it on news, and forgetting a server or stopping the
 * indexing ends it. Background work shows its effect only after the test clock has moved and the
 * loop has run, so the tests advance the clock and then poll with runUntil. Combined ids carry the
 * key given to setSources ("s~t1"), while stored files go by the server's own source id. Counters
 * on the fakes prove what was asked and, as important, what was not.
 */
#include "core/artist_indexes.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "core/indexed_artists.hpp"
#include "kz_core/backend_sides.hpp"
#include "support/sources/fake_source.hpp"
#include "support/sources/scripted_file_tag_reading.hpp"

using namespace std::chrono_literals;

namespace {

/// A server that tells a change mark, and can hold its track listing until the test lets it go.
class MarkedSource : public support::FakeSource, public kz::LibraryChangeSource {
 public:
  using FakeSource::FakeSource;
  std::string mark = "m1";
  int marksAsked = 0;
  // Empty lets listings answer at once. A test fills it before the build starts and calls
  // complete() to let the waiting listing go on.
  std::optional<base::Completer<>> hold;

  base::Subscription pushedChanges(std::function<void()>) override { return {}; }
  base::Task<std::optional<std::string>> changeMark() override {
    // Counted so that a test can wait for a check to have come this far, even when the check then
    // builds nothing.
    ++marksAsked;
    co_return mark;
  }
  // The tests advance their clocks by 25 s at most in all, so this interval never passes in full.
  std::chrono::milliseconds changeCheckInterval() const override { return 1min; }

  base::Task<kz::TrackList> tracks(kz::LibraryFilter filter) override {
    // The filter is taken by value, so it lives in the coroutine's frame and is still valid after
    // this wait.
    if (hold) co_await hold->task();
    co_return co_await FakeSource::tracks(filter);
  }
};

/// A marked server whose audio files can be read for their own tags.
class FileServer : public MarkedSource, public kz::ReadsFileTags {
 public:
  using MarkedSource::MarkedSource;
  std::optional<std::string> fileSignature(const kz::Track& track) const override { return "sig " + track->id; }
  std::string fileTagUri(const kz::Track& track) const override { return "http://127.0.0.1/" + track->id; }
};

// A combined backend over one marked server, with its index store in a folder named after the
// running test so that tests share no files. The clock is the first member, so it is made before
// the backend and destroyed after it. The change callback captures this, so an Indexed has to stay
// where it was made.
struct Indexed {
  base::TestClock clock;
  std::shared_ptr<MarkedSource> server = base::make<MarkedSource>("jellyfin:one", "Den");
  std::shared_ptr<core::ArtistsIndexStore> store = base::make<core::ArtistsIndexStore>(
      (base::dataDir() / "artists-index" / testing::UnitTest::GetInstance()->current_test_info()->name()).string());
  std::shared_ptr<core::CombinedBackend> combined = core::CombinedBackend::make();
  int changes = 0;

  Indexed() {
    // Guest is only the track's artist and Band the album's, so Guest is the one the index adds:
    // an album's own artist gets no track artist credit on it.
    server->trackList = {kz::Track(
        {.id = "t1", .artistName = "Guest", .albumId = "b1", .albumArtist = "Band", .library = {"l1", "Music"}})};
    combined->setIndexStore(store);
    combined->setOnIndexChanged([this] { ++changes; });
    combined->setSources(nullptr, {{"s", server}});
  }

  std::optional<core::ArtistsIndex> stored() { return base::runSync(store->load(server->sourceId())); }
  /// The first line of a server's index file, read without running the loop.
  std::string headerOf(const std::string& sourceId) const {
    // A file that is not there gives an empty string.
    std::ifstream file(base::dataDir() / "artists-index" /
                       testing::UnitTest::GetInstance()->current_test_info()->name() /
                       core::ArtistsIndexStore::fileName(sourceId));
    std::string line;
    std::getline(file, line);
    return line;
  }
};

}  // namespace

TEST(ArtistIndexes, AnUnchangedRebuildRenewsOnlyTheMarkAndAFailedRefreshKeepsTheServerMarkedChanged) {
  Indexed indexed;
  base::runSync(indexed.combined->firstArtistsPass(std::nullopt));
  EXPECT_EQ(indexed.combined->indexRevision(), 1);
  EXPECT_EQ(indexed.changes, 1);
  EXPECT_EQ(indexed.stored()->mark(), "m1");

  indexed.server->mark = "m2";
  indexed.combined->serverChanged(indexed.server);
  // The check runs in the background and hands back nothing to wait for, so the stored mark is
  // polled until it turns from m1 to m2.
  indexed.clock.advance(10s);
  ASSERT_TRUE(base::runUntil([&] { return indexed.stored() && indexed.stored()->mark() == "m2"; }));
  EXPECT_EQ(indexed.combined->indexRevision(), 1) << "the same content is no new revision";
  EXPECT_EQ(indexed.changes, 1);

  indexed.server->failure = std::make_exception_ptr(std::runtime_error("down"));
  // No source with the key "f" is set, so the second id also covers a refresh that names an artist
  // from elsewhere.
  base::runSync(indexed.combined->refreshArtists({"s~a1", "f~a2"}));
  indexed.server->failure = nullptr;
  indexed.server->trackList.push_back(kz::Track(
      {.id = "t2", .artistName = "Newcomer", .albumId = "b1", .albumArtist = "Band", .library = {"l1", "Music"}}));
  // The mark did not move, but the failed refresh left the server marked as changed, so the next check builds.
  indexed.combined->setSources(nullptr, {{"s", indexed.server}});
  indexed.clock.advance(10s);
  ASSERT_TRUE(base::runUntil([&] { return indexed.combined->indexRevision() == 2; }));
  auto index = base::runSync(indexed.combined->indexOf(indexed.server));
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->named("l1", "newcomer"));
}

TEST(ArtistIndexes, AServerForgottenWhileItsIndexIsBuiltKeepsNoFile) {
  Indexed indexed;
  // Set before the pass starts, or the listing would run through and leave no moment in which to
  // forget the server.
  indexed.server->hold.emplace();
  auto pass = indexed.combined->firstArtistsPass(std::nullopt);
  // The pass names "s" while its build is under way, so forgetting arrives in the middle of it and
  // not before it.
  ASSERT_TRUE(base::runUntil([&] { return indexed.combined->artistsPass().of("s").has_value(); }));
  base::runSync(indexed.combined->forgetIndexOf(indexed.server));
  // The listing now ends normally. The finished build still has to drop its result, hence no file
  // and a revision of 0.
  indexed.server->hold->complete();
  base::runSync(std::move(pass));
  EXPECT_FALSE(indexed.stored());
  EXPECT_EQ(indexed.combined->indexRevision(), 0);
  EXPECT_FALSE(indexed.combined->artistsPass().of("s")) << "the pass ends with the build";
}

TEST(ArtistIndexes, NothingHappensAfterIndexingStopped) {
  Indexed indexed;
  indexed.combined->stopIndexing();
  base::runSync(indexed.combined->firstArtistsPass(std::nullopt));
  base::runSync(indexed.combined->refreshArtists({"s~a1"}));
  // The tasks still complete after the stop. They give nothing, and the empty call list shows that
  // the server was not asked at all.
  EXPECT_FALSE(base::runSync(indexed.combined->indexOf(indexed.server)));
  EXPECT_TRUE(indexed.server->calls.empty());
}

TEST(ArtistIndexes, ArtistsOnlyTheIndexKnowsJoinListingsSearchAndPages) {
  Indexed indexed;
  base::runSync(indexed.combined->firstArtistsPass(std::nullopt));
  // A made-up id is the source key, "~@split:", the library id and the artist's key. The server
  // lists no artists itself, so this is the single entry expected.
  const std::string guest = "s~@split:l1:guest";
  auto artists = base::runSync(indexed.combined->artists(std::nullopt));
  ASSERT_EQ(artists.size(), 1u);
  EXPECT_EQ(artists[0]->id, guest);
  EXPECT_EQ(artists[0]->name, "Guest");

  auto found = base::runSync(indexed.combined->search("gue", 10, std::nullopt));
  ASSERT_EQ(found.artists.size(), 1u);
  ASSERT_EQ(found.tracks.size(), 1u) << "the index brings the artist's tracks";
  EXPECT_EQ(found.tracks[0]->id, "s~t1");

  auto tracks = base::runSync(indexed.combined->tracksForArtist(guest));
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0]->id, "s~t1");
  // The name is matched by its folded key, so capitals and the trailing space do not matter; the
  // library is given by its combined id.
  auto named = base::runSync(indexed.combined->artistNamed("GUEST ", kz::Library{"s~l1", "Music"}));
  ASSERT_TRUE(named);
  EXPECT_EQ((*named)->id, guest);
}

TEST(ArtistIndexes, BestMatchesPutPrefixesFirstInKeyOrder) {
  std::vector<core::IndexedArtist> artists;
  for (const auto* key : {"banner", "annual", "annex", "annals", "other"})
    artists.push_back(core::IndexedArtist{.library = "l1", .key = key, .name = key});
  auto keys = [&](std::size_t limit) {
    std::vector<std::string> out;
    // Matches come as pointers into the artists vector, so their keys are copied out.
    for (const auto* match : core::bestMatches(artists, "ann", limit, [](const core::IndexedArtist&) { return true; }))
      out.push_back(match->key);
    return out;
  };
  // Three keys start with "ann" and come sorted. "banner" only contains it and follows them, and
  // "other" drops out. The limit cuts after the ranking: the first two given were "banner" and
  // "annual", yet a limit of 2 gives "annals" and "annex".
  EXPECT_EQ(keys(10), (std::vector<std::string>{"annals", "annex", "annual", "banner"}));
  EXPECT_EQ(keys(2), (std::vector<std::string>{"annals", "annex"}));
}

TEST(ArtistIndexes, TagsReadFromAServersFilesFeedItsIndexAndBringOnlyThatServerBack) {
  Indexed indexed;
  auto files = base::make<FileServer>("plex:two", "Attic");
  files->albumList = {files->album("b7", "Duets", "Band")};
  files->trackList = {files->track("t7", "Song", "b7")};
  auto reading = base::make<support::ScriptedFileTagReading>();
  reading->stored["plex:two"].genres = {{"t7", {"Folk"}}};
  reading->stored["plex:two"].albumArtists = {{"b7", {"Band", "Second"}}};
  indexed.combined->setFileTagReading(reading);
  indexed.combined->setSources(nullptr, {{"s", indexed.server}, {"s2", files}});
  indexed.combined->setFileTagSources({"s2"}, false);

  base::runSync(indexed.combined->firstArtistsPass(std::nullopt));
  auto index = base::runSync(indexed.combined->indexOf(files));
  ASSERT_TRUE(index);
  EXPECT_TRUE(index->named("l1", "second")) << "a name only the files give is indexed";
  EXPECT_EQ(index->fileRows(), 1);
  EXPECT_EQ(reading->count("see plex:two 1"), 1) << "the pass looks at every page of the build";
  EXPECT_EQ(reading->count("finish plex:two 1"), 1) << "and ends with the server's track total";
  EXPECT_EQ(reading->allowed, true);
  EXPECT_TRUE(indexed.combined->artistsPass().readsFiles("s2")) << "the reading the build started shows its progress";
  EXPECT_EQ(reading->count("pass jellyfin:one"), 0) << "the other server's files are not read";

  // Each check compares the rows read since with those the index was made from, unless a reading still runs.
  auto builtOf = [](const std::shared_ptr<FileServer>& server) {
    // A build lists the albums of l1 once, so this count is the number of builds.
    return std::count(server->calls.begin(), server->calls.end(), "albums l1");
  };
  auto listingsOf = [](const std::shared_ptr<MarkedSource>& server) {
    return std::count(server->calls.begin(), server->calls.end(), "albums l1");
  };
  const auto otherBuilds = listingsOf(indexed.server);
  reading->readAllOf.insert("plex:two");
  reading->stored["plex:two"].genres["t8"] = {"Jazz"};
  // The stored rows are now 2 against the index's 1, but a reading marked as running holds the
  // rebuild back.
  reading->reading.insert("plex:two");
  indexed.combined->setSources(nullptr, {{"s", indexed.server}, {"s2", files}});
  // Noted before the clock moves. Waiting for a higher count proves that the check took place, so
  // the build count below is not merely read too early.
  const int asked = files->marksAsked;
  indexed.clock.advance(10s);
  ASSERT_TRUE(base::runUntil([&] { return files->marksAsked > asked; })) << "the look goes on to the change mark";
  EXPECT_EQ(builtOf(files), 1) << "a running reading tells of its news by itself";
  // With the reading over, the next check acts on the 2 rows, although the change mark is still
  // m1.
  reading->reading.clear();
  indexed.combined->setSources(nullptr, {{"s", indexed.server}, {"s2", files}});
  indexed.clock.advance(10s);
  auto storedRows = [&] { return indexed.headerOf("plex:two").find("\"fileRows\":2") != std::string::npos; };
  // The file is written before the build ends: it goes on to the reading, and a check asked until then waits for
  // the next one.
  ASSERT_TRUE(base::runUntil([&] { return storedRows() && reading->count("finish plex:two 1") == 2; }))
      << "the files read since make the index out of date";
  EXPECT_EQ(listingsOf(indexed.server), otherBuilds) << "the server without news keeps its index";

  // The person turns reading off for one server: only that server is built again.
  indexed.combined->setFileTagSources({}, true);
  EXPECT_EQ(reading->count("stop plex:two"), 1);
  indexed.clock.advance(5s);
  ASSERT_TRUE(base::runUntil([&] { return !storedRows(); }));
  // Without file reading the header leaves the field out instead of writing 0.
  EXPECT_EQ(indexed.headerOf("plex:two").find("fileRows"), std::string::npos);
  // The three builds are the first pass, the second row and the turning off.
  EXPECT_EQ(builtOf(files), 3);
  EXPECT_EQ(listingsOf(indexed.server), otherBuilds);

  base::runSync(indexed.combined->forgetIndexOf(files));
  EXPECT_EQ(reading->count("forget plex:two"), 1);
}
