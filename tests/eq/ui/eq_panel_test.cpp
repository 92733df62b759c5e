// The panel on a real controller, driven as a user drives it: taps, drags, the wheel and keys on the plot, the
// graphic sliders, the inspector and the panel's own keys, with a picture of the plot in each of its states.
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/preferences.hpp"
#include "eq/eq_controller.hpp"
#include "eq/eq_curve.hpp"
#include "eq/ui/eq_band_inspector.hpp"
#include "eq/ui/eq_band_points.hpp"
#include "eq/ui/eq_panel_size.hpp"
#include "eq/ui/eq_panel_state.hpp"
#include "eq/ui/eq_plot_geometry.hpp"
#include "eq/ui/eq_response_plot.hpp"
#include "eq/ui/eq_style.hpp"
#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/testing/tester.hpp"

namespace eq::ui {
namespace {

using view::By;
using view::Modifiers;
using view::Point;

// The one output the controller sees in these tests. Its id and kind stay fixed, so no result
// depends on the sound devices of the machine that runs them.
const EqOutput kSpeakers{.id = "alsa_output.pci.analog-stereo", .name = "Speakers", .kind = EqOutputKind::speakers};

// Hands the base class a constant output and watches nothing, so the output cannot change in the
// middle of a test.
class FixedWatcher : public EqOutputWatcher {
 public:
  FixedWatcher() : EqOutputWatcher(kSpeakers) {}
  void dispose() override { disposed_ = true; }
};

// Sets just four fields and leaves the rest at their defaults. Comparing a band with bell(...) by
// == therefore also shows that an edit left no trace in the fields a test does not name.
EqBand bell(double freq, double gain, double q = 1) {
  return EqBand{.shape = EqShape::bell, .freq = freq, .gain = gain, .q = q};
}

class EqPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Preferences live in memory and the chain target does nothing with what it is given, so each
    // test starts from fresh settings and drives no audio.
    eq = base::make<EqController>(base::Preferences::inMemory(), EqCapabilities::permissive(),
                                  EqChainTarget([](EqChainPtr) {}), std::make_shared<FixedWatcher>());
    // Switched on here because several tests read the live state; the ones about "Off" switch it
    // off themselves.
    eq->setOn(true);
  }
  void TearDown() override {
    // The view tree goes first, while the controller it was given still works. The other order
    // would leave mounted views holding a disposed controller.
    tester.reset();
    eq->dispose();
  }

  // Works on the layer being edited, so after a switch to the correction layer it replaces the
  // correction's bands and not the preset's. The old bands go from the front, one by one, until
  // none is left.
  void setBands(const EqBands& bands) {
    while (!eq->editedBands().empty()) eq->removeBand(0);
    // A failed ASSERT in a helper returns from the helper only. The calling test runs on with
    // fewer bands, so a refused band shows up here first and as wrong sizes or indices later.
    for (const auto& band : bands) ASSERT_TRUE(eq->addBand(band));
  }

  // Mounts the panel under an Overlay and provides the fixture's controller to it. The panel and
  // the test share that controller, so a test can change it directly and then check the view, or
  // the reverse. The returned reference lasts until TearDown resets the tester.
  view::Tester& show() {
    tester = std::make_unique<view::Tester>(
        view::Overlay{.child = view::Box{.fill = theme::builtInTheme().colors.window,
                                         .child =
                                             view::ProvideService<EqController>{
                                                 .service = eq, .child = EqPanel{.onClose = [this] { ++closed; }}}}},
        view::TesterOptions{.size = {960, 720}});
    tester->settle();
    return *tester;
  }

  /// The plot's box in window coordinates (the add surface covers it).
  view::Rect plot() { return tester->rectOf(By::label("Add a band here")); }
  // Takes a position measured from the plot's top left corner and shifts it by the plot's place in
  // the window, which is what the tester's pointer calls expect.
  Point onPlot(Point local) {
    const auto box = plot();
    return {box.x + local.x, box.y + local.y};
  }
  // Works out the point's centre from the band's present values and the present scale. A result
  // kept from before an edit or a change of scale is out of date, so the tests ask again before
  // each drag. The index is not checked and must name an existing band.
  Point pointOf(int index) {
    return onPlot(pointCentre(eq->editedBands()[size_t(index)], {plot().width, plot().height}, eq->scale()));
  }
  // Sends one raw pointer event, so a test can stop in the middle of a gesture, change modifiers
  // or press a key before the release. A move carries no button of its own but still counts as
  // pressed, which makes it part of a drag; only an up reports the pointer as released.
  void dispatch(view::PointerKind kind, Point at, Modifiers modifiers = {}) {
    tester->stage().dispatchPointer(
        {.kind = kind,
         .position = at,
         .button = kind == view::PointerKind::move ? view::Button::none : view::Button::primary,
         .pressed = kind != view::PointerKind::up,
         .modifiers = modifiers});
    tester->pump();
  }

  std::shared_ptr<EqController> eq;
  std::unique_ptr<view::Tester> tester;
  // Counts calls of onClose, so a test can tell one close from none or from two.
  int closed = 0;
};

