/*
 * Keeps the text tables for shapes and places, moves bands to and from their compact JSON, and
 * supplies band hashing, colours and slope steps. Each table row sits at its enum value, so one
 * table serves both the lookup by value and the search by id. Writing leaves out what reading
 * would restore from defaults. Reading goes the other way: a field is fetched, checked for type,
 * then clamped or replaced by its default, so a band read from JSON starts within its ranges.
 */
#include "eq/eq_band.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "base/json.hpp"
#include "eq/eq_numbers.hpp"

namespace eq {

namespace {

struct ShapeText {
  std::string_view id;
  std::string_view label;
};
// Rows follow the order of `EqShape`: `idOf` and `labelOf` index by the enum value, and `byId`
// casts a row number back. `tilt` has the value 3 and so needs row 3. The ids are what the JSON
// stores; a renamed one would make bands already written read as bells.
constexpr std::array<ShapeText, 8> kShapeTexts = {{{"bell", "Bell"},
                                                   {"lowshelf", "Low shelf"},
                                                   {"highshelf", "High shelf"},
                                                   {"tilt", "Tilt shelf"},
                                                   {"lowcut", "Low cut"},
                                                   {"highcut", "High cut"},
                                                   {"bandpass", "Band pass"},
                                                   {"notch", "Notch"}}};

struct PlaceText {
  std::string_view id;
  std::string_view label;
  std::string_view tag;
};
constexpr std::array<PlaceText, 5> kPlaceTexts = {
    {{"both", "Both", ""}, {"left", "L", "L"}, {"right", "R", "R"}, {"mid", "Mid", "M"}, {"side", "Side", "S"}}};

// The value whose entry of `texts` has this id, else `fallback`.
template <class E, class Texts>
E byId(const Texts& texts, std::optional<std::string_view> id, E fallback) {
  // Ids are compared exactly, so "Bell" does not match "bell" and gives the fallback.
  if (id)
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i].id == *id) return static_cast<E>(i);
  return fallback;
}

// Kept in ascending order, because `eqSlopeStep` moves by position in this list.
constexpr std::array<int, 4> kSlopes = {12, 24, 48, 96};

// A key's value, or nullptr when it is missing or null.
const base::Json* given(const base::Json& object, std::string_view key) {
  const auto* value = base::json::find(object, key);
  return value && !value->is_null() ? value : nullptr;
}

std::optional<double> readNumber(const base::Json& object, std::string_view key) {
  const auto* value = given(object, key);
  // A missing or null key leaves the default to the caller, while a value of the wrong type ends
  // the whole read with an exception.
  if (!value) return std::nullopt;
  const auto number = base::json::asNumber(*value);
  if (!number) throw EqReadError(fmt::format("equalizer band: \"{}\" is not a number", key));
  return number;
}

std::optional<std::string> readText(const base::Json& object, std::string_view key) {
  const auto* value = given(object, key);
  if (!value) return std::nullopt;
  auto text = base::json::asStr(*value);
  if (!text) throw EqReadError(fmt::format("equalizer band: \"{}\" is not a text", key));
  return text;
}

// The value at `position` of a dynamic list, clamped, or the built-in value.
double dynamicValue(const base::Json* list, size_t position, double builtIn, double low, double high) {
  // More lenient than `readNumber`: a short list or an unusable entry gives the built-in value
  // without throwing. The list [-70, 3] reads as threshold -60, range 3, attack 20 and release
  // 200.
  if (!list || !list->is_array() || position >= list->size()) return builtIn;
  const auto number = base::json::asNumber((*list)[position]);
  if (!number || !std::isfinite(*number)) return builtIn;
  return std::clamp(*number, low, high);
}

bool hasBuiltInDynamics(const EqBand& band) {
  return band.threshold == EqBand::kDefaultThreshold && band.range == EqBand::kDefaultRange &&
         band.attack == EqBand::kDefaultAttack && band.release == EqBand::kDefaultRelease;
}

// The clamped value of a finite number; a missing or non-finite one gives the default.
double clampedOr(std::optional<double> value, double fallback, double low, double high) {
  // Tested before the clamp because `std::clamp` would pass NaN through. An infinite value also
  // gives the default, not the nearer bound.
  if (!value || !std::isfinite(*value)) return fallback;
  return std::clamp(*value, low, high);
}

}  // namespace

