// The format tag the bar shows while the equalizer exists: what a reader hears of it as the equalizer switches,
// its margins for hi-res and other badges, and a press that opens the card above it.
#include "eq/ui/eq_format_tag.hpp"

#include <gtest/gtest.h>

#include "eq/eq_controller_fixture.hpp"
#include "eq/ui/eq_window.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace eq::ui {
namespace {

using view::By;

kz::Track track(std::optional<std::string> codec, std::optional<int> bitDepth, std::optional<int> sampleRate) {
  return kz::Track(
      {.id = "t1", .title = "One", .codec = std::move(codec), .sampleRate = sampleRate, .bitDepth = bitDepth});
}

TEST(EqFormatTagLabel, NamesTheFormatAndWhatTheEqualizerDoes) {
  const auto hiRes = track("FLAC", 24, 96000);
  struct Case {
    kz::Track track;
    bool on, bypassHeld, casting;
    std::string label;
  };
  const std::vector<Case> cases{
      {hiRes, true, false, false, "Signal path: FLAC 24/96, equalizer on"},
      {hiRes, true, true, false, "Signal path: FLAC 24/96, equalizer bypassed"},
      {hiRes, false, true, false, "Signal path: FLAC 24/96, equalizer off"},
      // A speaker does not get the equalizer, however it is set.
      {hiRes, true, false, true, "Signal path: FLAC 24/96, equalizer off"},
      {hiRes, true, true, true, "Signal path: FLAC 24/96, equalizer off"},
      {track(std::nullopt, 16, 44100), true, false, false, "Signal path: , equalizer on"},
  };
  for (const auto& c : cases) EXPECT_EQ(eqFormatTagLabel(c.track, c.on, c.bypassHeld, c.casting), c.label) << c.label;
}

TEST(EqFormatTagLabel, HiResBadgesSitCloserToTheRightEdge) {
  EXPECT_EQ(eqFormatTagRightInset(track("FLAC", 24, 44100)), 3);
  EXPECT_EQ(eqFormatTagRightInset(track("FLAC", 16, 96000)), 3);
  EXPECT_EQ(eqFormatTagRightInset(track("FLAC", 16, 44100)), 8);
  EXPECT_EQ(eqFormatTagRightInset(track("MP3", std::nullopt, 44100)), 8);
}

class EqFormatTagTest : public EqControllerTest {
 protected:
  view::View app(std::shared_ptr<EqController> eq) {
    view::View bar =
        view::Box{.align = view::Alignment::bottomCenter(), .child = EqFormatTag{.track = track("FLAC", 24, 96000)}};
    return view::ProvideService<EqController>{
        .service = eq,
        .child = view::Overlay{
            .child = view::Navigator{.initial = {.builder = [bar](view::Context&) -> view::View { return bar; }},
                                     .root = true}}};
  }
};

TEST_F(EqFormatTagTest, LabelFollowsTheController) {
  auto eq = make();
  eq->setOn(true);
  view::Tester t(app(eq), {.size = {1000, 700}, .clock = &clock});
  EXPECT_TRUE(t.exists(By::label("Signal path: FLAC 24/96, equalizer on")));
  eq->holdBypass(true);
  t.pump();
  EXPECT_TRUE(t.exists(By::label("Signal path: FLAC 24/96, equalizer bypassed")));
  eq->holdBypass(false);
  eq->setOn(false);
  t.pump();
  EXPECT_TRUE(t.exists(By::label("Signal path: FLAC 24/96, equalizer off")));
  EXPECT_EQ(t.rectOf(By::label("Signal path: FLAC 24/96, equalizer off")).height, 28);
}

TEST_F(EqFormatTagTest, ThePillHugsItsBadgeWithItsMarginsWhereverItIsPlaced) {
  // In a wide space the pill keeps to its badge (3 px, then the codec block's 4, on the left; the hi-res cell's 5,
  // then 3 px, on the right), so that the bar centres every tag alike.
  auto eq = make();
  eq->setOn(true);
  view::Tester t(app(eq), {.size = {1000, 700}, .clock = &clock});
  const auto pill = t.rectOf(By::label("Signal path: FLAC 24/96, equalizer on"));
  const auto codec = t.rectOf(By::text("FLAC"));
  const auto figures = t.rectOf(By::text("24/96"));
  EXPECT_NEAR(codec.left() - pill.left(), 3 + 4, 0.01);
  EXPECT_NEAR(pill.right() - figures.right(), 5 + 3, 0.01);
  EXPECT_NEAR(pill.center().x, 500, 0.5);
  EXPECT_NEAR(codec.center().y, pill.center().y, 0.5);
  EXPECT_EQ(pill.height, 28);
}

TEST_F(EqFormatTagTest, PressOrKeyOpensTheSignalPathCardAboveThePill) {
  auto eq = make();
  eq->setOn(true);
  view::Tester t(app(eq), {.size = {1000, 700}, .clock = &clock});
  const auto label = "Signal path: FLAC 24/96, equalizer on";
  const auto pill = t.rectOf(By::label(label));
  t.tap(By::label(label));
  t.advance(base::Duration(300));
  ASSERT_TRUE(t.exists(By::label("Signal path")));
  EXPECT_TRUE(t.exists(By::text("FLAC")));
  EXPECT_TRUE(t.exists(By::text("96 kHz")));
  EXPECT_TRUE(t.exists(By::text("Speakers")));
  // The card's bottom 22 px above the pill, its left 114 px left of the pill's centre, and its arrow's tip in the
  // gap, under the pill's centre.
  const auto card = t.rectOf(By::label("Signal path"));
  EXPECT_NEAR(card.bottom(), pill.top() - 22, 0.5);
  EXPECT_NEAR(card.left(), pill.center().x - 114, 0.5);
  EXPECT_EQ(card.width, kEqCardWidth);
  const auto image = t.image();
  const auto at = [&](double x, double y) { return image.pixel(int(x), int(y)); };
  EXPECT_EQ(at(pill.center().x, card.bottom() + 4), kEqCardFill.argb);
  EXPECT_NE(at(pill.center().x - 20, card.bottom() + 4), kEqCardFill.argb);

  // Escape takes the card away; the pill is then reached with Tab and opens it again with Enter or Space.
  t.key("Escape");
  t.advance(base::Duration(300));
  EXPECT_FALSE(t.exists(By::label("Signal path")));
  for (const char* key : {"Return", "space"}) {
    SCOPED_TRACE(key);
    const auto stops = t.tabCycle();
    ASSERT_NE(std::ranges::find(stops, label), stops.end()) << ::testing::PrintToString(stops);
    while (!t.focusedSemantics() || t.focusedSemantics()->label != label) t.key("Tab");
    t.key(key);
    t.advance(base::Duration(300));
    EXPECT_TRUE(t.exists(By::label("Signal path")));
    t.key("Escape");
    t.advance(base::Duration(300));
  }
}

TEST(EqCardPlace, KeepsInsideTheOverlayAndScalesDownInANarrowOne) {
  const view::Rect pill{500, 600, 100, 28};
  const auto placed = eqCardPlace({1000, 700}, kEqCardWidth, pill);
  EXPECT_EQ(placed.scale, 1);
  EXPECT_EQ(placed.left, 550 - 114);
  EXPECT_EQ(placed.bottom, 578);
  EXPECT_EQ(placed.heightLimit, 570);
  EXPECT_EQ(placed.arrowX, 550);
  // Near the right edge the card keeps 8 px from it; the arrow stays under the control.
  const auto right = eqCardPlace({1000, 700}, kEqCardWidth, view::Rect{950, 600, 40, 28});
  EXPECT_EQ(right.left, 1000 - 8 - kEqCardWidth);
  EXPECT_EQ(right.arrowX, 970);
  // Narrower than 396 px, the card is scaled down alike.
  const auto narrow = eqCardPlace({300, 700}, kEqCardWidth, view::Rect{100, 600, 100, 28});
  EXPECT_DOUBLE_EQ(narrow.scale, 284.0 / 380);
  EXPECT_DOUBLE_EQ(narrow.left, 8);
  // Without the control: centred, its bottom 110 px above the overlay's, no arrow.
  const auto lost = eqCardPlace({1000, 700}, kEqCardWidth, std::nullopt);
  EXPECT_EQ(lost.left, (1000 - kEqCardWidth) / 2);
  EXPECT_EQ(lost.bottom, 590);
  EXPECT_FALSE(lost.arrowX);
  // A low control leaves the card at least 120 px.
  EXPECT_EQ(eqCardPlace({1000, 700}, kEqCardWidth, view::Rect{500, 60, 100, 28}).heightLimit, 120);
}

}  // namespace
}  // namespace eq::ui
