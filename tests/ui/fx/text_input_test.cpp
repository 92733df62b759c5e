// The kit's text field: typing reaches the caller's controller, the label rests in the empty field and floats onto
// its top edge while the field is focused or holds text, and the hint shows only while the label is out of the way.
#include "ui/fx/text_input.hpp"

#include <gtest/gtest.h>

#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/testing/tester.hpp"

namespace fx {
namespace {

using namespace std::chrono_literals;
using view::By;

TEST(FxTextField, TheLabelFloatsWhileFocusedOrFilled) {
  auto name = std::make_shared<view::TextController>();
  std::vector<std::string> submitted;
  view::Tester t(
      view::Box{.padding = view::Insets::all(20),
                .align = view::Alignment::topLeft(),
                .child = view::Column{.children = {view::Box{.width = 320,
                                                             .child = FxTextField{.controller = name,
                                                                                  .label = "Playlist name",
                                                                                  .hint = "Road trip",
                                                                                  .onSubmit =
                                                                                      [&](const std::string& text) {
                                                                                        submitted.push_back(text);
                                                                                      }}},
                                                   FxPill{.label = "Next", .onTap = [] {}}},
                                      .gap = 20,
                                      .shrink = true}},
      {.size = {400, 200}});
  const auto field = t.rectOf(By::type<FxTextField>());
  auto label = t.rectOf(By::text("Playlist name"));
  EXPECT_GT(label.top(), field.top());  // resting inside the field, where the text goes
  const auto hint = [&] { return t.one(By::type<view::TextField>()).description<view::TextField>().hint; };
  EXPECT_EQ(hint(), "");

  // A press on the field's padding focuses it: the label floats onto the top edge and the hint shows.
  t.tapAt({field.right() - 4, field.bottom() - 3});
  t.advance(FxTextField::kFloat);
  label = t.rectOf(By::text("Playlist name"));
  EXPECT_LT(label.top(), field.top());
  EXPECT_GT(label.bottom(), field.top());
  EXPECT_EQ(hint(), "Road trip");

  t.type("Evening drive");
  t.key("Return");
  EXPECT_EQ(name->text(), "Evening drive");
  EXPECT_EQ(submitted, std::vector<std::string>{"Evening drive"});

  // Filled, it stays up when the focus goes; emptied from outside and unfocused, it settles back.
  t.key("Tab");
  t.advance(FxTextField::kFloat);
  EXPECT_LT(t.rectOf(By::text("Playlist name")).top(), field.top());
  name->setText("");
  t.advance(FxTextField::kFloat);
  EXPECT_GT(t.rectOf(By::text("Playlist name")).top(), field.top());
}

// Every field shows where typing goes alike: the outline turns the accent while focused, however the focus came
// (a press, or a dialog's field taking it as it opens), and goes back to the border after.
TEST(FxTextField, TheFocusedOutlineIsTheAccent) {
  const theme::FxTheme fx;
  for (const bool autofocus : {false, true}) {
    SCOPED_TRACE(autofocus ? "taking the focus as it opens" : "pressed");
    view::Tester t(view::Box{.padding = view::Insets::all(20),
                             .align = view::Alignment::topLeft(),
                             .child = view::Column{.children = {view::Box{.width = 320,
                                                                          .child = FxTextField{.hint = "Paste here",
                                                                                               .multiline = autofocus,
                                                                                               .maxLines = 4,
                                                                                               .autofocus = autofocus}},
                                                                FxPill{.label = "Next", .onTap = [] {}}},
                                                   .gap = 20,
                                                   .shrink = true}},
                   {.size = {400, 200}});
    const auto field = t.rectOf(By::type<FxTextField>());
    const auto outline = [&] {
      t.advance(fx.motion.hover + 50ms);
      return t.freshImage().pixel(static_cast<int>(field.left()), static_cast<int>(field.center().y));
    };
    if (!autofocus) {
      EXPECT_EQ(outline(), fx.colors.border.argb);
      t.tap(By::type<FxTextField>());
    }
    EXPECT_EQ(outline(), fx.colors.accent.argb);
    t.key("Tab");
    EXPECT_EQ(outline(), fx.colors.border.argb);
  }
}

}  // namespace
}  // namespace fx
