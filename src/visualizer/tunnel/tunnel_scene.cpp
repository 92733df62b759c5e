/*
 * Moves the flight on by one frame and rebuilds the rings of the main tube around the camera. An
 * advance first settles the scene clock against the playback position, then updates the
 * music-driven levels, speed, distance, roll, free room and camera, and lays out the rings last,
 * because later stages read what earlier ones wrote. Track time is the clock minus clockOffset, so
 * widths can be looked up for the moment the camera gets to a place. Ring positions follow from
 * ringPhase and ringGap, so the ring list can be thrown away and rebuilt.
 */
#include "visualizer/tunnel/tunnel_scene.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "visualizer/tunnel/tunnel_patterns.hpp"

namespace visualizer::tunnel {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::array<double, 6> kBeatShare{2.0, 1.0, 0.5, 0.25, 0.125, 0.0625};

// Eases with time constant c.
double easedBy(double v, double target, double c, double dt) { return v + (target - v) * (1 - std::exp(-dt / c)); }

// The non-negative remainder of x by g.
double wrap(double x, double g) {
  // fmod keeps the sign of x: -1 by 5.5 gives -1 here and 4.5 after the correction.
  double r = std::fmod(x, g);
  return r < 0 ? r + g : r;
}

}  // namespace

std::unique_ptr<TunnelScene> TunnelScene::fresh() {
  std::random_device device;
  TunnelRandom random((static_cast<std::int64_t>(device()) << 32) ^ device());
  auto seed = static_cast<std::int64_t>(random.uniform() * (1 << 30));
  double start = std::round(random.uniform() * 200000);
  return std::make_unique<TunnelScene>(seed, start);
}

// The seed offsets give junctions, path, roll and particles separate random streams, so changing
// the draws of one leaves the others as they were.
TunnelScene::TunnelScene(std::int64_t seedValue, double start)
    : seed(seedValue),
      junctionRandom(seedValue + 53),
      path(seedValue + 16, start),
      distance(start),
      roll(seedValue + 34) {
  nextJunction = start + kViewDepth + 180 + 200 * junctionRandom.uniform();
  TunnelRandom random(seedValue);
  particles.reserve(kParticles);
  for (int i = 0; i < kParticles; ++i) {
    double u1 = random.uniform();
    double u2 = random.uniform();
    double u3 = random.uniform();
    int k = random.below(3);
    double u4 = random.uniform();
    double u5 = random.uniform();
    // The square root spreads the specks evenly over the disc's area instead of crowding them at
    // the centre: u2 = 0.25 gives a reach of 0.45.
    particles.push_back({2 * kPi * u1, 0.9 * std::sqrt(u2), u3, k, u4, 0.3 + 0.7 * u5});
  }
  layout();
}

int TunnelScene::setting() const { return std::clamp(speedSetting, 0, 5); }
// Setting 0 gives 1.375 units per beat, setting 3 gives 11 and setting 5 gives 44.
double TunnelScene::beatLength() const { return 11 / (kBeatShare[static_cast<std::size_t>(setting())] * 4); }
// The cap still leaves a whole number of gaps per beat: one up to setting 2, two at setting 3,
// eight at setting 5.
double TunnelScene::ringGap() const { return std::min(beatLength(), 5.5); }
double TunnelScene::behind() const { return std::max(std::min(0.5 * speed, 12.0), std::min(beatLength(), 5.5) + 1); }

double TunnelScene::syncSpeed(int setting, double bpm) {
  double share = kBeatShare[static_cast<std::size_t>(std::clamp(setting, 0, 5))];
  // At 120 bpm a beat lasts 0.5 s, so setting 3 gives 11 / 0.5 = 22 units per second.
  return std::clamp(11 / (share * 4 * 60 / bpm), 2.0, 100.0);
}

void TunnelScene::pointer(double x, double y) {
  pointerX = std::clamp(x, -1.0, 1.0);
  pointerY = std::clamp(y, -1.0, 1.0);
  sincePointer = 0;
}

// The clearance from the centre line to the middle of a flat wall: the cosine turns a polygon's
// corner radius into that distance, 0.5 of it for a triangle. The width is taken for the track
// time at which the camera will reach z.
double TunnelScene::insideAt(double z, double t) {
  double w = !timeline || !synced ? 1.625 : widthAt(t + std::max(z - distance, 0.0) / std::max(speed, 1.0));
  return radiusAt(z) * w * std::cos(kPi / std::max(sidesAt(z), 3.0));
}

