/*
 * Keeps one place in a function-local static; forgetting assigns a default-constructed place over
 * it.
 */
#include "ui/settings/settings_place.hpp"

#include "ui/settings/settings_window.hpp"

namespace settings {

SettingsPlace& lastSettingsPlace() {
  static SettingsPlace place;
  return place;
}

void forgetSettingsPlace() { lastSettingsPlace() = {}; }

}  // namespace settings
