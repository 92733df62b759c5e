// The equalizer's edit history: per output, a list of steps to undo and one to redo, where the edits of one drag
// (the same merge key, less than 800 ms apart) join one step, and at most 200 steps are kept.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/clock.hpp"
#include "eq/eq_profile.hpp"

namespace eq {

/// One edit: the profile before and after it, and the editor's view, layer and graphic count around it.
struct EqStep {
  EqProfilePtr before;
  EqProfilePtr after;
  EqView view = EqView::parametric;
  EqLayer layer = EqLayer::preset;
  int countBefore = 10;
  int countAfter = 10;
  std::optional<std::string> mergeKey;
  base::TimePoint time;
};

/// Where the editor stands when a step is recorded: the view, the effective layer and the graphic count now.
struct EqEditPlace {
  EqView view = EqView::parametric;
  EqLayer layer = EqLayer::preset;
  int count = 10;
};

/// Two profiles are the same when they are one object or their stored JSON is equal.
bool sameProfile(const EqProfilePtr& a, const EqProfilePtr& b);

class EqHistory {
 public:
  static constexpr std::size_t kMaxSteps = 200;
  static constexpr base::Duration kMergeWindow{800};

  /// Records the edit of output `id` from `before` to `after`: merged into the last step when it has the same
  /// merge key, view and layer and is younger than the merge window; else a new step, which drops the redo list.
  /// Nothing is recorded for an edit that changes nothing.
  void record(const std::string& id, EqProfilePtr before, EqProfilePtr after, std::optional<std::string> mergeKey,
              int countBefore, const EqEditPlace& place, base::TimePoint now);

  bool canUndo(std::string_view id) const;
  bool canRedo(std::string_view id) const;
  /// Moves the newest step of `id` to the other list and gives it; none when there is none. Forgets the last step.
  std::optional<EqStep> undo(std::string_view id);
  std::optional<EqStep> redo(std::string_view id);

  /// The next edit starts a step of its own.
  void forgetLast() { lastId_.reset(); }
  /// Gives every profile of every step that names preset `from` the name `to`.
  void renamePreset(std::string_view from, const std::string& to);

  std::size_t undoCount(std::string_view id) const;

 private:
  struct Lists {
    std::vector<EqStep> undo;
    std::vector<EqStep> redo;
  };

  std::optional<EqStep> travel(std::string_view id, bool back);

  std::unordered_map<std::string, Lists> lists_;
  /// The output whose newest undo step is the last step made, which the next edit may merge into.
  std::optional<std::string> lastId_;
};

}  // namespace eq
