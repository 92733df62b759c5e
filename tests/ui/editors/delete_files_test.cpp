// Deleting tracks' files with undo over a real folder library (its files go to the private trash), beside a server
// that answers slowly or fails outright: the entry, the confirmation, the toast's deadline and Undo.
#include "ui/editors/delete_files.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/async.hpp"
#include "core/combined_backend.hpp"
#include "probes.hpp"
#include "support/audio_fixtures.hpp"
#include "support/fake_source.hpp"
#include "support/library_page.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/navigator.hpp"

namespace ui::editors {
namespace {

using namespace std::chrono_literals;
using view::By;
namespace fs = std::filesystem;

/// A server that deletes after a pause, or fails every call outright.
class DeletingServer : public support::FakeSource, public kz::DeletesFiles {
 public:
  DeletingServer(std::vector<kz::Track> tracks, bool fails)
      : FakeSource(std::move(tracks), "shelf", "s"), fails_(fails) {}
  std::string displayName() const override { return "Shelf"; }

  // Records the ids before choosing an outcome, so a call that fails is still counted in `asked`.
  // The body is a coroutine, so the throw happens inside the task and not in the plain call that
  // creates it.
  base::Task<kz::FilesDeleted> deleteFiles(std::vector<std::string> ids, std::chrono::milliseconds) override {
    asked.push_back(ids);
    if (fails_) throw std::runtime_error("Shelf did not answer.");
    // The pause puts three seconds between the moment the server is asked and its answer, which is
    // what the deadline test measures.
    co_await base::sleepFor(3s);
    // Reports the whole request as held, so an Undo has something to restore on this server.
    co_return kz::FilesDeleted{.held = ids};
  }
  // Records the request so a test can tell whether Undo turned to the server at all.
  base::Task<kz::FilesRestored> restoreFiles(std::vector<std::string> ids) override {
    restored.push_back(ids);
    co_return kz::FilesRestored{};
  }
  // A phrase, not a sentence: the confirmation sets it behind "They go" or "It goes", or joins it
  // to another source's phrase with "or".
  std::string deletedFilesGo() const override { return "for good from Shelf"; }
  bool canDeleteFile(const kz::Track&) const override { return true; }

  std::vector<std::vector<std::string>> asked;
  std::vector<std::vector<std::string>> restored;

 private:
  bool fails_;
};

class DeleteFilesTest : public support::LibraryPageTest {
 protected:
  // The outcome text and its Undo button are shown as a toast, so the page needs a host for toasts
  // around it.
  view::View around(view::View child) override { return fx::UprightToasts{.child = std::move(child)}; }

  /// Three local tracks (by title) and, with `server`, one of the server's first.
  std::vector<kz::Track> tracksWith(const std::shared_ptr<DeletingServer>& server) {
    // The server has to be among the sources before the tracks are read or an entry is asked for,
    // since the library finds the deleter of a track through them.
    auto library = music_.appState->library();
    library->setSources(library->local(), {{"s", server}});
    auto local = base::runSync(library->tracks(std::nullopt)).toVector();
    // The combined list also holds the server's track, "s~t1". Just the ids of the folder library,
    // which start with "f~", stay; a test that wants the server's track adds it itself, at the
    // position it needs.
    std::erase_if(local, [](const kz::Track& t) { return !t->id.starts_with("f~"); });
    // Sorting by title gives the tests fixed positions: Amber, Birch, Cedar.
    std::sort(local.begin(), local.end(), [](auto& a, auto& b) { return a->title < b->title; });
    return local;
  }

  // The setting must be on before an entry is built; with it off there is no entry to test.
  void SetUp() override {
    base::runSync(music_.settings->setDeleteFilesOn(true));
    music_.addFolder("music", {{"Amber", "Ada"}, {"Birch", "Bo"}, {"Cedar", "Cy"}});
  }

