// The edits of the equalizer's profiles: bands of the edited layer, solo and graphic sets, presets, headphone
// corrections, the manual preamp, and travelling back and forth through the edit history. Each acts on the edited
// output's profile and ends in its owner's change step; a refused edit changes nothing and tells no one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "eq/eq_history.hpp"
#include "eq/eq_profile.hpp"
#include "eq/eq_state.hpp"

namespace eq {

/// What the edits ask of their owner.
struct EqEditHooks {
  /// The change step: the preamp follows, the chain is applied, listeners are told; `save` schedules a save.
  std::function<void(bool save)> changed;
  /// A save is scheduled and listeners are told, the chain left as it is.
  std::function<void()> keptAndTold;
  /// The time of a history step.
  std::function<base::TimePoint()> now;
};

class EqEdits {
 public:
  /// The most bands the user can add to one layer (a profile read from elsewhere may hold up to 31).
  static constexpr int kMaxAddedBands = 24;

  EqEdits(EqState& state, EqEditHooks hooks);

  // Bands of the edited layer; indexes count from 0 and are checked, since a caller's may be stale.
  std::optional<int> addBand(const EqBand& band);
  void removeBand(int index);
  void updateBand(int index, const EqBand& band);
  void setSolo(std::optional<int> index);
  void makeGraphic();
  void setGraphicCount(int count);

  // Presets.
  std::optional<EqBands> presetBands(std::string_view name) const;
  std::vector<std::string> recentPresets() const;
  void applyPreset(std::string_view name);
  void revert();
  void savePreset(std::string_view name);
  void renamePreset(std::string_view from, std::string_view to);
  void deletePreset(std::string_view name);
  /// The edited profile's bands differ from its preset's, or its preset is gone.
  bool isModified() const;

  // Corrections.
  void setCorrection(EqCorrectionPtr correction);
  void pickCorrection(std::string_view name);
  void setCorrectionOn(bool on);
  void saveCorrectionAs(std::string_view name);
  void saveCorrection();
  void revertCorrection();
  void deleteCorrection(std::string_view name);
  bool isUserCorrection(const EqCorrectionPtr& correction) const;
  void setPinned(std::string_view model, bool pinned);

  // The manual preamp: one drag of its slider is one step.
  void setPreampDb(double db);
  /// `shownDb` is the preamp shown until now, which becomes the manual value when switching to manual.
  void setPreampAuto(bool automatic, double shownDb);

  // History of the edited output.
  bool canUndo() const;
  bool canRedo() const;
  void undo();
  void redo();
  /// The next edit starts a step of its own (the view, layer or edited output changed).
  void forgetLast() { history_.forgetLast(); }

  /// Stores `profile` for the edited output, recording a step unless `record` is false, then runs the change step
  /// with saving. `countBefore` is the graphic count before the edit when the edit changed it.
  void setProfile(EqProfilePtr profile, std::optional<std::string> mergeKey = std::nullopt,
                  std::optional<int> countBefore = std::nullopt, bool record = true);

 private:
  /// Replaces the edited layer's bands; only the preset layer is held to 31 bands.
  void setBands(EqBands bands, std::optional<std::string> mergeKey = std::nullopt,
                std::optional<int> countBefore = std::nullopt);
  void travel(bool back);

  EqState& state_;
  EqEditHooks hooks_;
  EqHistory history_;
};

}  // namespace eq
