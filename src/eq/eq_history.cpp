/*
 * Keeps the steps of each output in two lists and moves them between these on undo and redo,
 * leaving it to the caller to put the returned profile in place. One `lastId_` serves all outputs:
 * recording a step sets it and undo or redo resets it, so an edit made after an undo never extends
 * an older step.
 */
#include "eq/eq_history.hpp"

#include "base/json.hpp"

namespace eq {

bool sameProfile(const EqProfilePtr& a, const EqProfilePtr& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return a->toJson() == b->toJson();
}

void EqHistory::record(const std::string& id, EqProfilePtr before, EqProfilePtr after,
                       std::optional<std::string> mergeKey, int countBefore, const EqEditPlace& place,
                       base::TimePoint now) {
  auto& lists = lists_[id];
  auto& undo = lists.undo;
  if (mergeKey && lastId_ == id && !undo.empty()) {
    auto& last = undo.back();
    if (last.mergeKey == mergeKey && last.view == place.view && last.layer == place.layer &&
        now - last.time < kMergeWindow) {
      last.after = std::move(after);
      last.countAfter = place.count;
      // The window slides with each merge: edits at 0, 700 and 1400 ms join one step, as each gap
      // is under 800.
      last.time = now;
      // A drag that comes back to where it began leaves no step. The last step is then forgotten,
      // so the next edit cannot merge into the older one now on top.
      if (sameProfile(last.before, last.after) && last.countBefore == place.count) {
        undo.pop_back();
        lastId_.reset();
      }
      return;
    }
  }
  // Returning before the redo list is cleared keeps redo usable after an edit without effect; a
  // changed graphic count alone still makes a step.
  if (sameProfile(before, after) && countBefore == place.count) return;
  lists.redo.clear();
  undo.push_back(EqStep{.before = std::move(before),
                        .after = std::move(after),
                        .view = place.view,
                        .layer = place.layer,
                        .countBefore = countBefore,
                        .countAfter = place.count,
                        .mergeKey = std::move(mergeKey),
                        .time = now});
  if (undo.size() > kMaxSteps) undo.erase(undo.begin());
  lastId_ = id;
}

bool EqHistory::canUndo(std::string_view id) const {
  auto found = lists_.find(std::string(id));
  return found != lists_.end() && !found->second.undo.empty();
}

bool EqHistory::canRedo(std::string_view id) const {
  auto found = lists_.find(std::string(id));
  return found != lists_.end() && !found->second.redo.empty();
}

std::size_t EqHistory::undoCount(std::string_view id) const {
  auto found = lists_.find(std::string(id));
  return found == lists_.end() ? 0 : found->second.undo.size();
}

std::optional<EqStep> EqHistory::undo(std::string_view id) { return travel(id, true); }
std::optional<EqStep> EqHistory::redo(std::string_view id) { return travel(id, false); }

std::optional<EqStep> EqHistory::travel(std::string_view id, bool back) {
  auto found = lists_.find(std::string(id));
  if (found == lists_.end()) return std::nullopt;
  auto& from = back ? found->second.undo : found->second.redo;
  auto& to = back ? found->second.redo : found->second.undo;
  if (from.empty()) return std::nullopt;
  to.push_back(std::move(from.back()));
  from.pop_back();
  lastId_.reset();
  return to.back();
}

void EqHistory::renamePreset(std::string_view from, const std::string& to) {
  auto renamed = [&](EqProfilePtr& profile) {
    // The step is pointed at a renamed copy, so other holders of the old profile do not see the
    // new name.
    if (profile && profile->preset == from) profile = profile->copyWith({.preset = to});
  };
  for (auto& [id, lists] : lists_)
    for (auto* steps : {&lists.undo, &lists.redo})
      for (auto& step : *steps) {
        renamed(step.before);
        renamed(step.after);
      }
}

}  // namespace eq
