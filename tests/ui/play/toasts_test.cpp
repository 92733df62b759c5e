// The undo toast and the pass toasts on a real toast host, under the test clock.

#include <gtest/gtest.h>

#include "core/artists_pass.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/play/pass_toasts.hpp"
#include "ui/play/undo_toast.hpp"
#include "view/box.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace ui::play {
namespace {

using namespace std::chrono_literals;
using view::By;
using view::View;

/// Keeps the context of what the toast host holds, so that a test can show toasts from it.
struct Holder {
  std::function<void(view::Context&)> keep;
  View build(view::Context& c) const {
    keep(c);
    return view::Box{.fill = theme::builtInTheme().colors.base};
  }
};

class UndoToastTest : public ::testing::Test {
 protected:
  UndoToastTest()
      : t(fx::UprightToasts{.child = Holder{[this](view::Context& c) { context = &c; }}}, {.size = {560, 240}}) {
    t.pump();
  }
  void undoable(base::Duration in, const std::string& text) {
    showUndoToast(*context, base::wallMs() + in.count(), text, [this, text] { undone.push_back(text); });
    t.pump();
  }

  // Set while the tester is made, so declared before it.
  view::Context* context = nullptr;
  std::vector<std::string> undone;
  view::Tester t;
};

TEST_F(UndoToastTest, CountsDownAndLeavesAtItsDeadline) {
  undoable(5s, "Deleted \"Mix\"");
  t.advance(300ms);
  EXPECT_TRUE(t.exists(By::text("5")));
  t.savePng("undo-toast.png");
  t.advance(1000ms);
  EXPECT_TRUE(t.exists(By::text("4")));
  // Past the host's usual time, up to the deadline.
  t.advance(3500ms);
  EXPECT_TRUE(t.exists(By::text("Deleted \"Mix\"")));
  EXPECT_TRUE(t.exists(By::text("1")));
  t.advance(400ms);
  EXPECT_FALSE(t.exists(By::text("Deleted \"Mix\"")));
  EXPECT_TRUE(undone.empty());

  // A deadline already past shows for a moment only.
  undoable(-2s, "Cleared the history");
  t.advance(200ms);
  EXPECT_FALSE(t.exists(By::text("Cleared the history")));
}

TEST_F(UndoToastTest, ReplacesTheToastOnScreenAndUndoesOncePerToast) {
  fx::showToast(fx::toastHostOf(*context), "Added to queue: Alpha");
  t.advance(100ms);
  ASSERT_TRUE(t.exists(By::text("Added to queue: Alpha")));
  undoable(5s, "Deleted \"One\"");
  EXPECT_FALSE(t.exists(By::text("Added to queue: Alpha")));
  EXPECT_TRUE(t.exists(By::text("Deleted \"One\"")));
  undoable(5s, "Deleted \"Two\"");
  EXPECT_FALSE(t.exists(By::text("Deleted \"One\"")));
  t.advance(300ms);

  // A double click, and a press while it fades: one undo.
  t.doubleTap(By::text("Undo"));
  t.tap(By::text("Undo"));
  t.advance(400ms);
  EXPECT_EQ(undone, std::vector<std::string>{"Deleted \"Two\""});
  EXPECT_FALSE(t.exists(By::text("Deleted \"Two\"")));
}

TEST(UndoRing, ShowsWholeSecondsRoundedUp) {
  EXPECT_EQ(undoSecondsLeft(5000ms, 1), 5);
  EXPECT_EQ(undoSecondsLeft(5000ms, 0.79), 4);
  EXPECT_EQ(undoSecondsLeft(5000ms, 0.01), 1);
  EXPECT_EQ(undoSecondsLeft(5000ms, 0), 0);
}

class PassToastsTest : public ::testing::Test {
 protected:
  PassToastsTest()
      : t(
            view::ProvideService<core::ArtistsPass>{
                .service = pass,
                .child =
                    fx::UprightToasts{.child =
                                          PassToasts{.child = view::Box{.fill = theme::builtInTheme().colors.base}}}},
            {.size = {560, 200}}) {
    t.pump();
  }
  bool showsText(const std::string& prefix) {
    for (const auto& text : t.texts())
      if (text.starts_with(prefix)) return true;
    return false;
  }

  std::shared_ptr<core::ArtistsPass> pass = std::make_shared<core::ArtistsPass>();
  view::Tester t;
};

TEST_F(PassToastsTest, EachPassAnnouncesItselfAndItsToastClosesWhenThePassEndsOrTurns) {
  pass->update("s", 1200, 12345);
  t.advance(300ms);
  EXPECT_TRUE(t.exists(By::text("Finding every artist on your server · 1,200 of 12,345 songs")))
      << ::testing::PrintToString(t.texts());
  t.savePng("pass-toast.png");
  // The same server turns to reading its files: a new toast, and the first one goes.
  pass->update("s", 3, 50, true);
  t.advance(400ms);
  EXPECT_FALSE(showsText("Finding every artist"));
  EXPECT_TRUE(t.exists(By::text("Reading tags from your server’s files · 3 of 50")));
  // It ends after 2 s: the toast goes at once, not after its 6 s.
  t.advance(2000ms);
  pass->finish("s", true);
  t.advance(400ms);
  EXPECT_FALSE(showsText("Reading tags"));
}

TEST_F(PassToastsTest, PassesStartingTogetherQueueTheirToastsAndANoughtTotalShowsNoCount) {
  pass->update("s", 0, 0);
  pass->update("s2", 5, 10);
  t.advance(300ms);
  EXPECT_TRUE(t.exists(By::text("Finding every artist on your server")));
  t.advance(6300ms);
  EXPECT_TRUE(t.exists(By::text("Finding every artist on your server · 5 of 10 songs")));
  t.advance(6300ms);
  EXPECT_FALSE(showsText("Finding every artist"));
  EXPECT_EQ(passText("Attic", true, std::pair(1, 1000)), "Reading tags from Attic’s files · 1 of 1,000");
}

}  // namespace
}  // namespace ui::play
