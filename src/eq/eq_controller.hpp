// The one owner of the equalizer's state: whether it is on, the output in use and a profile for every output ever
// seen, the user's presets and corrections, the panel's view settings and window flags, solo, the bypass hold, the
// edit history and the preamp's glide. After every change it hands the chain of the output in use to the chain
// engine, and tells its listeners (the panel, the player bar's button, the settings rows, the spectrum, the scans).
// Its parts, one concern each: `EqState` (the fields) with `EqStore` (keeping them), `EqEdits` (bands, presets,
// corrections and history) and `EqPreamp` (preamp, headroom and glide). UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "eq/eq_chain.hpp"
#include "eq/eq_edits.hpp"
#include "eq/eq_engine.hpp"
#include "eq/eq_output_watcher.hpp"
#include "eq/eq_preamp.hpp"
#include "eq/eq_profile.hpp"
#include "eq/eq_state.hpp"
#include "eq/eq_store.hpp"

namespace eq {

/// Where the controller hands each chain: a chain engine over any player sink (which it keeps alive), or, where no
/// player is wanted, a function.
class EqChainTarget {
 public:
  template <class Sink>
  EqChainTarget(std::shared_ptr<EqEngineOf<Sink>> engine)  // NOLINT(google-explicit-constructor): any engine serves
      : owner_(engine), apply_([engine = engine.get()](EqChainPtr chain) { engine->apply(std::move(chain)); }) {}
  explicit EqChainTarget(std::function<void(EqChainPtr)> apply) : apply_(std::move(apply)) {}

  void apply(EqChainPtr chain) const { apply_(std::move(chain)); }

 private:
  std::shared_ptr<void> owner_;
  std::function<void(EqChainPtr)> apply_;
};

class EqController : public base::Object, public base::ChangeNotifier {
 public:
  /// Loads the stored state, takes the watcher's output as the one in use, follows its changes and applies the
  /// chain once. Listeners are not told and nothing is saved.
  EqController(std::shared_ptr<base::Preferences> preferences, EqCapabilities capabilities, EqChainTarget engine,
               std::shared_ptr<EqOutputWatcher> watcher);
  ~EqController() override;

  /// Stops following outputs, disposes the watcher and writes the state at once.
  base::Task<> close();
  /// For a controller dropped without `close()`: stops the glide, starts a waiting save without waiting for it,
  /// stops following outputs and disposes the watcher.
  void dispose();
  /// Writes the state now (dropping a waiting save).
  base::Task<> save();

  /// The time of history steps; replaceable in tests.
  std::function<base::TimePoint()> clock = base::now;

  // Outputs and the edited profile.
  const EqOutput& inUse() const { return state_.inUse; }
  const EqProfilePtr& profileFor(std::string_view outputId) const { return state_.profileFor(outputId); }
  /// The output in use first, then every other known output in the order first seen.
  std::vector<EqOutput> outputs() const;
  const EqOutput& editing() const { return state_.editing(); }
  bool editingAnother() const { return state_.editingAnother(); }
  /// Chooses the output to edit; none, or the id in use, edits the output in use. An unknown id is ignored.
  void editOutput(std::optional<std::string> outputId);
  const EqProfilePtr& editedProfile() const { return state_.editedProfile(); }
  /// The bands of the edited layer, which band indexes count in.
  const EqBands& editedBands() const { return state_.editedBands(); }
  EqLayer layer() const { return state_.layer(); }
  void setLayer(EqLayer layer);

  // The chain of the output in use.
  /// None while the equalizer is off.
  std::optional<EqChainRequest> chainRequest() const;
  EqChainPtr chain() const;
  const EqCapabilities& capabilities() const { return capabilities_; }

  // On, bypass and flags.
  bool on() const { return state_.on; }
  void setOn(bool on);
  void toggle();
  bool bypassHold() const { return state_.bypassHold; }
  void holdBypass(bool hold);
  std::optional<int> solo() const { return state_.solo; }
  EqView view() const { return state_.view; }
  void setView(EqView view);
  int graphicCount() const { return state_.graphicCount; }
  int scale() const { return state_.scale; }
  void setScale(int scale);
  bool spectrumBefore() const { return state_.spectrumBefore; }
  bool spectrumAfter() const { return state_.spectrumAfter; }
  bool playerBarButton() const { return state_.playerBarButton; }
  void setPlayerBarButton(bool shown);
  bool poppedOut() const { return state_.poppedOut; }
  void setPoppedOut(bool out);
  bool trayOpen() const { return state_.trayOpen; }
  void setTrayOpen(bool open);
  const std::optional<EqPair>& windowAt() const { return state_.windowAt; }
  void setWindowAt(double left, double top);
  const std::optional<EqPair>& windowGrow() const { return state_.windowGrow; }
  void setWindowGrow(double width, double height);
  /// The plot draws band points: the parametric view, or the correction layer.
  bool showsPoints() const;
  bool isModified() const { return edits_.isModified(); }
  bool correctionModified() const;

