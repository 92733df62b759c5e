// The settings kit: its text styles, the layout rules of rows, grids and dialogs, and the controls' input.
#include <gtest/gtest.h>

#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/dialog.hpp"
#include "ui/settings_kit/input.hpp"
#include "ui/settings_kit/row_controls.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/seg.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace kit {
namespace {

using view::By;
using view::Tester;
using view::View;

// Insets the child by 20 px from the top left corner, so a test that checks an absolute position
// adds 20 to the offset it expects inside the control. The tests that size the child themselves
// leave at least 40 px more in the window for the two insets.
View onDark(View child) {
  return view::Box{.padding = view::Insets::all(20),
                   .align = view::Alignment::topLeft(),
                   .fill = 0xFF0B0A0E,
                   .child = std::move(child)};
}

/// The largest difference of one colour channel between two pixels.
int channelGap(std::uint32_t a, std::uint32_t b) {
  int gap = 0;
  // Shifts of 0, 8, 16 and 24 visit the four bytes, alpha included. Byte order does not matter as
  // long as both pixels use the same one.
  for (int shift = 0; shift < 32; shift += 8) {
    // Both bytes become int before the subtraction, since an unsigned difference would wrap round
    // when the second is larger. For 0x2B against 0x3B this gives 16.
    gap = std::max(gap, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return gap;
}

TEST(KitStyle, WeightsStepsAndTracking) {
  // The plain weight moves to a step of one hundred, 550 becoming 600, while the variable font
  // axis keeps the exact 550.
  const auto a = kitStyle(12, {.weight = 550});
  EXPECT_EQ(a.weight, 600);
  EXPECT_EQ(a.axis("wght"), 550);
  // The plain weight is capped at 900, but the axis still carries the full 1000.
  const auto b = kitStyle(12, {.weight = 1000});
  EXPECT_EQ(b.weight, 900);
  EXPECT_EQ(b.axis("wght"), 1000);
  // Tracking is given as a share of the font size and comes out in pixels: 13 × 0.04 = 0.52.
  EXPECT_DOUBLE_EQ(kitStyle(13, {.tracking = 0.04}).tracking, 0.52);
  EXPECT_EQ(kitStyle(13, {.mono = true}).family, "GeistMono");
  EXPECT_EQ(kitStyle(13, {.tabular = true}).features, std::vector<std::string>{"tnum"});
  EXPECT_EQ(kitStyle(13).color, view::Color(0xFFEDEDF1));
}

TEST(KitLayout, RowsStackWhenTheTextWouldBeTooNarrow) {
  struct Case {
    double width = 0;
    bool compound = false;
    // Left empty for a row without a control width, which is different from a width of zero.
    std::optional<double> control;
    bool slot = false;
    bool stacks = false;
  };
  // With a slot, a 220 px control costs the text 266 px, so 46 px go to things other than the
  // control. The first case would leave only 18 px by the same sum and still does not stack, so a
  // narrow control is exempt from the 180 px limit.
  const Case cases[] = {
      {100, false, 36, true, false},   // a switch never stacks
      {400, false, 220, true, true},   // 400 - 266 = 134 < 180
      {500, false, 220, true, false},  // 234
      {900, true, 36, false, true},    // compound always stacks
      {300, false, std::nullopt, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kitRowStacks(c.width, true, c.compound, c.control, c.slot), c.stacks) << c.width;
  }
  // The second argument overrides the rest: with it false, even a compound row 10 px wide with a
  // 300 px control stays on one line.
  EXPECT_FALSE(kitRowStacks(10, false, true, 300, true));
}

TEST(KitLayout, TheViewBelowARowsTextSpansTheRow) {
  Tester t(onDark(view::Box{.width = 400, .child = KitRow{.title = "Format", .below = view::Text{"Preview"}}}),
           {.size = {460, 160}});
  // 400 less the row's 16 px on either side.
  EXPECT_DOUBLE_EQ(t.rectOf(By::text("Preview")).width, 368);
}

TEST(KitLayout, AFirstChangeRewrapsNoDescriptionAndThePillHoldsItsButton) {
  const auto page = [](int changed) {
    // Builds the same page for any count of changes. The labelled row sits 28 px below the header,
    // so any growth of the header, such as a subtitle wrapping onto one more line, shows up as a
    // move of that row.
    return onDark(view::Box{
        .width = 700,
        .child = view::Column{
            .children = {KitPageHeader{.title = "Commands",
                                       .subtitle = "Every action the keyboard or the remote control reaches, with its "
                                                   "keys. Give a command another key, take its keys away, or bring "
                                                   "back the keys it came with.",
                                       .changed = changed,
                                       .onReset = [] {}},
                         view::Gap{28}, view::Semantics{.label = "First row", .child = view::Text{"Volume up"}}},
            .cross = view::CrossAxis::stretch}});
  };
  Tester t(page(0), {.size = {760, 400}});
  const auto row = t.rectOf(By::label("First row"));
  // The new root goes into the same tester, and the row's rectangle from before the change is
  // compared with the one after it.
  t.setRoot(page(1));
  t.pump();
  ASSERT_TRUE(t.exists(By::text("1 changed")));
  EXPECT_EQ(t.rectOf(By::label("First row")), row);
  const auto pill = t.rectOf(By::key(view::Key("settings.changed")));
  EXPECT_LE(t.rectOf(By::label("Reset all")).right(), pill.right());
  t.savePng("kit-page-header-changed.png");
}

TEST(KitLayout, ACompactRowHoldsAShortLineInItsMiddle) {
  Tester t(
      onDark(view::Box{
          .width = 400,
          .child = KitRow{.title = "Transcode to", .control = view::Text{"Opus"}, .density = KitDensity::compact}}),
      {.size = {460, 160}});
  const auto title = t.rectOf(By::text("Transcode to"));
  // The row is 52 high from the top of the padding at 20.
  EXPECT_NEAR(title.y + title.height / 2, 20 + 26, 0.5);
  EXPECT_NEAR(t.rectOf(By::text("Opus")).y + t.rectOf(By::text("Opus")).height / 2, 20 + 26, 0.5);
}

TEST(KitLayout, CardGridColumnsAndDialogTop) {
  // A column needs its minimum width and the columns share the gaps: three need 3 × 220 + 2 × 10 =
  // 680, which fits in 700, and two need 450, which fits in 460 but not in 400. A width below one
  // card's minimum still gives one column, never zero.
  EXPECT_EQ(kitGridColumns(700, 220, 10, 3), 3);
  EXPECT_EQ(kitGridColumns(460, 220, 10, 3), 2);
  EXPECT_EQ(kitGridColumns(400, 220, 10, 3), 1);
  EXPECT_EQ(kitGridColumns(1000, 170, 10, 5), 5);
  EXPECT_EQ(kitGridColumns(100, 220, 10, 4), 1);
  // The three results fit 8 % of the argument held between 24 and 72: 600 gives 48, 200 gives 16
  // and is raised to 24, 1200 gives 96 and is lowered to 72.
  EXPECT_DOUBLE_EQ(kitDialogTop(600), 48);
  EXPECT_DOUBLE_EQ(kitDialogTop(200), 24);
  EXPECT_DOUBLE_EQ(kitDialogTop(1200), 72);
}

TEST(KitLayout, ACardGridFillsItsLastRowWithEmptyCells) {
  std::vector<View> cards;
  // The first card is twice as high as the others, so the position of the second row tells whether
  // it follows the tallest card: 80 + 10 = 90, where following the shorter card would give 50.
  for (int i = 0; i < 3; ++i) {
    cards.push_back(view::Box{
        .height = i == 0 ? 80.0 : 40.0, .fill = 0xFF333333, .child = view::Text{"Card " + std::to_string(i)}});
  }
  Tester t(onDark(view::Box{.width = 460, .child = KitCardGrid{.children = cards, .minCardWidth = 220, .gap = 10}}),
           {.size = {520, 300}});
  const auto first = t.rectOf(By::text("Card 0"));
  const auto third = t.rectOf(By::text("Card 2"));
  // Two columns: the third card starts a second row, below the tallest of the first, as wide as the others.
  EXPECT_DOUBLE_EQ(third.y - first.y, 90);
  EXPECT_DOUBLE_EQ(third.x, first.x);
  // Two columns share 460 less the gap of 10, so each is 225 wide and the second starts 225 + 10 =
  // 235 to the right of the first.
  EXPECT_DOUBLE_EQ(t.rectOf(By::text("Card 1")).x - first.x, 235);
}

TEST(KitSeg, TappingTheCurrentSegmentCallsAgainAndWidthsAddUp) {
  std::vector<int> picked;
  const std::vector<KitSegOption<int>> options = {{1, "List"}, {2, "Grid"}};
  Tester t(onDark(KitSeg<int>{
               .options = options, .value = 2, .onChange = [&](int v) { picked.push_back(v); }, .label = "View"}),
           {.size = {300, 100}});
  // Grid is already the value, yet the tap must reach the callback, which is why 2 comes first in
  // the picked list.
  t.tap(By::text("Grid"));
  t.tap(By::text("List"));
  EXPECT_EQ(picked, (std::vector<int>{2, 1}));
  // Both labels are measured at weight 600. The width function gets the options without the
  // current value, so its result cannot change with the selection.
  const auto style = kitStyle(12.5, {.weight = 600});
  // Each segment adds 24 px to its label and the control adds 6 + 2 px once; the sum is then
  // rounded up to a whole pixel.
  const double expected = std::ceil(6 + 2 + kitTextWidth("List", style) + 24 + kitTextWidth("Grid", style) + 24);
  EXPECT_DOUBLE_EQ(KitSeg<int>::widthOf(options), expected);
  // Read as the chosen one of a choice.
  EXPECT_EQ(t.one(By::label("Grid")).semantics()->role, view::Role::radio);
  // The callback only records, and the value passed in is still 2, so Grid stays checked even
  // after the tap on List.
  EXPECT_EQ(t.one(By::label("Grid")).semantics()->checked, std::optional<bool>(true));
  EXPECT_EQ(t.one(By::label("List")).semantics()->checked, std::optional<bool>(false));
}

TEST(KitSeg, ALabelTooLongForItsSegmentFadesOutAtItsEnd) {
  const std::string wide = "MMMMMMMMMMMMMMMMMMMM";
  Tester t(onDark(view::Box{.width = 160,
                            .child = KitSeg<int>{.options = {{1, wide}, {2, "Off"}},
                                                 .value = 1,
                                                 .onChange = [](int) {},
                                                 .label = "Mode",
                                                 .expand = true}}),
           {.size = {220, 80}});
  t.advance(base::Duration(200));
  // Cut to its share of the row, the label's last column shows only the selected segment's fill.
  const auto rect = t.rectOf(By::text(wide));
  // Proves that the label really was cut. Without this, an empty last column could simply mean
  // that the text ended earlier.
  EXPECT_LT(rect.width, view::measureText(wide, kitStyle(12.5, {.weight = 600})).width);
  const auto image = t.freshImage();
  // The layout rectangle is used directly as image coordinates, so this relies on one image pixel
  // per layout unit. Subtracting one gives the last column inside the label.
  const int x = static_cast<int>(rect.x + rect.width) - 1;
  int inked = 0;
  for (int y = static_cast<int>(rect.y); y < static_cast<int>(rect.y + rect.height); ++y) {
    // A gap of up to 16 in a channel still counts as the segment's fill, which leaves room for
    // small differences in blending; anything beyond it counts as ink.
    if (channelGap(image.pixel(x, y), 0xFF2B2B34u) > 16) ++inked;
  }
  EXPECT_EQ(inked, 0);
  // A label that fits is whole and centred.
  const auto off = t.rectOf(By::text("Off"));
  // Off is not the selected segment, so it is measured at weight 500, where the selected label
  // above uses 600.
  EXPECT_NEAR(off.width, view::measureText("Off", kitStyle(12.5, {.weight = 500})).width, 1);
}

TEST(KitControls, ADisabledButtonTakesNoInputAndASwitchFlips) {
  int pressed = 0;
  // Starts empty so that a callback that never ran can be told from one that ran with false.
  std::optional<bool> switched;
  Tester t(onDark(view::Column{
               .children = {KitButton{.label = "Off"}, KitButton{.label = "On", .onPress = [&] { ++pressed; }},
                            KitSwitch{.value = true, .onChange = [&](bool v) { switched = v; }, .label = "Gapless"}},
               .gap = 10,
               .cross = view::CrossAxis::start}),
           {.size = {300, 200}});
  t.tap(By::text("Off"));
  t.key("Tab");
  t.key("Return");
  EXPECT_EQ(pressed, 1);  // Tab skipped the disabled button and reached "On"
  t.tap(By::label("Gapless"));
  EXPECT_EQ(switched, std::optional<bool>(false));
  // The switch reports the value it would take but does not keep it: the view still passes true,
  // so it still reads as checked after the tap.
  EXPECT_EQ(t.one(By::label("Gapless")).semantics()->checked, std::optional<bool>(true));
  // Assistive technology hears a switch as a toggle, a button as a button.
  EXPECT_EQ(t.one(By::label("Gapless")).semantics()->role, view::Role::toggle);
  EXPECT_EQ(t.one(By::label("On")).semantics()->role, view::Role::button);
}

TEST(KitControls, AnInputKeepsItsLengthAndDialogsAndRowsDraw) {
  // The test holds the controller too, so it can read back what the field stored after the limit
  // of four characters cut the input.
  auto text = std::make_shared<view::TextController>();
  Tester t(
      onDark(view::Column{
          .children =
              {KitInput{.controller = text, .hint = "Code", .label = "Code", .maxLength = 4},
               KitGroup{.children = {KitRow{.title = "Gapless playback",
                                            .description = "No silence between tracks.",
                                            .modified = true,
                                            .onReset = [] {},
                                            .control = KitSwitch{.value = true},
                                            .controlWidth = 36},
                                     KitRow{.title = "Quality",
                                            .control = KitStatus{.text = "Connected", .tone = KitTone::ok, .dot = true},
                                            .density = KitDensity::compact}}},
               KitDialogGroup{.rows = {KitDialogRow{.label = "Listen", .second = "Plays music"}},
                              .action = KitDialogAction{.label = "Add a rule", .onPress = [] {}}},
               KitDialogSmallButton{.label = "Copy code", .onPress = [] {}, .leading = fx::namedIcon("copy")}},
          .gap = 12,
          .cross = view::CrossAxis::stretch}),
      {.size = {520, 460}});
  t.enterText(By::label("Code"), "ABCDEF");
  EXPECT_EQ(text->text(), "ABCD");
  EXPECT_TRUE(t.exists(By::label("Reset Gapless playback to default")));
  // The modified row's dot says so; the status pill's dot only colours "Connected" and is kept from readers.
  std::size_t heard = 0;
  for (const auto* e : t.all(By::label("Changed from the default"))) {
    bool hidden = false;
    // Hiding applies to a whole subtree, so a dot counts as unheard when any element above it is
    // hidden. The climb goes up to the root because the hidden element need not be the direct
    // parent.
    for (const auto* up = e->parent(); up; up = up->parent())
      hidden = hidden || (up->semantics() && up->semantics()->hidden);
    heard += hidden ? 0 : 1;
  }
  EXPECT_EQ(heard, 1u);
  t.savePng("settings_kit.png");
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

TEST(KitRowControls, TheStepperStopsAtItsEndsAndRestoresWhatIsNoNumber) {
  double value = -29.5;
  std::vector<double> changes;
  // Captures the value by reference, so each call builds a stepper with the current number. The
  // stepper reports changes without applying them, so the test has to set the value and install a
  // new root itself.
  auto make = [&] {
    return onDark(KitStepper{.title = "Target",
                             .value = value,
                             .minimum = -30,
                             .maximum = -6,
                             .step = 0.5,
                             .unit = "LUFS",
                             .decimals = 1,
                             .onChange = [&](double v) { changes.push_back(v); }});
  };
  Tester t(make(), {.size = {300, 100}});
  // One step of 0.5 down from −29.5 lands exactly on the minimum, and −30 is the first change
  // recorded.
  t.tap(By::label("Lower Target"));
  value = -30;
  t.setRoot(make());
  t.advance(base::Duration(50));
  // At the minimum the lower button takes no press; the raise button still moves one step.
  t.tap(By::label("Lower Target"));
  t.tap(By::label("Raise Target"));
  // Two entries from three presses: the second press on the lower button added nothing, and
  // raising from −30 gave −29.5.
  EXPECT_EQ(changes, (std::vector<double>{-30, -29.5}));
  // Letters alone put the current value back when the field is left.
  t.tap(By::label("Target"));
  // Selects the whole field first, so the letters replace the number instead of being added to it.
  t.key("a", {.control = true});
  t.type("abc");
  t.key("Return");
  t.advance(base::Duration(50));
  // The test never applied the reported −29.5, so the current value is still −30. It is shown with
  // a true minus sign and without a decimal, although the stepper allows one.
  EXPECT_EQ(t.one(By::label("Target")).semantics()->value, "\u221230");
  // Restoring the old number is not a change, so the callback does not run for it.
  EXPECT_EQ(changes.size(), 2u);
}

TEST(KitRowControls, ABlockedNoteLinksOnlyWithAnAction) {
  int ran = 0;
  Tester t(
      onDark(view::Column{
          .children = {KitBlocked{.text = "Needs format tags.", .linkLabel = "Turn them on"},
                       KitBlocked{.text = "Auto only.", .linkLabel = "Switch to Auto", .onLink = [&] { ++ran; }}}}),
      {.size = {400, 120}});
  // The first note has a link label but no action, so the label is not drawn at all, rather than
  // shown as a link that does nothing.
  EXPECT_FALSE(t.exists(By::text("Turn them on")));
  t.tap(By::text("Switch to Auto"));
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace kit
