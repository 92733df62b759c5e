// The basic controls through real pointer and key events: enabled and disabled buttons, the keyboard press that
// runs once, check boxes and chips, the focus ring on bright and dark covers; and a gallery of the controls saved for
// looking at.
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/slider.hpp"
#include "ui/fx/star_rating.hpp"
#include "ui/fx/toggles.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

using view::By;
using view::Tester;
using view::View;

// The padding of 12 also leaves room around the child, so a focus ring at the window's edge is not
// cut off.
View page(View child) {
  return view::Box{.align = view::Alignment::topLeft(),
                   .fill = theme::builtInTheme().colors.base,
                   .child = view::Box{.padding = view::Insets::all(12), .child = std::move(child)}};
}

// The finder has to land on the Semantics view itself; another kind of view throws, which fails
// the test instead of dereferencing null. The reference points into the tester's current tree, so
// callers read a field at once and do not keep it over a rebuild.
const view::Semantics& semanticsOf(Tester& t, const By& by) {
  const auto* s = t.one(by).view().as<view::Semantics>();
  if (!s) throw std::runtime_error("no semantics");
  return *s;
}

TEST(Controls, PillsAndIconButtonsRunOnTapAndKeysButNotWhenDisabled) {
  int saves = 0, closes = 0;
  Tester t(page(view::Row{
      .children = {FxPill{.label = "Save", .onTap = [&] { ++saves; }, .primary = true}, FxPill{.label = "Later"},
                   FxIconButton{.icon = namedIcon("x"), .onTap = [&] { ++closes; }, .tooltip = "Close"},
                   FxIconButton{.icon = namedIcon("trash-2"), .tooltip = "Delete"}},
      .gap = 8,
      .shrink = true}));
  t.tap(By::text("Save"));
  t.tap(By::label("Close"));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(closes, 1);

  // Disabled controls are announced so and ignore pointer and keys.
  t.tap(By::text("Later"));
  t.tap(By::label("Delete"));
  // Neither control was given an onTap, and that alone makes them disabled.
  EXPECT_FALSE(semanticsOf(t, By::label("Delete")).enabled);
  EXPECT_FALSE(semanticsOf(t, By::label("Later")).enabled);
  EXPECT_TRUE(semanticsOf(t, By::label("Save")).enabled);
  // The last tap was on the disabled Delete button, so the pointer gets the plain cursor there.
  EXPECT_EQ(t.cursor(), view::Cursor::basic);

  // Tab reaches the enabled pill first; a held Space presses once; Shift+Return does nothing.
  t.key("Tab");
  t.keyDown("space");
  // The last argument marks a key repeat. One press and two repeats take saves from 1 to 2, not to
  // 4.
  t.keyDown("space", {}, true);
  t.keyDown("space", {}, true);
  t.keyUp("space");
  EXPECT_EQ(saves, 2);
  t.key("Return", {.shift = true});
  EXPECT_EQ(saves, 2);
  t.key("Return");
  EXPECT_EQ(saves, 3);
  // The next stop is the icon button (the disabled pill is skipped).
  t.key("Tab");
  // The keypad's Enter counts as a press too and takes closes from 1 to 2.
  t.key("KP_Enter");
  EXPECT_EQ(closes, 2);
}

TEST(Controls, CheckBoxesAndChipsReportTheirChoice) {
  // Set by the tap and never fed back into the box, so it proves that the callback ran, apart from
  // the checked state the box was built with.
  bool checked = false;
  std::string picked;
  Tester t(page(view::Column{
      .children = {FxCheckBox{.checked = true, .mixed = true, .onTap = [&] { checked = true; }, .label = "All"},
                   FxChip{.label = "Jazz", .selected = true, .onTap = [&] { picked = "Jazz"; }, .count = "12"},
                   FxChip{.label = "A very long genre name indeed", .maxLabelWidth = 60},
                   FxChip{.label = "A very long genre name as well"}},
      .gap = 8,
      .cross = view::CrossAxis::start,
      .shrink = true}));
  t.tap(By::label("All"));
  t.tap(By::text("Jazz"));
  EXPECT_TRUE(checked);
  EXPECT_EQ(picked, "Jazz");
  // The box was built both checked and mixed, and it is announced as checked. A selected chip
  // reports its selection through the same field.
  EXPECT_EQ(semanticsOf(t, By::label("All")).checked, true);
  EXPECT_EQ(semanticsOf(t, By::label("Jazz")).checked, true);
  // The first chip's text is held to its maxLabelWidth of 60. The second, of similar length but
  // without a limit, passes 120, which shows that the first was really cut down and not just
  // short. The labels differ so that each finder matches one chip.
  EXPECT_LE(t.rectOf(By::text("A very long genre name indeed")).width, 60);
  EXPECT_GT(t.rectOf(By::text("A very long genre name as well")).width, 120);
}

