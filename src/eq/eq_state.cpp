/*
 * Answers which output, profile, layer and bands are being edited, and converts the lasting part
 * of the state to and from its JSON document. The questions build on each other: `editing` picks
 * the output, its id finds the profile, and the profile decides the layer and so the bands.
 * `toJson` leaves out many values that equal their defaults, and `readEqState` fills the same
 * defaults in for missing keys, so the two must change together. Reading goes entry by entry
 * through `Reader`, so one damaged entry costs only itself.
 */
#include "eq/eq_state.hpp"

#include <algorithm>
#include <functional>

#include "base/json.hpp"
#include "base/log.hpp"
#include "eq/eq_presets.hpp"

namespace eq {

// Questions.

const EqProfilePtr& EqState::profileFor(std::string_view id) const {
  // A null pointer stored for the id counts as no profile, because callers dereference the result
  // without a check.
  auto found = profiles.find(std::string(id));
  return found != profiles.end() && found->second ? found->second : EqProfile::flat();
}

const EqOutput& EqState::editing() const {
  // An id that is not among the known outputs falls through to the output in use.
  if (editingId)
    if (const auto* output = knownOutputs.get(*editingId)) return *output;
  return inUse;
}

bool EqState::editingAnother() const { return editingId && *editingId != inUse.id; }

EqLayer EqState::layer() const {
  // The choice itself is left alone when the profile has no correction, so the correction layer
  // comes back once a profile that has one is edited.
  return layerChoice == EqLayer::correction && editedProfile()->correction ? EqLayer::correction : EqLayer::preset;
}

const EqBands& EqState::editedBands() const {
  const auto& profile = editedProfile();
  return layer() == EqLayer::correction ? profile->correction->bands : profile->bands;
}

void EqState::remember(const EqOutput& output) {
  knownOutputs.insert_or_assign(output.id, output);
  // A profile already stored is kept, so seeing an output again never resets its settings.
  if (!profiles.contains(output.id)) profiles[output.id] = EqProfile::flat();
}

void EqState::makeRecent(const std::string& name) {
  // Erasing first makes a repeated name move instead of appearing twice: A B C D E becomes C A B D
  // E after C, and F A B C D after a new F.
  std::erase(recentPresets, name);
  recentPresets.insert(recentPresets.begin(), name);
  if (recentPresets.size() > kMaxRecent) recentPresets.resize(kMaxRecent);
}

void EqState::fitSolo() {
  // Solo is an index from 0: with five bands left, 4 stays and 5 is cleared. It has to be checked
  // again after the bands, the layer or the edited output change.
  if (solo && *solo >= static_cast<int>(editedBands().size())) solo.reset();
}

std::optional<EqPair> windowGrowthOf(EqPair grow) {
  // One positive value is enough to keep the pair: (−20, 30) gives (0, 30), while (−20, 0) gives
  // none.
  if (grow.x <= 0 && grow.y <= 0) return std::nullopt;
  return EqPair{std::max(grow.x, 0.0), std::max(grow.y, 0.0)};
}

// Writing.

namespace {

base::Json pairJson(const EqPair& pair) { return base::Json::array({pair.x, pair.y}); }

base::Json textsJson(const std::vector<std::string>& texts) {
  base::Json list = base::Json::array();
  for (const auto& text : texts) list.push_back(text);
  return list;
}

}  // namespace

base::Json EqState::toJson() const {
  base::Json json = base::Json::object();
  json["on"] = on;
  base::Json outputs = base::Json::array();
  // Profiles are reached through the known outputs, so a profile whose id is not known is not
  // written. An output without a profile is written with the flat one.
  for (const auto& [id, output] : knownOutputs) {
    base::Json entry = base::Json::object();
    entry["output"] = output.toJson();
    entry["profile"] = profileFor(id)->toJson();
    outputs.push_back(std::move(entry));
  }
  json["outputs"] = std::move(outputs);
  base::Json presets = base::Json::array();
  for (const auto& [name, bands] : userPresets) {
    base::Json entry = base::Json::object();
    entry["name"] = name;
    entry["bands"] = bandsToJson(bands);
    presets.push_back(std::move(entry));
  }
  json["presets"] = std::move(presets);
  if (!userCorrections.empty()) {
    base::Json corrections = base::Json::array();
    for (const auto& [model, correction] : userCorrections) corrections.push_back(correction->toJson());
    json["corrections"] = std::move(corrections);
  }
  json["view"] = std::string(nameOf(view));
  json["graphic"] = graphicCount;
  json["scale"] = scale;
  // From here on a key is written only when its value differs from the default. A changed default
  // in `EqState` needs the matching change here and in `readFlags`, or stored documents change
  // their meaning.
  if (!spectrumBefore) json["before"] = false;
  if (!spectrumAfter) json["after"] = false;
  if (!playerBarButton) json["button"] = false;
  if (poppedOut) json["out"] = true;
  if (trayOpen) json["tray"] = true;
  if (windowAt) json["window"] = pairJson(*windowAt);
  if (windowGrow) json["grow"] = pairJson(*windowGrow);
  if (!recentPresets.empty()) json["recent"] = textsJson(recentPresets);
  if (!pinnedHeadphones.empty()) json["pinned"] = textsJson(pinnedHeadphones);
  return json;
}

std::string EqState::toText() const { return base::json::dump(toJson()); }

// Reading.

namespace {

/// Reads one entry of the document; a wrong type inside it is logged and counted, and reading goes on.
class Reader {
 public:
  // Only a reference is kept, so the document must outlive the reader.
  explicit Reader(const base::Json& json) : json_(json) {}

