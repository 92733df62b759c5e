// Dialogs: opened over the page, they take the focus from it, keep Tab inside, give their result and close on
// Escape or a tap outside.
#include "ui/fx/dialog.hpp"

#include <gtest/gtest.h>

#include "theme/fx_theme.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/stack.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

using view::By;
using view::Tester;
using view::View;

// Serves as the page under the dialog in the tests that open one with a tap. The tap handler
// copies onOpen but holds the build context by reference, so that context must still exist when
// the pill is tapped. "Behind" does nothing: it is only a second place the focus could wrongly
// reach.
struct Page {
  std::function<void(view::Context&)> onOpen;
  View build(view::Context& c) const {
    return view::Box{.align = view::Alignment::topLeft(),
                     .fill = theme::builtInTheme().colors.base,
                     .child = view::Row{.children = {FxPill{.label = "Open", .onTap = [&c, f = onOpen] { f(c); }},
                                                     FxPill{.label = "Behind", .onTap = [] {}}},
                                        .gap = 8,
                                        .shrink = true}};
  }
};

TEST(Dialog, TakesTheFocusAndGivesItsResult) {
  // The outer optional tells whether the dialog's task has finished, the inner one what it gave:
  // empty outside means still open, empty inside means closed without a value.
  auto result = std::make_shared<std::optional<std::optional<int>>>();
  auto open = [&](view::Context& c) {
    // The coroutine takes the task and the pointer as parameters, which are kept in its frame.
    // Captures would live in the temporary lambda and be gone once this statement ends, while the
    // dialog is still open.
    base::spawn([](base::Task<std::optional<int>> t, std::shared_ptr<std::optional<std::optional<int>>> out)
                    -> base::Task<> {
      *out = co_await t;
    }(showFxDialog<int>(c,
                        [](view::Context& c) -> View {
                          // This context is the dialog's own and hides the page's, so the pills
                          // pop the navigator found from inside the dialog.
                          return FxAlertDialog{
                              .title = "Delete playlist?",
                              .text = "Its tracks stay in your library.",
                              .actions = {FxPill{.label = "Cancel", .onTap = [&c] { view::navigatorOf(c).pop(); }},
                                          FxPill{.label = "Delete",
                                                 .onTap = [&c] { view::navigatorOf(c).pop(1); },
                                                 .primary = true}}};
                        }),
                    result));
  };
  Tester t(view::Navigator{.initial = {.builder = [&](view::Context&) -> View { return Page{open}; }}, .root = true},
           {.size = {480, 320}});
  t.tap(By::text("Open"));
  t.advance(base::Duration(200));
  ASSERT_TRUE(t.exists(By::text("Delete playlist?")));
  t.savePng("dialog.png");
  // The dialog takes the focus (its first pill); Tab walks its pills only, never the page behind.
  for (int i = 0; i < 3; ++i) t.key("Tab");
  // From "Cancel", three Tabs go to "Delete", "Cancel" and "Delete", so Return pops 1. Were the
  // two page pills in the round as well, the third Tab would land on "Behind" and no result would
  // come.
  t.key("Return");
  t.advance(base::Duration(200));
  // An assertion rather than an expectation, since the next line dereferences the outer optional.
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, std::optional<int>(1));

  // Escape dismisses without a value.
  result->reset();
  // With the outer optional emptied, a value found below can only come from this second dialog.
  // The pointer itself is unchanged, and each opening hands a copy of it to its coroutine.
  t.tap(By::text("Open"));
  t.advance(base::Duration(200));
  t.key("Escape");
  t.advance(base::Duration(200));
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ(**result, std::nullopt);
  EXPECT_FALSE(t.exists(By::text("Delete playlist?")));
}

TEST(Dialog, WhatADialogStartsIsToldInTheToastsOfTheViewThatOpenedIt) {
  // The dialog lies on the window's navigator, outside the page's toast host.
  auto open = [](view::Context& c) {
    base::spawn(showFxDialog<bool>(c, [](view::Context& c) -> View {
      return FxAlertDialog{.title = "Queue it?",
                           .actions = {FxPill{.label = "Queue",
                                              .onTap =
                                                  [&c] {
                                                    // The host is looked up before the pop because the
                                                    // context belongs to the dialog being closed.
                                                    // Afterwards only the local host is used.
                                                    auto host = toastHostOf(c);
                                                    view::navigatorOf(c).pop();
                                                    showToast(host, "Added to queue: Blue Hours");
                                                  },
                                              .primary = true}}};
    }));
  };
  // The toast host sits inside the route, around the page, so the page's context is beneath it
  // while a dialog on the navigator is not. The lookup from the dialog therefore has to lead back
  // to the view that opened it.
  Tester t(view::Navigator{.initial = {.builder = [open](view::Context&) -> View {
                             return ToastsAtTop{.child = Page{open}};
                           }},
                           .root = true},
           {.size = {480, 320}});
  t.tap(By::text("Open"));
  t.advance(base::Duration(200));
  t.tap(By::text("Queue"));
  t.advance(base::Duration(400));
  // Both are checked at the same moment: the toast has to outlast the dialog whose pill asked for
  // it.
  EXPECT_FALSE(t.exists(By::text("Queue it?")));
  EXPECT_TRUE(t.exists(By::text("Added to queue: Blue Hours")));
}