TEST(Controls, ChipsSlidersAndRatingsAreTabStopsThatSayWhatTheyAre) {
  std::vector<std::string> pressed;
  std::vector<double> volumes, ratings;
  Tester t(page(view::Column{
      .children = {FxChip{.label = "Jazz", .selected = true, .onTap = [&] { pressed.push_back("Jazz"); }},
                   FxChip{.label = "Author", .onTap = [&] { pressed.push_back("Sort"); }, .menuName = "Sort: Author"},
                   // No action: nothing to reach.
                   FxChip{.label = "Decade"},
                   view::Box{.width = 160,
                             .child = FxSlider{.value = 0.5,
                                               .onChanged = [&](double v) { volumes.push_back(v); },
                                               .label = "Volume"}},
                   StarRating{.value = 6, .onChanged = [&](double v) { ratings.push_back(v); }}},
      .gap = 8,
      .cross = view::CrossAxis::start,
      .shrink = true}));
  // The stops come in the order of the column and under their announced names: menuName replaces
  // the label "Author", and "Decade" is absent because it has no onTap.
  EXPECT_EQ(t.tabCycle(), (std::vector<std::string>{"Jazz", "Sort: Author", "Volume", "Rating"}));

  // Where the focus lands is the control a reader hears, in its role and state.
  struct Stop {
    // What is expected of one tab stop; an empty checked means that no on or off state is
    // announced at all, which differs from false.
    view::Role role;
    std::optional<bool> checked;
  };
  // In the order of the tab cycle: the selected chip is a toggle that is on, the chip with a
  // menuName is a plain button without a state, and the star rating is announced as a slider like
  // the volume.
  const std::vector<Stop> stops{
      {view::Role::toggle, true}, {view::Role::button, {}}, {view::Role::slider, {}}, {view::Role::slider, {}}};
  // The cycle ended back on the first stop.
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const auto* said = t.focusedSemantics();
    // Stops the test before the pointer is used if nothing has the focus.
    ASSERT_TRUE(said) << i;
    EXPECT_EQ(said->role, stops[i].role) << said->label;
    EXPECT_EQ(said->checked, stops[i].checked) << said->label;
    // Four Tabs over four stops bring the focus round to "Jazz" again, where the key presses below
    // begin.
    t.key("Tab");
  }

  // Enter presses a chip, Space the next; the arrows move the slider and the rating.
  t.key("Return");
  t.key("Tab");
  t.key("space");
  t.key("Tab");
  // One arrow press must give one change, upwards from 0.5; the size of the step is left open
  // here.
  t.key("Right");
  t.key("Tab");
  t.key("Left");
  EXPECT_EQ(pressed, (std::vector<std::string>{"Jazz", "Sort"}));
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_GT(volumes[0], 0.5);
  // The rating started at 6, so a single Left is a step of one whole point down to 5.
  EXPECT_EQ(ratings, std::vector<double>{5});
}

TEST(Labels, KeyCapsSplitAtPlusSignsBlanksAndModifierGlyphs) {
  EXPECT_EQ(shortcutKeys("Esc"), std::vector<std::string>{"Esc"});
  EXPECT_EQ(shortcutKeys("Ctrl + K"), (std::vector<std::string>{"Ctrl", "K"}));
  EXPECT_EQ(shortcutKeys("Ctrl++"), std::vector<std::string>{"Ctrl"});
  EXPECT_EQ(shortcutKeys("Ctrl+Shift+E"), (std::vector<std::string>{"Ctrl", "Shift", "E"}));
  // Every key is a cap of its own, whether the modifier is a word or a glyph against the key.
  EXPECT_EQ(shortcutKeys("Alt \u21B5"), (std::vector<std::string>{"Alt", "\u21B5"}));
  // With no separator between them, a modifier glyph still ends its own cap, so two characters
  // give two caps.
  EXPECT_EQ(shortcutKeys("\u21E7\u21B5"), (std::vector<std::string>{"\u21E7", "\u21B5"}));
  EXPECT_EQ(shortcutKeys("\u2303\u21E7K"), (std::vector<std::string>{"\u2303", "\u21E7", "K"}));
  // A modifier on its own gives one cap, with no empty one after it for the key that does not
  // follow.
  EXPECT_EQ(shortcutKeys("\u21E7"), std::vector<std::string>{"\u21E7"});
}

