/*
 * Loads the equalizer state from the preferences and writes it back, with one timer that gathers a
 * burst of changes into a single save.
 */
#include "eq/eq_store.hpp"

#include "base/log.hpp"

namespace eq {

EqStore::EqStore(std::shared_ptr<base::Preferences> preferences) : preferences_(std::move(preferences)) {}

EqState EqStore::load() {
  auto text = preferences_->getText(kKey);
  if (!text) return {};
  auto read = readEqState(*text);
  if (read.unread) {
    base::log("the equalizer settings could not all be read ({}); kept as {}", *read.unread, kUnreadKey);
    // The write goes on without waiting; a failure is logged by the store.
    (void)preferences_->setText(std::string(kUnreadKey), std::move(*text));
  }
  return std::move(read.state);
}

void EqStore::schedule(std::function<void()> save) {
  pending_ = true;
  timer_ = base::after(kSaveDelay, [this, save = std::move(save)] {
    // Cleared before `save` runs, so a save that schedules another one leaves the flag set.
    pending_ = false;
    save();
  });
}

void EqStore::cancel() {
  timer_.cancel();
  pending_ = false;
}

base::Task<> EqStore::write(const EqState& state) {
  // The state written now makes a waiting save needless.
  cancel();
  return preferences_->setText(std::string(kKey), state.toText());
}

}  // namespace eq
