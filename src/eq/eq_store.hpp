// Where the equalizer's lasting state is kept: one JSON document under one preference key, read once at start
// (a text that cannot be read in full is kept aside under a second key), written 400 ms after the last of a burst
// of changes, or at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/preferences.hpp"
#include "base/task.hpp"
#include "eq/eq_state.hpp"

namespace eq {

class EqStore {
 public:
  static constexpr std::string_view kKey = "eq.v1";
  static constexpr std::string_view kUnreadKey = "eq.v1.unread";
  static constexpr base::Duration kSaveDelay{400};

  explicit EqStore(std::shared_ptr<base::Preferences> preferences);

  /// The stored state, or the state at first when nothing is stored; a text not read in full is logged and kept
  /// under the second key.
  EqState load();
  /// Calls `save` 400 ms after the last call, replacing one waiting.
  void schedule(std::function<void()> save);
  bool pending() const { return pending_; }
  /// Drops a waiting save.
  void cancel();
  /// Writes the document of `state` now (dropping a waiting save); ends when it is on the disk.
  base::Task<> write(const EqState& state);

 private:
  std::shared_ptr<base::Preferences> preferences_;
  base::Timer timer_;
  bool pending_ = false;
};

}  // namespace eq