TEST(Dialog, AScrollingAlertKeepsItsActionsInTheWindow) {
  std::string longText;
  // Eighty times 38 characters is 3040; at 60 a line that makes about 50 lines, more than a window
  // 320 px high can show.
  for (int i = 0; i < 80; ++i) longText += "A line of pasted lyrics that goes on. ";
  // Empty until the pill is tapped. The task is held here instead of being spawned so that the
  // test can ask whether it is ready. Declared before the tester, it is also destroyed after it.
  std::optional<base::Task<std::optional<int>>> shown;
  auto open = [&](view::Context& c) {
    shown = showFxDialog<int>(c, [longText](view::Context& c) -> View {
      return FxAlertDialog{
          .title = "Paste lyrics",
          .text = longText,
          .actions = {FxPill{.label = "Save", .onTap = [&c] { view::navigatorOf(c).pop(1); }, .primary = true}},
          .scrollable = true};
    });
  };
  Tester t(view::Navigator{.initial = {.builder = [&](view::Context&) -> View { return Page{open}; }}, .root = true},
           {.size = {480, 320}});
  t.tap(By::text("Open"));
  t.advance(base::Duration(200));
  const auto save = t.rectOf(By::text("Save"));
  // The limit is the window's height: an alert that grew with its text would push "Save" below it.
  EXPECT_LE(save.bottom(), 320);
  EXPECT_GT(save.top(), 0);
  // A tap that closes the dialog shows that the pill can be reached, not merely that its rectangle
  // lies in the window.
  t.tap(By::text("Save"));
  t.advance(base::Duration(200));
  ASSERT_TRUE(shown && shown->ready());
}

TEST(Dialog, WhatMovesUnderTheFrostLeavesTheRestOfItAsItWas) {
  // Two spinners far apart: one frame repaints both, and the bounds of the two take in the page between them,
  // which that frame does not paint.
  Tester t(
      view::Navigator{
          .initial = {.builder = [](view::Context&) -> View {
            return view::Stack{
                .children = {view::Positioned::fill(view::Box{.fill = 0xFF4060A0}),
                             view::Positioned{.left = 20, .top = 20, .child = FxSpinner{.size = 14}},
                             view::Positioned{.right = 20, .bottom = 20, .child = FxSpinner{.size = 14}},
                             view::Positioned{.left = 40, .top = 40, .child = FxPill{.label = "Open", .onTap = [] {}}}},
                .fit = view::StackFit::expand};
          }},
          .root = true},
      {.size = {500, 400}});
  // The first frame must be built before the pill can be found by its label. The pill then only
  // lends its context, as its own tap handler is empty.
  t.pump();
  base::spawn(showFxDialog<int>(t.one(By::label("Open")), [](view::Context&) -> View {
    return FxAlertDialog{.title = "Rename", .actions = {FxPill{.label = "Done", .onTap = [] {}, .primary = true}}};
  }));
  // Long enough for the spinners to turn through many frames beneath the open dialog, so that
  // errors from partial repaints could build up.
  t.advance(std::chrono::milliseconds(600));
  const auto shown = t.image();
  const auto fresh = t.freshImage();
  // Between the spinners, and on them: where they turn, the blur reads the page freshly painted around them.
  for (const auto [x, y] : std::vector<std::pair<int, int>>{{250, 60}, {120, 200}, {400, 330}, {27, 27}, {473, 373}}) {
    // The last two points are the spinners' centres: 20 + 14 / 2 = 27 at the top left, and 500 -
    // 20 - 7 = 473 by 400 - 20 - 7 = 373 at the bottom right. The other three lie in the rectangle
    // that spans both.
    EXPECT_EQ(shown.pixel(x, y), fresh.pixel(x, y)) << x << "," << y;
  }
}

TEST(Dialog, TheBlurFadesInWithTheDialog) {
  // White and black stripes 12 px wide: frosted, the middle of a white stripe turns grey.
  Tester t(
      view::Navigator{.initial = {.builder = [](view::Context&) -> View {
                        std::vector<View> stripes;
                        // Twenty stripes take 240 px, which keeps the pill at 300 clear of them.
                        // The first is white and covers 0 to 12, so x = 6 is its middle.
                        for (int i = 0; i < 20; ++i)
                          stripes.push_back(view::Box{.width = 12, .fill = i % 2 ? 0xFF000000 : 0xFFFFFFFF});
                        return view::Stack{
                            .children = {view::Row{.children = stripes},
                                         view::Positioned{
                                             .left = 300, .top = 10, .child = FxPill{.label = "Open", .onTap = [] {}}}},
                            .fit = view::StackFit::expand};
                      }},
                      .root = true},
      {.size = {400, 300}});
  t.pump();
  // One channel is enough, as white, black and the greys between them have equal red, green and
  // blue.
  const auto red = [](std::uint32_t argb) { return static_cast<int>((argb >> 16) & 0xFF); };
  // Makes sure the sampled pixel starts out pure white; otherwise the darker readings below would
  // prove nothing.
  ASSERT_EQ(red(t.image().pixel(6, 150)), 255);
  base::spawn(showFxDialog<int>(t.one(By::label("Open")), [](view::Context&) -> View {
    return FxAlertDialog{.title = "Rename", .actions = {FxPill{.label = "Done", .onTap = [] {}, .primary = true}}};
  }));
  // The first reading comes at half the transition, the second at one and a half, when the fade is
  // over.
  t.advance(view::kDialogTransition / 2);
  const int halfway = red(t.image().pixel(6, 150));
  t.advance(view::kDialogTransition);
  const int frosted = red(t.image().pixel(6, 150));
  EXPECT_LT(frosted, 180);
  // Halfway through the (eased) fade the stripe is more than half way to the frost, blurred and not only tinted.
  EXPECT_LT(halfway, (255 + frosted) / 2);
  // Together the two bounds rule out a blur that comes late and one that is complete at once. With
  // a frosted value of 120, for example, halfway must be above 120 and below 187.
  EXPECT_GT(halfway, frosted);
}

}  // namespace
}  // namespace fx
