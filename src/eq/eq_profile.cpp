/*
 * Builds the immutable profile, correction and output values and moves them to and from JSON.
 * Edits and reads of profiles and corrections end in the respective make, whose constructor
 * derives the remaining fields, so these cannot drift from the bands. Writing leaves out what
 * equals the default, and reading fills it in again. Damaged band lists throw, whereas a
 * correction without a model or an output without an id just yields nothing.
 */
#include "eq/eq_profile.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/json.hpp"
#include "eq/eq_curve.hpp"

namespace eq {

namespace {

// These three tables are indexed by enum value, so their order has to follow the enums. The texts
// are also what is looked up on reading, so renaming one makes values stored under the old name
// unknown.
constexpr std::array<std::string_view, 2> kViewNames = {"parametric", "graphic"};
constexpr std::array<std::string_view, 2> kLayerNames = {"preset", "correction"};
constexpr std::array<std::string_view, 7> kKindNames = {"headphones", "speakers", "builtIn", "bluetooth",
                                                        "usb",        "hdmi",     "other"};

template <class E, size_t N>
std::optional<E> named(const std::array<std::string_view, N>& names, std::string_view name) {
  for (size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

// activeCorrectionBands returns a reference, so the empty list needs to outlive the call.
const EqBands& noBands() {
  static const EqBands none;
  return none;
}

// Each layer counts by itself, so a louder one does not offset a quieter one: changes of -3 and +2
// dB give a lift of 3, not 1.
double liftOf(const EqBands& bands, const EqBands& correction) {
  return std::max(0.0, -loudnessChangeDb(bands)) + std::max(0.0, -loudnessChangeDb({}, correction));
}

std::string curveKeyOf(const EqBands& bands, const EqBands& correction) {
  base::Json list = base::Json::array();
  for (const auto& band : bands) list.push_back(band.toJson());
  // The null marks where the correction begins; without it, moving the first correction band to
  // the end of the preset would leave the key unchanged.
  list.push_back(nullptr);
  for (const auto& band : correction) list.push_back(band.toJson());
  return base::json::dump(list);
}

}  // namespace

std::string_view nameOf(EqView view) { return kViewNames[static_cast<size_t>(view)]; }
std::string_view nameOf(EqLayer layer) { return kLayerNames[static_cast<size_t>(layer)]; }
std::optional<EqView> viewNamed(std::string_view name) { return named<EqView>(kViewNames, name); }
std::optional<EqLayer> layerNamed(std::string_view name) { return named<EqLayer>(kLayerNames, name); }
std::string_view nameOf(EqOutputKind kind) { return kKindNames[static_cast<size_t>(kind)]; }
EqOutputKind outputKindNamed(std::string_view name) {
  return named<EqOutputKind>(kKindNames, name).value_or(EqOutputKind::other);
}

EqBands bandsFromJson(const base::Json* list) {
  EqBands bands;
  // A missing list and a JSON null both read as no bands; any other value that is not a list
  // throws.
  if (!list || list->is_null()) return bands;
  if (!list->is_array()) throw EqReadError("equalizer bands: not a JSON list");
  bands.reserve(list->size());
  for (const auto& item : *list) bands.push_back(EqBand::fromJson(item));
  return bands;
}

base::Json bandsToJson(const EqBands& bands) {
  base::Json list = base::Json::array();
  for (const auto& band : bands) list.push_back(band.toJson());
  return list;
}

// Correction.

EqCorrection::EqCorrection(std::string model, std::string source, EqBands bands, bool on, EqBands saved)
    : model(std::move(model)),
      source(std::move(source)),
      bands(std::move(bands)),
      on(on),
      saved(std::move(saved)),
      modified(this->bands != this->saved) {}

EqCorrectionPtr EqCorrection::make(std::string model, std::string source, EqBands bands, bool on,
                                   std::optional<EqBands> saved) {
  // The copy has to be taken before `bands` is moved from below.
  EqBands kept = saved ? std::move(*saved) : bands;
  return std::make_shared<const EqCorrection>(std::move(model), std::move(source), std::move(bands), on,
                                              std::move(kept));
}

EqCorrectionPtr EqCorrection::copyWith(const EqCorrectionEdit& edit) const {
  // The saved bands are carried along, so editing only the bands makes the result modified. Giving
  // the same list as both `bands` and `saved` clears that again.
  return make(model, source, edit.bands.value_or(bands), edit.on.value_or(on), edit.saved.value_or(saved));
}

base::Json EqCorrection::toJson() const {
  base::Json json = base::Json::object();
  json["model"] = model;
  json["source"] = source;
  json["bands"] = bandsToJson(bands);
  // Without this key fromJson takes the bands themselves as saved, which is the unmodified state.
  if (modified) json["saved"] = bandsToJson(saved);
  if (!on) json["off"] = true;
  return json;
}

EqCorrectionPtr EqCorrection::fromJson(const base::Json& json) {
  auto model = base::json::str(json, "model");
  if (!model) return nullptr;
  auto bands = bandsFromJson(base::json::find(json, "bands"));
  std::optional<EqBands> saved;
  // An empty list still counts as given: the correction then reverts to no bands, whereas a
  // missing key makes it unmodified.
  if (const auto* list = base::json::array(json, "saved")) saved = bandsFromJson(list);
  const bool off = base::json::flag(json, "off").value_or(false);
  return make(std::move(*model), base::json::str(json, "source").value_or(""), std::move(bands), !off,
              std::move(saved));
}

// Profile.

EqProfile::EqProfile(std::string preset, EqBands bands, EqCorrectionPtr correction, bool preampAuto, double preampDb)
    : preset(std::move(preset)),
      bands(std::move(bands)),
      correction(std::move(correction)),
      preampAuto(preampAuto),
      preampDb(preampDb),
      autoDb(autoPreampDb(this->bands, activeCorrectionBands())),
      liftDb(liftOf(this->bands, activeCorrectionBands())),
      curveKey(curveKeyOf(this->bands, activeCorrectionBands())) {}

EqProfilePtr EqProfile::make(std::string preset, EqBands bands, EqCorrectionPtr correction, bool preampAuto,
                             double preampDb) {
  // The curve's loudness, automatic preamp and key are worked out anew on each call, even when
  // copyWith changes only the preamp.
  return std::make_shared<const EqProfile>(std::move(preset), std::move(bands), std::move(correction), preampAuto,
                                           preampDb);
}

const EqProfilePtr& EqProfile::flat() {
  // One instance serves all callers, so its pointer can be compared, as EqPreamp does with
  // profiles.
  static const EqProfilePtr profile = make("Flat", graphicBands(10));
  return profile;
}

const EqBands& EqProfile::activeCorrectionBands() const {
  return correction && correction->on ? correction->bands : noBands();
}

EqProfilePtr EqProfile::copyWith(const EqProfileEdit& edit) const {
  // The correction is an optional holding a pointer: a given nullptr is a value, so value_or
  // passes it on and the layer goes away.
  return make(edit.preset.value_or(preset), edit.bands.value_or(bands), edit.correction.value_or(correction),
              edit.preampAuto.value_or(preampAuto), edit.preampDb.value_or(preampDb));
}

EqBands EqProfile::fitBands(EqBands bands) {
  // The bands at the end are dropped: of 40 the first 31 stay. Only fromJson applies this here;
  // make and copyWith take the list as it is.
  if (bands.size() > kMaxBands) bands.resize(kMaxBands);
  return bands;
}

base::Json EqProfile::toJson() const {
  base::Json json = base::Json::object();
  json["preset"] = preset;
  json["bands"] = bandsToJson(bands);
  if (correction) json["correction"] = correction->toJson();
  // The key's presence is what marks the preamp as manual, so an automatic profile holding 4 dB is
  // read back with 0.
  if (!preampAuto) json["preamp"] = preampDb;
  return json;
}

EqProfilePtr EqProfile::fromJson(const base::Json& json) {
  if (!json.is_object()) throw EqReadError("equalizer profile: not a JSON object");
  auto preset = base::json::str(json, "preset").value_or("Flat");
  // Missing bands give an empty preset layer, not the ten bands of flat(), even though the name
  // falls back to "Flat".
  auto bands = fitBands(bandsFromJson(base::json::find(json, "bands")));
  EqCorrectionPtr correction;
  if (const auto* value = base::json::find(json, "correction")) correction = EqCorrection::fromJson(*value);
  const auto preamp = base::json::number(json, "preamp");
  // A value that is not finite counts as missing and leaves the preamp automatic; a finite 20 is
  // manual and held to 12.
  const bool manual = preamp && std::isfinite(*preamp);
  return make(std::move(preset), std::move(bands), std::move(correction), !manual,
              manual ? std::clamp(*preamp, -12.0, 12.0) : 0.0);
}

// Output.

base::Json EqOutput::toJson() const {
  base::Json json = base::Json::object();
  json["id"] = id;
  json["name"] = name;
  json["kind"] = std::string(nameOf(kind));
  return json;
}

std::optional<EqOutput> EqOutput::fromJson(const base::Json& json) {
  auto id = base::json::str(json, "id");
  if (!id) return std::nullopt;
  EqOutput output;
  output.name = base::json::str(json, "name").value_or(*id);
  output.kind = outputKindNamed(base::json::str(json, "kind").value_or(""));
  // The id is moved last because the name may have to fall back to it above.
  output.id = std::move(*id);
  return output;
}

}  // namespace eq