// The frequency axis is logarithmic, so its middle is the geometric mean of its ends: sqrt(20 *
// 20000) = 632.46, kept as 632 Hz. The vertical middle is 0 dB.
TEST_F(EqPanelTest, ATapMidPlotAddsABellAtQOneAndATwentyFifthIsRefused) {
  setBands({bell(100, 3)});
  auto& t = show();
  const auto box = plot();
  // Other tests work out positions with a plot width of 880, so a change of layout is caught here
  // as a plain number.
  EXPECT_EQ(box.width, 880);
  t.tapAt(onPlot({box.width / 2, box.height / 2}));
  // Stops the test before index 1 is read if the tap added nothing.
  ASSERT_EQ(eq->editedBands().size(), 2u);
  const auto added = eq->editedBands()[1];
  EXPECT_EQ(added.shape, EqShape::bell);
  EXPECT_EQ(added.freq, 632);
  EXPECT_EQ(added.gain, 0);
  EXPECT_EQ(added.q, 1);
  EXPECT_TRUE(t.exists(By::label("Band 2, Bell, 632 Hz, 0.0 dB, Q 1.00")));
  EXPECT_EQ(t.one(By::label("Band 2, Bell, 632 Hz, 0.0 dB, Q 1.00")).semantics()->selected, true);

  // The top edge at ±12 is +13.5 dB; at the left edge 20 Hz.
  t.tapAt(onPlot({0.5, 0.5}));
  ASSERT_EQ(eq->editedBands().size(), 3u);
  EXPECT_EQ(eq->editedBands()[2].freq, 20);
  // Half a pixel below the top edge is 13.5 - 0.5 * 13.5 / 130 = 13.45 dB. The tolerance leaves
  // room for rounding to a tenth on either side.
  EXPECT_NEAR(eq->editedBands()[2].gain, 13.4, 0.11);

  while (eq->editedBands().size() < kMaxEditedBands) eq->addBand(bell(5000, 0));
  // The loop added bands through the controller, so the view has to catch up before the next tap
  // is aimed at it.
  t.settle();
  // 80% across is close to 5000 Hz, the column of the bands just added, but 80% down lies 78 px
  // below their points at 0 dB. The tap therefore meets free plot and not a point.
  t.tapAt(onPlot({box.width * 0.8, box.height * 0.8}));
  EXPECT_EQ(eq->editedBands().size(), kMaxEditedBands);
}

TEST_F(EqPanelTest, DraggingAPointMovesItAndAltDraggingChangesOnlyItsQ) {
  setBands({bell(1000, 0, 1)});
  auto& t = show();
  const auto start = pointOf(0);
  // The press comes without Alt, which is held only from the first move on. What the drag changes
  // is thus decided by the modifiers of the moves.
  dispatch(view::PointerKind::down, start);
  dispatch(view::PointerKind::move, {start.x, start.y - 40}, {.alt = true});
  dispatch(view::PointerKind::move, {start.x, start.y - 80}, {.alt = true});
  dispatch(view::PointerKind::up, {start.x, start.y - 80}, {.alt = true});
  // Q doubles for each 40 px upwards: 80 px from Q 1 gives 1 * 2 * 2 = 4. Frequency and gain must
  // stay put although the pointer has left the point.
  EXPECT_DOUBLE_EQ(eq->editedBands()[0].q, 4);
  EXPECT_EQ(eq->editedBands()[0].freq, 1000);
  EXPECT_EQ(eq->editedBands()[0].gain, 0);

  const auto again = pointOf(0);
  dispatch(view::PointerKind::down, again);
  dispatch(view::PointerKind::move, {again.x, again.y + 400}, {.alt = true});
  dispatch(view::PointerKind::up, {again.x, again.y + 400});
  // 400 px down would be ten halvings, 4 / 1024, or about 0.004, so the result is held at the
  // lowest Q, 0.1.
  EXPECT_DOUBLE_EQ(eq->editedBands()[0].q, 0.1);

  // Without Alt: two significant figures and the gain. Edits of one band make one undo step.
  const auto from = pointOf(0);
  dispatch(view::PointerKind::down, from);
  // Ten small moves rather than one jump. If the rounded value of each move were the start of the
  // next, the rounding would add up and the final frequency would miss.
  for (int i = 1; i <= 10; ++i) dispatch(view::PointerKind::move, {from.x + 6 * i, from.y - 5 * i});
  dispatch(view::PointerKind::up, {from.x + 60, from.y - 50});
  const auto moved = eq->editedBands()[0];
  // 1000 Hz sits at about x = 498 of 880. 60 px further right is 1000 * 1000^(60/880), about 1602
  // Hz, which snaps to 1600.
  EXPECT_EQ(moved.freq, snapFreq(eqFreqAt(eqX(1000, 880) + 60, 880)));
  EXPECT_EQ(moved.freq, 1600);
  // 130 px is half the plot's height and stands for 13.5 dB, so 50 px up is 5.19 dB. The tolerance
  // is half of a tenth, for a gain rounded to one decimal.
  EXPECT_NEAR(moved.gain, 50 * 13.5 / 130, 0.051);
  eq->undo();
  EXPECT_EQ(eq->editedBands()[0].freq, 1000);
  // The single undo also brings back Q 1 from before both Alt drags, so all three drags were one
  // step. Adding the band is a step of its own, or the band would be gone.
  EXPECT_EQ(eq->editedBands()[0], bell(1000, 0, 1));
  t.settle();
}

