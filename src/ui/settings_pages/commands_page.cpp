/*
 * Builds the definition of the Commands page as data: groups of rows whose closures read settings
 * or create views when they are called later. The page maker walks a fixed list of group names,
 * fills each group from the command table through one row builder, then adds the shortcuts file
 * and the remote control. Nothing here changes a shortcut; a command's row passes only the
 * command's id to the view that does.
 */
#include "ui/settings_pages/commands_page.hpp"

#include <array>

#include "commands/command_table.hpp"
#include "commands/key_combo.hpp"
#include "state/app_settings.hpp"
#include "ui/settings_pages/command_row.hpp"
#include "ui/settings_pages/remote_rows.hpp"
#include "ui/settings_pages/shortcuts_file.hpp"

namespace settings_pages {

namespace {

// The order here is the order of the groups on the page. Each name must equal the group of its
// commands exactly, as a command whose group is not listed gets no row.
constexpr std::array<std::string_view, 4> kGroups = {"Playback", "View", "Library", "App"};

// Makes one row that search can find by the group, by general words such as "hotkey", and by the
// combinations in the command's own entry in the table.
settings::Row commandRow(const commands::AppCommand& command, bool secondWindows) {
  std::vector<std::string> keywords = {std::string(command.group), "shortcut", "hotkey", "keybinding", "keyboard"};
  for (const auto key : command.keys) {
    std::string caps;
    // The plus goes in front of every cap but the first, when caps is still empty: Ctrl, Shift and
    // P join to "Ctrl+Shift+P".
    for (const auto& cap : commands::comboKeys(key)) caps += (caps.empty() ? "" : "+") + cap;
    keywords.push_back(caps);
  }
  // Stays empty for a command without a condition. The check for offered commands comes last and
  // overwrites, so a command that is not offered is hidden whatever was set before.
  settings::Shown shown;
  if (command.id == "view.mini") shown = [secondWindows](view::Context&) { return secondWindows; };
  // The rows of commands not offered stay hidden until those come. They still count and reset with the page, should
  // an imported file have given them keys.
  if (!commands::offered(command)) shown = [](view::Context&) { return false; };
  // The panel closure runs after this call has returned, so it captures a string of its own and
  // not the command reference.
  const std::string id(command.id);
  return settings::CommandRow{
      .info = {.key = "commands." + id, .title = std::string(command.label), .keywords = keywords, .shown = shown},
      .commandId = id,
      .panel = [id](view::Context&) -> view::View { return CommandRowView{.commandId = id}; }};
}

settings::SettingGroup remoteGroup() {
  settings::Row status =
      settings::ControlRow{.info = {.key = "remote.status", .title = "Status"},
                           .control = [](view::Context&) -> view::View { return RemoteStatusView{}; }};
  // The row works in doubles and the setting in whole numbers, so a typed 8080.6 is stored as
  // 8081. Ports below 1024 need special rights on many systems, and 65535 is the highest there is.
  settings::Row port = settings::NumberRow{
      .info = {.key = "remote.port", .title = "Port"},
      .get = [](const state::AppSettings& s) { return static_cast<double>(s.remotePort()); },
      .set = [](state::AppSettings& s, double value) { return s.setRemotePort(std::llround(value)); },
      .defaultValue = static_cast<double>(state::kDefaultRemotePort),
      .minimum = 1024,
      .maximum = 65535,
      .step = 1};
  settings::Row urls = settings::ControlRow{.info = {.key = "remote.urls",
                                                     .title = "Command URLs",
                                                     .description = "Each command’s name and URL, one per line.",
                                                     .keywords = {"address", "link", "copy"}},
                                            .control = [](view::Context&) -> view::View { return CopyUrlsButton{}; }};
  settings::Row token = settings::ControlRow{.info = {.key = "remote.token",
                                                      .title = "Token",
                                                      .description = "URLs with the old token stop working.",
                                                      .keywords = {"secret", "password", "key"}},
                                             .control = [](view::Context&) -> view::View { return NewTokenButton{}; }};
  // Built last because its children list takes the four rows above; the group itself holds this
  // one row.
  settings::Row on = settings::SwitchRow{
      .info = {.key = "remote.on",
               .title = "Remote control",
               .description = "Runs any command by a web request from this computer: a Stream Deck, Companion or a "
                              "script. Only this computer can reach it, and every request needs the token.",
               .keywords = {"stream deck", "streamdeck", "elgato", "companion", "touch portal", "loupedeck", "api",
                            "http", "url", "macro", "hardware"},
               .children = {status, port, urls, token}},
      .get = [](const state::AppSettings& s) { return s.remoteOn(); },
      .set = [](state::AppSettings& s, bool value) { return s.setRemoteOn(value); },
      .defaultValue = false};
  return settings::SettingGroup{.id = "commands.remote", .title = "Remote control", .rows = {on}};
}

}  // namespace

settings::SettingPageDef commandsPage(const settings::SettingsFacts& facts) {
  settings::SettingPageDef page{
      .page = settings::SettingsPage::commands,
      .title = "Commands",
      .icon = fx::namedIcon("keyboard"),
      .description = "Every command and its keyboard shortcut. Click a shortcut to change it."};
  for (const auto group : kGroups) {
    // The name goes into the id as written, so "Playback" gives "commands.Playback", and renaming
    // a group changes its id too.
    settings::SettingGroup block{.id = "commands." + std::string(group), .title = std::string(group)};
    // The whole table is scanned once for each group, which keeps the table's order within a
    // group.
    for (const auto& command : commands::allCommands())
      if (command.group == group) block.rows.push_back(commandRow(command, facts.secondWindows));
    page.groups.push_back(std::move(block));
  }
  page.groups.push_back(settings::SettingGroup{
      .id = "commands.file",
      .title = "Shortcuts file",
      .rows = {settings::PanelRow{.info = {.key = "commands.file",
                                           .title = "Export or import shortcuts",
                                           .keywords = {"backup", "save", "load", "share", "keymap", "json"}},
                                  .panel = [](view::Context&) -> view::View { return ShortcutsFileView{}; }}}});
  page.groups.push_back(remoteGroup());
  return page;
}

}  // namespace settings_pages
