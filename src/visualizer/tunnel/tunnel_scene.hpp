// The whole world of the tunnel visualizer: a seeded flight along an endless winding tube, with rings, forks and
// joins, specks, streaks, stars, pulses that reach the camera on the beat, rainbow bars and a set of eased
// music-driven levels. The view owns one scene, steps it once per frame with `advance` and hands it to the painter,
// which only reads its fields and asks its geometry questions. Everything follows from the seed, the start distance
// and the steps given, bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "visualizer/tunnel/features_timeline.hpp"
#include "visualizer/tunnel/tunnel_random.hpp"
#include "visualizer/tunnel/vec3.hpp"
#include "visualizer/tunnel/wormhole_camera.hpp"
#include "visualizer/tunnel/wormhole_path.hpp"

namespace visualizer::tunnel {

/// A side tube meeting the main one: a fork peeling away or a join coming in at an angle. Samples lie 1 unit apart.
struct TunnelArm {
  double at = 0;  ///< main-path distance where the arm starts
  std::vector<Vec3> points, tangents, normals, binormals;
  std::vector<double> along;  ///< per sample, the nearest main-path distance
  std::vector<double> apart;  ///< per sample, its distance from that point
  double scale = 0;           ///< 0 for a fork (the main tube's radius), else the join's radius factor
  double hueShift = 0;
  double patternAt = 0;  ///< the distance at which sample 0 reads the distance patterns
  double split = 0;      ///< for forks, the first sample clear of the main centre line
  double from = 0;       ///< span of main-path distance where the arm's mouth overlaps the main tube
  double to = 0;
  double rollOffset = 0;  ///< spin lining a fork's polygons up with the main tube's

  PathFrame frameAt(double t) const;
  double nearestAt(double t) const;
  double apartAt(double t) const;
  /// Full over the first half of the arm, falling to 0 at its far end.
  double fade(double t) const;
};

struct TunnelJunction {
  double at = 0;
  std::vector<std::shared_ptr<TunnelArm>> arms;
};

/// One ring of the main tube or of an arm.
struct TunnelRing {
  std::int64_t index = 0;
  std::shared_ptr<const TunnelArm> arm;  ///< null on the main tube
  double along = 0;
  double armScale = 1;
  std::vector<std::shared_ptr<const TunnelArm>> arms;  ///< arms whose mouths overlap a main ring
  bool half = false;                                   ///< an in-between ring of a rainbow stretch
  double ahead = 0;
  Vec3 centre, side, up;
  double radius = 0;
  double spin = 0;
  double sides = 0;
  double ripple = 0.02;
  double roundness = 0.07;
  double weight = 1;
  double hue = 0;
  double fade = 0;
};

struct TunnelParticle {
  double angle = 0;
  double reach = 0;  ///< fraction of the tube radius
  double depth = 0;  ///< phase within the view depth
  int kind = 0;
  double twinkle = 0;
  double size = 0;
};

struct TravelPulse {
  double at = 0;
  int rail = 0;
  double strength = 0;
  double glow = 0;
  bool whole = false;
};

struct TunnelStreak {
  std::int64_t segment = 0;
  int number = 0;
  std::vector<Vec3> points;
  double bright = 0;
  double hueShift = 0;
};

struct RainbowBar {
  double head = 0;
  double tail = 0;
  double angle = 0;
  double reach = 0;
  double width = 0;
  double hue = 0;
  double bright = 0;
  double twist = 0;
  double wobble = 0;
  double wobblePhase = 0;
  double speed = 0;
};

struct StarPatch {};

struct TunnelSolid {
  int mesh = 0;
  double tau = 0;
  double born = 0;
  double angle = 0;
  double offset = 0;
  double size = 0;
  double spinRate = 0;
  double hueShift = 0;
};

struct QuietStretch {
  double start = 0;
  double end = std::numeric_limits<double>::infinity();
  bool roomy = false;
};

class TunnelScene {
 public:
  static constexpr int kMaxStars = 1900;
  static constexpr int kParticles = 90;

  /// A scene with a random seed and start.
  static std::unique_ptr<TunnelScene> fresh();
  /// The world of this seed, the camera at `start` (a whole number of units), laid out once.
  TunnelScene(std::int64_t seed, double start);

  /// One frame: `position` is the playback position in seconds (none while not playing), `calm` asks for reduced
  /// motion, dt the frame step in seconds. Listeners are told at the end.
  void advance(std::optional<double> position, bool calm, double dt);
  /// The pointer's place in screen-normalised units, for steering.
  void pointer(double x, double y);
  /// Drops the clock reference: the next live frame takes the track position afresh.
  void reset() { synced = false; }
  /// Rebuilds the rings for the current distance and retires pulses behind the camera.
  void layout();
  /// Adds a function called at the end of every `advance`.
  void listen(std::function<void()> listener) { listeners_.push_back(std::move(listener)); }

  /// The flight speed at which one beat length passes per beat.
  static double syncSpeed(int setting, double bpm);

  int setting() const;
  double beatLength() const;
  double ringGap() const;
  double behind() const;

  // Geometry questions.
  PathFrame frameAhead(double seconds);
  PathFrame frameAtTau(double tau) { return frameAhead(tau - clock); }
  double tubeRadius(double x);
  double widthAt(double t);
  double roomAt(double t);
  double radiusAtZ(double z) const;
  std::vector<std::shared_ptr<const TunnelArm>> armsAt(double x) const;
  double armRadius(const TunnelArm& arm, double t);
  double wallOpen(double x) const;
  double outsideTunnel(const Vec3& p, double x);
  double outsideArm(const TunnelArm& arm, const Vec3& p, double x);
  bool cutAt(const std::vector<std::shared_ptr<const TunnelArm>>& arms, const Vec3& centre, const Vec3& side,
             const Vec3& up, int count, double x, double radius, double sides, double spin, std::vector<double>& out);
  bool cutRing(const TunnelRing& ring, int count, std::vector<double>& out);