TEST_F(EqPanelTest, KeysOnAFocusedPoint) {
  setBands({bell(1000, 0), EqBand{.shape = EqShape::lowCut, .freq = 80, .slope = 96}});
  auto& t = show();
  // The tap gives the point the keyboard focus, which the keys below depend on.
  t.tapAt(pointOf(0));
  EXPECT_TRUE(t.key("Right"));
  // Right goes up one semitone: 1000 * 2^(1/12) = 1059.46, kept as 1059.5. Left then comes back to
  // 1000.
  EXPECT_DOUBLE_EQ(eq->editedBands()[0].freq, 1059.5);
  EXPECT_TRUE(t.key("Left"));
  EXPECT_TRUE(t.key("Right", {.shift = true}));
  // With Shift the step is a quarter of a semitone: 1000 * 2^(1/48) = 1014.54, kept as 1014.5.
  EXPECT_DOUBLE_EQ(eq->editedBands()[0].freq, 1014.5);
  t.key("Up");
  t.key("Up", {.shift = true});
  // Up adds 0.5 dB and Shift+Up 0.1 dB.
  EXPECT_DOUBLE_EQ(eq->editedBands()[0].gain, 0.6);
  t.key("bracketright");
  EXPECT_DOUBLE_EQ(eq->editedBands()[0].q, 1.1);

  // Tab goes on to the next point, the cut: Up does nothing to it, ] at 96 dB per octave leaves it, [ widens it.
  t.key("Tab");
  EXPECT_EQ(t.focusedSemantics()->label, "Band 2, Low cut, 80 Hz, 96 dB per octave");
  EXPECT_EQ(t.stateOf<EqPanelState>(By::type<EqPanel>()).selected(), 1) << "a focused point selects its band";
  t.key("Up");
  t.key("bracketright");
  EXPECT_EQ(eq->editedBands()[1].gain, 0);
  EXPECT_EQ(eq->editedBands()[1].slope, 96);
  t.key("bracketleft");
  // For a cut the bracket keys walk along the fixed slopes, and the one below 96 is 48.
  EXPECT_EQ(eq->editedBands()[1].slope, 48);

  // Held Delete removes one band, and the one before it is selected.
  t.keyDown("Delete");
  // The last argument marks a key repeat. The focus and selection have moved on by then, so if
  // repeats counted, holding Delete would also take the remaining band.
  t.keyDown("Delete", {}, true);
  t.keyDown("Delete", {}, true);
  t.keyUp("Delete");
  t.settle();
  ASSERT_EQ(eq->editedBands().size(), 1u);
  EXPECT_EQ(t.stateOf<EqPanelState>(By::type<EqPanel>()).selected(), 0);
  EXPECT_TRUE(t.key("z", {.control = true})) << "the panel keeps the keys after the focused point went";
  EXPECT_EQ(eq->editedBands().size(), 2u);
  // Control+Z brought the cut back. It is removed again through the controller, which also parts
  // the coming key edit from the earlier ones of band 1, so the last undo of this test takes back
  // just that one edit.
  eq->removeBand(1);
  t.settle();

  // S solos, and Control+Z goes on to the panel while the point has the focus.
  t.tapAt(pointOf(0));
  t.key("s");
  EXPECT_EQ(eq->solo(), 0);
  t.key("s");
  EXPECT_EQ(eq->solo(), std::nullopt);
  t.key("Right");
  EXPECT_TRUE(t.key("z", {.control = true}));
  // The focused point does not use Control+Z itself. The undo takes back the Right just before and
  // leaves the 1014.5 Hz from the start of the test; the two solo keys in between need no undo of
  // their own.
  EXPECT_EQ(eq->editedBands()[0].freq, 1014.5);
}

TEST_F(EqPanelTest, AnIndexThatOutlivesItsBandDoesNothing) {
  setBands({bell(200, 2), bell(2000, -3)});
  auto& t = show();
  // Delete the band being dragged: the drag goes on over nothing.
  const auto start = pointOf(1);
  dispatch(view::PointerKind::down, start);
  // The press alone, before any release, has already focused the point, so Delete reaches it while
  // the drag is still open.
  EXPECT_TRUE(t.key("Delete"));
  dispatch(view::PointerKind::move, {start.x - 300, start.y + 40});
  dispatch(view::PointerKind::up, {start.x - 300, start.y + 40});
  ASSERT_EQ(eq->editedBands().size(), 1u);
  // The band that is left must not inherit the drag: the moves after Delete carry an index that no
  // longer names a band.
  EXPECT_EQ(eq->editedBands()[0], bell(200, 2));

  // Undo takes the band added last away mid-drag; the point's index is past the end.
  t.tapAt(onPlot({700, 60}));
  ASSERT_EQ(eq->editedBands().size(), 2u);
  t.settle();
  const auto last = pointOf(1);
  dispatch(view::PointerKind::down, last);
  // Called on the controller and not by a key, so the band vanishes without the panel having asked
  // for it, while the pointer still holds its point.
  eq->undo();
  dispatch(view::PointerKind::move, {last.x + 30, last.y});
  t.key("Right");
  dispatch(view::PointerKind::up, {last.x + 30, last.y});
  t.settle();
  ASSERT_EQ(eq->editedBands().size(), 1u);
  // Neither the rest of the drag nor the Right key may fall through to the band that is still
  // there.
  EXPECT_EQ(eq->editedBands()[0], bell(200, 2));
  // The selection pointed at the removed band and has to come back to one that exists.
  EXPECT_EQ(t.stateOf<EqPanelState>(By::type<EqPanel>()).selected(), 0);
}