// The empty onTap handlers are there to have controls drawn as enabled, since a pill or icon
// button without one is disabled. Nothing here depends on state, so the same tree can be built for
// both scales.
View gallery() {
  const auto& fx = theme::builtInTheme();
  return view::Box{
      .padding = view::Insets::all(20),
      .fill = fx.colors.base,
      .child = view::Column{
          .children =
              {view::Text{"Controls", fx.heading}, FxLabel{"Buttons"},
               view::Row{.children = {FxPill{.label = "Shuffle everything",
                                             .onTap = [] {},
                                             .icon = namedIcon("shuffle"),
                                             .prominent = true},
                                      FxPill{.label = "Add to queue", .onTap = [] {}, .icon = namedIcon("list-plus")},
                                      FxPill{.label = "Cancel", .onTap = [] {}, .height = 28, .compact = true},
                                      FxPill{.label = "Disabled"}},
                         .gap = 10,
                         .shrink = true},
               view::Row{
                   .children = {FxIconButton{.icon = namedIcon("heart"), .onTap = [] {}, .tooltip = "Love"},
                                FxIconButton{.icon = namedIcon("repeat"), .onTap = [] {}, .active = true},
                                FxIconButton{.icon = namedIcon("rotate-ccw"), .onTap = [] {}, .caption = "15"},
                                FxIconButton{.icon = {}, .onTap = [] {}, .caption = "1.5×"},
                                FxIconButton{
                                    .icon = namedIcon("x"), .onTap = [] {}, .box = 28, .iconSize = 16, .filled = true},
                                RoundAction{.icon = namedIcon("ellipsis"), .onTap = [] {}},
                                FxPlayCircle{.onTap = [] {}, .size = 42}, FxPlayCircle{.onTap = [] {}, .size = 28}},
                   .gap = 10,
                   .shrink = true},
               FxLabel{"Choices"},
               view::Row{.children = {FxCheckBox{.size = 16}, FxCheckBox{.checked = true, .size = 16},
                                      FxCheckBox{.mixed = true, .size = 20}, FxCheckBox{.size = 20},
                                      FxChip{.label = "Jazz", .selected = true, .count = "128"},
                                      FxChip{.label = "Main", .libraryColor = Color(0xFFFFB199)},
                                      FxChip{.label = "Drop here", .dashed = true}},
                         .gap = 10,
                         .shrink = true},
               view::Row{.children = {FxKbd{"Ctrl+Shift+E"}, Mono{.text = "3:45"},
                                      Mono{.text = "24/96", .size = 12, .color = fx.colors.lime}},
                         .gap = 12,
                         .shrink = true},
               view::Box{.height = 120,
                         .child = FxEmpty{.title = "No albums yet", .message = "Add a folder to start listening."}}},
          .gap = 12,
          .cross = view::CrossAxis::start}};
}

/// The contrast ratio of two opaque colours, as the web's accessibility rules measure it (1 to 21).
double contrast(std::uint32_t a, std::uint32_t b) {
  // Relative luminance: the three weights add up to 1, so black gives 0 and white gives 1. Alpha
  // is not used, which is why the colours have to be opaque.
  const auto luminance = [](std::uint32_t c) {
    // Undoes the sRGB curve for one channel. The mask drops the higher channels left over by the
    // shift, so callers need not mask. For 0x80, s is about 0.502 and the result about 0.216, well
    // below half.
    const auto channel = [](std::uint32_t v) {
      const double s = static_cast<double>(v & 0xFF) / 255;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c >> 16) + 0.7152 * channel(c >> 8) + 0.0722 * channel(c);
  };
  const double la = luminance(a), lb = luminance(b);
  // Sorting the two makes the order of the arguments irrelevant, and the 0.05 keeps black from
  // dividing by zero. White against black gives 1.05 / 0.05 = 21, equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(Controls, TheFocusRingStandsOutOnAWhiteCoverAsOnABlackOne) {
  // The name is the card's label, by which it is found again, and part of the picture's file name,
  // so names must differ.
  const std::vector<std::pair<std::string, view::Color>> covers = {{"White", 0xFFFFFFFF}, {"Black", 0xFF000000}};
  for (double scale : {1.0, 2.0}) {
    std::vector<View> cards;
    for (const auto& [name, fill] : covers)
      cards.push_back(FxFocusable{
          .onTap = [] {},
          .builder =
              [fill](view::Context& c, bool ring) {
                // The ring gets the cover's own corner radius of 8. The builder holds the fill by
                // value and so does not depend on the loop's variables.
                return withFocusRing(c, view::Box{.width = 96, .height = 96, .fill = fill, .radius = 8}, ring, 8);
              },
          .label = name});
    Tester t(page(view::Row{.children = cards, .gap = 24, .shrink = true}), {.size = {260, 140}, .scale = scale});
    for (const auto& [name, fill] : covers) {
      // One Tab per cover: the cards were added in the order of this loop, so the cover measured
      // is the one that has just taken the focus.
      t.key("Tab");
      // Across the cover's left edge at its middle, the ring has a pixel that stands out from the cover by at
      // least 3 to 1, the least a focus indicator needs.
      const auto r = t.rectOf(By::label(name));
      const view::Image shot = t.image();
      // Rectangles are in logical units but the picture is in device pixels, hence the scale. The
      // middle of the height stays clear of the rounded corners.
      const int y = static_cast<int>((r.y + r.height / 2) * scale);
      // The lowest ratio there is, so a row showing nothing but the cover's colour stays at 1 and
      // fails.
      double best = 1;
      // Looks at the 8 logical units inwards from the left edge: an edge at 12 gives pixels 24 to
      // 39 at scale 2. Ring pixels outside the labelled rectangle do not count.
      for (int x = static_cast<int>(r.x * scale); x < static_cast<int>((r.x + 8) * scale); ++x)
        best = std::max(best, contrast(shot.pixel(x, y), fill.argb));
      // On white this takes a pixel of luminance 0.30 or less, as 1.05 / 0.35 is 3; on black one
      // of 0.10 or more, as 0.15 / 0.05 is 3.
      EXPECT_GE(best, 3) << name << " at scale " << scale;
      t.savePng("focus-ring-" + name + "-" + std::to_string(static_cast<int>(scale)) + "x.png");
    }
  }
}

