/*
 * Holds the equalizer's state and keeps the engine, the stored settings and the listeners in step
 * with it. A setter returns early when nothing would change; otherwise it updates the state and
 * usually ends in `changed`, which refreshes the preamp, applies a newly built chain, saves if
 * asked and notifies. Edits and output changes take the same path. The chain is built for the
 * output in use, even while another output is being edited.
 */
#include "eq/eq_controller.hpp"

#include <cmath>

#include "eq/eq_presets.hpp"

namespace eq {

// The store is built from the member `preferences_`, because the parameter has already been moved
// from. The edits and the preamp work on the same `state_`, and their callbacks hold `this`.
EqController::EqController(std::shared_ptr<base::Preferences> preferences, EqCapabilities capabilities,
                           EqChainTarget engine, std::shared_ptr<EqOutputWatcher> watcher)
    : preferences_(std::move(preferences)),
      capabilities_(std::move(capabilities)),
      engine_(std::move(engine)),
      watcher_(std::move(watcher)),
      store_(preferences_),
      state_(store_.load()),
      edits_(state_, EqEditHooks{.changed = [this](bool save) { changed(save); },
                                 .keptAndTold =
                                     [this] {
                                       // Saves and notifies without applying, for edits that leave
                                       // the chain as it is.
                                       scheduleSave();
                                       notifyListeners();
                                     },
                                 .now = [this] { return clock(); }}),
      preamp_(state_, [this] {
        // Unlike `changed`, this neither calls `follow` nor saves.
        apply();
        notifyListeners();
      }) {
  // The watcher's output replaces the one loaded from the store before the first `apply`, so the
  // first chain fits the output really in use.
  state_.inUse = watcher_->current();
  state_.remember(state_.inUse);
  outputs_ = watcher_->changes().listen([this](const EqOutput& output) { outputChanged(output); });
  apply();
}

EqController::~EqController() { dispose(); }

base::Task<> EqController::close() {
  // The subscription ends first, so no output change alters the state once the write has begun.
  outputs_.reset();
  watcher_->dispose();
  return save();
}

void EqController::dispose() {
  // Stopped first, since its callback uses this object.
  preamp_.stop();
  // The write goes on without this object; the store logs a failure.
  if (store_.pending()) (void)save();
  outputs_.reset();
  watcher_->dispose();
}

base::Task<> EqController::save() { return store_.write(state_); }

// The change step.

void EqController::changed(bool save) {
  // Must come before `apply`, because `chainRequest` takes its preamp and limiter level from
  // `preamp_`.
  preamp_.follow();
  apply();
  // Callers pass false for passing changes such as a bypass hold or a new headroom reading.
  if (save) scheduleSave();
  notifyListeners();
}

void EqController::apply() { engine_.apply(chain()); }

void EqController::scheduleSave() {
  store_.schedule([this] { (void)save(); });
}

void EqController::outputChanged(const EqOutput& output) {
  if (output == state_.inUse) return;
  state_.inUse = output;
  state_.remember(output);
  // An empty `editingId` stands for the output in use, so an output that was edited from afar and
  // now becomes current must not stay there by id. Solo and bypass hold end with the change of
  // output.
  if (state_.editingId == output.id) state_.editingId.reset();
  state_.solo.reset();
  state_.bypassHold = false;
  changed(true);
}

// Outputs and layers.

std::vector<EqOutput> EqController::outputs() const {
  std::vector<EqOutput> list{state_.inUse};
  // The output in use comes first and is skipped here, so it is not listed twice.
  for (const auto& [id, output] : state_.knownOutputs)
    if (id != state_.inUse.id) list.push_back(output);
  return list;
}

void EqController::editOutput(std::optional<std::string> outputId) {
  // The id of the output in use is turned into an empty one before the comparison, so both ways of
  // naming it count as the same choice. An id that is not among the known outputs is ignored.
  if (outputId == state_.inUse.id) outputId.reset();
  if (outputId == state_.editingId) return;
  if (outputId && !state_.knownOutputs.contains(*outputId)) return;
  state_.editingId = std::move(outputId);
  state_.solo.reset();
  edits_.forgetLast();
  changed(false);
}

void EqController::setLayer(EqLayer layer) {
  if (layer == state_.layer()) return;
  // The correction layer cannot be chosen while the edited profile has no correction.
  if (layer == EqLayer::correction && !state_.editedProfile()->correction) return;
  state_.layerChoice = layer;
  state_.solo.reset();
  edits_.forgetLast();
  changed(false);
}

// The chain.

std::optional<EqChainRequest> EqController::chainRequest() const {
  if (!state_.on) return std::nullopt;
  const auto& profile = state_.inUseProfile();
  // Solo and bypass belong to the output being edited, so they shape the sound only when that is
  // the one in use.
  const bool local = !state_.editingAnother();
  EqChainRequest request;
  // The solo index counts within the layer being edited, so a soloed correction band needs the
  // correction's list here.
  request.bands =
      local && state_.solo && state_.layer() == EqLayer::correction ? profile->correction->bands : profile->bands;
  request.correctionBands = profile->activeCorrectionBands();
  request.preampDb = preamp_.preampFor(profile, state_.inUse.id);
  // Decibels to a linear factor: -6 dB gives about 0.501. `buildEqChain` limits the result.
  request.limiterGain = std::pow(10.0, preamp_.limiterLevelDb() / 20);
  if (local) request.solo = state_.solo;
  request.bypass = local && state_.bypassHold;
  request.dynamicOk = capabilities_.dynamicBands;
  request.latencyOk = capabilities_.limiterLatency;
  return request;
}

EqChainPtr EqController::chain() const {
  auto request = chainRequest();
  return request ? buildEqChain(*request) : EqChain::empty();
}

// On, bypass and flags.

void EqController::setOn(bool on) {
  if (on == state_.on) return;
  state_.on = on;
  // Solo is dropped, so switching on again starts with the full chain.
  if (!on) state_.solo.reset();
  changed(true);
}

void EqController::toggle() { setOn(!state_.on); }

void EqController::holdBypass(bool hold) {
  // Starting a hold is refused while another output is edited, but releasing one is not, so an
  // earlier hold can still end.
  if ((hold && state_.editingAnother()) || hold == state_.bypassHold) return;
  state_.bypassHold = hold;
  changed(false);
}

void EqController::setView(EqView view) {
  if (view == state_.view) return;
  state_.view = view;
  edits_.forgetLast();
  changed(true);
}

void EqController::setScale(int scale) {
  // Only 12 and 24 are accepted; other values are ignored.
  if ((scale != 12 && scale != 24) || scale == state_.scale) return;
  state_.scale = scale;
  changed(true);
}

void EqController::setPlayerBarButton(bool shown) {
  if (shown == state_.playerBarButton) return;
  state_.playerBarButton = shown;
  changed(true);
}

void EqController::setPoppedOut(bool out) {
  if (out == state_.poppedOut) return;
  state_.poppedOut = out;
  changed(true);
}

void EqController::setTrayOpen(bool open) {
  if (open == state_.trayOpen) return;
  state_.trayOpen = open;
  // Goes around `changed`, since the tray has no part in the chain.
  scheduleSave();
  notifyListeners();
}

void EqController::setWindowAt(double left, double top) {
  const EqPair place{left, top};
  if (state_.windowAt == place) return;
  state_.windowAt = place;
  changed(true);
}

void EqController::setWindowGrow(double width, double height) {
  // Compared after conversion, so sizes that convert to the same growth cause no save. Listeners
  // are not told.
  auto grow = windowGrowthOf({width, height});
  if (grow == state_.windowGrow) return;
  state_.windowGrow = grow;
  scheduleSave();
}

bool EqController::showsPoints() const {
  // The correction layer shows points whatever the view.
  return state_.view == EqView::parametric || state_.layer() == EqLayer::correction;
}

bool EqController::correctionModified() const {
  const auto& correction = state_.editedProfile()->correction;
  return correction && correction->modified;
}

// The `eq::` is needed: without it the name would find this method and call itself.
std::span<const std::string> EqController::builtInPresetNames() { return eq::builtInPresetNames(); }

// Preamp, headroom and scans.

double EqController::preampDb() const { return preamp_.preampFor(state_.editedProfile(), state_.editing().id); }

void EqController::setPreampAuto(bool automatic) { edits_.setPreampAuto(automatic, preampDb()); }

void EqController::setHeadroom(std::optional<std::string> trackId, double headroomDb, double levelDb) {
  // A new chain is applied only when the preamp reports a difference. Measurements do not trigger
  // a save.
  if (preamp_.setHeadroom(trackId, headroomDb, levelDb)) changed(false);
}

void EqController::setScanned(const std::string& trackId, const EqProfilePtr& profile, double peakDb, double quickDb,
                              double flatDb) {
  // The profile is tested first because it is dereferenced in the call.
  if (profile && preamp_.setScanned(trackId, *profile, peakDb, quickDb, flatDb)) changed(false);
}

void EqController::setEstimated(const std::string& trackId, const EqProfilePtr& profile, double quickDb) {
  if (profile && preamp_.setEstimated(trackId, *profile, quickDb)) changed(false);
}

// Looks at the profile in use, not the edited one; with a manual preamp no scan is wanted.
bool EqController::scanWanted() const { return state_.on && state_.inUseProfile()->preampAuto; }

EqProfilePtr EqController::scanProfile() const { return scanWanted() ? state_.inUseProfile() : nullptr; }

}  // namespace eq