TEST_F(EqPanelTest, WheelAndRangeHandle) {
  setBands(
      {bell(1000, 3, 1), EqBand{.shape = EqShape::bell, .freq = 4000, .gain = 2, .q = 1, .dyn = true, .range = -4}});
  auto& t = show();
  // The wheel over a point changes its Q, from 1 to 1.1 here, and selects the band without a
  // click.
  t.scrollAt(pointOf(0), -10, 0, false);
  EXPECT_DOUBLE_EQ(eq->editedBands()[0].q, 1.1);
  EXPECT_EQ(t.stateOf<EqPanelState>(By::type<EqPanel>()).selected(), 0);

  ASSERT_TRUE(t.exists(By::label("Band 2 range")));
  // The pull goes far beyond the plot and takes the range from -4 through zero to the other side,
  // where it is held at 24.
  t.drag(By::label("Band 2 range"), {0, -2000});
  EXPECT_DOUBLE_EQ(eq->editedBands()[1].range, 24);
  t.decrease(By::label("Band 2 range"));
  // One step down on the handle is half a decibel.
  EXPECT_DOUBLE_EQ(eq->editedBands()[1].range, 23.5);
}

TEST_F(EqPanelTest, ThePanelsKeys) {
  setBands({bell(1000, 0)});
  // An update after the add gives the history a second step, so the first undo takes back the gain
  // and not the band.
  eq->updateBand(0, bell(1000, 5));
  auto& t = show();
  EXPECT_TRUE(t.key("z", {.control = true}));
  EXPECT_EQ(eq->editedBands()[0].gain, 0);
  EXPECT_TRUE(t.key("y", {.shift = true, .control = true}));
  EXPECT_EQ(eq->editedBands()[0].gain, 5);
  // Control+Alt+Z is not the undo key, so the gain stays at 5.
  t.key("z", {.control = true, .alt = true});
  EXPECT_EQ(eq->editedBands()[0].gain, 5);
  // Held Control+Z undoes on each repeat.
  eq->updateBand(0, bell(1200, 5));
  t.keyDown("z", {.control = true});
  // The first press takes back the change to 1200 Hz, the repeat the gain of 5 dB. Delete on a
  // point ignores repeats; undo does not.
  t.keyDown("z", {.control = true}, true);
  t.keyUp("z", {.control = true});
  EXPECT_EQ(eq->editedBands()[0].gain, 0);

  auto& panel = t.stateOf<EqPanelState>(By::type<EqPanel>());
  // The label spells out frequency, gain and Q, so finding it also shows that the view followed
  // the two undos.
  t.secondaryTap(By::label("Band 1, Bell, 1,000 Hz, 0.0 dB, Q 1.00"));
  EXPECT_EQ(panel.openMenu(), EqMenu::shape);
  EXPECT_EQ(panel.menuBand(), 0);
  t.key("Escape");
  // Escape goes one level at a time: while a menu is open it closes the menu alone, and only the
  // next fresh press closes the panel.
  EXPECT_EQ(panel.openMenu(), std::nullopt);
  EXPECT_EQ(closed, 0);
  t.keyDown("Escape", {}, true);
  EXPECT_EQ(closed, 0) << "a repeat does not close";
  t.key("Escape");
  EXPECT_EQ(closed, 1);
}

TEST_F(EqPanelTest, ViewModel) {
  // The bands form a set of 15 while the controller's own count is still 10. The view model takes
  // the count from the bands if they form a graphic set, and otherwise from the controller, as the
  // 10 further down shows.
  setBands(graphicBands(15));
  EXPECT_EQ(eq->graphicCount(), 10);
  // The view model is a snapshot, so it is built anew after each change of the controller.
  auto vm = EqViewModel::of(eq, curveModelOf(*eq));
  EXPECT_EQ(vm.count, 15);
  EXPECT_FALSE(vm.showSliders) << "parametric";
  eq->setView(EqView::graphic);
  vm = EqViewModel::of(eq, curveModelOf(*eq));
  EXPECT_TRUE(vm.showSliders);
  EXPECT_FALSE(vm.blocked);
  EXPECT_EQ(vm.totalColor, kTotalLive);

  setBands({bell(1000, 3), EqBand{.shape = EqShape::notch, .freq = 3000}});
  vm = EqViewModel::of(eq, curveModelOf(*eq));
  // A notch belongs to no graphic set, so the sliders cannot stand for these bands.
  EXPECT_TRUE(vm.blocked);
  EXPECT_EQ(vm.count, 10);

  eq->setView(EqView::parametric);
  eq->setSolo(1);
  vm = EqViewModel::of(eq, curveModelOf(*eq));
  EXPECT_TRUE(vm.soloOn);
  EXPECT_EQ(vm.totalColor, kTotalMuted);
  // The controller counts bands from 0 and the text from 1: solo 1 reads as band 2.
  EXPECT_EQ(statusText(vm), "Solo: band 2");
  eq->holdBypass(true);
  vm = EqViewModel::of(eq, curveModelOf(*eq));
  // The solo is still on, but a held bypass silences the whole equalizer and so takes its place in
  // the status.
  EXPECT_EQ(statusText(vm), "Bypassed");
  eq->holdBypass(false);
  eq->setOn(false);
  vm = EqViewModel::of(eq, curveModelOf(*eq));
  EXPECT_EQ(vm.totalColor, kTotalMuted);
  EXPECT_EQ(statusText(vm), "Off");
}

}  // namespace
}  // namespace eq::ui

