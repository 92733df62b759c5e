// The scene's effects: the rail glow, pulses sent to reach the camera on the beat, rainbow stretches and their bars,
// and the decoration laid out from distance alone (stars and streaks). Every random choice is a hash of where a thing
// is or of which beat it belongs to, so a track played twice gives the same pulses and rainbows.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "visualizer/tunnel/tunnel_patterns.hpp"
#include "visualizer/tunnel/tunnel_scene.hpp"

namespace visualizer::tunnel {
namespace {

constexpr double kPi = std::numbers::pi;

double th(std::int64_t h) { return thousandths(h); }

double bandMean(const FeaturesTimeline& timeline, int from, int to, double x) {
  double sum = 0;
  for (int i = from; i <= to; ++i) sum += timeline.band(i, x);
  return sum / (to - from + 1);
}

// A forward step of track time small enough to count beats and send things in.
bool forwardStep(double t, double t0) { return t > t0 && t - t0 < 0.5; }

// The interval after beat i of the grid.
double beatInterval(const TempoGrid& grid, std::size_t i) {
  return i + 1 < grid.beats.size() ? grid.beats[i + 1] - grid.beats[i] : 60 / grid.bpm;
}

// Takes the traits from different shifts of three hashes, so the same hashes give the same bar.
// Head and tail start together: the bar has no length until rainbowStep moves the head.
RainbowBar makeBar(std::int64_t h1, std::int64_t h2, std::int64_t h3, double head, double angle, double speed) {
  RainbowBar bar;
  bar.head = bar.tail = head;
  bar.angle = angle;
  bar.speed = speed;
  bar.reach = 0.35 + 0.45 * th(h1 >> 10);
  bar.width = 0.6 + 1.6 * th(h2 >> 10);
  bar.hue = static_cast<double>(mod(h1 >> 20, 360));
  bar.bright = 0.6 + th(h2 >> 20);
  bar.twist = (0.004 + 0.007 * th(h3 >> 1)) * ((h3 & 1) != 0 ? -1 : 1);
  bar.wobble = 0.08 + 0.1 * th(h3 >> 11);
  bar.wobblePhase = 2 * kPi * th(h3 >> 21);
  return bar;
}

}  // namespace

// Fractions of a beat interval after beat i at which ring pulses should arrive. Beats share a
// pattern in groups of eight, so 16 to 23 are all group 2; floor rather than integer division
// keeps −1 in group −1 instead of 0.
std::vector<double> TunnelScene::ringPulseOffsets(std::int64_t i) {
  auto group = static_cast<std::int64_t>(std::floor(static_cast<double>(i) / 8));
  switch (mod(hash(group + 211), 6)) {
    case 0:
      return {0};
    case 1:
      return mod(i, 2) == 0 ? std::vector<double>{0} : std::vector<double>{};
    case 2:
      return {0, 0.5};
    case 3:
      return mod(i, 4) == 0 ? std::vector<double>{0, 0.25, 0.5} : std::vector<double>{};
    case 4:
      return mod(hash(31 * i + 7), 100) < 60 ? std::vector<double>{0} : std::vector<double>{};
    default:
      return mod(i, 2) == 1 ? std::vector<double>{0} : std::vector<double>{};
  }
}

// Pairs of an offset in beat intervals and the number of pulses in the train sent for it, with the
// pattern drawn anew every four beats. Two equal entries mean two trains at once, which sendPulses
// tells apart by their index.
std::vector<std::pair<double, int>> TunnelScene::railPulseOffsets(std::int64_t i) {
  using Entries = std::vector<std::pair<double, int>>;
  auto group = static_cast<std::int64_t>(std::floor(static_cast<double>(i) / 4));
  switch (mod(hash(group + 977), 5)) {
    case 0:
      return {{0, 1}};
    case 1:
      return mod(i, 2) == 0 ? Entries{{0, 1}, {0, 1}} : Entries{};
    case 2:
      return {{0.5, 1}};
    case 3:
      return mod(hash(17 * i + 3), 100) < 60 ? Entries{{0, 1}} : Entries{};
    default:
      return mod(i, 4) == 0 ? Entries{{0, 4}, {0.25, 4}, {0.5, 4}} : Entries{};
  }
}

double TunnelScene::pulseGlow(std::int64_t a, std::int64_t b) { return 0.75 + 0.65 * th(hash(53 * a + 7 * b + 5)); }

// rainbowStep times the launch with this speed and sendBar gives it to the bar, so it must depend
// on the slot alone or bars would miss their beat.
double TunnelScene::rainbowSpeedFor(std::int64_t slot) { return 30 + 25 * th(hash(4111 * slot + 19)); }

void TunnelScene::railsStep(bool live, double dt, double t) {
  double target = 0.3;
  if (live && timeline && timeline->covers(t)) {
    double bal = 0, lev = 0;
    int count = 0;
    for (int i = -2; i <= 2; ++i) {
      double x = t + 0.125 * i;
      if (!timeline->covers(x)) continue;
      // Takes the weakest of the low, middle and high bands, so that one loud range cannot raise
      // the glow by itself.
      bal += std::min({bandMean(*timeline, 0, 3, x), bandMean(*timeline, 4, 10, x), bandMean(*timeline, 11, 15, x)});
      lev += timeline->level(x);
      ++count;
    }
    if (count > 0) target = smooth((bal / count - 0.3) / 0.22) * smooth((lev / count - 0.45) / 0.25);
  }
  railGlow = eased(railGlow, target, target > railGlow ? 3.5 : 2, dt);
}

// Keeps the time of the previous step in pulseTime and updates it even when nothing is live, so
// that a jump in track time shows as a step that forwardStep refuses, and no beat is counted for
// it.
void TunnelScene::pulseStep(bool live, double dt, double t) {
  double p = pulseTime;
  pulseTime = t;
  bool beat = false;
  if (live && timeline && forwardStep(t, p)) {
    const TempoGrid* grid = timeline->grid();
    if (grid && grid->locked()) {
      std::size_t i = beatAfter(grid->beats, p);
      beat = i < grid->beats.size() && grid->beats[i] <= t;
    } else {
      beat = timeline->beat(p, t) > 0.3;
    }
  }
  if (beat) ++beatCount;
  beatFlash = std::max(beatFlash * std::exp(-5 * dt), beat ? 1.0 : 0.0);
  volume = eased(volume, live && timeline && timeline->covers(t) ? volumeAt(t) : 0, 3, dt);
  // Comes after beatCount has been raised, as the pulses sent without a grid take their patterns
  // from it, and hands over p because pulseTime already holds t.
  sendPulses(live, beat, dt, t, p);
}

// With a locked grid, pulses leave early enough to meet the camera on their mark; without one,
// they leave at the moment a beat is found. Pulses already under way move first, before the early
// returns, so they travel on when nothing new may be sent.
void TunnelScene::sendPulses(bool live, bool onBeat, double dt, double t, double t0) {
  for (TravelPulse& pulse : ringPulses) pulse.at -= (pulse.whole ? 85 : 100) * dt;
  for (TravelPulse& pulse : railPulses) pulse.at -= 160 * dt;
  if (!live || !timeline || !forwardStep(t, t0)) return;
  double far = distance + kViewDepth;
  // Places pulses 3 units apart on neighbouring rails, wrapping at 16: a train of four from rail
  // 14 takes 14, 15, 0 and 1.
  auto railTrain = [&](std::int64_t beat, std::int64_t jj, int count, double strength) {
    int r = pickRail(beat, jj, far);
    for (int n = 0; n < count; ++n) {
      railPulses.push_back(
          {far + 3 * n, (r + n) % 16, strength, 0.75 + 0.65 * th(hash(53 * beat + 7 * jj + 77 * n + 5)), false});
    }
  };
  const TempoGrid* grid = timeline->grid();
  if (grid && grid->locked()) {
    const std::vector<double>& beats = grid->beats;
    // The lead of kViewDepth / (pace + speed) has to stay below 1.5 s, or a launch passes before
    // its beat enters this window. Beats just past are included because their later marks may
    // still be due.
    for (std::size_t i = beatAfter(beats, t0 - 1.5); i < beats.size() && beats[i] <= t + 1.5; ++i) {
      double g = beats[i];
      double interval = beatInterval(*grid, i);
      auto beat = static_cast<std::int64_t>(i);
      // Pulse and camera move toward each other, so pace 100 at speed 20 closes 120 units a
      // second. The half-open test puts a launch in one step alone while speed holds steady.
      auto due = [&](double m, double pace) {
        return t0 < m - kViewDepth / (pace + speed) && m - kViewDepth / (pace + speed) <= t;
      };
      if (due(g, 85)) {
        double v = volumeAt(g);
        if (v > 0.28) ringPulses.push_back({far, 0, v, pulseGlow(beat, 99), true});
      }
      std::vector<double> marks = ringPulseOffsets(beat);
      for (std::size_t jj = 0; jj < marks.size(); ++jj) {
        double m = g + marks[jj] * interval;
        if (!due(m, 100)) continue;
        double v = volumeAt(m);
        if (v > 0.28) ringPulses.push_back({far, 0, v, pulseGlow(beat, static_cast<std::int64_t>(jj)), false});
      }
      auto rails = railPulseOffsets(beat);
      for (std::size_t jj = 0; jj < rails.size(); ++jj) {
        double m = g + rails[jj].first * interval;
        if (!due(m, 160)) continue;
        double v = volumeAt(m);
        if (v > 0.28) railTrain(beat, static_cast<std::int64_t>(jj), rails[jj].second, v);
      }
    }
    return;
  }
  if (!onBeat) return;
  double f = volumeAt(t);
  if (f <= 0.28) return;
  std::int64_t b = beatCount;
  ringPulses.push_back({far, 0, f, pulseGlow(b, 99), true});
  std::vector<double> marks = ringPulseOffsets(b);
  for (std::size_t jj = 0; jj < marks.size(); ++jj) {
    // Without a grid there is no interval to time the later marks by, so just those at offset 0
    // are sent.
    if (marks[jj] == 0) ringPulses.push_back({far, 0, f, pulseGlow(b, static_cast<std::int64_t>(jj)), false});
  }
  auto rails = railPulseOffsets(b);
  for (std::size_t jj = 0; jj < rails.size(); ++jj) {
    if (rails[jj].first == 0) railTrain(b, static_cast<std::int64_t>(jj), rails[jj].second, f);
  }
}

bool TunnelScene::dropAt(const FeaturesTimeline& timeline, double t) {
  if (t < 20 || !timeline.covers(t + 0.1) || presence(timeline, t + 0.1) <= 0.6) return false;
  double before = 0;
  for (int i = 0; i < 10; ++i) {
    double x = t - 5.5 + 0.5 * i;
    if (!timeline.covers(x)) return false;
    before += presence(timeline, x);
  }
  double after = 0;
  for (int i = 0; i < 6; ++i) {
    double x = t + 0.25 + 0.5 * i;
    if (!timeline.covers(x)) return false;
    after += presence(timeline, x);
  }
  return before / 10 < 0.3 && after / 6 > 0.65;
}

void TunnelScene::rainbowStep(bool live, double dt, double t, double t0) {
  // Moves the head alone, the tail staying where the bar was launched, so (tail − head) / speed is
  // the bar's age in seconds; it goes after 10 s or once the camera is 1 unit past its tail.
  for (RainbowBar& bar : rainbowBars) bar.head -= bar.speed * dt;
  std::erase_if(rainbowBars, [this](const RainbowBar& bar) {
    return (bar.tail - bar.head) / bar.speed > 10 || bar.tail < distance - 1;
  });
  constexpr double kNever = -std::numeric_limits<double>::infinity();
  if (timeline != rainbowTimeline) {
    rainbowTimeline = timeline;
    lastRainbow = rainbowUntil = rainbowFrom = kNever;
  }
  const TempoGrid* grid = timeline ? timeline->grid() : nullptr;
  bool running = live && grid && speedSetting >= 3 && grid->locked() && forwardStep(t, t0);
  if (!running) {
    // A stop or a jump before the end drops the planned or running rainbow, while lastRainbow
    // stays and keeps the spacing.
    if (t < rainbowUntil) rainbowFrom = rainbowUntil = kNever;
  } else {
    const std::vector<double>& beats = grid->beats;
    double lead = kViewDepth / (speed + 30);
    double f = t + lead;
    if (t >= rainbowUntil) {
      for (std::size_t i = beatAfter(beats, t0 + lead); i < beats.size() && beats[i] <= f; ++i) {
        double x = beats[i];
        if (x - lastRainbow < 75) continue;
        auto beat = static_cast<std::int64_t>(i);
        bool bar = mod(beat - grid->barPhase, 4) == 0;
        bool strong = volumeAt(x) > 0.55 && presence(*timeline, x) > 0.6;
        // A beat chosen by hash needs 150 s since the last rainbow, a strong bar start and a draw
        // below 4 in 100; a drop needs the 75 s tested above and what dropAt asks.
        bool chosen = x >= 20 && x - lastRainbow >= 150 && bar && strong && mod(hash(977 * beat + 31), 100) < 4;
        if (chosen || dropAt(*timeline, x)) {
          lastRainbow = rainbowFrom = x;
          rainbowUntil = x + 10 + 5 * th(hash(131 * beat + 7));
          break;
        }
      }
    }
    for (std::size_t i = beatAfter(beats, t0 - 1); i < beats.size() && beats[i] <= f + 0.5; ++i) {
      double interval = beatInterval(*grid, i);
      for (int k = 0; k < 2; ++k) {
        double o = beats[i] + 0.5 * k * interval;
        if (o < rainbowFrom || o > rainbowUntil) continue;
        // Beat 7 owns slots 14 and 15, on the beat and halfway to the next.
        std::int64_t slot = 2 * static_cast<std::int64_t>(i) + k;
        double launch = o - kViewDepth / (speed + rainbowSpeedFor(slot));
        // Looked up afresh for each slot within the rainbow, so a bar sent earlier in this loop
        // also holds back the next until its head has passed the camera.
        bool approaching = std::any_of(rainbowBars.begin(), rainbowBars.end(),
                                       [this](const RainbowBar& bar) { return bar.head > distance; });
        if (t0 < launch && launch <= t && !approaching) sendBar(slot);
      }
    }
    if (t >= rainbowFrom + 1 && t < rainbowUntil && volume < 0.3) rainbowUntil = t;
  }
  bool inside = rainbowFrom <= t && t < rainbowUntil;
  rainbowLevel = eased(rainbowLevel, inside ? 1 : 0, inside && rainbowLevel < 1 ? 14 : 1.2, dt);
}

// Everything about the bars follows from the slot through a chain of hashes, apart from the
// distance they start at. When u falls below 35 in 100, a second bar goes a little farther out,
// turned to one side and at nearly the same speed.
void TunnelScene::sendBar(std::int64_t slot) {
  std::int64_t h1 = hash(7919 * slot + 3);
  std::int64_t h2 = hash(h1 + 17);
  std::int64_t h3 = hash(h2 + 29);
  double far = distance + kViewDepth;
  RainbowBar first = makeBar(h1, h2, h3, far, 2 * kPi * th(h1), rainbowSpeedFor(slot));
  rainbowBars.push_back(first);
  std::int64_t u = hash(h3 + 41);
  if (mod(u, 100) >= 35) return;
  std::int64_t a1 = hash(u + 7);
  std::int64_t a2 = hash(a1 + 3);
  std::int64_t a3 = hash(a2 + 5);
  double turn = (0.5 + 0.7 * th(u >> 17)) * ((u & 1) != 0 ? -1 : 1);
  rainbowBars.push_back(
      makeBar(a1, a2, a3, far + 3 + 5 * th(u >> 7), first.angle + turn, first.speed * (0.96 + 0.1 * th(a1 >> 21))));
}

std::pair<int, int> TunnelScene::stretchColours(std::int64_t n) {
  std::int64_t h = hash(7907 * n + 13);
  auto f = static_cast<int>(mod(h, 5));
  auto e = static_cast<int>(mod(h >> 8, 4));
  // e + 1 runs from 1 to 4, so the second colour differs from the first: f = 3 and e = 2 give 4
  // and 2.
  return {f + 1, ((f + e + 1) % 5) + 1};
}

int TunnelScene::starColour(std::int64_t h, double x) {
  auto a = static_cast<std::int64_t>(std::floor(x / 500));
  // Stars change over one by one in the last third of each 500 units, as v passes their own
  // threshold. At x = 900 the fraction is 0.8, which puts about 0.39 into smooth.
  double v = smooth((x / 500 - static_cast<double>(a) - 0.67) / 0.33);
  auto [c1, c2] = stretchColours(v > th(h) ? a + 1 : a);
  std::int64_t k = mod(h >> 10, 100);
  if (k < 40) return 0;
  return k > 69 ? c2 : c1;
}

void TunnelScene::layoutStars() {
  int j = 0;
  // Checks no bounds: both loops must make sure j stays within kMaxStars before they call it.
  auto put = [this, &j](const Vec3& p, double size, double colour, double twinkle, double reach) {
    auto at = static_cast<std::size_t>(j);
    starPoints[3 * at] = p.x;
    starPoints[3 * at + 1] = p.y;
    starPoints[3 * at + 2] = p.z;
    starLooks[4 * at] = size;
    starLooks[4 * at + 1] = colour;
    starLooks[4 * at + 2] = twinkle;
    starLooks[4 * at + 3] = reach;
    ++j;
  };
  auto firstSlice = static_cast<std::int64_t>(std::floor((distance - 14) / 2.5));
  auto lastSlice = static_cast<std::int64_t>(std::floor((distance + 230) / 2.5));
  for (std::int64_t i = firstSlice; i <= lastSlice && j + 12 <= kMaxStars; ++i) {
    double d = (static_cast<double>(i) + 0.5) * 2.5;
    PathFrame frame = path.frameAt(d);
    double size = std::max(sizeAt(d), 1.0);
    for (int k = 0; k < 12; ++k) {
      std::int64_t f = hash(8191 * i + 131 * k + 1013);
      std::int64_t h = hash(f + 77);
      double along = (static_cast<double>(mod(f, 1024)) / 1024 - 0.5) * 2.5;
      double o = 2 * kPi * th(f >> 10);
      // The power crowds stars near the tube: an exponent of 0.5 gives 27.5 times size, halfway by
      // ratio between 5.5 and 137.5.
      double u = std::pow(25, th(h)) * 5.5 * size;
      Vec3 p = frame.position + frame.tangent * along + (frame.normal * std::cos(o) + frame.binormal * std::sin(o)) * u;
      std::int64_t z = mod(h >> 10, 20);
      std::int64_t w = h >> 24;
      double sizeClass = 2;
      if (z == 0 && u > 60 && w % 2 == 0) {
        sizeClass = 3;
      } else if (z == 1 && w % 3 == 0) {
        sizeClass = 4;
      } else if (z > 4) {
        sizeClass = 1;
      }
      put(p, sizeClass, starColour(h >> 7, d + along), th(h >> 4), 230);
    }
  }
  starPatches.clear();
  auto firstSlot = static_cast<std::int64_t>(std::floor((distance - 40) / 420));
  auto lastSlot = static_cast<std::int64_t>(std::floor((distance + 400) / 420));
  for (std::int64_t k = firstSlot; k <= lastSlot; ++k) {
    std::int64_t g = hash(7919 * k + 5);
    if (mod(g, 100) >= 78) continue;
    std::int64_t r = hash(g + 11);
    std::int64_t c = hash(r + 13);
    double v = (static_cast<double>(k) + 0.15 + 0.7 * th(g >> 8)) * 420;
    double off = mod(r, 100) > 41 ? 15 + 55 * th(r >> 8) : 3 * th(r >> 8);
    double direction = 2 * kPi * th(c);
    PathFrame frame = path.frameAt(v);
    Vec3 centre = frame.position + (frame.normal * std::cos(direction) + frame.binormal * std::sin(direction)) * off;
    double spread = 28 + 27 * th(c >> 10);
    std::int64_t count = mod(c >> 20, 100) + 140;
    starPatches.push_back({});
    auto bell = [](std::int64_t h) {
      // Adding three draws of 0 to 999 gathers the results round 0: a sum of 1500 gives 0, and the
      // ends are −1 and 0.998.
      return static_cast<double>(mod(h, 1000) + mod(h >> 10, 1000) + mod(h >> 20, 1000)) / 1500 - 1;
    };
    for (std::int64_t l = 0; l < count && j < kMaxStars; ++l) {
      std::int64_t m1 = hash(31 * l + 100003 * k + 7);
      std::int64_t m2 = hash(m1 + 3);
      std::int64_t m3 = hash(m2 + 9);
      Vec3 p = centre + frame.normal * (bell(m1) * spread) + frame.binormal * (bell(m2) * spread) +
               frame.tangent * (bell(m3) * spread);
      put(p, l % 6 == 0 ? 2 : 1, starColour(m3 >> 6, v), th(m2 >> 4), 400);
    }
  }
  starCount = j;
}

void TunnelScene::layoutStreaks() {
  streaks.clear();
  auto lo = static_cast<std::int64_t>(std::floor((distance - 30) / 110));
  auto hi = static_cast<std::int64_t>(std::floor((distance + 300) / 110));
  // Segments are made once and kept in order of distance; those more than three behind the first
  // one laid out are dropped here so that the map stays small.
  streakSegments.erase(streakSegments.begin(), streakSegments.lower_bound(lo - 3));
  for (std::int64_t a = lo; a <= hi; ++a) {
    auto it = streakSegments.find(a);
    if (it == streakSegments.end()) it = streakSegments.emplace(a, makeStreaks(a)).first;
    streaks.insert(streaks.end(), it->second.begin(), it->second.end());
  }
}

std::vector<TunnelStreak> TunnelScene::makeStreaks(std::int64_t a) {
  std::vector<TunnelStreak> made;
  std::int64_t h1 = hash(3571 * a + 91);
  if (mod(h1, 100) > 57) return made;
  std::int64_t h2 = hash(h1 + 7);
  std::int64_t h3 = hash(h2 + 11);
  double b = (static_cast<double>(a) + 0.1 + 0.8 * th(h1 >> 8)) * 110;
  int c = pickRail(a, 0, b);
  double e = 2 * kPi * c / 16 + (th(h2) - 0.5) * 0.5;
  auto n = static_cast<int>(mod(h3 >> 20, 6) + 3);
  double spacing = 0.02 + 0.04 * th(h1 >> 18);
  double g = 2.6 + 5 * th(h2 >> 10);
  auto hueShift = static_cast<double>((mod(h2 >> 20, 5) - 2) * 25);
  for (int i = 0; i < n; ++i) {
    std::int64_t m = hash(100003 * a + 37 * i + 5);
    std::int64_t t = hash(m + 3);
    double w = 5 + 55 * std::pow(th(m), 1.5);
    // Keeps the points at most 3 units apart: w = 20 gives 7 steps and so 8 points.
    double steps = std::ceil(w / 3);
    double start = b - w / 2 + 30 * (th(m >> 10) - 0.5);
    double offset = e + (i - (n - 1) / 2.0) * spacing;
    double factor = g * (0.95 + 0.1 * th(t));
    TunnelStreak streak;
    streak.segment = a;
    streak.number = i;
    streak.bright = 0.8 + 1.8 * th(t >> 10);
    streak.hueShift = hueShift;
    for (int jj = 0; jj <= static_cast<int>(steps); ++jj) {
      double k = start + jj * w / steps;
      auto [r1, r2, r3] = railPattern(k);
      PathFrame frame = path.frameAt(k);
      // The waves take their phase from the rail c, not from i, so the streaks of a bundle swing
      // together and keep their spacing.
      double angle = r1 * std::sin(0.0035 * k + 1) + r2 * std::sin(0.021 * k + 0.55 * c) +
                     r3 * std::sin(0.06 * k + 1.3 * c) + offset;
      double radius = radiusAt(k) * factor;
      streak.points.push_back(frame.position +
                              (frame.normal * std::cos(angle) + frame.binormal * std::sin(angle)) * radius);
    }
    made.push_back(std::move(streak));
  }
  return made;
}

}  // namespace visualizer::tunnel
