// The window's content: a dialog opened from deep inside a screen finds the root navigator to open on, and closes
// again, instead of ending the program for want of one.
#include <gtest/gtest.h>

#include "start/start_stages.hpp"
#include "ui/fx/dialog.hpp"
#include "view/input.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace start {
namespace {

using view::By;
using view::View;

/// A screen with a button that opens a kit dialog from its own place, as the library shell opens the settings.
struct Opener {
  std::shared_ptr<int> closed;
  View build(view::Context& context) const {
    auto* here = &context;
    auto count = closed;
    return view::Gestures{
        .onTap =
            [here, count] {
              auto shown = fx::showFxDialog<bool>(*here, [](view::Context&) {
                return View(fx::FxDialog{.child = view::Text{"Inside the dialog"}, .label = "Probe"});
              });
              base::spawn([](base::Task<std::optional<bool>> dialog, std::shared_ptr<int> count) -> base::Task<> {
                co_await std::move(dialog);
                ++*count;
              }(std::move(shown), count));
            },
        .child = view::Text{"Open"}};
  }
};

TEST(WindowRoot, ADialogOpenedFromAScreenShowsOverItAndCloses) {
  auto closed = std::make_shared<int>(0);
  view::Tester t(windowRoot(Opener{.closed = closed}), {.size = {1000, 700}});
  t.pump();
  t.tap(By::text("Open"));
  t.advance(base::Duration(400), base::Duration(50));
  ASSERT_TRUE(t.exists(By::text("Inside the dialog")));
  EXPECT_TRUE(t.exists(By::text("Open")));
  t.key("Escape");
  t.advance(base::Duration(400), base::Duration(50));
  EXPECT_FALSE(t.exists(By::text("Inside the dialog")));
  EXPECT_EQ(*closed, 1);
}

}  // namespace
}  // namespace start