void TunnelScene::advance(std::optional<double> position, bool calm, double dt) {
  time += dt;
  double c0 = clock;
  bool live = position.has_value() && !calm;
  if (!live) {
    synced = false;
    clock = c0 + dt * (calm ? 0.15 : 0.35);
  } else if (synced) {
    double drift = clockOffset + *position - c0;
    if (std::abs(drift) > 0.4) {
      // A jump of over 0.4 s rebases the offset and holds the clock for this frame, so track time
      // lands on the new position while the camera does not leap.
      clockOffset = c0 - *position;
    } else {
      clock = c0 + dt;
      // Small drift is worked off gradually: 0.1 s of drift in a 0.016 s frame adds 0.0008 s.
      if (std::abs(drift) > 0.02) clock += drift * std::min(0.5 * dt, 1.0);
    }
  } else {
    clockOffset = c0 - *position;
    synced = true;
  }
  double t = clock - clockOffset;
  double t0 = c0 - clockOffset;

  loudnessStep(live, dt, t);
  railsStep(live, dt, t);
  pulseStep(live, dt, t);
  rainbowStep(live, dt, t, t0);
  hush = 1 - smooth((loudness - 0.15) / 0.6);
  solidsStep();

  const TempoGrid* grid = timeline ? timeline->grid() : nullptr;
  double bpm = grid && grid->confidence >= 0.2 && synced && !calm ? grid->bpm : 120;
  speed = eased(speed, syncSpeed(speedSetting, bpm), 0.8, dt);

  fastLook = eased(fastLook, speedSetting >= 4 && !calm ? 1 : 0, 2, dt);
  double paceTarget = calm ? 0 : speedSetting >= 5 ? 2 : speedSetting == 4 ? 1 : 0;
  paceLook = eased(paceLook, paceTarget, 2, dt);
  slowLook = eased(slowLook, speedSetting <= 2 ? 1 : 0, 2, dt);
  fastestLook = eased(fastestLook, speedSetting >= 5 && !calm ? 1 : 0, 2, dt);

  path.pace = std::clamp(speed / 14, 1.0, 6.0);
  // Distance follows the clock, not dt, so drift corrections move the camera along with track
  // time.
  distance += speed * (clock - c0);
  path.trim(distance, WormholeCamera::reach(path.pace));

  double rollDt = calm ? 0 : dt;
  roll.advance(rollDt);
  rollBlend += ((rollOn ? 1 : 0) - rollBlend) * std::min(1.6 * dt, 1.0);
  if (rollBlend > 0.999) rollBlend = 1;
  rollAngle += roll.rate * rollDt * rollBlend;
  if (rollBlend < 1) {
    // With the roll off, the angle settles on the nearest whole turn instead of unwinding: 7 rad
    // goes to 6.28, not to 0.
    rollAngle += (std::round(rollAngle / (2 * kPi)) * 2 * kPi - rollAngle) * std::min(1.2 * dt, 1.0) * (1 - rollBlend);
  }

  if (rollOn && !wasRollOn && twistBlend == 0) {
    // Shifting by whole turns leaves at most half a turn to blend in: a difference of 20 rad moves
    // the reference by three turns and leaves 1.15 rad.
    path.twistRef += std::round((path.twistedAt(distance) - path.twistRef) / (2 * kPi)) * 2 * kPi;
  }
  wasRollOn = rollOn;
  twistBlend += ((rollOn ? 1 : 0) - twistBlend) * std::min(0.8 * dt, 1.0);
  if (twistBlend > 0.999) twistBlend = 1;
  // The snaps matter because the blend only approaches its ends, while the switch-on test above
  // and the line below compare for exact equality.
  if (twistBlend < 0.001) twistBlend = 0;
  if (twistBlend == 1) path.twistRef = path.twistedAt(distance);
  path.untwist = 1 - smooth(twistBlend);

  room += ((synced && !calm ? roomAt(t) : 0) - room) * std::min(2 * dt, 1.0);

  double narrowest = std::numeric_limits<double>::infinity();
  // Looking two seconds ahead lets the room shrink before a narrow stretch arrives. The sample at
  // j = 0 keeps the result finite.
  for (double j = 0; j <= 2 * speed; j += 2) narrowest = std::min(narrowest, insideAt(distance + j, t));
  auto roomy = [dt](double v, double target) { return easedBy(v, target, target >= v ? 1 : 0.5, dt); };
  wanderRoom = roomy(wanderRoom, calm ? 0 : std::min(0.62 * narrowest, 2.6));
  racingRoom = roomy(racingRoom, calm ? 0 : std::min(0.85 * narrowest, 2.6 * 1.37));
  // Easing towards 0 never quite arrives, so a tiny room counts as none and the camera can skip
  // its sway branch.
  double wander = wanderRoom > 0.01 && !calm ? wanderRoom : 0;

  if (!calm) wanderClock += dt * std::clamp(speed / 22, 0.25, 2.0);
  double w = wanderClock;
  // The weights add up to 1, which keeps each wobble within -1 to 1.
  double wobbleX = 0.6 * std::sin(0.11 * w + 1.1) + 0.4 * std::sin(0.27 * w + 4);
  double wobbleY = 0.6 * std::sin(0.09 * w + 2.3) + 0.4 * std::sin(0.23 * w + 0.2);

  sincePointer += dt;
  double steerTarget = !calm && sincePointer < 3 ? 1 : 0;
  // Steering takes hold quickly and lets go slowly, once 3 s have passed without pointer input.
  steerWeight = easedBy(steerWeight, steerTarget, steerTarget > steerWeight ? 0.12 : 1.5, dt);
  steerX = easedBy(steerX, pointerX, 0.1, dt);
  steerY = easedBy(steerY, pointerY, 0.1, dt);

  CameraStep step;
  step.s = distance;
  step.speed = speed;
  step.dt = dt;
  step.roll = rollAngle;
  step.swing = wander > 0 ? racingRoom : 0;
  step.sway = wander;
  step.steer = steerWeight;
  step.pointerX = steerX;
  step.pointerY = steerY;
  step.maxOffset = 0.9 * insideAt(distance, t);
  step.wobbleX = wobbleX;
  step.wobbleY = wobbleY;
  camera.follow(path, step);

  if (grid && grid->locked() && synced && !calm) alignRings(*grid, dt, t);

  junctionsStep();
  layout();
  layoutStars();
  layoutStreaks();
  for (const auto& listener : listeners_) listener();
}