  // Asks for the menu entry from inside a build, because it needs a live context under a
  // navigator. The entry is filled in when `pump` builds the page, and stays empty if the
  // selection cannot be deleted.
  std::optional<fx::FxMenuEntry> entryFor(view::Tester& t, std::vector<kz::Track> tracks) {
    std::optional<fx::FxMenuEntry> entry;
    t.setRoot(provided(view::Navigator{.initial = {.builder = [&](view::Context&) -> view::View {
                                         return Probe{.use = [&](view::Context& c) {
                                           entry = deleteFilesEntry(c, tracks, [this] { ++edited_; });
                                         }};
                                       }},
                                       .root = true}));
    t.pump();
    return entry;
  }

  // Counts the calls of the entry's callback: one after the deletion and a second after Undo.
  int edited_ = 0;
  int rounds_ = 0;
};

// The "s~" in front of the id leads to the server, which is then asked for plain "t1". The path
// has backslashes, and the dialog still has to find "far.flac" as its last part.
const kz::Track kOnServer(kz::TrackData{.id = "s~t1", .title = "Far Away", .file = "D:\\Music\\far.flac"});

TEST_F(DeleteFilesTest, ASourceThatFailsOutrightIsCountedAndUndoPutsBackTheRest) {
  auto server = std::make_shared<DeletingServer>(std::vector<kz::Track>{kOnServer}, true);
  auto tracks = tracksWith(server);
  ASSERT_EQ(tracks.size(), 3u);
  // The order becomes Amber, Far Away, Birch, Cedar. A folder track in front decides which source
  // is named first in the confirmation.
  tracks.insert(tracks.begin() + 1, kOnServer);
  std::vector<fs::path> files;
  // The server's track has a path too, but it names a file on the server, so the id's prefix
  // decides which paths are checked on this disk.
  for (const auto& track : tracks)
    if (track->file && track->id.starts_with("f~")) files.emplace_back(*track->file);
  ASSERT_EQ(files.size(), 3u);

  view::Tester t(view::Box{}, {.size = {900, 600}});
  auto entry = entryFor(t, tracks);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->label, "Delete 4 files\u2026");
  EXPECT_TRUE(entry->danger);
  entry->onTap();
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Delete 4 files?")); }));
  // The local folder's phrase first: its track comes first.
  EXPECT_TRUE(t.exists(By::text("They go to the Recycle Bin, or for good from Shelf.")));
  EXPECT_TRUE(t.exists(By::text("Far Away \u00B7 far.flac")));
  // The text exists as soon as the dialog is built; settling lets it come to rest before the tap.
  t.settle();
  t.tap(By::key("deleteFiles.confirm"));
  t.settle();
  // Three folder files are deleted and the server's one fails, giving 3 of 4, with the text of the
  // server's exception behind the count.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::textContaining("Deleted 3 of 4 files.")); }))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("Deleted 3 of 4 files. Shelf did not answer.")));
  EXPECT_EQ(server->asked, (std::vector<std::vector<std::string>>{{"t1"}}));
  // A deletion that partly failed still reports one edit, because three files did go.
  EXPECT_EQ(edited_, 1);
  for (const auto& file : files) EXPECT_FALSE(fs::exists(file)) << file;

  t.tap(By::text("Undo"));
  // Undo reports a further edit, taking the count from 1 to 2; waiting for it ensures the files
  // are back before they are checked.
  ASSERT_TRUE(shows(t, [&] { return edited_ == 2; }));
  for (const auto& file : files) EXPECT_TRUE(fs::exists(file)) << file;
  // The server deleted nothing, so Undo has nothing to ask of it.
  EXPECT_TRUE(server->restored.empty());
}

TEST_F(DeleteFilesTest, UndoEndsEightSecondsAfterTheFirstSourceThatDeletedWasAsked) {
  auto server = std::make_shared<DeletingServer>(std::vector<kz::Track>{kOnServer}, false);
  auto local = tracksWith(server);
  const fs::path file = *local[0]->file;
  // With the server's track in front the server is asked first, and the deadline counts from that
  // moment.
  std::vector<kz::Track> tracks{kOnServer, local[0]};
  view::Tester t(view::Box{}, {.size = {900, 600}});
  auto entry = entryFor(t, tracks);
  ASSERT_TRUE(entry);
  entry->onTap();
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::key("deleteFiles.confirm")); }));
  t.settle();
  t.tap(By::key("deleteFiles.confirm"));
  t.settle();
  t.pump();
  // The server has been asked before the test moves the clock, so this is second 0 of the times
  // below.
  ASSERT_EQ(server->asked.size(), 1u);
  // The server takes 3 s to answer; the folders are asked after it.
  t.advance(3s);
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Deleted 2 files")); })) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(fs::exists(file));
  // 3 s and 4.5 s make 7.5 s since the server was asked, just inside the eight seconds.
  t.advance(4500ms);
  EXPECT_TRUE(t.exists(By::text("Undo")));
  // 8 s after the server was asked: Undo is gone, though the folders' own hold runs on for another 3 s.
  t.advance(800ms);
  // The last step brings the clock to 8.3 s, past the deadline; settling lets the toast leave
  // before the check.
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Undo")));
  // Now at 12.3 s. The folders were asked at about 3 s, so their own eight seconds ended at about
  // 11 s.
  t.advance(4s);
  ASSERT_TRUE(base::runUntil(
      [&] {
        // The file had already left its place before the hold ended, so the wait is really for its
        // arrival in the trash. XDG_DATA_HOME must be set, as its value goes straight into a path.
        return !fs::exists(file) && fs::exists(fs::path(getenv("XDG_DATA_HOME")) / "Trash" / "files" / file.filename());
      },
      30s));
}

