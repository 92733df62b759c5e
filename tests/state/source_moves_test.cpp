/*
 * Checks that a source's old id gives way to its new one wherever it was kept: setting keys, JSON
 * texts, database rows, files, artist indexes and the saved servers. The tests go from the
 * rewriting of single strings, through the settling steps that work out which ids must change, to
 * a whole move on disk. The tests that need storage build a fixture with a directory and a
 * preferences database of their own, which the code under test reaches through the settings object
 * and the root path. Asynchronous calls run to their end through runSync, so the expectations
 * after them see finished work.
 */
#include "state/source_moves.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "base/sqlite.hpp"
#include "core/artists_index_store.hpp"
#include "state/app_settings.hpp"

namespace {

namespace fs = std::filesystem;
using state::SourceMoves;

// The first old id is a prefix of the second. Replacing by plain substring would turn
// subsonic:host:8080 into subsonic:m1:ann:8080, so the rewriting has to check where an id ends.
const SourceMoves kMoves = {{"subsonic:host", "subsonic:m1:ann"}, {"subsonic:host:8080", "subsonic:m2:bo"}};
// The same 64 letters that the secret readers below answer for server.s4, so the expected new id
// can be built from it.
const std::string kKey(64, 'a');

// The directory takes the name of the running test, which keeps the tests' files apart. Make it
// only inside a test body: elsewhere current_test_info() is null.
struct Fixture {
  fs::path root = base::dataDir() / "moves" / testing::UnitTest::GetInstance()->current_test_info()->name();
  std::shared_ptr<base::Preferences> preferences;
  std::shared_ptr<state::AppSettings> settings = base::make<state::AppSettings>();

