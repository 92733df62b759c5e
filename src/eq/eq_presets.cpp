/*
 * Keeps the built-in presets as a constant table of gains and answers from it by name. The name
 * list is built once and shared, while bands are made anew for each request.
 */
#include "eq/eq_presets.hpp"

#include <algorithm>
#include <array>

#include "eq/eq_curve.hpp"

namespace eq {

namespace {

struct BuiltIn {
  std::string_view name;
  std::array<double, 10> gains;  // 31.5 Hz to 16 kHz
};

// The row count is part of the type: a missing row would leave an entry with an empty name, which
// would show up in the name list and match an empty query.
constexpr std::array<BuiltIn, 22> kBuiltIns = {{
    {"Flat", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"Acoustic", {5, 5, 4, 1, 2, 2, 3.5, 4, 3.5, 2}},
    {"Bass Booster", {5.5, 4.5, 3.5, 2.5, 1, 0, 0, 0, 0, 0}},
    {"Bass Reducer", {-5.5, -4.5, -3.5, -2.5, -1, 0, 0, 0, 0, 0}},
    {"Classical", {5, 4, 3.5, 3, -1.5, -1.5, 0, 2, 3.5, 4}},
    {"Dance", {3.5, 6.5, 5, 0, 2, 3.5, 5, 4.5, 3.5, 0}},
    {"Deep", {5, 3.5, 1.5, 1, 3, 2.5, 1.5, -2, -3.5, -4.5}},
    {"Electronic", {4.5, 4, 1.5, 0, -2, 2, 1, 1.5, 4, 5}},
    {"Hip Hop", {5, 4.5, 1.5, 3, -1, -1, 1.5, -0.5, 2, 3}},
    {"Jazz", {4, 3, 1.5, 2, -1.5, -1.5, 0, 1.5, 3, 3.5}},
    {"Latin", {4.5, 3, 0, 0, -1.5, -1.5, -1.5, 0, 3, 4.5}},
    {"Loudness", {6, 4, 0, 0, -2, 0, -1, -5, 5, 1}},
    {"Lounge", {-3, -1.5, -0.5, 1.5, 4, 2.5, 0, -1.5, 2, 1}},
    {"Piano", {3, 2, 0, 2.5, 3, 1.5, 3.5, 4.5, 3, 3.5}},
    {"Pop", {-1.5, -1, 0, 2, 4, 4, 2, 0, -1, -1.5}},
    {"R&B", {2.5, 7, 5.5, 1.5, -2.5, -1.5, 2.5, 3, 3, 4}},
    {"Rock", {5, 4, 3, 1.5, -0.5, -1, 0.5, 2.5, 3.5, 4.5}},
    {"Small Speakers", {5.5, 4, 3.5, 2.5, 1, 0, -1, -2.5, -3.5, -4}},
    {"Spoken Word", {-3.5, -0.5, 0, 0.5, 3.5, 4.5, 4.5, 4, 2.5, 0}},
    {"Treble Booster", {0, 0, 0, 0, 0, 1, 2.5, 3.5, 4.5, 5.5}},
    {"Treble Reducer", {0, 0, 0, 0, 0, -1, -2.5, -3.5, -4.5, -5.5}},
    {"Vocal Booster", {-1.5, -3, -3, 1.5, 3.5, 3.5, 3, 1.5, 0, -1.5}},
}};

// The match is exact, case included, so "rock" finds nothing. The pointer leads into the constant
// table and stays valid.
const BuiltIn* find(std::string_view name) {
  const auto* found = std::ranges::find(kBuiltIns, name, &BuiltIn::name);
  return found == kBuiltIns.end() ? nullptr : found;
}

}  // namespace

std::span<const std::string> builtInPresetNames() {
  // The span handed out points into this list, so it has to be static to outlive the call.
  static const auto names = [] {
    std::vector<std::string> list;
    list.reserve(kBuiltIns.size());
    for (const auto& preset : kBuiltIns) list.emplace_back(preset.name);
    return list;
  }();
  return names;
}

bool isBuiltInPreset(std::string_view name) { return find(name) != nullptr; }

std::optional<EqBands> builtInPresetBands(std::string_view name) {
  const auto* preset = find(name);
  if (!preset) return std::nullopt;
  // The gains go in table order, lowest frequency first, and their number has to agree with the 10
  // given here. "Flat" gives ten bands at 0 dB, not an empty result.
  return graphicBands(10, preset->gains);
}

}  // namespace eq
