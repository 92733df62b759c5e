// The equalizer of one audio output (`EqProfile`: preset bands, an optional headphone correction and a preamp),
// the correction layer, the audio output, and the panel's two small choices. Profiles and corrections are shared,
// immutable values: an edit makes a new one with `copyWith`.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.hpp"
#include "eq/eq_band.hpp"

namespace eq {

using EqBands = std::vector<EqBand>;

/// How the panel edits the bands, and which layer of a profile it edits. Stored by their value names.
enum class EqView { parametric, graphic };
enum class EqLayer { preset, correction };

std::string_view nameOf(EqView view);
std::string_view nameOf(EqLayer layer);
std::optional<EqView> viewNamed(std::string_view name);
std::optional<EqLayer> layerNamed(std::string_view name);

class EqCorrection;
using EqCorrectionPtr = std::shared_ptr<const EqCorrection>;

/// The fields `EqCorrection::copyWith` replaces; the model and the source never change.
struct EqCorrectionEdit {
  std::optional<EqBands> bands;
  std::optional<bool> on;
  std::optional<EqBands> saved;
};

/// A headphone correction layer. Its bands are not limited in number.
class EqCorrection {
 public:
  /// `saved` defaults to `bands`: a correction as received is not modified.
  static EqCorrectionPtr make(std::string model, std::string source, EqBands bands, bool on = true,
                              std::optional<EqBands> saved = std::nullopt);

  const std::string model;   ///< the headphone model, or the name the user gave it
  const std::string source;  ///< where it came from; empty when unknown
  const EqBands bands;       ///< the current bands
  const bool on;
  const EqBands saved;  ///< the bands as last saved or received; reverting returns to them
  const bool modified;  ///< `bands` and `saved` differ

  EqCorrectionPtr copyWith(const EqCorrectionEdit& edit) const;

  /// Keys "model", "source", "bands", then "saved" when modified and "off" when off.
  base::Json toJson() const;
  /// Nothing when `json` is no object or has no text "model". Throws `EqReadError` for a damaged band.
  static EqCorrectionPtr fromJson(const base::Json& json);

  EqCorrection(std::string model, std::string source, EqBands bands, bool on, EqBands saved);
};

class EqProfile;
using EqProfilePtr = std::shared_ptr<const EqProfile>;

/// The fields `EqProfile::copyWith` replaces. `correction` left empty keeps the current correction; given as
/// nullptr it removes it.
struct EqProfileEdit {
  std::optional<std::string> preset;
  std::optional<EqBands> bands;
  std::optional<EqCorrectionPtr> correction;
  std::optional<bool> preampAuto;
  std::optional<double> preampDb;
};

/// The equalizer of one output. Besides its fields it carries what the automatic preamp needs, computed once.
class EqProfile {
 public:
  static constexpr size_t kMaxBands = 31;

  static EqProfilePtr make(std::string preset, EqBands bands, EqCorrectionPtr correction = nullptr,
                           bool preampAuto = true, double preampDb = 0);
  /// The shared default: "Flat", the ten-band graphic set at 0 dB, no correction, automatic preamp.
  static const EqProfilePtr& flat();

  const std::string preset;  ///< the preset the bands came from; kept after the bands are edited
  const EqBands bands;       ///< the preset layer, in the user's order
  const EqCorrectionPtr correction;
  const bool preampAuto;
  const double preampDb;  ///< the manual preamp, −12..12; kept while automatic but not stored then

  /// The correction's bands when it is there and on, else none.
  const EqBands& activeCorrectionBands() const;
  /// The automatic preamp of the bands with the active correction (never above 0).
  const double autoDb;
  /// How much quieter each layer makes the music, counted only where it is quieter.
  const double liftDb;
  /// The JSON text of every band, a null, then every active correction band: equal for profiles that sound alike.
  const std::string curveKey;

  EqProfilePtr copyWith(const EqProfileEdit& edit) const;

  /// The list itself when it holds at most 31 bands, else its first 31.
  static EqBands fitBands(EqBands bands);

  /// Keys "preset", "bands", then "correction" when there is one and "preamp" when it is manual.
  base::Json toJson() const;
  /// Missing keys take their defaults; the bands are cut to 31. Throws `EqReadError` when `json` is no object or
  /// a band is damaged.
  static EqProfilePtr fromJson(const base::Json& json);

  EqProfile(std::string preset, EqBands bands, EqCorrectionPtr correction, bool preampAuto, double preampDb);
};

/// How an output is classified.
enum class EqOutputKind { headphones, speakers, builtIn, bluetooth, usb, hdmi, other };

std::string_view nameOf(EqOutputKind kind);
/// The kind of this value name; `other` for an unknown one.
EqOutputKind outputKindNamed(std::string_view name);

/// An audio output: the sink name (with ":" and the active port when it has one), its name for people and kind.
struct EqOutput {
  std::string id;
  std::string name;
  EqOutputKind kind = EqOutputKind::other;

  friend bool operator==(const EqOutput&, const EqOutput&) = default;

  base::Json toJson() const;
  /// Nothing when `json` is no object or has no text "id"; a missing name is the id, a missing kind `other`.
  static std::optional<EqOutput> fromJson(const base::Json& json);
};

/// The bands of a JSON list of band objects; none for a missing list. Throws `EqReadError` for anything else.
EqBands bandsFromJson(const base::Json* list);
base::Json bandsToJson(const EqBands& bands);

}  // namespace eq
