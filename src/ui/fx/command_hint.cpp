/*
 * Reads the user's keys for one command from the settings service, if there is one, and lets the
 * command table choose which shortcut to show. The tooltip text is built on top of that lookup.
 */
#include "ui/fx/command_hint.hpp"

#include "commands/command_table.hpp"
#include "commands/key_combo.hpp"
#include "state/app_settings.hpp"

namespace fx {

namespace {

/// The key map entry of one command, or none.
std::optional<std::vector<std::string>> entryOf(const state::AppSettings& settings, const std::string& id) {
  if (const auto* keys = settings.keymap().get(id)) return *keys;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> commandHint(view::Context& context, const std::string& id, bool listen) {
  std::optional<std::vector<std::string>> entry;
  // Selecting subscribes the caller to this one entry; the other branch reads it once, for callers
  // that must not rebuild.
  if (listen) {
    if (context.service<state::AppSettings>())
      entry = context.selectService<state::AppSettings>(
          [id](state::AppSettings& settings) { return entryOf(settings, id); });
  } else if (auto settings = context.service<state::AppSettings>()) {
    entry = entryOf(*settings, id);
  }
  // Holds at most this command's entry. Left empty, it makes the hint come from the command
  // itself.
  commands::Keymap keymap;
  if (entry) keymap.insert_or_assign(id, *entry);
  auto hint = commands::hintKey(commands::commandById(id), keymap);
  if (!hint) return std::nullopt;
  return commands::comboText(*hint);
}

std::string commandTip(view::Context& context, const std::string& label, const std::string& id) {
  auto hint = commandHint(context, id);
  return hint ? label + " (" + *hint + ")" : label;
}

}  // namespace fx