std::string_view idOf(EqShape shape) { return kShapeTexts[static_cast<size_t>(shape)].id; }
std::string_view labelOf(EqShape shape) { return kShapeTexts[static_cast<size_t>(shape)].label; }

template <>
EqShape fromId<EqShape>(std::optional<std::string_view> id) {
  return byId(kShapeTexts, id, EqShape::bell);
}

bool carriesGain(EqShape shape) {
  return shape == EqShape::bell || shape == EqShape::lowShelf || shape == EqShape::highShelf || shape == EqShape::tilt;
}

bool carriesSlope(EqShape shape) { return shape == EqShape::lowCut || shape == EqShape::highCut; }

std::string_view idOf(EqPlace place) { return kPlaceTexts[static_cast<size_t>(place)].id; }
std::string_view labelOf(EqPlace place) { return kPlaceTexts[static_cast<size_t>(place)].label; }
std::string_view tagOf(EqPlace place) { return kPlaceTexts[static_cast<size_t>(place)].tag; }

template <>
EqPlace fromId<EqPlace>(std::optional<std::string_view> id) {
  return byId(kPlaceTexts, id, EqPlace::both);
}

EqBand EqBand::copyWith(const EqBandEdit& edit) const {
  // Each edit is tested for presence, not for its value, so `.on = false` and `.gain = 0` do take
  // effect. Nothing is clamped here.
  EqBand out = *this;
  if (edit.shape) out.shape = *edit.shape;
  if (edit.freq) out.freq = *edit.freq;
  if (edit.gain) out.gain = *edit.gain;
  if (edit.q) out.q = *edit.q;
  if (edit.slope) out.slope = *edit.slope;
  if (edit.on) out.on = *edit.on;
  if (edit.place) out.place = *edit.place;
  if (edit.dyn) out.dyn = *edit.dyn;
  if (edit.threshold) out.threshold = *edit.threshold;
  if (edit.range) out.range = *edit.range;
  if (edit.attack) out.attack = *edit.attack;
  if (edit.release) out.release = *edit.release;
  return out;
}

base::Json EqBand::toJson() const {
  base::Json json = base::Json::object();
  json["s"] = std::string(idOf(shape));
  json["f"] = freq;
  json["g"] = gain;
  json["q"] = q;
  // A slope set on another shape is not stored: a bell with slope 48 reads back with 24.
  if (carriesSlope(shape)) json["sl"] = slope;
  if (!on) json["off"] = true;
  if (place != EqPlace::both) json["p"] = std::string(idOf(place));
  // The key itself carries the switch: "d" means dynamics on, "dk" means off with changed values
  // kept. With dynamics on the list is written even when it holds the defaults, since its presence
  // is what turns `dyn` on again.
  if (dyn || !hasBuiltInDynamics(*this))
    json[dyn ? "d" : "dk"] = base::Json::array({threshold, range, attack, release});
  return json;
}

EqBand EqBand::fromJson(const base::Json& json) {
  if (!json.is_object()) throw EqReadError("equalizer band: not a JSON object");
  EqBand band;
  band.shape = fromId<EqShape>(readText(json, "s"));
  band.freq = clampedOr(readNumber(json, "f"), 1000, 20, 20000);
  band.gain = clampedOr(readNumber(json, "g"), 0, -24, 24);
  // A q that is not finite counts as missing, so no NaN reaches band equality, the chain or the files.
  band.q = clampedOr(readNumber(json, "q"), 1, 0.1, 18);
  if (const auto* slope = given(json, "sl")) {
    const auto whole = base::json::asInteger(*slope);
    if (!whole) throw EqReadError("equalizer band: \"sl\" is not an integer");
    // An integer outside the list, such as 36, falls back to 24.
    band.slope = std::ranges::find(kSlopes, *whole) != kSlopes.end() ? static_cast<int>(*whole) : kDefaultSlope;
  }
  // Only a boolean true turns the band off; null, a number or a text leaves it on and does not
  // throw.
  if (const auto* off = base::json::find(json, "off")) band.on = !(off->is_boolean() && off->get<bool>());
  band.place = fromId<EqPlace>(readText(json, "p"));
  const base::Json* list = given(json, "d");
  // A "d" list with one entry leaves dynamics off, yet its value is still used below: [-40] gives
  // threshold -40 and defaults for the rest. "dk" is consulted only when "d" is missing or null.
  band.dyn = list && list->is_array() && list->size() >= 2;
  if (!list) list = given(json, "dk");
  band.threshold = dynamicValue(list, 0, kDefaultThreshold, -60, 0);
  band.range = dynamicValue(list, 1, kDefaultRange, -24, 24);
  band.attack = dynamicValue(list, 2, kDefaultAttack, 0.5, 500);
  band.release = dynamicValue(list, 3, kDefaultRelease, 10, 2000);
  return band;
}