void TunnelScene::solidsStep() {
  // A solid goes once the camera is more than 0.4 s of start-speed flight past it.
  std::erase_if(solids, [this](const TunnelSolid& solid) { return solid.tau - clock < -0.4 * 22 / speed; });
}

void TunnelScene::alignRings(const TempoGrid& grid, double dt, double t) {
  std::size_t i = beatAfter(grid.beats, t);
  if (i >= grid.beats.size()) return;
  double g = ringGap();
  double target = wrap(distance + speed * (grid.beats[i] - t), g);
  // Phases a whole gap apart draw the same rings, so the shorter way is taken: from 0.5 to 5 with
  // a gap of 5.5, e is 1 and the phase moves down by 1 at most, wrapping round.
  double e = std::round((target - ringPhase) / g);
  ringPhase = wrap(ringPhase + (target - ringPhase - e * g) * (1 - std::exp(-dt / 6)), g);
}

void TunnelScene::loudnessStep(bool live, double dt, double t) {
  double target = 0.6;
  if (live && timeline && timeline->covers(t)) {
    auto k0 = static_cast<std::int64_t>(std::round(t / 0.05));
    double sum = 0;
    int count = 0;
    // Averages up to 21 samples within about half a second either side of t; steps the analysis
    // does not cover are left out rather than counted as silence.
    for (std::int64_t i = -10; i <= 10; ++i) {
      if (!timeline->covers(static_cast<double>(k0 + i) * 0.05)) continue;
      sum += presenceOn(k0 + i);
      ++count;
    }
    if (count > 0) target = sum / count;
  }
  loudness = eased(loudness, target, target > loudness ? 2 : 1, dt);
}

void TunnelScene::addRing(std::int64_t index, double d, double weight, bool half, bool keepRadius) {
  double e = d - distance;
  double far = std::clamp((e - 0.35) / 83.25, 0.0, 1.0);
  PathFrame frame = path.frameAt(d);
  double w = 1.625;
  if (timeline && synced) w = widthAt(e / speed + trackTime());
  TunnelRing ring;
  ring.index = index;
  ring.radius = radiusAt(d) * w;
  // Half rings are kept out, so entry n of ringRadii belongs to ring index radiiFirst + n.
  if (keepRadius) ringRadii.push_back(ring.radius);
  ring.centre = frame.position;
  ring.side = frame.normal;
  ring.up = frame.binormal;
  ring.spin = rotAt(d);
  ring.sides = sidesAt(d);
  ring.weight = weight;
  ring.hue = hue + hueAt(d) - 55 * far;
  ring.fade = smoother((1 - far) / 0.55) * std::pow(1 - 0.7 * far, 1.15);
  ring.arms = armsAt(d);
  ring.half = half;
  ring.ahead = e;
  rings.push_back(std::move(ring));
}

void TunnelScene::layout() {
  std::erase_if(ringPulses, [this](const TravelPulse& p) { return p.at - distance < 0.2; });
  // Rail pulses stay 14 units longer than ring pulses, until they are well behind the camera.
  std::erase_if(railPulses, [this](const TravelPulse& p) { return p.at - distance + 14 < 0.2; });
  rings.clear();
  double g = ringGap();
  // Rounding inwards keeps both end rings inside the span: at distance 100 with 11 behind, phase 0
  // and gap 5.5, 89 / 5.5 = 16.2 gives ring 17 at 93.5.
  auto first = static_cast<std::int64_t>(std::ceil((distance - behind() - ringPhase) / g));
  auto last = static_cast<std::int64_t>(std::floor((distance + kViewDepth - ringPhase) / g));
  ringRadii.clear();
  radiiFirst = first;
  radiiGap = g;
  radiiPhase = ringPhase;
  for (std::int64_t i = first; i <= last; ++i) {
    double d = ringPhase + static_cast<double>(i) * g;
    // The heavier weight hangs on the ring's index, not its place in the list, so it stays with
    // the same ring as the camera moves.
    addRing(i, d, mod(hash(i), 9) == 0 ? 1.4 : 1, false, true);
    if (rainbowLevel > 0.01) {
      double d2 = d + g / 2;
      if (d2 - distance <= kViewDepth) addRing(i, d2, 1, true, false);
    }
  }
  layoutArms();
}

}  // namespace visualizer::tunnel
