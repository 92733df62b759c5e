/*
 * Keeps the commands as rows built once on first use and answers lookups by walking them from the
 * top, so row order decides which command wins a shared key. A key map entry stands in for a
 * command's default keys in full; keysOf settles that, and commandFor and hintKey go through it.
 * Commands are handed out by reference into the table, which stays in place for the rest of the
 * run.
 */
#include "commands/command_table.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "commands/key_combo.hpp"

namespace commands {

namespace {

const std::vector<AppCommand>& table() {
  // After the keys come whileTyping, repeats, raises and ownHandler by position, and those left
  // off are false: the equalizer's true, false, false, true sets whileTyping and ownHandler.
  static const std::vector<AppCommand> rows = {
      {"playback.playPause", "Play or pause", "Playback", {"Space", "MediaPlayPause"}, false, true},
      {"playback.next", "Next track", "Playback", {"Ctrl+ArrowRight", "MediaTrackNext"}, false, true},
      {"playback.previous", "Previous track", "Playback", {"Ctrl+ArrowLeft", "MediaTrackPrevious"}, false, true},
      {"playback.forward", "Forward 10 seconds", "Playback", {"ArrowRight"}, false, true},
      {"playback.back", "Back 10 seconds", "Playback", {"ArrowLeft"}, false, true},
      {"playback.shuffle", "Shuffle", "Playback", {"S"}, false, true},
      {"playback.repeat", "Repeat", "Playback", {"R"}, false, true},
      {"playback.volumeUp", "Volume up", "Playback", {}, false, true},
      {"playback.volumeDown", "Volume down", "Playback", {}, false, true},
      {"playback.mute", "Mute", "Playback", {}, false, false},
      {"playback.love", "Five stars for the track playing", "Playback", {"L"}, false, true},
      {"playback.bookmark", "Add a bookmark", "Playback", {"B"}, false, false, true},
      {"playback.equalizer", "Equalizer on or off", "Playback", {"Ctrl+Shift+E"}, true, false, false, true},
      {"view.queue", "Queue", "View", {"Q"}, false, true, true},
      {"view.history", "History", "View", {"H"}, false, true, true},
      {"view.lyrics", "Lyrics", "View", {"Y"}, false, true, true},
      {"view.visualizer", "Visualizer", "View", {"V"}, false, true, true},
      {"view.collapse", "Collapse or expand the window", "View", {"Ctrl+Shift+M"}, true, false, true},
      {"view.mini", "Mini player on or off", "View", {"Ctrl+Shift+P"}, true, false, false},
      {"library.search", "Search", "Library", {"Ctrl+K", "Ctrl+F", "Ctrl+L"}, true, true, true},
      {"library.newPlaylist", "New playlist", "Library", {"Ctrl+N"}, true, true, true},
      {"library.edit", "Edit metadata of the track playing", "Library", {"E"}, false, false, true},
      {"app.settings", "Settings", "App", {"Ctrl+,"}, true, true, true},
  };
  return rows;
}

}  // namespace

std::span<const AppCommand> allCommands() { return table(); }

const AppCommand& commandById(std::string_view id) {
  for (const auto& command : table())
    if (command.id == id) return command;
  throw std::out_of_range("no command " + std::string(id));
}

bool isCommandId(std::string_view id) {
  return std::any_of(table().begin(), table().end(), [&](const AppCommand& c) { return c.id == id; });
}

std::vector<std::string> keysOf(const AppCommand& command, const Keymap& keymap) {
  // An entry with an empty list returns here too, so a command whose keys were removed does not
  // fall back to its defaults.
  if (const auto* keys = keymap.get(std::string(command.id))) return *keys;
  return {command.keys.begin(), command.keys.end()};
}

bool offered(const AppCommand& command) {
  // Ids listed here are withheld; with none listed the search finds nothing and every command is
  // offered.
  static constexpr std::array<std::string_view, 0> notYet{};
  return std::find(notYet.begin(), notYet.end(), command.id) == notYet.end();
}

const AppCommand* commandFor(std::string_view combo, const Keymap& keymap) {
  for (const auto& command : table()) {
    // A key of a command not offered stays free, for a binding of the user's own.
    if (!offered(command)) continue;
    const auto keys = keysOf(command, keymap);
    // Texts are compared as they stand, so the combination needs the spelling comboOf makes:
    // "Ctrl+Shift+E" is found by default, "Shift+Ctrl+E" is not.
    if (std::find(keys.begin(), keys.end(), combo) != keys.end()) return &command;
  }
  return nullptr;
}

// By default playback.next gives "Ctrl+ArrowRight"; playback.volumeUp, which has no keys, gives
// nothing, as does a command left with media keys only.
std::optional<std::string> hintKey(const AppCommand& command, const Keymap& keymap) {
  for (auto& key : keysOf(command, keymap))
    if (!isMediaCombo(key)) return key;
  return std::nullopt;
}

}  // namespace commands