  // The steps depend on each other: the directory must exist before the database opens in it, and
  // the settings load from the preferences before the servers are set. The tests rely on the given
  // order when they index servers().
  explicit Fixture(std::vector<state::SavedServer> servers) {
    fs::create_directories(root);
    preferences = base::runSync(base::Preferences::open(root / "prefs.db"));
    base::runSync(settings->load(preferences));
    base::runSync(settings->setServers(std::move(servers)));
  }
};

// Makes the parent folders first, since an ofstream creates none and would fail without a word.
// The temporary stream closes at the end of its statement, so the text is written before the next
// step reads it.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Both functions answer nullopt when nothing was replaced, which tells an untouched entry from one
// that must be written again.
TEST(SourceMoves, RewriteWholeIdsInKeysAndTexts) {
  struct Case {
    std::string key;
    std::optional<std::string> expected;
  };
  // In these keys an id is replaced where a dot stands before it and a dot or the end after it. In
  // subsonic:hostile the text runs on past the id, and in subsonic:host.first nothing stands
  // before it, so both stay.
  for (const auto& c : std::vector<Case>{
           {"smart.rules.subsonic:host.p1", "smart.rules.subsonic:m1:ann.p1"},
           {"artists.split.subsonic:host:8080", "artists.split.subsonic:m2:bo"},
           {"playlists.order.subsonic:hostile", std::nullopt},
           {"subsonic:host.first", std::nullopt},
       })
    EXPECT_EQ(state::movedKey(c.key, kMoves), c.expected) << c.key;

  struct TextCase {
    std::string text;
    std::optional<std::string> expected;
  };
  // A text is the bare id or JSON, where a string or an object's key changes only if the whole of
  // it is an id: "x subsonic:host" stays. The third case holds JSON inside a JSON string, which is
  // rewritten on the inner level and escaped again.
  for (const auto& c : std::vector<TextCase>{
           {"subsonic:host", "subsonic:m1:ann"},
           {R"({"subsonic:host":["subsonic:host:8080","x subsonic:host"]})",
            R"({"subsonic:m1:ann":["subsonic:m2:bo","x subsonic:host"]})"},
           {R"(["{\"s\":\"subsonic:host\"}"])", R"(["{\"s\":\"subsonic:m1:ann\"}"])"},
           {"not json subsonic:host", std::nullopt},
           {R"(["other"])", std::nullopt},
       })
    EXPECT_EQ(state::movedText(c.text, kMoves), c.expected) << c.text;
}

TEST(SourceMoves, SettleSubsonicAndOwnServerIds) {
  Fixture fixture({
      {.id = "subsonic:a", .kind = "subsonic", .tag = "s", .name = "A", .user = "ann", .sourceId = "subsonic:host"},
      {.id = "subsonic:b", .kind = "subsonic", .tag = "s2", .name = "B", .sourceId = "subsonic:nouser"},
      {.id = "subsonic:c",
       .kind = "subsonic",
       .tag = "s3",
       .name = "C",
       .user = "cy",
       .sourceId = "subsonic:m3:cy",
       .serverId = "m3"},
      {.id = "kzserver:h", .kind = "kzserver", .tag = "s4", .name = "K", .sourceId = "kzserver:h:1"},
      {.id = "kzserver:u", .kind = "kzserver", .tag = "s5", .name = "U", .sourceId = "kzserver:u:1"},
  });
  // A new id joins the server id and the user, so b, which has no user, cannot form one. For c, m3
  // and cy already give subsonic:m3:cy, the id it has.
  auto moves = base::runSync(state::settleSubsonicIds(fixture.settings));
  ASSERT_EQ(moves.size(), 1u) << "no move without a user, none for an id already formed";
  // The server id is made during the call, so the test reads it back instead of expecting a fixed
  // one.
  const auto made = fixture.settings->servers()[0].serverId;
  ASSERT_TRUE(made);
  EXPECT_EQ(moves[0], (std::pair<std::string, std::string>{"subsonic:host", "subsonic:" + *made + ":ann"}));
  EXPECT_TRUE(fixture.settings->servers()[1].serverId) << "every Subsonic server gets a made id";
  // Settling names the move but does not finish it: the first server still owes it afterwards.
  EXPECT_FALSE(state::owesMove(fixture.settings->servers()[2]));
  EXPECT_TRUE(state::owesMove(fixture.settings->servers()[0]));

  // One entry under each old kzserver id. The first must be gone once its server settles; the
  // second must stay, because its server keeps its id.
  base::runSync(fixture.preferences->setText("kzserver.state.given.albums.kzserver:h:1", "x"));
  base::runSync(fixture.preferences->setText("kzserver.state.given.albums.kzserver:u:1", "x"));
  // Secrets are asked for as "server." and the server's tag. The two keys differ only in case, so
  // case alone decides which server moves.
  const state::SecretReader read = [](std::string name) -> base::Task<std::optional<std::string>> {
    if (name == "server.s4") co_return R"({"key":")" + std::string(64, 'a') + R"("})";
    if (name == "server.s5") co_return R"({"key":")" + std::string(64, 'A') + R"("})";
    co_return std::nullopt;
  };
  auto kz = base::runSync(state::settleKzServerIds(fixture.settings, read));
  EXPECT_EQ(kz, (SourceMoves{{"kzserver:h:1", "kzserver:" + kKey}})) << "a key in upper case does not move";
  EXPECT_FALSE(fixture.preferences->contains("kzserver.state.given.albums.kzserver:h:1"));
  EXPECT_TRUE(fixture.preferences->contains("kzserver.state.given.albums.kzserver:u:1"));
}

// Each secret read replaces the saved list, so whatever settling held before the read is out of
// date after it. Writing such a copy back would bring the name G back; the test wants both the
// moves and the new name.
TEST(SourceMoves, OwnServerIdsSettleWhileTheSavedServersChangeDuringASecretsRead) {
  Fixture fixture({
      {.id = "kzserver:h", .kind = "kzserver", .tag = "s4", .name = "K", .sourceId = "kzserver:h:1"},
      {.id = "kzserver:g", .kind = "kzserver", .tag = "s5", .name = "G", .sourceId = "kzserver:g:1"},
  });
  // Static, so that the lambda needs no capture: a coroutine reads captures from the lambda
  // object, which has to live for as long as the coroutine can still resume.
  static std::shared_ptr<state::AppSettings> settings;
  settings = fixture.settings;
  const state::SecretReader read = [](std::string name) -> base::Task<std::optional<std::string>> {
    // The saved list is written anew while the secret is read, as a sign-in or another copy of the program does.
    auto servers = settings->servers();
    servers[1].name = "G renamed";
    // Awaited before the secret is answered, so the list has changed by the time settling goes on.
    co_await settings->setServers(std::move(servers));
    if (name == "server.s4") co_return R"({"key":")" + std::string(64, 'a') + R"("})";
    if (name == "server.s5") co_return R"({"key":")" + std::string(64, 'b') + R"("})";
    co_return std::nullopt;
  };
  auto kz = base::runSync(state::settleKzServerIds(fixture.settings, read));
  EXPECT_EQ(kz,
            (SourceMoves{{"kzserver:h:1", "kzserver:" + kKey}, {"kzserver:g:1", "kzserver:" + std::string(64, 'b')}}));
  EXPECT_EQ(fixture.settings->servers()[1].name, "G renamed");
  // A static would otherwise keep the settings alive past the test.
  settings.reset();
}

TEST(SourceMoves, MoveEverythingKeptPerSourceAndTheServersLast) {
  Fixture fixture({{.id = "subsonic:a", .kind = "subsonic", .tag = "s", .name = "A", .sourceId = "subsonic:host"}});
  const auto& root = fixture.root;
  {
    auto db = base::Database::open(root / "tags.db");
    // The primary key makes a clash possible: item b already exists under subsonic:m1:ann, while
    // item a is free to move. The second table holds the same id in a column called name, which
    // must not be touched.
    db.exec("CREATE TABLE item_tags (source_id TEXT, item TEXT, PRIMARY KEY (source_id, item))");
    db.exec("CREATE TABLE other (name TEXT)");
    db.exec("INSERT INTO item_tags VALUES ('subsonic:host', 'a'), ('subsonic:host', 'b'), ('subsonic:m1:ann', 'b')");
    db.exec("INSERT INTO other VALUES ('subsonic:host')");
  }
  write(root / "lyrics" / "user.json", R"({"subsonic:host":{"t1":"la"}})");
  // Folder names carry the id with underscores for its colons. Only b.jpg exists on both sides,
  // and the differing contents show which one was kept.
  write(root / "artwork" / "artist-photos" / "subsonic_host" / "a.jpg", "old a");
  write(root / "artwork" / "artist-photos" / "subsonic_host" / "b.jpg", "old b");
  write(root / "artwork" / "artist-photos" / "subsonic_m1_ann" / "b.jpg", "new b");
  write(root / "artwork" / "backgrounds" / "subsonic_host" / "x.jpg", "x");
  auto indexes = base::make<core::ArtistsIndexStore>((root / "artists-index").string());
  // The marks tell the indexes apart after the move: subsonic:host has none waiting under its new
  // id, subsonic:host:8080 meets the one marked "new".
  for (const auto& [source, mark] : {std::pair{"subsonic:host", "old"}, std::pair{"subsonic:m2:bo", "new"},
                                     std::pair{"subsonic:host:8080", "old 2"}})
    base::runSync(indexes->save(core::ArtistsIndex(source, mark, 0, {}, {{.id = "al1", .title = "One"}})));
  // The id sits in a key, in a list's value and in the key of an integer.
  base::runSync(fixture.preferences->setText("smart.rules.subsonic:host.p1", "{}"));
  base::runSync(fixture.preferences->setTextList("libraries.selected.folders", {"subsonic:host", "other"}));
  base::runSync(fixture.preferences->setInt("playback.off.subsonic:host:8080", 7));

  base::runSync(state::moveSources(kMoves, fixture.settings, root));

  {
    auto db = base::Database::open(root / "tags.db");
    // Sorting the joined text fixes the order of the rows: subsonic:host/b comes before
    // subsonic:m1:ann/a.
    auto rows = db.prepare("SELECT source_id || '/' || item FROM item_tags ORDER BY 1");
    std::vector<std::string> got;
    while (rows.step()) got.push_back(rows.columnText(0));
    EXPECT_EQ(got, (std::vector<std::string>{"subsonic:host/b", "subsonic:m1:ann/a", "subsonic:m1:ann/b"}))
        << "a row whose move would break a unique key stays";
    auto other = db.prepare("SELECT name FROM other");
    ASSERT_TRUE(other.step());
    EXPECT_EQ(other.columnText(0), "subsonic:host");
  }
  EXPECT_EQ(base::readFile(root / "lyrics" / "user.json"), R"({"subsonic:m1:ann":{"t1":"la"}})");
  const auto photos = root / "artwork" / "artist-photos";
  EXPECT_EQ(base::readFile(photos / "subsonic_m1_ann" / "a.jpg"), "old a");
  EXPECT_EQ(base::readFile(photos / "subsonic_m1_ann" / "b.jpg"), "new b");
  EXPECT_TRUE(fs::exists(photos / "subsonic_host" / "b.jpg")) << "a clashing file stays behind";
  EXPECT_TRUE(fs::exists(root / "artwork" / "backgrounds" / "subsonic_m1_ann" / "x.jpg"));
  // A moved index reads under its new id; where the new id has one already, that one stays and the old goes.
  auto reopened = base::make<core::ArtistsIndexStore>((root / "artists-index").string());
  // Loaded through a second store over the same folder, so the answer cannot come from anything
  // the first one holds in memory.
  const auto moved = base::runSync(reopened->load("subsonic:m1:ann"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->mark(), "old");
  EXPECT_EQ(moved->albums().size(), 1u);
  EXPECT_EQ(base::runSync(reopened->load("subsonic:m2:bo"))->mark(), "new");
  EXPECT_FALSE(base::runSync(reopened->load("subsonic:host")));
  EXPECT_FALSE(fs::exists(root / "artists-index" / core::ArtistsIndexStore::fileName("subsonic:host:8080")));

  const auto& prefs = *fixture.preferences;
  EXPECT_EQ(prefs.getText("smart.rules.subsonic:m1:ann.p1"), "{}");
  EXPECT_FALSE(prefs.contains("smart.rules.subsonic:host.p1"));
  EXPECT_EQ(prefs.getTextList("libraries.selected.folders"), (std::vector<std::string>{"subsonic:m1:ann", "other"}));
  EXPECT_EQ(prefs.getInt("playback.off.subsonic:m2:bo"), 7) << "values keep their kind under the new key";
  EXPECT_EQ(fixture.settings->servers()[0].sourceId, "subsonic:m1:ann");

  // The clashing row and b.jpg still lie under the old id here, so the second run meets them
  // again.
  base::runSync(state::moveSources(kMoves, fixture.settings, root));
  EXPECT_EQ(prefs.getText("smart.rules.subsonic:m1:ann.p1"), "{}") << "repeating the moves changes nothing more";
}

}  // namespace