namespace eq::ui {
namespace {

TEST_F(EqPanelTest, GraphicSliders) {
  eq->setView(EqView::graphic);
  setBands(graphicBands(10));
  // Index 4 of the ten octave bands is 500 Hz; the tests below use 5 for 1 kHz and 6 for 2 kHz.
  eq->updateBand(4, eq->editedBands()[4].copyWith({.gain = 11}));
  auto& t = show();
  ASSERT_TRUE(t.exists(By::label("500 Hz")));
  EXPECT_FALSE(t.exists(By::label("Add a band here"))) << "no points in the graphic view";

  // A press sets the gain where it is, and focuses the slider for its keys.
  const auto slider = t.rectOf(By::label("500 Hz"));
  // On a slider of 260 px with 13.5 dB to each side, 11 dB lies at 130 - 11 * 130 / 13.5, about 24
  // px from the top. The press lands on the thumb and must not shift it.
  t.tapAt({slider.x + slider.width / 2, slider.y + eqY(11, 13.5, 260)});
  EXPECT_EQ(eq->editedBands()[4].gain, 11);
  EXPECT_TRUE(t.key("Page_Up"));
  EXPECT_EQ(eq->editedBands()[4].gain, 12) << "held to the scale";
  t.key("Down", {.shift = true});
  EXPECT_DOUBLE_EQ(eq->editedBands()[4].gain, 11.9);
  t.key("0");
  EXPECT_EQ(eq->editedBands()[4].gain, 0);
  EXPECT_FALSE(t.key("x")) << "other keys go on";

  // A drag sets the gain where the pointer is, in half decibels; two presses within 350 ms set 0 dB.
  const auto column = t.rectOf(By::label("2k Hz"));
  const Point top{column.x + column.width / 2, column.y + 1};
  t.tapAt(top);
  EXPECT_DOUBLE_EQ(eq->editedBands()[6].gain, 12) << "the top edge is +13.5 dB, held to ±12";
  // Waits out the 350 ms of a double press. Without the pause the next press would count as the
  // second one and set 0 dB.
  t.advance(std::chrono::milliseconds(400));
  t.tapAt({top.x, top.y + 60});
  EXPECT_DOUBLE_EQ(eq->editedBands()[6].gain, 7) << "61 px down is +7.2 dB, to the nearest half decibel";
  t.tapAt({top.x, top.y + 60});
  EXPECT_EQ(eq->editedBands()[6].gain, 0) << "a double press";

  // Typing into a value: 30 is held to the scale.
  t.doubleTap(By::label("1k Hz, 0.0 dB. Double-click to type a value"));
  t.type("30");
  t.key("Return");
  EXPECT_EQ(eq->editedBands()[5].gain, 12);
  // The typed value is held to the current scale, so the same 30 that gave 12 gives 24 once the
  // scale is ±24.
  eq->setScale(24);
  t.settle();
  t.doubleTap(By::label("1k Hz, +12.0 dB. Double-click to type a value"));
  t.type("30");
  t.key("Return");
  EXPECT_EQ(eq->editedBands()[5].gain, 24);
}

// What floats over the plot (the controls, the legend, the status pill) never lies over a thumb or a band point:
// with every graphic band at the top or the bottom of its scale, on each band count and scale, and with the legend,
// the layer switch and the "Off" pill all shown. The controls still answer the mouse and the keyboard.
TEST_F(EqPanelTest, NothingOverThePlotCoversWhatIsDragged) {
  eq->setCorrection(EqCorrection::make("Studio cans", "Yours", {bell(60, 2.5, 0.8)}));
  eq->setView(EqView::graphic);
  eq->makeGraphic();
  eq->setOn(false);
  auto& t = show();
  // Reads the boxes again for each combination, because the layout may change with the count and
  // the scale.
  const auto overPlot = [&] {
    std::vector<std::pair<std::string, view::Rect>> out;
    for (const char* label : {"Number of bands", "Scale", "Edit"}) out.emplace_back(label, t.rectOf(By::label(label)));
    // The slots show some of the same words, far from the plot.
    for (const char* text : {"Off", "Total", "Correction", "Preset"})
      for (auto* element : t.all(By::text(text))) out.emplace_back(text, element->globalRect());
    return out;
  };
  for (const int count : {10, 15, 31}) {
    for (const int scale : {12, 24}) {
      for (const double end : {1.0, -1.0}) {
        eq->setScale(scale);
        // The set is remade only when the count changes. Within one count the same bands are moved
        // between the scales and ends.
        if (!isGraphicSet(eq->editedBands(), count)) eq->setGraphicCount(count);
        for (int i = 0; i < count; ++i) eq->updateBand(i, eq->editedBands()[size_t(i)].copyWith({.gain = end * scale}));
        t.settle();
        // One scale is enough for the pictures, which makes six: three counts, each at the top and
        // at the bottom, such as eq_plot_graphic10_top.png.
        if (scale == 12) t.savePng(fmt::format("eq_plot_graphic{}_{}.png", count, end > 0 ? "top" : "bottom"));
        const auto over = overPlot();
        for (const auto& band : eq->editedBands()) {
          const auto column = t.rectOf(By::label(isoLabel(band.freq) + " Hz"));
          const double thumb = count == 31 ? 14 : 18;
          // A slider's label covers its whole column, so the thumb's box is worked out from the
          // plot's geometry. At 12 dB on a ±12 scale its centre is about 14 px below the top, and
          // an 18 px thumb starts about 5 px below it.
          const view::Rect drawn{column.x + column.width / 2 - thumb / 2,
                                 column.y + eqY(band.gain, eqRange(scale), column.height) - thumb / 2, thumb, thumb};
          for (const auto& [name, rect] : over)
            EXPECT_FALSE(drawn.intersects(rect))
                << name << " covers the thumb of " << band.freq << " Hz at " << band.gain << " dB of " << count;
        }
      }
    }
  }

  // Band points on the correction layer, at the plot's top right and bottom middle.
  eq->setOn(true);
  t.settle();
  t.tap(By::label("Headphone correction"));
  // Must hold before setBands, which would otherwise overwrite the preset's graphic bands that the
  // taps further down rely on.
  ASSERT_EQ(eq->layer(), EqLayer::correction);
  eq->setScale(12);
  // 13.5 dB is the very edge of the ±12 scale, so half of each point lies outside the plot,
  // nearest to the controls above and below it.
  setBands({bell(16000, 13.5), bell(20000, 13.5), bell(630, -13.5), bell(1000, -13.5)});
  t.settle();
  for (int i = 0; i < 4; ++i) {
    const auto centre = pointOf(i);
    const view::Rect point{centre.x - kPointSize / 2, centre.y - kPointSize / 2, kPointSize, kPointSize};
    for (const char* label : {"Scale", "Edit"})
      EXPECT_FALSE(point.intersects(t.rectOf(By::label(label)))) << label << " covers band " << i + 1;
  }

  // The controls by mouse, then by keyboard from the focus the panel holds.
  t.tap(By::label("EQ"));
  ASSERT_EQ(eq->layer(), EqLayer::preset);
  t.tap(By::label("15"));
  EXPECT_TRUE(isGraphicSet(eq->editedBands(), 15));
  t.tap(By::label("\u00b124"));
  EXPECT_EQ(eq->scale(), 24);
  // Looks before it tabs, so a control that already has the focus is found at once. The limit of
  // 100 ends the search with a failure if the label is never reached.
  const auto focusOn = [&](const std::string& label) {
    for (int i = 0; i < 100; ++i) {
      if (const auto* focused = t.focusedSemantics(); focused && focused->label == label) return true;
      t.key("Tab");
    }
    return false;
  };
  ASSERT_TRUE(focusOn("\u00b112"));
  t.key("space");
  EXPECT_EQ(eq->scale(), 12);
  ASSERT_TRUE(focusOn("31"));
  t.key("Return");
  EXPECT_TRUE(isGraphicSet(eq->editedBands(), 31));
  ASSERT_TRUE(focusOn("Headphone correction"));
  t.key("Return");
  EXPECT_EQ(eq->layer(), EqLayer::correction);
}

// A curve far above the plot's top stays out of the strip over it, while the band's point held at the top edge
// shows whole.
TEST_F(EqPanelTest, TheCurveStaysOutOfTheStripAboveThePlot) {
  // 24 dB on the ±12 scale puts the peak far above the top, and the low Q makes the curve leave
  // the plot over a wide stretch.
  setBands({bell(1000, 24, 0.5)});
  auto& t = show();
  const auto area = plot();
  const auto point = pointOf(0);
  const auto scale = t.rectOf(By::label("Scale"));
  const auto image = t.image();
  int painted = 0;
  // Scans the strip above the plot, a little inside its edges, so that the plot's border and the
  // Scale control to the right do not count as paint.
  for (int y = int(area.top() - kPlotHeadroom) + 2; y < int(area.top()) - 1; ++y) {
    for (int x = int(area.left()) + 16; x < int(scale.left()) - 4; ++x) {
      if (std::abs(x - point.x) < 2 * kPointSize) continue;  // the point and its glow
      if (image.pixel(x, y) != eqPlotGround.argb) ++painted;
    }
  }
  EXPECT_EQ(painted, 0);
  // The point's upper edge, in the strip, is drawn: its ring in the band's colour.
  EXPECT_NE(image.pixel(int(point.x), int(point.y - kPointSize / 2) + 1), eqPlotGround.argb);
}

TEST_F(EqPanelTest, BandsThatFitNoGraphicSetOfferToBecomeOne) {
  eq->setView(EqView::graphic);
  setBands({bell(1000, 3), EqBand{.shape = EqShape::notch, .freq = 3000}});
  auto& t = show();
  EXPECT_TRUE(t.exists(By::text("These bands don\u2019t fit the graphic view")));
  // The card leaves the controls above the plot to use: another count is offered at once.
  t.tap(By::label("15"));
  t.settle();
  // While the bands do not fit, choosing a count changes only the offer. The two bands are
  // replaced when the card's own button is pressed.
  EXPECT_EQ(eq->editedBands().size(), 2u);
  t.tap(By::text("Make 15 graphic bands"));
  EXPECT_TRUE(isGraphicSet(eq->editedBands(), 15));
  t.settle();
  EXPECT_TRUE(t.exists(By::label("1k Hz")));

  // Now that the bands are a graphic set, a count applies at once and asks for no confirmation.
  t.tap(By::label("31"));
  EXPECT_TRUE(isGraphicSet(eq->editedBands(), 31));
}

TEST_F(EqPanelTest, TheInspectorEditsTheSelectedBand) {
  setBands({bell(1000, 3), EqBand{.shape = EqShape::lowCut, .freq = 80, .slope = 24}});
  eq->setTrayOpen(true);
  auto& t = show();
  // No point was tapped: the first band is selected from the start, and the open tray shows it.
  ASSERT_TRUE(t.exists(By::label("Band 1 frequency")));
  t.doubleTap(By::label("Band 1 frequency, 1.00 kHz. Double-click to type"));
  t.type("2k");
  t.key("Return");
  EXPECT_EQ(eq->editedBands()[0].freq, 2000);
  t.settle();

  t.tap(By::label("Solo"));
  EXPECT_EQ(eq->solo(), 0);
  t.tap(By::label("Band 1 on"));
  EXPECT_FALSE(eq->editedBands()[0].on);

  // The cut: its third knob is the slope, and it has no gain to turn.
  t.tap(By::label("Band 2, Low cut, 80 Hz, 24 dB per octave"));
  t.settle();
  EXPECT_TRUE(t.exists(By::label("Band 2 slope, dB per octave")));
  EXPECT_FALSE(t.exists(By::label("Band 2 Q")));
  t.increase(By::label("Band 2 slope, dB per octave"));
  // One step up goes to the next fixed slope, from 24 to 48, not to 25.
  EXPECT_EQ(eq->editedBands()[1].slope, 48);
  t.tap(By::label("Delete Band 2"));
  t.settle();
  EXPECT_EQ(eq->editedBands().size(), 1u);
  EXPECT_EQ(t.stateOf<EqPanelState>(By::type<EqPanel>()).selected(), 0);
}

TEST_F(EqPanelTest, TheInspectorFitsItsFrameWithEveryKeyDrawn) {
  setBands({bell(1000, 3), EqBand{.shape = EqShape::lowCut, .freq = 80, .slope = 24}});
  eq->setTrayOpen(true);
  auto& t = show();
  // The inspector's frame lines up with the plot; its knob groups keep clear of its edges, alike on both sides,
  // also with a cut's wider slope knob.
  const auto frame = plot();
  for (int band : {1, 2}) {
    SCOPED_TRACE(band);
    if (band == 2) {
      t.tap(By::label("Band 2, Low cut, 80 Hz, 24 dB per octave"));
      t.settle();
    }
    const auto first = t.rectOf(By::label(fmt::format("Band {} frequency", band)));
    const auto last = t.rectOf(By::label(fmt::format("Band {} release", band)));
    const double leftRoom = first.left() - frame.left(), rightRoom = frame.right() - last.right();
    EXPECT_GE(leftRoom, 8);
    EXPECT_GE(rightRoom, 8);
    // Only the bell is held to equal margins. A cut's wider slope knob may shift the balance, so
    // for it the 8 px minimum is the whole demand.
    if (band == 1) EXPECT_NEAR(leftRoom, rightRoom, 1);
    // The delete key shows its bin: light strokes on its dark face.
    const auto key = t.rectOf(By::label(fmt::format("Delete Band {}", band)));
    const auto image = t.image();
    int ink = 0;
    for (int y = int(key.top()) + 2; y < int(key.bottom()) - 2; ++y)
      for (int x = int(key.left()) + 2; x < int(key.right()) - 2; ++x)
        if (((image.pixel(x, y) >> 8) & 0xff) > 0x70) ++ink;
    // The count takes pixels whose green part is above 0x70, enough to tell light strokes from a
    // dark face without tying the test to exact colours.
    EXPECT_GT(ink, 10);
  }
}

TEST(EqInspectorValues, RoundingOfTurnedAndTypedValues) {
  EXPECT_EQ(nearestSlope(33), 24);
  // Distance between slopes is measured by ratio: the midpoint of 24 and 48 is their geometric
  // mean, 33.94, and not 36.
  EXPECT_EQ(nearestSlope(std::sqrt(24.0 * 48.0)), 24) << "a tie keeps the lower slope";
  EXPECT_EQ(nearestSlope(200), 96);
  EXPECT_EQ(nearestSlope(1), 12);
  // Short attacks keep half milliseconds (7.46 becomes 7.5) and longer ones whole ones (12.4
  // becomes 12). Values outside the range are held to 0.5 and 500.
  const std::vector<std::pair<double, double>> attacks = {{7.46, 7.5}, {12.4, 12}, {0.2, 0.5}, {900, 500}};
  for (const auto& [typed, kept] : attacks) EXPECT_DOUBLE_EQ(attackFor(typed), kept) << typed;
  EXPECT_EQ(releaseFor(5), 10);
  EXPECT_EQ(releaseFor(250.4), 250);
  EXPECT_DOUBLE_EQ(qFor(1.234), 1.23);
  EXPECT_DOUBLE_EQ(qFor(40), 18);
}

}  // namespace
}  // namespace eq::ui