TEST(Gallery, SavesTheControlsAtBothScales) {
  for (double scale : {1.0, 2.0}) {
    Tester t(gallery(), {.size = {640, 420}, .scale = scale});
    t.savePng(scale == 1 ? "gallery-controls-1x.png" : "gallery-controls-2x.png");
    // The pictures are for looking at; this is the one thing checked, that the tree was built with
    // its first button.
    EXPECT_TRUE(t.exists(By::text("Shuffle everything")));
  }
}

}  // namespace
}  // namespace fx

namespace fx {
namespace {

TEST(Controls, SliderFollowsTheDragAndTheKeys) {
  std::vector<double> changes, ends;
  double value = 120;
  // The slider shows the value it is given, so the test plays the owner: onChanged stores the new
  // value, and a fresh page hands it back. Without setRoot(make()) between steps, the next key
  // would start from the old value.
  auto make = [&] {
    return page(view::Box{.width = 212,
                          .child = FxSlider{.value = value,
                                            .min = 120,
                                            .max = 260,
                                            .onChanged = [&](double v) { changes.push_back(value = v); },
                                            .onChangeEnd = [&](double v) { ends.push_back(v); },
                                            .color = theme::builtInTheme().colors.accent,
                                            .label = "Cover size"}});
  };
  Tester t(make(), {.size = {300, 80}});
  const auto r = t.rectOf(By::label("Cover size"));
  // The drag starts 6 in from the left, where the knob sits at the minimum. With 6 left free at
  // both ends, the width of 212 leaves 200 of travel, so 100 is half the range: 120 + 140 * 0.5 =
  // 190.
  t.dragFrom({r.x + 6, r.center().y}, {100, 0});
  ASSERT_FALSE(changes.empty());
  EXPECT_NEAR(value, 120 + 140 * 100.0 / 200, 1);
  // However many changes the drag reports on its way, it ends once, with the value last reported.
  EXPECT_EQ(ends.size(), 1u);
  EXPECT_NEAR(ends.back(), value, 1e-9);
  t.setRoot(make());
  t.key("Tab");
  t.key("End");
  EXPECT_EQ(value, 260);
  t.setRoot(make());
  t.key("Left");
  // An arrow key moves by a twentieth of the range: 140 / 20 = 7, so 260 goes to 253.
  EXPECT_EQ(value, 253);

  // Assistive technology steps as the keys do and sets any value within the range, each a finished change.
  ends.clear();
  t.setRoot(make());
  t.increase(By::label("Cover size"));
  // One step up from 253 lands exactly on the maximum, 253 + 7 = 260.
  EXPECT_EQ(value, 260);
  t.setRoot(make());
  t.decrease(By::label("Cover size"));
  EXPECT_EQ(value, 253);
  t.setRoot(make());
  t.setValue(By::label("Cover size"), 10);
  // The 10 asked for lies below the minimum and is held to 120.
  EXPECT_EQ(value, 120);
  t.setRoot(make());
  t.setValue(By::label("Cover size"), 200);
  // The list was emptied after the keys, so these are the four assistive steps in order, with one
  // finished change for each.
  EXPECT_EQ(ends, (std::vector<double>{260, 253, 120, 200}));
}

}  // namespace
}  // namespace fx