  // Band edits, on the edited layer.
  /// The new band's index, or none when the layer holds 24 bands already.
  std::optional<int> addBand(const EqBand& band) { return edits_.addBand(band); }
  void removeBand(int index) { edits_.removeBand(index); }
  void updateBand(int index, const EqBand& band) { edits_.updateBand(index, band); }
  void setSolo(std::optional<int> index) { edits_.setSolo(index); }
  void makeGraphic() { edits_.makeGraphic(); }
  void setGraphicCount(int count) { edits_.setGraphicCount(count); }

  // Presets.
  static std::span<const std::string> builtInPresetNames();
  std::optional<EqBands> presetBands(std::string_view name) const { return edits_.presetBands(name); }
  bool isUserPreset(std::string_view name) const { return state_.userPresets.contains(name); }
  const EqPresets& userPresets() const { return state_.userPresets; }
  /// The recent names that still name a preset, most recent first.
  std::vector<std::string> recentPresets() const { return edits_.recentPresets(); }
  void applyPreset(std::string_view name) { edits_.applyPreset(name); }
  void revert() { edits_.revert(); }
  void savePreset(std::string_view name) { edits_.savePreset(name); }
  void renamePreset(std::string_view from, std::string_view to) { edits_.renamePreset(from, to); }
  void deletePreset(std::string_view name) { edits_.deletePreset(name); }

  // Corrections.
  /// Puts a correction on the edited profile; nullptr removes it.
  void setCorrection(EqCorrectionPtr correction) { edits_.setCorrection(std::move(correction)); }
  void pickCorrection(std::string_view name) { edits_.pickCorrection(name); }
  void setCorrectionOn(bool on) { edits_.setCorrectionOn(on); }
  void saveCorrectionAs(std::string_view name) { edits_.saveCorrectionAs(name); }
  void saveCorrection() { edits_.saveCorrection(); }
  void revertCorrection() { edits_.revertCorrection(); }
  void deleteCorrection(std::string_view name) { edits_.deleteCorrection(name); }
  bool isUserCorrection(const EqCorrectionPtr& correction) const { return edits_.isUserCorrection(correction); }
  const EqCorrections& userCorrections() const { return state_.userCorrections; }
  const std::vector<std::string>& pinnedHeadphones() const { return state_.pinnedHeadphones; }
  void setPinned(std::string_view model, bool pinned) { edits_.setPinned(model, pinned); }

  // History of the edited output.
  bool canUndo() const { return edits_.canUndo(); }
  bool canRedo() const { return edits_.canRedo(); }
  void undo() { edits_.undo(); }
  void redo() { edits_.redo(); }

  // Preamp, headroom and scans.
  double preampFor(const EqProfilePtr& profile, std::string_view outputId) const {
    return preamp_.preampFor(profile, outputId);
  }
  /// The edited output's preamp, as the panel shows it.
  double preampDb() const;
  void setPreampDb(double db) { edits_.setPreampDb(db); }
  void setPreampAuto(bool automatic);
  /// The playing track (none when nothing plays), its headroom after levelling and its levelling gain, in dB.
  void setHeadroom(std::optional<std::string> trackId, double headroomDb, double levelDb);
  void setScanned(const std::string& trackId, const EqProfilePtr& profile, double peakDb, double quickDb,
                  double flatDb);
  void setEstimated(const std::string& trackId, const EqProfilePtr& profile, double quickDb);
  bool hasScanned(const EqProfilePtr& profile) const { return profile && preamp_.hasScanned(*profile); }
  bool hasEstimated(const EqProfilePtr& profile) const { return profile && preamp_.hasEstimated(*profile); }
  /// The equalizer is on and the in-use output's preamp is automatic, so scans of the playing track help.
  bool scanWanted() const;
  /// The profile to scan while `scanWanted`, else nullptr.
  EqProfilePtr scanProfile() const;

 private:
  void outputChanged(const EqOutput& output);
  /// The change step: the preamp follows, the chain is applied, a save is scheduled when `save`, listeners told.
  void changed(bool save);
  void apply();
  void scheduleSave();

  std::shared_ptr<base::Preferences> preferences_;
  EqCapabilities capabilities_;
  EqChainTarget engine_;
  std::shared_ptr<EqOutputWatcher> watcher_;
  EqStore store_;
  EqState state_;
  EqEdits edits_;
  EqPreamp preamp_;
  base::Subscription outputs_;
};

}  // namespace eq