std::string EqBand::debugText() const {
  return fmt::format("EqBand({} {}Hz {}dB q{}{})", idOf(shape), roundTripNumber(freq), roundTripNumber(gain),
                     roundTripNumber(q), on ? "" : " off");
}

std::size_t EqBandHash::operator()(const EqBand& band) const {
  // Zero and minus zero are equal, so they must hash alike.
  const auto number = [](double v) { return std::hash<double>{}(v == 0 ? 0.0 : v); };
  std::size_t seed = 0;
  // The running seed takes part in each step, so the result depends on the order of the fields as
  // well as on their values.
  const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(static_cast<std::size_t>(band.shape));
  mix(number(band.freq));
  mix(number(band.gain));
  mix(number(band.q));
  mix(std::hash<int>{}(band.slope));
  mix(band.on ? 1 : 0);
  mix(static_cast<std::size_t>(band.place));
  mix(band.dyn ? 1 : 0);
  mix(number(band.threshold));
  mix(number(band.range));
  mix(number(band.attack));
  mix(number(band.release));
  return seed;
}

namespace {

// Expects a hue from 0 to below 360 and the other two from 0 to 1. Hue 262, saturation 0.78 and
// lightness 0.7 give chroma 0.468, sector 4.37 and x 0.1716; red takes x, blue takes chroma, and
// the result is 0xFFA377EE.
std::uint32_t hslColour(double hue, double saturation, double lightness) {
  const double chroma = (1 - std::abs(2 * lightness - 1)) * saturation;
  const double sector = hue / 60;
  const double x = chroma * (1 - std::abs(std::fmod(sector, 2) - 1));
  double r = 0, g = 0, b = 0;
  if (sector < 1)
    r = chroma, g = x;
  else if (sector < 2)
    r = x, g = chroma;
  else if (sector < 3)
    g = chroma, b = x;
  else if (sector < 4)
    g = x, b = chroma;
  else if (sector < 5)
    r = x, b = chroma;
  else
    r = chroma, b = x;
  // Added to all three channels so that the largest and the smallest average to the lightness.
  const double m = lightness - chroma / 2;
  const auto byte = [m](double v) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(v + m, 0.0, 1.0) * 255));
  };
  return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

}  // namespace

std::uint32_t Eq::band(int index) {
  // Built once, on the first call, and then shared.
  static const std::array<std::uint32_t, 31> palette = [] {
    std::array<std::uint32_t, 31> colours{};
    // Wrapped to stay below 360: entry 1 has hue 399.508 - 360 = 39.508.
    for (int i = 0; i < 31; ++i) colours[i] = hslColour(std::fmod(i * 137.508 + 262, 360), 0.78, 0.7);
    return colours;
  }();
  // `%` keeps the sign of a negative index, hence the second wrap: -1 becomes 30, and 31 becomes
  // 0.
  return palette[static_cast<size_t>(((index % 31) + 31) % 31)];
}

int eqSlopeStep(int slope, int offset) {
  const auto found = std::ranges::find(kSlopes, slope);
  // An unlisted slope gets position -1, so slope 36 with offset 1 gives 12. The clamp then holds
  // the ends: 48 with offset 5 gives 96.
  const long position = found == kSlopes.end() ? -1 : found - kSlopes.begin();
  return kSlopes[static_cast<size_t>(std::clamp<long>(position + offset, 0, 3))];
}

}  // namespace eq
