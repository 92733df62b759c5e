// Fixing an album's match against a server whose searches answer when the test says: only the newest search fills
// the list, a chosen match is applied, and an album the server has not moved yet raises the warning.
#include "ui/editors/fix_match.hpp"

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/album_edits.hpp"
#include "probes.hpp"
#include "support/fake_source.hpp"
#include "support/library_page.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/navigator.hpp"

namespace ui::editors {
namespace {

using namespace std::chrono_literals;
using view::By;

/// A server that matches albums; each search waits for the test to answer it.
class MatchingServer : public support::FakeSource {
 public:
  MatchingServer(std::vector<kz::Track> tracks) : FakeSource(std::move(tracks), "shelf", "s") {}
  std::string displayName() const override { return "Shelf"; }
  bool canFixMatch() const override { return true; }
  // Hands back a task that stays open until the test completes or fails the matching entry in
  // `searches`. Both lists grow together, so once `asked` has n entries, `searches[n - 1]` can be
  // answered, in whatever order the test likes.
  base::Task<std::vector<kz::AlbumMatch>> albumMatches(std::string, std::optional<std::string> title,
                                                       std::optional<std::string> artist) override {
    asked.emplace_back(title, artist);
    searches.emplace_back();
    return searches.back().task();
  }
  // Records which match was chosen, then answers with `moves`. False means the match was taken
  // while the album still stands where it was.
  base::Task<bool> fixAlbumMatch(std::string albumId, kz::AlbumMatch match) override {
    applied.emplace_back(albumId, match.guid);
    co_return moves;
  }

  std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> asked;
  std::vector<base::Completer<std::vector<kz::AlbumMatch>>> searches;
  std::vector<std::pair<std::string, std::string>> applied;
  // Set to false before applying to get the warning.
  bool moves = true;
};

// The server sees this id without its prefix, as "a1". "Various" is the artist the warning names
// when the album has not moved.
const kz::Album kAlbum(kz::AlbumData{.id = "s~a1", .title = "Blue", .artistName = "Various"});

/// Keeps what the dialog answered.
base::Task<> keep(std::shared_ptr<std::optional<bool>> answer, base::Task<bool> shown) {
  *answer = co_await std::move(shown);
}

class FixMatchTest : public support::LibraryPageTest {
 protected:
  // The warning about an album that has not moved is shown as a toast, so the page needs a host
  // for it.
  view::View around(view::View child) override { return fx::UprightToasts{.child = std::move(child)}; }

  void SetUp() override {
    music_.addFolder("empty", {});
    // Both tracks name one artist other than the album's.
    const auto track = [](std::string id) {
      // The spaces around the name are deliberate: the first search must ask for "Ann Lee" without
      // them.
      return kz::Track(kz::TrackData{.id = std::move(id), .title = "Song", .artistName = " Ann Lee ", .albumId = "a1"});
    };
    server_ = std::make_shared<MatchingServer>(std::vector<kz::Track>{track("t1"), track("t2")});
    auto library = music_.appState->library();
    library->setSources(library->local(), {{"s", server_}});
  }

  /// A page with a button that opens the dialog on the album and keeps its answer.
  view::View opener() {
    // The spawned task shares ownership of `answer_`, so it can store the dialog's result whenever
    // the dialog closes, independent of the page that opened it.
    return provided(view::Navigator{.initial = {.builder = [this](view::Context&) -> view::View {
                                      return Opener{.open = [this](view::Context& c) {
                                        base::spawn(keep(answer_, showFixMatch(c, kAlbum)));
                                      }};
                                    }},
                                    .root = true});
  }