TEST_F(DeleteFilesTest, TheEntryNeedsTheSettingAndADeletingSourceForEveryTrack) {
  auto server = std::make_shared<DeletingServer>(std::vector<kz::Track>{kOnServer}, false);
  auto local = tracksWith(server);
  // The prefix "o~" belongs to neither the folders nor the server, so no source can delete this
  // track, and its presence alone takes the entry from a selection that also holds a deletable
  // one.
  const kz::Track opened(kz::TrackData{.id = "o~1", .title = "Loose"});
  view::Tester t(view::Box{}, {.size = {400, 300}});
  const auto one = entryFor(t, {local[0]});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->label, "Delete file\u2026");
  EXPECT_FALSE(entryFor(t, {local[0], opened}));
  EXPECT_FALSE(entryFor(t, {}));
  base::runSync(music_.settings->setDeleteFilesOn(false));
  EXPECT_FALSE(entryFor(t, {local[0]}));
}

TEST(DeleteConfirmText, ListsEightTracksAndNamesWhereTheyGo) {
  std::vector<kz::Track> tracks;
  // Twelve tracks are more than the dialog lists, and just the first has a path, so both forms of
  // a line appear.
  for (int i = 0; i < 12; ++i)
    tracks.push_back(
        kz::Track(kz::TrackData{.id = "f~" + std::to_string(i),
                                .title = "Song " + std::to_string(i),
                                .file = i == 0 ? std::optional<std::string>("/m/a/one.flac") : std::nullopt}));
  auto server = std::make_shared<DeletingServer>(std::vector<kz::Track>{}, false);
  const auto many = deleteConfirmText(tracks, {{.deleter = server}});
  EXPECT_EQ(many.title, "Delete 12 files?");
  EXPECT_EQ(many.confirm, "Delete 12 files");
  // Eight tracks and a closing line make nine; the closing line counts the rest, 12 - 8 = 4.
  ASSERT_EQ(many.lines.size(), 9u);
  EXPECT_EQ(many.lines[0], "Song 0 \u00B7 one.flac");
  EXPECT_EQ(many.lines[1], "Song 1");
  EXPECT_EQ(many.lines[8], "and 4 more");
  EXPECT_EQ(many.where, "They go for good from Shelf.");
  const auto one = deleteConfirmText({tracks[1]}, {{.deleter = server}});
  EXPECT_EQ(one.title, "Delete this file?");
  EXPECT_EQ(one.confirm, "Delete file");
  EXPECT_EQ(one.where, "It goes for good from Shelf.");

  // The held id "1" belongs to the second track passed, "f~1", so the text must look up the
  // deleted track and not take the front one, which would give "Song 0".
  DeleteOutcome single{.held = {{server, {"1"}}}, .deleted = 1};
  EXPECT_EQ(deletedText(single, {tracks[0], tracks[1]}), "Deleted \"Song 1\"");
}

}  // namespace
}  // namespace ui::editors
