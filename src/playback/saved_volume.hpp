// The user's volume and the volume that unmuting restores, kept in the preferences store.
#pragma once

#include <memory>

#include "base/preferences.hpp"

namespace playback {

class SavedVolume {
 public:
  /// Without a store both read 1.0 and nothing is saved.
  explicit SavedVolume(std::shared_ptr<base::Preferences> preferences = nullptr);

  /// The saved volume: a number from 0 to 1, else 1.0.
  double level() const;
  /// The saved unmuted volume: a number above 0 up to 1, else 1.0.
  double unmuted() const;
  /// Writes both; a failure is logged.
  void save(double level, double unmuted) const;

 private:
  std::shared_ptr<base::Preferences> preferences_;
};

}  // namespace playback