  // The music timeline: all but `presence` read the scene's `timeline` and answer as for silence without one.
  static double presence(const FeaturesTimeline& timeline, double t);
  /// Presence at step k of 50 ms, cached per timeline.
  double presenceOn(std::int64_t k);
  /// The mean presence over the two seconds around t; none where the analysis covers none of it.
  std::optional<double> presenceAround(double t);
  /// Extends `quiets` up to track time t.
  void findQuiet(double t);
  /// A 0..1 volume of the low bands at t.
  double volumeAt(double t) const;
  static std::size_t beatAfter(const std::vector<double>& times, double t);

  // Effects.
  static std::vector<double> ringPulseOffsets(std::int64_t beat);
  static std::vector<std::pair<double, int>> railPulseOffsets(std::int64_t beat);
  static double pulseGlow(std::int64_t a, std::int64_t b);
  static double rainbowSpeedFor(std::int64_t slot);
  static bool dropAt(const FeaturesTimeline& timeline, double t);
  static std::pair<int, int> stretchColours(std::int64_t n);
  static int starColour(std::int64_t h, double x);
  std::vector<TunnelStreak> makeStreaks(std::int64_t segment);

  std::int64_t seed = 0;
  int speedSetting = 3;
  double speed = 22.0;
  double ringPhase = 0;
  double wanderClock = 0;
  double beatFlash = 0;
  double pulseTime = 0;
  double volume = 0;
  double steerWeight = 0;
  double pointerX = 0, pointerY = 0;
  double sincePointer = 99;
  double steerX = 0, steerY = 0;
  double wanderRoom = 0;
  double racingRoom = 0;
  std::vector<QuietStretch> quiets;
  std::shared_ptr<const FeaturesTimeline> quietTimeline;
  std::int64_t quietNext = 0;
  bool inQuiet = false;
  std::map<std::int64_t, double> presenceCache;
  std::shared_ptr<const FeaturesTimeline> presenceTimeline;
  std::vector<TunnelJunction> junctions;
  double nextJunction = 0;
  TunnelRandom junctionRandom;
  std::vector<TunnelRing> armRings;
  std::vector<double> ringRadii;
  std::int64_t radiiFirst = 0;
  double radiiGap = 1;
  double radiiPhase = 0;
  double clock = 0;
  double time = 0;
  WormholePath path;
  WormholeCamera camera;
  double distance = 0;
  int starCount = 0;
  std::array<double, 3 * kMaxStars> starPoints{};
  std::array<double, 4 * kMaxStars> starLooks{};
  std::vector<StarPatch> starPatches;
  std::vector<TunnelStreak> streaks;
  std::int64_t beatCount = 0;
  std::vector<TravelPulse> ringPulses;
  std::vector<TravelPulse> railPulses;
  double rainbowLevel = 0;
  double rainbowFrom = -std::numeric_limits<double>::infinity();
  double rainbowUntil = -std::numeric_limits<double>::infinity();
  double lastRainbow = -std::numeric_limits<double>::infinity();
  std::shared_ptr<const FeaturesTimeline> rainbowTimeline;
  std::vector<RainbowBar> rainbowBars;
  std::map<std::int64_t, std::vector<TunnelStreak>> streakSegments;
  double fastLook = 0;
  double paceLook = 0;
  double fastestLook = 0;
  double slowLook = 0;
  double rollAngle = 0;
  CameraRoll roll;
  bool rollOn = true;
  double rollBlend = 1;
  double twistBlend = 1;
  bool wasRollOn = true;
  double room = 0;
  double loudness = 0.6;
  double hush = 0.2;
  double railGlow = 0.3;
  std::vector<TunnelSolid> solids;
  double hue = 200.0;
  double saturation = 0.85;
  double detail = 1.0;
  std::vector<TunnelRing> rings;
  std::vector<TunnelParticle> particles;
  bool synced = false;
  double clockOffset = 0;
  std::shared_ptr<const FeaturesTimeline> timeline;

 private:
  double trackTime() const { return clock - clockOffset; }
  void addRing(std::int64_t index, double d, double weight, bool half, bool keepRadius);
  double insideAt(double z, double t);
  void solidsStep();
  void loudnessStep(bool live, double dt, double t);
  void alignRings(const TempoGrid& grid, double dt, double t);
  void railsStep(bool live, double dt, double t);
  void pulseStep(bool live, double dt, double t);
  void sendPulses(bool live, bool onBeat, double dt, double t, double t0);
  void rainbowStep(bool live, double dt, double t, double t0);
  void sendBar(std::int64_t slot);
  void layoutStars();
  void layoutStreaks();
  void junctionsStep();
  bool flownPast(const TunnelArm& arm) const;
  std::optional<TunnelJunction> makeFork(TunnelRandom& random, double at);
  std::optional<TunnelJunction> makeJoin(TunnelRandom& random, double at);
  void layoutArms();
  void armRing(const TunnelJunction& junction, const std::shared_ptr<TunnelArm>& arm, std::int64_t index,
               std::optional<double> ahead, bool half, double x);

  std::vector<std::function<void()>> listeners_;
};

}  // namespace visualizer::tunnel