  bool failed() const { return failed_; }

  void guarded(const std::function<void()>& read) {
    try {
      // What `read` stored before it threw stays in place, so the order of steps inside a callback
      // decides what survives a failure.
      read();
    } catch (const std::exception& error) {
      failed_ = true;
      base::log("part of the equalizer settings could not be read: {}", error.what());
    }
  }

  /// Each element of the list under `key` as a guarded entry; an element that is no object fails.
  void eachObject(std::string_view key, const std::function<void(const base::Json&)>& read) {
    const auto* list = base::json::array(json_, key);
    // A list that is not there is no failure, as `toJson` leaves out empty corrections.
    if (!list) return;
    // The guard sits inside the loop, so a bad element does not stop the ones after it.
    for (const auto& item : *list)
      guarded([&] {
        if (!item.is_object()) throw EqReadError(fmt::format("an entry of \"{}\" is not a JSON object", key));
        read(item);
      });
  }

 private:
  const base::Json& json_;
  bool failed_ = false;
};

std::optional<EqPair> pairOf(const base::Json* value) {
  // A pair of the wrong shape reads as none and is not counted as a failure.
  if (!value || !value->is_array() || value->size() != 2) return std::nullopt;
  auto x = base::json::asNumber((*value)[0]);
  auto y = base::json::asNumber((*value)[1]);
  if (!x || !y) return std::nullopt;
  return EqPair{*x, *y};
}

/// The texts of a list that may be missing; a value that is not a list fails.
std::vector<std::string> textsOf(const base::Json& json, std::string_view key) {
  const auto* value = base::json::find(json, key);
  if (!value) return {};
  if (!value->is_array()) throw EqReadError(fmt::format("\"{}\" is not a JSON list", key));
  std::vector<std::string> texts;
  // Elements that are not text are passed over without a failure.
  for (const auto& item : *value)
    if (auto text = base::json::asStr(item)) texts.push_back(std::move(*text));
  return texts;
}

int graphicCountOf(const base::Json& json) {
  const auto* value = base::json::find(json, "graphic");
  if (!value || !value->is_number()) return 10;
  // The value is compared as a double first, so an unknown number such as 12 or 12.5 quietly
  // becomes 10. A known one written as 15.0 gets past that check and then fails for not being
  // stored as an integer.
  const double count = value->get<double>();
  const bool known = count == 10 || count == 15 || count == 31;
  if (!known) return 10;
  if (!value->is_number_integer() && !value->is_number_unsigned())
    throw EqReadError("\"graphic\" is not a whole number");
  return static_cast<int>(count);
}

/// The keys after the lists, in their order; a failure leaves the keys after it at their values at first.
void readFlags(const base::Json& json, EqState& state) {
  state.view = base::json::str(json, "view") == "graphic" ? EqView::graphic : EqView::parametric;
  state.graphicCount = graphicCountOf(json);
  state.scale = base::json::integer(json, "scale") == 24 ? 24 : 12;
  // Comparing with `!= false` makes a missing key read as true, and `== true` below makes it read
  // as false. Each matches the default for which `toJson` omits the key.
  state.spectrumBefore = base::json::flag(json, "before") != false;
  state.spectrumAfter = base::json::flag(json, "after") != false;
  state.playerBarButton = base::json::flag(json, "button") != false;
  state.poppedOut = base::json::flag(json, "out") == true;
  state.trayOpen = base::json::flag(json, "tray") == true;
  state.windowAt = pairOf(base::json::find(json, "window"));
  auto grow = pairOf(base::json::find(json, "grow"));
  // A stored growth with a negative value is dropped whole, unlike in `windowGrowthOf`, which
  // raises the value to 0: (−1, 30) reads as none.
  state.windowGrow = grow && grow->x >= 0 && grow->y >= 0 ? grow : std::nullopt;
  // `textsOf` can throw here, which leaves both the recent and the pinned names empty but keeps
  // the flags set above.
  auto recent = textsOf(json, "recent");
  if (recent.size() > EqState::kMaxRecent) recent.resize(EqState::kMaxRecent);
  state.recentPresets = std::move(recent);
  std::vector<std::string> pinned;
  // The first of equal names keeps its place.
  for (auto& name : textsOf(json, "pinned"))
    if (std::ranges::find(pinned, name) == pinned.end()) pinned.push_back(std::move(name));
  state.pinnedHeadphones = std::move(pinned);
}

}  // namespace

EqStateRead readEqState(std::string_view text) {
  EqStateRead read;
  base::Json json;
  try {
    json = base::json::parse(text);
  } catch (const base::JsonError& error) {
    read.unread = error.what();
    return read;
  }
  // Valid JSON can still be a bare number or a list, in which no key could be looked up.
  if (!json.is_object()) {
    read.unread = "the stored value is not a JSON object";
    return read;
  }

  auto& state = read.state;
  Reader reader(json);
  state.on = base::json::flag(json, "on") == true;
  reader.eachObject("outputs", [&](const base::Json& entry) {
    const auto* value = base::json::find(entry, "output");
    auto output = value ? EqOutput::fromJson(*value) : std::nullopt;
    // An entry without a readable output is skipped. It counts as a failure only if something
    // threw.
    if (!output) return;
    // The output is stored before its profile is read, so a profile that throws leaves the output
    // known, and `profileFor` then gives it the flat profile.
    state.knownOutputs.insert_or_assign(output->id, *output);
    if (const auto* profile = base::json::object(entry, "profile"))
      state.profiles[output->id] = EqProfile::fromJson(*profile);
  });
  reader.eachObject("presets", [&](const base::Json& entry) {
    auto name = base::json::str(entry, "name");
    // A user preset may not take the name of a built-in one, so such an entry is dropped without a
    // failure.
    if (!name || isBuiltInPreset(*name)) return;
    state.userPresets.insert_or_assign(*name, EqProfile::fitBands(bandsFromJson(base::json::find(entry, "bands"))));
  });
  reader.eachObject("corrections", [&](const base::Json& entry) {
    if (auto correction = EqCorrection::fromJson(entry))
      state.userCorrections.insert_or_assign(correction->model, correction);
  });
  // All flags share one guard, so the first that throws ends the reading of the rest.
  reader.guarded([&] { readFlags(json, state); });
  if (reader.failed()) read.unread = "some entries";
  return read;
}

}  // namespace eq