namespace eq::ui {
namespace {

// The plot in each state of the editor, with the words it shows; the pictures are kept beside the test program.
TEST_F(EqPanelTest, ThePlotInEachState) {
  setBands({EqBand{.shape = EqShape::lowCut, .freq = 30, .slope = 24}, bell(120, 4, 0.9),
            EqBand{.shape = EqShape::bell, .freq = 900, .gain = -3, .q = 2, .place = EqPlace::mid},
            EqBand{.shape = EqShape::bell, .freq = 3500, .gain = 3, .q = 1.2, .dyn = true, .range = -5},
            EqBand{.shape = EqShape::highShelf, .freq = 9000, .gain = 2.5, .q = 0.7}});
  eq->setTrayOpen(true);
  auto& t = show();
  // Selects the dynamic band, the fourth, whose range handle is looked for below.
  t.tapAt(pointOf(3));
  t.settle();
  t.savePng("eq_plot_live.png");
  t.resize({960, 680}, 2);
  t.settle();
  // The same window at two pixels per unit, for judging thin lines and text; the next resize goes
  // back to one.
  t.savePng("eq_plot_live_scale2.png");
  t.resize({960, 680}, 1);
  t.settle();
  EXPECT_FALSE(t.exists(By::text("Off")));
  EXPECT_TRUE(t.exists(By::label("Band 4 range")));

  eq->setSolo(1);
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Solo: band 2")));
  t.savePng("eq_plot_solo.png");
  eq->holdBypass(true);
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Bypassed")));
  // Only one status shows at a time, and the bypass hides the solo that is still set.
  EXPECT_FALSE(t.exists(By::text("Solo: band 2")));
  t.savePng("eq_plot_bypassed.png");
  eq->holdBypass(false);
  eq->setOn(false);
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Off")));
  t.savePng("eq_plot_off.png");
  eq->setOn(true);

  eq->setCorrection(EqCorrection::make(
      "Studio cans", "Yours",
      {bell(60, 2.5, 0.8), EqBand{.shape = EqShape::highShelf, .freq = 7000, .gain = -4, .q = 0.7}}));
  t.settle();
  EXPECT_TRUE(t.exists(By::text("Correction")));
  EXPECT_TRUE(t.exists(By::label("Edit")));
  t.savePng("eq_plot_correction.png");
  t.tap(By::label("Headphone correction"));
  t.settle();
  EXPECT_EQ(eq->layer(), EqLayer::correction);
  // The label uses the true minus sign, U+2212, so a hyphen in its place would not match.
  EXPECT_TRUE(t.exists(By::label("Band 2, High shelf, 7,000 Hz, \u22124.0 dB, Q 0.70")));
  t.savePng("eq_plot_correction_layer.png");

  // Takes the correction away while its own layer is open, with no tap back to the preset first.
  // The editor has to find bands to show by itself.
  eq->setCorrection(nullptr);
  eq->setView(EqView::graphic);
  t.settle();
  EXPECT_TRUE(t.exists(By::text("These bands don\u2019t fit the graphic view")));
  t.savePng("eq_plot_blocked.png");
  eq->makeGraphic();
  eq->setGraphicCount(31);
  t.settle();
  // 20 Hz is the lowest band of the 31 band set; the sets of 10 and 15 start higher, so this label
  // proves the new count.
  EXPECT_TRUE(t.exists(By::label("20 Hz")));
  t.savePng("eq_plot_graphic31.png");
}

}  // namespace
}  // namespace eq::ui

