// Short ways to write the rows of the pages: a switch over one setting of the store, the block of a row that a
// speaker makes pointless, and the tests that read a service through the view they are drawn in.
#pragma once

#include <string>
#include <utility>

#include "state/app_settings.hpp"
#include "ui/settings_model/registry.hpp"

namespace settings {

using BoolGetter = bool (state::AppSettings::*)() const;
using BoolSetter = base::Task<> (state::AppSettings::*)(bool);

/// A switch that reads and writes one on/off setting of the store.
inline SwitchRow switchOf(RowInfo info, BoolGetter get, BoolSetter set, bool defaultValue) {
  return {.info = std::move(info),
          .get = [get](const state::AppSettings& s) { return (s.*get)(); },
          .set = [set](state::AppSettings& s, bool on) { return (s.*set)(on); },
          .defaultValue = defaultValue};
}

/// The block of a row that does nothing while playback goes to a speaker.
inline std::optional<SettingBlock> blockedWhileCasting(const state::AppSettings& settings) {
  if (!settings.castingTo()) return std::nullopt;
  return SettingBlock{.reason = "Not used on a speaker."};
}

}  // namespace settings
