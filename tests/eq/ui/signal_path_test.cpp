// The signal-path card: the source facts a track gives, the rail's running dots, the output marker's waves, and
// the card's steps as the equalizer, bypass, casting, a correction and the volume change.
#include <gtest/gtest.h>

#include "eq/eq_controller_fixture.hpp"
#include "eq/ui/eq_signal_path.hpp"
#include "state/app_settings.hpp"
#include "support.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace eq::ui {
namespace {

using view::By;

kz::Track track(std::optional<std::string> codec, std::optional<int> rate, std::optional<int> depth,
                std::optional<int> bitrate) {
  return kz::Track({.id = "t", .codec = std::move(codec), .bitrate = bitrate, .sampleRate = rate, .bitDepth = depth});
}

TEST(SourceFacts, ByTrack) {
  struct Case {
    kz::Track track;
    std::vector<SourceFact> facts;
  };
  const std::vector<Case> cases{
      {track(std::nullopt, std::nullopt, std::nullopt, std::nullopt), {}},
      {track(std::nullopt, std::nullopt, std::nullopt, 256), {{"Bitrate", "256 kbps"}}},
      // A lossy track's bit depth says nothing about it.
      {track("MP3", 44100, 16, 320), {{"Sample rate", "44.1 kHz"}, {"Bitrate", "320 kbps"}}},
      {track("FLAC", 96000, 24, std::nullopt), {{"Sample rate", "96 kHz"}, {"Bit depth", "24-bit"}}},
      {track("FLAC", 88200, 0, 0), {{"Sample rate", "88.2 kHz"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(sourceFacts(c.track), c.facts) << c.track->codec.value_or("(none)");
}

TEST(FlowDots, RunDownTheRailInTheColourOfTheirSegment) {
  const view::Color a = 0xFF111111, b = 0xFF222222, c = 0xFF333333;
  // Two markers on screen: no rail and no dots.
  EXPECT_TRUE(flowDots({{{10, 0}, a}, {{10, 100}, b}}, 0).empty());

  const std::vector<FlowMarker> markers{{{10, 0}, a}, {{10, 30}, b}, {{10, 60}, c}};
  const auto still = flowDots(markers, 0);
  ASSERT_EQ(still.size(), 5u);  // 0, 14, 28, 42, 56
  EXPECT_EQ(still[0], (FlowDot{{10, 0}, a}));
  EXPECT_EQ(still[2], (FlowDot{{10, 28}, a}));
  EXPECT_EQ(still[3], (FlowDot{{10, 42}, b}));
  // Half a phase later every dot is 7 px further down, and one past the last marker is not drawn.
  const auto moved = flowDots(markers, 0.5);
  ASSERT_EQ(moved.size(), 4u);  // 7, 21, 35, 49
  EXPECT_EQ(moved[1], (FlowDot{{10, 21}, a}));
  EXPECT_EQ(moved[2], (FlowDot{{10, 35}, b}));
  // The last segment's colour is the one of the marker above it, never the bottom marker's.
  for (const auto& dot : moved) EXPECT_NE(dot.color, c);
}

TEST(WavesPainter, PulsesOuterAfterInnerAndHoldsStillWithoutMotion) {
  const WavesPainter peak{.wave = 0.25};
  EXPECT_NEAR(peak.opacity(0), 0.9, 1e-9);
  EXPECT_LT(peak.opacity(1), peak.opacity(0));
  const WavesPainter still{.wave = 0.25, .still = true};
  EXPECT_NEAR(still.opacity(0), 0.66, 1e-9);
  EXPECT_NEAR(still.opacity(1), 0.66, 1e-9);
}

class SignalPathTest : public EqControllerTest {
 protected:
  view::Tester tester(std::shared_ptr<EqController> eq, kz::Track shown, SignalPathInputs inputs,
                      view::TesterOptions options = {}) {
    options.size = {480, 480};
    options.clock = &clock;
    return view::Tester(
        view::ProvideService<EqController>{.service = eq,
                                           .child = testing::onDark(SignalPathView{.track = shown, .inputs = inputs})},
        options);
  }
  const kz::Track flac = track("FLAC", 96000, 24, 2400);
};

TEST_F(SignalPathTest, StepsFollowTheEqualizer) {
  auto eq = make();
  eq->setOn(true);
  auto t = tester(eq, flac, {.playing = true});
  EXPECT_TRUE(t.exists(By::text("Source")));
  EXPECT_TRUE(t.exists(By::text("FLAC")));
  EXPECT_TRUE(t.exists(By::text("24-bit")));
  EXPECT_TRUE(t.exists(By::text("2400 kbps")));
  EXPECT_TRUE(t.exists(By::text("Equalizer")));
  EXPECT_TRUE(t.exists(By::text("Flat")));
  EXPECT_TRUE(t.exists(By::label("preamp 0.0 dB, automatic")));
  EXPECT_TRUE(t.exists(By::text("Speakers")));
  EXPECT_FALSE(t.exists(By::label("Muted")));
  const auto* power = t.one(By::label("Equalizer on. Turn it off")).semantics();
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(power->role, view::Role::toggle);
  EXPECT_EQ(power->checked, true);

  // Holding bypass relabels the step; the power button switches the equalizer off and the card follows.
  eq->holdBypass(true);
  t.pump();
  EXPECT_TRUE(t.exists(By::text("Equalizer \u00B7 bypassed")));
  eq->holdBypass(false);
  t.pump();
  t.tap(By::label("Equalizer on. Turn it off"));
  EXPECT_FALSE(eq->on());
  EXPECT_TRUE(t.exists(By::label("Equalizer off. Turn it on")));
  // Held bypass of an equalizer that is off is no bypass.
  eq->holdBypass(true);
  t.pump();
  EXPECT_FALSE(t.exists(By::text("Equalizer \u00B7 bypassed")));
}

TEST_F(SignalPathTest, ManualPreampAndTheCorrectionLine) {
  auto eq = make();
  eq->setOn(true);
  eq->setPreampAuto(false);
  eq->setPreampDb(-3.5);
  eq->setCorrection(EqCorrection::make("HD 600", "Yours", {bell(3000, -2)}));
  auto t = tester(eq, flac, {});
  EXPECT_TRUE(t.exists(By::label("preamp \u22123.5 dB")));
  EXPECT_TRUE(t.exists(By::label("Headphone correction, HD 600")));
  eq->setCorrectionOn(false);
  t.pump();
  EXPECT_FALSE(t.exists(By::label("Headphone correction, HD 600")));
}

TEST_F(SignalPathTest, UnknownSourceAndMutedOutput) {
  auto eq = make();
  auto t = tester(eq, track(std::nullopt, std::nullopt, std::nullopt, std::nullopt), {.playing = true, .muted = true});
  EXPECT_TRUE(t.exists(By::text("Unknown")));
  EXPECT_TRUE(t.exists(By::label("Muted")));

  // An empty codec with a fact shows only the fact.
  auto u = tester(eq, track(std::nullopt, std::nullopt, std::nullopt, 128), {});
  EXPECT_FALSE(u.exists(By::text("Unknown")));
  EXPECT_TRUE(u.exists(By::text("128 kbps")));
}

TEST_F(SignalPathTest, OnASpeakerTheEqualizerIsNotUsed) {
  auto eq = make();
  eq->setOn(true);
  auto t = tester(eq, flac, {.playing = true, .speaker = "Kitchen"});
  EXPECT_TRUE(t.exists(By::text("Not used on a speaker.")));
  EXPECT_TRUE(t.exists(By::text("Kitchen")));
  EXPECT_FALSE(t.exists(By::text("Speakers")));
  EXPECT_FALSE(t.exists(By::text("Flat")));
}

TEST_F(SignalPathTest, TheOutputMarkerShowsItsWavesOrItsCrossBesideTheIconClearOfTheName) {
  auto eq = make();
  // Green waves while playing, a red cross while muted, nothing while paused: in the room between the marker's
  // icon and the output's name, and never over the name.
  struct Seen {
    int green = 0, red = 0, overName = 0;
  };
  const auto seen = [&](SignalPathInputs in) {
    auto t = tester(eq, flac, in);
    t.advance(base::Duration(300));
    const auto name = t.rectOf(By::text("Speakers"));
    const auto image = t.image();
    Seen out;
    for (int y = int(name.top()) - 4; y < int(name.bottom()) + 4; ++y)
      for (int x = int(name.left()) - 9; x < int(name.right()); ++x) {
        const auto p = image.pixel(x, y);
        const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff;
        const bool green = g > 0x50 && g > r + 0x30, red = r > 0x70 && r > g + 0x30;
        if (x >= int(name.left())) {
          out.overName += green || red;
        } else {
          out.green += green;
          out.red += red;
        }
      }
    return out;
  };
  const auto playing = seen({.playing = true});
  EXPECT_GT(playing.green, 3);
  EXPECT_EQ(playing.red, 0);
  EXPECT_EQ(playing.overName, 0);
  const auto muted = seen({.playing = true, .muted = true});
  EXPECT_EQ(muted.green, 0);
  EXPECT_GT(muted.red, 3);
  EXPECT_EQ(muted.overName, 0);
  const auto paused = seen({});
  EXPECT_EQ(paused.green + paused.red + paused.overName, 0);
}

TEST_F(SignalPathTest, DotsRunWhilePlayingAndStandStillOtherwise) {
  auto eq = make();
  eq->setOn(true);
  // Playing: the rail moves, so frames keep coming; paused, the card settles.
  auto playing = tester(eq, flac, {.playing = true});
  playing.advance(base::Duration(200));
  const auto before = playing.framesDrawn();
  playing.advance(base::Duration(200));
  EXPECT_GT(playing.framesDrawn(), before + 5);

  for (auto options : {view::TesterOptions{}, view::TesterOptions{.reduceMotion = true}}) {
    SignalPathInputs in{.playing = options.reduceMotion};
    auto t = tester(eq, flac, in, options);
    EXPECT_TRUE(t.settle(base::Duration(2000)));
  }
}

}  // namespace
}  // namespace eq::ui