namespace eq::ui {
namespace {

TEST_F(EqPanelTest, APressOutsideTheOpenMenuClosesIt) {
  setBands({bell(1000, 0)});
  auto& t = show();
  auto& panel = t.stateOf<EqPanelState>(By::type<EqPanel>());
  // Opened through the panel's state, so the test depends on no button and covers the closing
  // alone.
  panel.open(EqMenu::presets);
  t.settle();
  t.tap(By::label("Close menu"));
  EXPECT_EQ(panel.openMenu(), std::nullopt);
  EXPECT_FALSE(t.exists(By::label("Close menu")));
  // A tap that went through to the free plot would have added a second band.
  EXPECT_EQ(eq->editedBands().size(), 1u) << "the press did not reach the plot below";
}

TEST(EqPanelSizeTest, ReportsEachNewSizeAfterTheFrameAndKeepsTheNaturalHeight) {
  std::vector<view::Size> sizes;
  auto panel = [&](double height) {
    return view::View(EqPanelSize{.onSize = [&](view::Size s) { sizes.push_back(s); },
                                  .grow = {40, 30},
                                  .child = view::Box{.width = 960, .height = height}});
  };
  // The top left alignment lets the panel take its own size. Stretched to the 1200 by 900 window,
  // it would report that size and never 960 by 500.
  view::Tester t(view::Box{.align = view::Alignment::topLeft(), .child = panel(500)}, {.size = {1200, 900}});
  t.settle();
  EXPECT_EQ(sizes, (std::vector<view::Size>{{960, 500}}));
  // The reported size includes the grow amount, while the remembered height leaves it out: 500 -
  // 30 = 470. It is read from the class and not from an instance.
  EXPECT_EQ(EqPanelSize::lastHeight(), 470);
  // A new root with equal values updates the view again, which must not bring a second report.
  t.setRoot(view::Box{.align = view::Alignment::topLeft(), .child = panel(500)});
  t.settle();
  EXPECT_EQ(sizes.size(), 1u) << "the same size again is not reported";
  t.setRoot(view::Box{.align = view::Alignment::topLeft(), .child = panel(620)});
  t.settle();
  EXPECT_EQ(sizes.back(), (view::Size{960, 620}));
  EXPECT_EQ(EqPanelSize::lastHeight(), 590);
}

TEST(EqSavedMarkTest, FadesAndLosesItsLabelAfterTenSeconds) {
  view::Tester t(view::Box{.align = view::Alignment::center(), .child = EqSavedMark{}}, {.size = {100, 100}});
  t.settle();
  EXPECT_TRUE(t.exists(By::label("Saved")));
  // Just short of ten seconds the label must still be there. The next step goes to 10.5 s, which
  // leaves some time for the mark to finish.
  t.advance(std::chrono::milliseconds(9900));
  EXPECT_TRUE(t.exists(By::label("Saved")));
  t.advance(std::chrono::milliseconds(600));
  EXPECT_FALSE(t.exists(By::label("Saved")));
}

}  // namespace
}  // namespace eq::ui
