// One equalizer band: its filter shape, the channels it acts on and its values, with its JSON form, the band
// palette and the cut slope steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/json_fwd.hpp"

namespace eq {

/// A band value that cannot be read: a field of the wrong type. The message names the field.
class EqReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The band's filter shape, in the order shown to the user.
enum class EqShape { bell, lowShelf, highShelf, tilt, lowCut, highCut, bandPass, notch };

inline constexpr EqShape kEqShapes[] = {EqShape::bell,   EqShape::lowShelf, EqShape::highShelf, EqShape::tilt,
                                        EqShape::lowCut, EqShape::highCut,  EqShape::bandPass,  EqShape::notch};

/// The stored id ("bell", "lowshelf" ...) and the label ("Bell", "Low shelf" ...).
std::string_view idOf(EqShape shape);
std::string_view labelOf(EqShape shape);
/// The value with this id: `bell` or `both` for a missing or unknown id (`fromId<EqShape>("notch")`).
template <class E>
E fromId(std::optional<std::string_view> id);
template <>
EqShape fromId<EqShape>(std::optional<std::string_view> id);
/// Bells, shelves and tilts carry a gain; cuts carry a slope; band-pass and notch neither.
bool carriesGain(EqShape shape);
bool carriesSlope(EqShape shape);

/// The channels a band acts on: both, one of them, or the mid signal (L+R)/2 or the side signal (L−R)/2.
enum class EqPlace { both, left, right, mid, side };

inline constexpr EqPlace kEqPlaces[] = {EqPlace::both, EqPlace::left, EqPlace::right, EqPlace::mid, EqPlace::side};

/// The stored id ("both", "left" ...), the label of the channel choice ("Both", "L" ...) and the tag shown on the
/// band's point (empty for both channels).
std::string_view idOf(EqPlace place);
std::string_view labelOf(EqPlace place);
std::string_view tagOf(EqPlace place);
template <>
EqPlace fromId<EqPlace>(std::optional<std::string_view> id);

struct EqBandEdit;

/// One filter band: a small value, copied freely. The four dynamic values are kept while `dyn` is off. Ranges are
/// enforced where bands are read and by the editors; the record itself takes what it is given.
struct EqBand {
  static constexpr int kDefaultSlope = 24;
  static constexpr double kDefaultThreshold = -30;
  static constexpr double kDefaultRange = -4;
  static constexpr double kDefaultAttack = 20;
  static constexpr double kDefaultRelease = 200;

  EqShape shape = EqShape::bell;
  double freq = 1000;  ///< centre or corner, Hz
  double gain = 0;     ///< dB, for the shapes that carry a gain
  double q = 1;
  int slope = kDefaultSlope;  ///< cut slope, dB per octave: 12, 24, 48 or 96
  bool on = true;
  EqPlace place = EqPlace::both;
  bool dyn = false;                      ///< the gain follows the level
  double threshold = kDefaultThreshold;  ///< dB
  double range = kDefaultRange;          ///< dB; negative cuts, positive boosts
  double attack = kDefaultAttack;        ///< ms
  double release = kDefaultRelease;      ///< ms

  /// A band with the given fields replaced: `band.copyWith({.gain = 3, .on = false})`.
  EqBand copyWith(const EqBandEdit& edit) const;

  /// Every field equal, floats numerically, so a band holding NaN equals nothing.
  friend bool operator==(const EqBand&, const EqBand&) = default;

  /// The JSON form, keys in the order "s", "f", "g", "q", then "sl", "off", "p", "d" or "dk" where they apply.
  base::Json toJson() const;
  /// Reads the JSON form of an object: missing keys take their defaults and values are clamped to their ranges.
  /// Throws `EqReadError` when `json` is no object or a key holds a value of the wrong type.
  static EqBand fromJson(const base::Json& json);

  /// "EqBand(bell 1000.0Hz 3.0dB q1.41)", with " off" before the bracket when off.
  std::string debugText() const;
};

/// The fields `EqBand::copyWith` replaces; those left empty keep their value.
struct EqBandEdit {
  std::optional<EqShape> shape;
  std::optional<double> freq;
  std::optional<double> gain;
  std::optional<double> q;
  std::optional<int> slope;
  std::optional<bool> on;
  std::optional<EqPlace> place;
  std::optional<bool> dyn;
  std::optional<double> threshold;
  std::optional<double> range;
  std::optional<double> attack;
  std::optional<double> release;
};

/// Combines all twelve fields, so equal bands hash alike (the curve cache keys on it).
struct EqBandHash {
  std::size_t operator()(const EqBand& band) const;
};

/// The equalizer's shared colours.
struct Eq {
  /// The colour of a band index (0xAARRGGBB): one of 31 hues 137.508° apart, repeating every 31 bands; any index,
  /// negative ones too, has one.
  static std::uint32_t band(int index);
};

/// The cut slope `offset` steps from `slope` in 12, 24, 48, 96, held at the ends; a slope not in the list counts
/// as one step below 12.
int eqSlopeStep(int slope, int offset);

}  // namespace eq
