/*
 * Turns each edit of the equalizer into a new profile for the edited output and stores it through
 * `setProfile`, which records a history step, puts the solo right and runs the owner's change
 * step. Profiles are replaced by changed copies, so the steps in the history keep the old ones
 * intact. Edits of one layer's bands go through `setBands` first, while presets, corrections and
 * the preamp build their copy themselves. Undo and redo write the state directly, since travelling
 * must not record a step. Solo, pins and deletions from the user's lists skip the profile and only
 * call a hook.
 */
#include "eq/eq_edits.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "eq/eq_curve.hpp"
#include "eq/eq_preamp.hpp"
#include "eq/eq_presets.hpp"

namespace eq {

namespace {

constexpr std::string_view kUserSource = "Yours";
constexpr int kGraphicCounts[] = {10, 15, 31};

bool isGraphicCount(int count) { return std::ranges::find(kGraphicCounts, count) != std::end(kGraphicCounts); }

}  // namespace

EqEdits::EqEdits(EqState& state, EqEditHooks hooks) : state_(state), hooks_(std::move(hooks)) {}

// The one way a profile changes.

void EqEdits::setProfile(EqProfilePtr profile, std::optional<std::string> mergeKey, std::optional<int> countBefore,
                         bool record) {
  // The step is recorded before the new profile is stored, because `editedProfile()` must still
  // give the old one for its "before" side. The place (view, layer and graphic count) goes with it
  // so that `travel` can return to where the edit was made. The solo is fitted only after the
  // store, against the new bands, and before the hook applies the chain.
  const auto& id = state_.editing().id;
  if (record) {
    const EqEditPlace place{.view = state_.view, .layer = state_.layer(), .count = state_.graphicCount};
    history_.record(id, state_.editedProfile(), profile, std::move(mergeKey), countBefore.value_or(state_.graphicCount),
                    place, hooks_.now());
  }
  state_.profiles[id] = std::move(profile);
  if (state_.editingAnother()) state_.solo.reset();
  state_.fitSolo();
  hooks_.changed(true);
}

void EqEdits::setBands(EqBands bands, std::optional<std::string> mergeKey, std::optional<int> countBefore) {
  // Only one layer's bands are swapped in the copy; the other layer stays as it was. On the
  // correction layer the profile must hold a correction, since it is dereferenced here.
  const auto& profile = state_.editedProfile();
  // A correction keeps every filter it came with; only the preset layer is held to what a profile stores.
  auto next = state_.layer() == EqLayer::correction
                  ? profile->copyWith({.correction = profile->correction->copyWith({.bands = std::move(bands)})})
                  : profile->copyWith({.bands = EqProfile::fitBands(std::move(bands))});
  setProfile(std::move(next), std::move(mergeKey), countBefore);
}

// Bands.

std::optional<int> EqEdits::addBand(const EqBand& band) {
  auto bands = state_.editedBands();
  // The limit counts the bands already there, however they came: with 23 the new band gets index
  // 23, while a profile read with 31 takes no more.
  if (static_cast<int>(bands.size()) >= kMaxAddedBands) return std::nullopt;
  bands.push_back(band);
  const int index = static_cast<int>(bands.size()) - 1;
  setBands(std::move(bands));
  return index;
}

void EqEdits::removeBand(int index) {
  auto bands = state_.editedBands();
  if (index < 0 || index >= static_cast<int>(bands.size())) return;
  // The solo follows its band, not its number: with band 4 soloed, removing band 2 makes it 3, and
  // removing band 4 itself ends the solo. This comes before `setBands`, whose change step already
  // uses the solo.
  if (state_.solo == index)
    state_.solo.reset();
  else if (state_.solo && *state_.solo > index)
    state_.solo = *state_.solo - 1;
  bands.erase(bands.begin() + index);
  setBands(std::move(bands));
}

void EqEdits::updateBand(int index, const EqBand& band) {
  auto bands = state_.editedBands();
  if (index < 0 || index >= static_cast<int>(bands.size()) || bands[index] == band) return;
  bands[index] = band;
  // Changes of one band share a key, which lets the history join a drag into one step. The layer
  // is part of the key because index 2 means a different band in each layer.
  auto key = fmt::format("band:{}:{}", nameOf(state_.layer()), index);
  setBands(std::move(bands), std::move(key));
}

void EqEdits::setSolo(std::optional<int> index) {
  // A stale index is not refused but turned into none, so it ends a running solo: with 5 bands,
  // index 5 acts like clearing it. While another output is edited, no solo can be set at all.
  if (index && (state_.editingAnother() || *index < 0 || *index >= static_cast<int>(state_.editedBands().size())))
    index.reset();
  if (index == state_.solo) return;
  state_.solo = index;
  // The solo is heard but not stored, so no save is asked for and no history step is made.
  hooks_.changed(false);
}

void EqEdits::makeGraphic() {
  // The graphic set replaces all bands, so the old solo index would point at an unrelated band.
  state_.solo.reset();
  setBands(graphicFromCurve(state_.editedBands(), state_.graphicCount));
}

void EqEdits::setGraphicCount(int count) {
  if (!isGraphicCount(count) || count == state_.graphicCount) return;
  const int before = state_.graphicCount;
  state_.graphicCount = count;
  const auto& bands = state_.editedBands();
  // A graphic set of any offered size is redrawn from its own curve at the new count, but
  // hand-made bands are left alone and only the count changes, without a history step. The state
  // already holds the new count here, so `before` is handed on: going from 10 to 31, undo brings
  // back both the old bands and 10.
  if (std::ranges::any_of(kGraphicCounts, [&](int set) { return isGraphicSet(bands, set); })) {
    state_.solo.reset();
    setBands(graphicFromCurve(bands, count), std::nullopt, before);
  } else {
    hooks_.changed(true);
  }
}

// Presets.

std::optional<EqBands> EqEdits::presetBands(std::string_view name) const {
  // The user's presets are looked up before the built-in ones. Besides loading, this lookup tells
  // `renamePreset` whether a name is taken.
  if (const auto* bands = state_.userPresets.get(name)) return *bands;
  return builtInPresetBands(name);
}

std::vector<std::string> EqEdits::recentPresets() const {
  std::vector<std::string> names;
  // A deleted preset may still be in the stored list, so names that no longer lead to a preset are
  // skipped here.
  for (const auto& name : state_.recentPresets)
    if (state_.userPresets.contains(name) || isBuiltInPreset(name)) names.push_back(name);
  return names;
}

void EqEdits::applyPreset(std::string_view name) {
  auto bands = presetBands(name);
  if (!bands) return;
  std::string preset(name);  // `name` may be the profile's own, which this replaces
  state_.solo.reset();
  state_.makeRecent(preset);
  setProfile(state_.editedProfile()->copyWith({.preset = std::move(preset), .bands = std::move(bands)}));
}

// Does nothing when the profile's preset has been deleted, since there are no bands to go back to.
void EqEdits::revert() { applyPreset(state_.editedProfile()->preset); }

void EqEdits::savePreset(std::string_view name) {
  auto trimmed = base::text::trimmed(name);
  if (trimmed.empty() || isBuiltInPreset(trimmed)) return;
  // The preset layer's bands are saved, even while the correction layer is being edited. The
  // profile only takes on the name and sounds the same, so no history step is recorded.
  const auto& profile = state_.editedProfile();
  state_.userPresets.insert_or_assign(trimmed, profile->bands);
  state_.makeRecent(trimmed);
  setProfile(profile->copyWith({.preset = trimmed}), std::nullopt, std::nullopt, false);
}

void EqEdits::renamePreset(std::string_view oldName, std::string_view to) {
  const std::string from(oldName);  // `oldName` may be a key this replaces
  auto name = base::text::trimmed(to);
  if (!state_.userPresets.contains(from) || name.empty() || name == from || presetBands(name)) return;
  EqPresets renamed;
  for (const auto& [key, bands] : state_.userPresets) renamed.insert_or_assign(key == from ? name : key, bands);
  state_.userPresets = std::move(renamed);
  // The new name has to reach every output's profile, the history and the recent list. A profile
  // left with the old name would count as modified and could not be reverted, and an undo would
  // bring the old name back.
  for (auto& [id, profile] : state_.profiles)
    if (profile && profile->preset == from) profile = profile->copyWith({.preset = name});
  history_.renamePreset(from, name);
  std::ranges::replace(state_.recentPresets, std::string(from), name);
  hooks_.changed(true);
}

void EqEdits::deletePreset(std::string_view name) {
  // Profiles naming the preset keep their bands; from then on `isModified` is true for them.
  if (state_.userPresets.erase(name)) hooks_.changed(true);
}

bool EqEdits::isModified() const {
  // Only the preset layer is compared, so changes to a correction do not count.
  const auto& profile = state_.editedProfile();
  auto bands = presetBands(profile->preset);
  return !bands || *bands != profile->bands;
}

// Corrections.

void EqEdits::setCorrection(EqCorrectionPtr correction) {
  // Without a correction there is no such layer to edit, so the choice moves to the preset layer
  // before `setProfile` reads the place and stores the profile.
  if (!correction) state_.layerChoice = EqLayer::preset;
  setProfile(state_.editedProfile()->copyWith({.correction = std::move(correction)}));
}

void EqEdits::pickCorrection(std::string_view name) {
  if (const auto* correction = state_.userCorrections.get(name)) setCorrection(*correction);
}

void EqEdits::setCorrectionOn(bool on) {
  const auto& profile = state_.editedProfile();
  if (!profile->correction || profile->correction->on == on) return;
  setProfile(profile->copyWith({.correction = profile->correction->copyWith({.on = on})}));
}

void EqEdits::saveCorrectionAs(std::string_view name) {
  auto model = base::text::trimmed(name);
  const auto& profile = state_.editedProfile();
  const auto& current = profile->correction;
  if (!current || model.empty()) return;
  auto made = EqCorrection::make(model, std::string(kUserSource), current->bands, current->on, current->bands);
  // The copy in the user's list is always on, while the profile's keeps its switch. Saving a
  // correction that is off therefore does not turn it on, but picking it later does.
  state_.userCorrections.insert_or_assign(model, made->copyWith({.on = true}));
  setProfile(profile->copyWith({.correction = std::move(made)}), std::nullopt, std::nullopt, false);
}

void EqEdits::saveCorrection() {
  const auto& profile = state_.editedProfile();
  const auto& current = profile->correction;
  // Only a correction still in the user's list can be saved over; others need `saveCorrectionAs`.
  if (!current || !current->modified || !isUserCorrection(current)) return;
  auto saved = current->copyWith({.saved = current->bands});
  state_.userCorrections.insert_or_assign(saved->model, saved->copyWith({.on = true}));
  setProfile(profile->copyWith({.correction = std::move(saved)}), std::nullopt, std::nullopt, false);
}

void EqEdits::revertCorrection() {
  const auto& profile = state_.editedProfile();
  const auto& current = profile->correction;
  if (!current || !current->modified) return;
  setProfile(profile->copyWith({.correction = current->copyWith({.bands = current->saved})}));
}

void EqEdits::deleteCorrection(std::string_view name) {
  if (state_.userCorrections.erase(name)) hooks_.changed(true);
}

bool EqEdits::isUserCorrection(const EqCorrectionPtr& correction) const {
  // The source is checked too, because a correction from elsewhere may bear the same model name as
  // one of the user's.
  return correction && correction->source == kUserSource && state_.userCorrections.contains(correction->model);
}

void EqEdits::setPinned(std::string_view model, bool pinned) {
  auto& list = state_.pinnedHeadphones;
  const auto found = std::ranges::find(list, model);
  // Already as wished, so the list gets no duplicate and `erase` below never receives the end
  // iterator.
  if (pinned == (found != list.end())) return;
  if (pinned)
    list.emplace_back(model);
  else
    list.erase(found);
  hooks_.keptAndTold();
}

// The manual preamp.

void EqEdits::setPreampDb(double db) {
  // The fixed key lets the many values of one drag merge in the history. Setting a value by hand
  // also leaves automatic mode.
  setProfile(state_.editedProfile()->copyWith({.preampAuto = false, .preampDb = roundPreampDb(db)}), "preamp");
}

void EqEdits::setPreampAuto(bool automatic, double shownDb) {
  const auto& profile = state_.editedProfile();
  if (profile->preampAuto == automatic) return;
  // Switching to automatic keeps the manual value stored; switching to manual keeps what was heard.
  setProfile(automatic ? profile->copyWith({.preampAuto = true})
                       : profile->copyWith({.preampAuto = false, .preampDb = roundPreampDb(shownDb)}));
}

// History.

bool EqEdits::canUndo() const { return history_.canUndo(state_.editing().id); }
bool EqEdits::canRedo() const { return history_.canRedo(state_.editing().id); }
void EqEdits::undo() { travel(true); }
void EqEdits::redo() { travel(false); }

void EqEdits::travel(bool back) {
  const auto id = state_.editing().id;
  auto step = back ? history_.undo(id) : history_.redo(id);
  if (!step) return;
  // The graphic count goes with the profile, as one edit may have changed both. View and layer are
  // those of the edit in either direction, so the user sees what was undone or redone.
  state_.profiles[id] = back ? step->before : step->after;
  state_.view = step->view;
  state_.layerChoice = step->layer;
  state_.graphicCount = back ? step->countBefore : step->countAfter;
  state_.fitSolo();
  hooks_.changed(true);
}

}  // namespace eq
