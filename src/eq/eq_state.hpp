// Everything the equalizer controller holds, as plain data: the lasting part (the outputs seen with their profiles,
// the user's presets and corrections, the panel's view settings and the window flags) with its stored document, and
// the part that lasts for the run only (the output in use, the output and layer being edited, solo and the bypass
// hold), with the questions every other part asks of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json_fwd.hpp"
#include "base/ordered_map.hpp"
#include "eq/eq_profile.hpp"

namespace eq {

/// The user's presets, name to bands (at most 31), in the order they were first saved.
using EqPresets = base::OrderedMap<std::string, EqBands>;
/// The user's saved corrections, model name to correction, in the order they were first saved.
using EqCorrections = base::OrderedMap<std::string, EqCorrectionPtr>;

/// A pair of window numbers: a place (left, top) or a growth (width, height).
struct EqPair {
  double x = 0;
  double y = 0;

  friend bool operator==(const EqPair&, const EqPair&) = default;
};

struct EqState {
  static constexpr int kMaxRecent = 5;

  // Stored.
  bool on = false;
  base::OrderedMap<std::string, EqOutput> knownOutputs;
  std::unordered_map<std::string, EqProfilePtr> profiles;
  EqPresets userPresets;
  EqCorrections userCorrections;
  EqView view = EqView::parametric;
  int graphicCount = 10;
  int scale = 12;
  bool spectrumBefore = true;
  bool spectrumAfter = true;
  bool playerBarButton = true;
  bool poppedOut = false;
  bool trayOpen = false;
  std::optional<EqPair> windowAt;
  std::optional<EqPair> windowGrow;
  std::vector<std::string> recentPresets;     ///< most recent first, at most five
  std::vector<std::string> pinnedHeadphones;  ///< in the order pinned, no repeats

  // For the run only.
  EqOutput inUse;
  std::optional<std::string> editingId;
  EqLayer layerChoice = EqLayer::preset;
  std::optional<int> solo;
  bool bypassHold = false;

  /// The stored profile of an output, else the flat one.
  const EqProfilePtr& profileFor(std::string_view id) const;
  /// The output being edited: the known output chosen for editing, else the one in use.
  const EqOutput& editing() const;
  bool editingAnother() const;
  const EqProfilePtr& editedProfile() const { return profileFor(editing().id); }
  const EqProfilePtr& inUseProfile() const { return profileFor(inUse.id); }
  /// The layer edited: the correction when it was chosen and the edited profile has one, else the preset layer.
  EqLayer layer() const;
  /// The bands of the edited layer.
  const EqBands& editedBands() const;
  /// Makes `output` known (replacing an output of its id in place) and gives it a flat profile when it has none.
  void remember(const EqOutput& output);
  /// Puts `name` first among the recent presets, keeping five.
  void makeRecent(const std::string& name);
  /// Clears solo when it no longer names a band of the edited layer.
  void fitSolo();

  /// The stored document: the lasting fields only, in their fixed key order.
  base::Json toJson() const;
  std::string toText() const;
};

/// A stored document as read: whatever could be read, and why the text should be kept aside when it should.
struct EqStateRead {
  EqState state;
  std::optional<std::string> unread;  ///< the decoder's error, or "some entries"
};

/// Reads a stored document. Never throws: a damaged text gives the state at first, a damaged entry is skipped (and
/// logged) with the rest read.
EqStateRead readEqState(std::string_view text);

/// The window growth a pair stands for: none when both values are 0 or less, else each held at 0 or more.
std::optional<EqPair> windowGrowthOf(EqPair grow);

}  // namespace eq
