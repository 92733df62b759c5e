/*
 * Steps TunnelScene frame by frame, on a synthetic track or with no track position, and compares
 * its public state with figures worked out by hand. The helpers build a 120 bpm kick track and
 * hand it to the scene before the first step, since advance receives only the track position, the
 * calm flag and the frame length. In the synced tests, clock minus clockOffset is the scene's idea
 * of the track time. A few tests set fields directly and call layout or findQuiet themselves, to
 * examine one step without flying there.
 */
#include "visualizer/tunnel/tunnel_scene.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include <gtest/gtest.h>

#include "visualizer/tunnel/fake_timeline.hpp"
#include "visualizer/tunnel/tunnel_patterns.hpp"

namespace visualizer::tunnel {
namespace {

using testing::beatTimes;
using testing::gridOf;
using testing::kick;
using testing::timelineOf;

constexpr double kFrame = 1.0 / 60;

// A 120 bpm kick track of `seconds` with a grid (beats from 0.25 s).
std::shared_ptr<FeaturesTimeline> kickTrack(double seconds, bool locked = true) {
  // Beats fall at 0.25, 0.75, 1.25 s and so on, the same phase as kick, so the low bands jump on
  // the grid's beats. An unlocked grid keeps these beats and differs only in its hit rate.
  std::vector<double> beats = beatTimes(120, 0.25, seconds);
  return timelineOf(static_cast<int>(seconds * 100), kick, beats, gridOf(120, beats, locked));
}

// Plays the track from `from` for `frames` frames.
void play(TunnelScene& scene, double from, int frames, std::shared_ptr<FeaturesTimeline> track) {
  // The scene keeps the track after the call. Frame i plays at from + i / 60, so a following call
  // continues without a jump only if it starts at from + frames / 60.
  scene.timeline = std::move(track);
  for (int i = 0; i < frames; ++i) scene.advance(from + i * kFrame, false, kFrame);
}

// Stricter than ==, which takes 0.0 and −0.0 for equal and a NaN for different from itself.
bool sameBits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

TEST(TunnelSceneTest, TheSameSeedAndStepsGiveTheSameWorldBitForBit) {
  auto track = kickTrack(60);
  TunnelScene a(1234, 50000);
  TunnelScene b(1234, 50000);
  for (TunnelScene* scene : {&a, &b}) {
    scene->pointer(0.4, -0.2);
    play(*scene, 1, 900, track);
    // The track position disappears after 15 s of play, and calm sets in from frame 61 of this
    // loop, so the comparison also covers both transitions.
    for (int i = 0; i < 120; ++i) scene->advance(std::nullopt, i > 60, kFrame);
  }
  ASSERT_TRUE(sameBits(a.distance, b.distance));
  ASSERT_TRUE(sameBits(a.rollAngle, b.rollAngle));
  ASSERT_EQ(a.camera.position, b.camera.position);
  ASSERT_EQ(a.camera.up, b.camera.up);
  ASSERT_EQ(a.rings.size(), b.rings.size());
  for (std::size_t i = 0; i < a.rings.size(); ++i) {
    ASSERT_EQ(a.rings[i].centre, b.rings[i].centre);
    ASSERT_TRUE(sameBits(a.rings[i].radius, b.rings[i].radius));
    ASSERT_TRUE(sameBits(a.rings[i].hue, b.rings[i].hue));
  }
  ASSERT_EQ(a.starCount, b.starCount);
  for (std::size_t i = 0; i < a.starPoints.size(); ++i) ASSERT_TRUE(sameBits(a.starPoints[i], b.starPoints[i])) << i;
  ASSERT_EQ(a.ringPulses.size(), b.ringPulses.size());
  ASSERT_EQ(a.junctions.size(), b.junctions.size());
  ASSERT_EQ(a.streaks.size(), b.streaks.size());
  for (std::size_t i = 0; i < a.particles.size(); ++i)
    ASSERT_TRUE(sameBits(a.particles[i].angle, b.particles[i].angle));
  // Another seed flies another world.
  TunnelScene c(1235, 50000);
  EXPECT_NE(c.particles[0].angle, a.particles[0].angle);
  EXPECT_NE(c.nextJunction, a.nextJunction);
}

TEST(TunnelSceneTest, WithoutATrackTheClockDriftsAndEveryLevelRests) {
  struct Case {
    bool calm;
    double rate;
  };
  for (Case c : {Case{false, 0.35}, Case{true, 0.15}}) {
    TunnelScene scene(5, 1000);
    scene.speedSetting = 3;
    for (int i = 0; i < 1200; ++i) scene.advance(std::nullopt, c.calm, kFrame);
    // 1200 frames are 20 s: the clock gains 7 s at rate 0.35 and 3 s at 0.15, while time gains the
    // full 20. The speed setting of 3 does not alter this.
    EXPECT_NEAR(scene.clock, 1200 * kFrame * c.rate, 1e-9) << c.calm;
    EXPECT_NEAR(scene.time, 1200 * kFrame, 1e-9);
    EXPECT_NEAR(scene.speed, 22, 1e-9);
    EXPECT_NEAR(scene.loudness, 0.6, 1e-9);
    EXPECT_EQ(scene.room, 0);
    EXPECT_FALSE(scene.synced);
    for (const TunnelRing& ring : scene.rings) {
      ASSERT_NEAR(ring.radius, radiusAt(scene.distance + ring.ahead) * 1.625, 1e-9);
    }
  }
}

TEST(TunnelSceneTest, SpeedFollowsTheTempoAndTheSetting) {
  struct Case {
    int setting;
    double bpm;
    double speed;
  };
  // Setting 3 at 120 bpm is the reference, 22. Setting 0 gives an eighth of it and 5 four times as
  // much, in proportion to the tempo: 88 · 200 / 120 ≈ 147 is capped at 100, and 2.75 · 30 / 120 ≈
  // 0.69 is raised to 2. Settings 9 and −4 count as 5 and 0.
  const Case cases[] = {{3, 120, 22}, {0, 120, 2.75}, {5, 120, 88},   {5, 200, 100},
                        {0, 30, 2},   {9, 120, 88},   {-4, 120, 2.75}};
  for (const Case& c : cases) EXPECT_NEAR(TunnelScene::syncSpeed(c.setting, c.bpm), c.speed, 1e-9) << c.setting;

  // From a fast flight, setting 3 on a 120 bpm track settles back at 22.
  TunnelScene scene(8, 2000);
  scene.speedSetting = 5;
  play(scene, 0.5, 600, kickTrack(60));
  EXPECT_GT(scene.speed, 80);
  scene.speedSetting = 3;
  // The first flight's 600 frames end at 0.5 + 10 = 10.5 s, so the position runs on without a seek
  // and only the setting changes.
  play(scene, 10.5, 900, kickTrack(60));
  EXPECT_NEAR(scene.speed, 22, 0.01);
}

TEST(TunnelSceneTest, RingPulsesReachTheCameraOnTheBeat) {
  TunnelScene scene(21, 8000);
  auto track = kickTrack(40);
  scene.timeline = track;
  const std::vector<double>& beats = track->grid()->beats;
  int checked = 0;
  std::vector<double> arrivals;
  for (int i = 0; i < 1500; ++i) {
    double t = 2 + i * kFrame;
    scene.advance(t, false, kFrame);
    for (const TravelPulse& pulse : scene.ringPulses) {
      if (!pulse.whole) continue;
      // Predicted track time of arrival: the present track time plus the remaining distance over
      // the closing speed, which is the flight's own speed plus 85.
      double arrival = scene.clock - scene.clockOffset + (pulse.at - scene.distance) / (scene.speed + 85);
      // Looking from half a beat earlier finds the beat the pulse belongs to even when it is
      // slightly late: an arrival at 10.26 searches from 10.01 and finds 10.25, where a search
      // from 10.26 would give 10.75.
      std::size_t next = TunnelScene::beatAfter(beats, arrival - 0.25);
      ASSERT_LT(next, beats.size());
      // Launched on the first frame after its launch time, a pulse is at most one frame late.
      ASSERT_GE(arrival, beats[next] - 1e-9) << "frame " << i;
      ASSERT_LT(arrival, beats[next] + kFrame) << "frame " << i;
      ++checked;
    }
    // At speed 22 one frame closes 107 / 60 ≈ 1.78 units, and the window is 0.2 wider, so a pulse
    // cannot pass from beyond it to behind the camera between two frames.
    if (!scene.ringPulses.empty() && scene.ringPulses.front().whole &&
        scene.ringPulses.front().at - scene.distance < 0.2 + (scene.speed + 85) * kFrame) {
      arrivals.push_back(t);
    }
  }
  EXPECT_GT(checked, 1000);
  // Once settled, one whole ring pulse is sent for every beat.
  std::size_t sent = 0;
  // Beats from 4.25 to 25.75 s make 44, all inside the flight from 2 to about 27 s; two may be
  // missing at the edges.
  for (double b : beats) sent += b > 4 && b < 26 ? 1 : 0;
  EXPECT_GE(arrivals.size(), sent - 2);
  EXPECT_GT(scene.beatCount, 40);
}

TEST(TunnelSceneTest, WithoutALockedGridPulsesAnswerDetectedBeatsAndNoRainbowStarts) {
  TunnelScene scene(31, 4000);
  auto track = kickTrack(40, false);
  scene.timeline = track;
  std::int64_t lastCount = 0;
  for (int i = 0; i < 1200; ++i) {
    // Taken before the step, because a new pulse is placed from the distance the scene had before
    // moving. The check below is an exact comparison, so the distance after the step would not
    // match.
    double before = scene.distance;
    scene.advance(1 + i * kFrame, false, kFrame);
    if (scene.beatCount != lastCount) {
      lastCount = scene.beatCount;
      // The whole ring pulse of a detected beat starts at the far end on that very frame.
      bool fresh = false;
      for (const TravelPulse& p : scene.ringPulses) fresh = fresh || (p.whole && p.at == before + kViewDepth);
      ASSERT_TRUE(fresh) << i;
    }
  }
  EXPECT_GT(scene.beatCount, 30);
  // Negative infinity stands for no stretch having begun.
  EXPECT_EQ(scene.rainbowFrom, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(scene.rainbowBars.empty());
}

TEST(TunnelSceneTest, ADropStartsARainbowStretchOnlyAtSettingThreeAndAbove) {
  // Quiet low bands until 30 s, then a hard kick.
  auto build = [] {
    // The track carries no detected beats; only the locked grid supplies them. The jump from 0.3
    // to 1.0 at 30 s is what dropAt must recognise, while the even level around 15 s must not
    // count.
    return timelineOf(
        6000, [](double t) { return t < 30 ? 0.3 : 1.0; }, {}, gridOf(120, beatTimes(120, 0.25, 60), true));
  };
  EXPECT_FALSE(TunnelScene::dropAt(*build(), 15));
  EXPECT_TRUE(TunnelScene::dropAt(*build(), 30));
  for (int setting : {2, 3}) {
    TunnelScene scene(77, 3000);
    scene.speedSetting = setting;
    // 300 frames from 27 s reach almost 32 s, leaving about two seconds after the jump for the
    // rainbow level to rise.
    play(scene, 27, 300, build());
    if (setting < 3) {
      EXPECT_TRUE(scene.rainbowBars.empty());
      EXPECT_EQ(scene.rainbowLevel, 0);
    } else {
      EXPECT_GE(scene.rainbowFrom, 30);
      EXPECT_FALSE(scene.rainbowBars.empty());
      EXPECT_GT(scene.rainbowLevel, 0.9);
      bool half = false;
      for (const TunnelRing& ring : scene.rings) half = half || ring.half;
      EXPECT_TRUE(half);
      // The setting dropping below 3 ends the stretch at once.
      scene.speedSetting = 2;
      scene.advance(27 + 300 * kFrame, false, kFrame);
      EXPECT_EQ(scene.rainbowUntil, -std::numeric_limits<double>::infinity());
    }
  }
}

TEST(TunnelSceneTest, TheClockFollowsTheTrackAndReanchorsOnASeek) {
  TunnelScene scene(3, 700);
  scene.timeline = kickTrack(60);
  scene.advance(10, false, kFrame);
  EXPECT_TRUE(scene.synced);
  EXPECT_EQ(scene.clock, 0);  // the first live frame only anchors
  for (int i = 1; i < 60; ++i) scene.advance(10 + i * kFrame, false, kFrame);
  // The anchor put clock 0 at track time 10, so the offset is −10, and 59 frames later the
  // difference is again the track position.
  EXPECT_NEAR(scene.clock - scene.clockOffset, 10 + 59 * kFrame, 1e-9);

  struct Case {
    double drift;
    bool reanchors;
    bool corrects;
  };
  // Half a second is already a seek, 0.4 s is worked off gradually, and 0.02 s is left alone.
  for (Case c : {Case{0.5, true, false}, Case{0.4, false, true}, Case{0.02, false, false}}) {
    // Anchored at track time 0 with the clock at 0, a position p is a drift of exactly p.
    TunnelScene drifting(3, 700);
    drifting.timeline = scene.timeline;
    drifting.advance(0, false, kFrame);
    ASSERT_EQ(drifting.clockOffset, 0);
    drifting.advance(c.drift, false, kFrame);
    if (c.reanchors) {
      // Re-anchoring takes the whole frame: neither distance nor clock moves, and only the offset
      // changes, to −0.5.
      EXPECT_EQ(drifting.distance, 700);
      EXPECT_EQ(drifting.clock, 0);
      EXPECT_EQ(drifting.clock - drifting.clockOffset, c.drift);
    } else {
      // The correction adds half the drift per second: for 0.4 that is 0.4 · 0.5 / 60 ≈ 0.0033 s
      // on top of the frame's 0.0167, so the clock reads about 0.02.
      EXPECT_EQ(drifting.clock, kFrame + (c.corrects ? c.drift * 0.5 * kFrame : 0)) << c.drift;
      EXPECT_GT(drifting.distance, 700);
    }
  }
  // reset then advance never moves backwards.
  double before = scene.distance;
  scene.reset();
  scene.advance(3, false, kFrame);
  EXPECT_GE(scene.distance, before);
}

TEST(TunnelSceneTest, RingsSpanTheViewAndFadeWithDistance) {
  struct Case {
    int setting;
    double gap;
  };
  // Below setting 3 the gap shrinks with the speed, to a quarter of 5.5 at 0 and half at 1; above
  // it the gap stays at 5.5.
  for (Case c : {Case{0, 1.375}, Case{1, 2.75}, Case{3, 5.5}, Case{5, 5.5}, Case{12, 5.5}}) {
    TunnelScene scene(9, 4321);
    scene.speedSetting = c.setting;
    scene.layout();
    EXPECT_EQ(scene.ringGap(), c.gap);
    ASSERT_FALSE(scene.rings.empty());
    // Together these four bounds say that no ring is missing at either end. With a gap of 5.5 and
    // 11 behind, the first ring must lie from −11 up to, but not including, −5.5.
    EXPECT_GE(scene.rings.front().ahead, -scene.behind() - 1e-9);
    EXPECT_LT(scene.rings.front().ahead - c.gap, -scene.behind());
    EXPECT_LE(scene.rings.back().ahead, kViewDepth);
    EXPECT_GT(scene.rings.back().ahead + c.gap, kViewDepth);
    // The walls' radius agrees with the rings at the ring distances.
    for (const TunnelRing& ring : scene.rings) {
      ASSERT_NEAR(scene.tubeRadius(scene.distance + ring.ahead), ring.radius, 1e-9);
    }
  }
  TunnelScene scene(9, 4321);
  EXPECT_EQ(scene.behind(), 11);
  // With no phase the rings stand on multiples of the gap, so one falls exactly at the camera and
  // its fade can be looked up.
  scene.ringPhase = 0;
  scene.distance = 4400;  // a lattice point, 4400 = 800 × 5.5
  scene.layout();
  auto fadeAt = [&](double ahead) {
    for (const TunnelRing& ring : scene.rings) {
      if (std::abs(ring.ahead - ahead) < 1e-9) return ring.fade;
    }
    // No fade is negative, so a missing ring fails the comparison instead of passing as faded out.
    return -1.0;
  };
  EXPECT_EQ(fadeAt(0), 1);
  for (std::size_t i = 1; i < scene.rings.size(); ++i) {
    if (scene.rings[i].ahead > 0) ASSERT_LT(scene.rings[i].fade, scene.rings[i - 1].fade);
  }
  EXPECT_GT(scene.rings.back().ahead, 78);
  EXPECT_LT(scene.rings.back().fade, 0.01);
}

TEST(TunnelSceneTest, PointerClampsAndSteeringFadesThreeSecondsAfter) {
  TunnelScene scene(2, 100);
  scene.pointer(3, -7);
  EXPECT_EQ(scene.pointerX, 1);
  EXPECT_EQ(scene.pointerY, -1);
  // 150 frames are 2.5 s, still within the three seconds of hold; the next 600 bring it to 12.5 s,
  // well into the fade.
  for (int i = 0; i < 150; ++i) scene.advance(std::nullopt, false, kFrame);
  EXPECT_GT(scene.steerWeight, 0.9);
  for (int i = 0; i < 600; ++i) scene.advance(std::nullopt, false, kFrame);
  EXPECT_LT(scene.steerWeight, 0.2);
}

TEST(TunnelSceneTest, SwitchingRollOffUnwindsToTheNearestWholeTurn) {
  TunnelScene scene(2, 100);
  scene.rollAngle = 5;
  scene.rollOn = false;
  for (int i = 0; i < 60 * 30; ++i) scene.advance(std::nullopt, true, kFrame);
  // 5 rad is about 0.8 of a turn, so the nearest whole turn is one, ahead of the angle, not zero
  // behind it.
  EXPECT_NEAR(scene.rollAngle, 2 * std::numbers::pi, 1e-3);
  EXPECT_EQ(scene.path.untwist, 1);
}

TEST(TunnelSceneTest, QuietStretchesOpenBelowAQuarterAndCloseAboveAHalf) {
  // Presence is (low − 0.4) / 0.35; a stretch opens below 0.25 and closes above 0.5.
  auto track = timelineOf(8000, [](double t) {
    if (t < 10) return 0.75;    // present
    if (t < 20) return 0.505;   // 0.3: not quiet enough to open
    if (t < 30) return 0.47;    // 0.2: opens
    if (t < 40) return 0.5575;  // 0.45: not loud enough to close
    if (t < 50) return 0.61;    // 0.6: closes
    return 0.4;
  });
  TunnelScene scene(4, 0);
  scene.timeline = track;
  // Set by hand because findQuiet is called without any advance, which would otherwise establish
  // the sync.
  scene.synced = true;
  scene.findQuiet(79);
  // The two thresholds keep 20 to 40 s in one piece: the 0.45 after 30 s would not open a stretch
  // but does not close one either. The second stretch begins at 50 s, where presence is 0.
  ASSERT_EQ(scene.quiets.size(), 2u);
  EXPECT_GE(scene.quiets[0].start, 19.5);
  EXPECT_LE(scene.quiets[0].start, 21);
  EXPECT_GE(scene.quiets[0].end, 39);
  EXPECT_LE(scene.quiets[0].end, 41);
  EXPECT_TRUE(std::isinf(scene.quiets[1].end));  // still open at the end of the analysis
  // Open to the end: a roomy open stretch counts fully in roomAt.
  if (scene.quiets[1].roomy) EXPECT_EQ(scene.roomAt(70), 1);

  // A timeline that covers nothing gives no presence and the narrow default width.
  TunnelScene empty(4, 0);
  empty.timeline = timelineOf(0, [](double) { return 1.0; });
  empty.synced = true;
  EXPECT_FALSE(empty.presenceAround(3));
  EXPECT_EQ(empty.widthAt(3), 1.625);
  empty.findQuiet(30);
  EXPECT_TRUE(empty.quiets.empty());

  const std::vector<double> times{1, 2, 3};
  // The beat found is strictly later than the time asked for, so 2 gives the index of 3. Past the
  // last beat the result equals the size, which must be checked before indexing.
  EXPECT_EQ(TunnelScene::beatAfter(times, 2), 2u);
  EXPECT_EQ(TunnelScene::beatAfter(times, 0), 0u);
  EXPECT_EQ(TunnelScene::beatAfter(times, 3.5), 3u);
}

TEST(TunnelSceneTest, StarsAndStreaksAreLaidOutFromDistanceAlone) {
  TunnelScene scene(6, 90000);
  scene.advance(std::nullopt, false, kFrame);
  EXPECT_GT(scene.starCount, 1188);
  EXPECT_LE(scene.starCount, TunnelScene::kMaxStars);
  for (int j = 0; j < scene.starCount; ++j) {
    // Each star takes four consecutive values, the first its size and the second its colour.
    double size = scene.starLooks[4 * static_cast<std::size_t>(j)];
    double colour = scene.starLooks[4 * static_cast<std::size_t>(j) + 1];
    ASSERT_TRUE(size >= 1 && size <= 4);
    ASSERT_TRUE(colour >= 0 && colour <= 5);
  }
  for (std::int64_t a = 0; a < 50; ++a) {
    auto made = scene.makeStreaks(a);
    // Draws 0 to 57 of 100 give a block its streaks, at least three of them; the rest leave it
    // empty.
    if (mod(hash(3571 * a + 91), 100) > 57) {
      ASSERT_TRUE(made.empty());
    } else {
      ASSERT_GE(made.size(), 3u);
      ASSERT_LE(made.size(), 8u);
    }
  }
  for (std::int64_t n = 0; n < 100; ++n) {
    auto [c1, c2] = TunnelScene::stretchColours(n);
    ASSERT_NE(c1, c2);
  }
}

TEST(TunnelSceneTest, JunctionsComeFarAheadAndAtLeastThreeHundredApart) {
  TunnelScene scene(13, 20000);
  std::vector<double> seen;
  for (int i = 0; i < 60 * 120; ++i) {
    scene.advance(std::nullopt, false, 0.05);
    for (const TunnelJunction& j : scene.junctions) {
      // A junction is recognised by its exact position, so it is measured once, on the frame it
      // first appears, when it is farthest ahead. This relies on the position staying fixed while
      // it is listed.
      if (std::find(seen.begin(), seen.end(), j.at) == seen.end()) {
        ASSERT_GE(j.at - scene.distance, 243.6 - 1e-9);
        seen.push_back(j.at);
      }
    }
  }
  ASSERT_GE(seen.size(), 2u);
  // The positions are in order of appearance and the difference is signed, so a later junction
  // must also lie farther on.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i] - seen[i - 1], 300 - 1e-9);
  EXPECT_EQ(TunnelScene(13, 20000).wallOpen(20500), 1);
}

}  // namespace
}  // namespace visualizer::tunnel