  std::shared_ptr<MatchingServer> server_;
  // Two questions in one: the optional is empty while the dialog is open, and once it closes holds
  // whether a match was applied.
  std::shared_ptr<std::optional<bool>> answer_ = std::make_shared<std::optional<bool>>();
};

// Builds answers whose guid follows from the name, such as "g-Right" for "Right".
std::vector<kz::AlbumMatch> matches(std::vector<std::string> names) {
  std::vector<kz::AlbumMatch> out;
  for (auto& name : names) out.push_back({.guid = "g-" + name, .name = name});
  return out;
}

TEST_F(FixMatchTest, OnlyTheNewestSearchCountsAndAChosenMatchIsApplied) {
  view::Tester t(opener(), {.size = {1000, 700}});
  t.pump();
  t.tap(By::text("Open"));
  // Opening the dialog starts a search by itself; nothing has been submitted yet.
  ASSERT_TRUE(shows(t, [&] { return server_->asked.size() == 1; }));
  // The tracks' one artist takes the album's place in the first search.
  EXPECT_EQ(server_->asked[0], std::pair(std::optional<std::string>("Blue"), std::optional<std::string>("Ann Lee")));
  EXPECT_TRUE(t.exists(By::textContaining("Shelf files Blue under the artist of the match you pick")));

  // A second search starts before the first answers; the first's late answer is dropped.
  server_->searches[0].complete(matches({"Old"}));
  t.pump();
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Old")); }));
  // Return in the album field submits the search again, with its text unchanged.
  t.tap(By::label("Album"));
  t.key("Return");
  ASSERT_TRUE(shows(t, [&] { return server_->asked.size() == 2; }));
  // Submitted once more while the second search is still open, so two answers are now outstanding.
  t.tap(By::label("Album"));
  t.key("Return");
  ASSERT_TRUE(shows(t, [&] { return server_->asked.size() == 3; }));
  // The newest search is answered first and the older one after it, so a dialog that took answers
  // as they came would end up showing "Stale". The empty name also has to appear as "(untitled)".
  server_->searches[2].complete({{.guid = "g-new", .name = "", .artistName = "Ann Lee", .year = 2001, .score = 92}});
  server_->searches[1].complete(matches({"Stale"}));
  // Waiting for the newest result first gives meaning to the check that "Stale" is absent.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("(untitled)")); })) << ::testing::PrintToString(t.texts());
  EXPECT_FALSE(t.exists(By::text("Stale")));
  EXPECT_TRUE(t.exists(By::text("Ann Lee \u00B7 2001")));
  EXPECT_TRUE(t.exists(By::text("92% match")));
  t.settle();

  // Read before applying, so that the rise checked below comes from the applied match.
  const auto revision = music_.appState->revision();
  t.tap(By::text("(untitled)"));
  t.pump();
  t.tap(By::key("fixMatch.apply"));
  t.settle();
  ASSERT_TRUE(shows(t, [&] { return answer_->has_value(); }));
  // The first star reaches the optional, the second its value; the wait above ensures there is
  // one.
  EXPECT_TRUE(**answer_);
  // The album's id arrives without its prefix, paired with the guid of the match that was picked.
  EXPECT_EQ(server_->applied, (std::vector<std::pair<std::string, std::string>>{{"a1", "g-new"}}));
  EXPECT_GT(music_.appState->revision(), revision);
  EXPECT_FALSE(t.exists(By::textContaining("took the match, but")));
}

TEST_F(FixMatchTest, AMatchTheServerHasNotMovedYetWarnsAndAFailedSearchSaysWhy) {
  // The server will take the match but report the album as not moved.
  server_->moves = false;
  view::Tester t(opener(), {.size = {1000, 700}});
  t.pump();
  t.tap(By::text("Open"));
  ASSERT_TRUE(shows(t, [&] { return server_->asked.size() == 1; }));
  // The text of the exception is what the dialog has to show behind "Search failed:".
  server_->searches[0].fail(std::make_exception_ptr(std::runtime_error("Shelf is busy.")));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Search failed: Shelf is busy.")); }))
      << ::testing::PrintToString(t.texts());
  // A failed search leaves the dialog usable: the button starts another one, which gets its own
  // entry in `searches`.
  t.tap(By::text("Search"));
  ASSERT_TRUE(shows(t, [&] { return server_->asked.size() == 2; }));
  server_->searches[1].complete(matches({"Right"}));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Right")); }));
  t.tap(By::text("Right"));
  t.pump();
  t.tap(By::key("fixMatch.apply"));
  t.settle();
  ASSERT_TRUE(shows(t, [&] { return answer_->has_value(); }));
  // Still true although the album has not moved, since the server did take the match; the delay is
  // told by the toast alone.
  EXPECT_TRUE(**answer_);
  EXPECT_TRUE(
      t.exists(By::text("Shelf took the match, but Blue is still under Various. It may still be reading the "
                        "album: look again in a minute.")))
      << ::testing::PrintToString(t.texts());
}

}  // namespace
}  // namespace ui::editors
