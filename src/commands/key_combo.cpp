/*
 * Turns key events into combination texts and such texts into key caps. A press goes through
 * comboOf, which takes the key's name from keyName and puts the modifiers before it in the fixed
 * order validCombo demands, so equal presses give equal texts that can be compared directly. Since
 * "+" separates the parts, the plus key is spelled "Plus" in a combination and becomes "+" again
 * only in the caps.
 */
#include "commands/key_combo.hpp"

#include <algorithm>
#include <array>
#include <map>

#include <glib.h>

#include "commands/command_table.hpp"

namespace commands {

namespace {

// The order here is the order a combination must keep. validCombo compares positions in this
// array, while comboOf writes the same order by hand, so a change has to be made in both.
constexpr std::array<std::string_view, 3> kModifiers = {"Ctrl", "Alt", "Shift"};

// Splits at each "+" and keeps empty parts: "Ctrl++" gives "Ctrl", "" and "", and an empty text
// gives one empty part, so the result has at least one element. The parts are views into the text
// behind combo, which must outlive them.
std::vector<std::string_view> partsOf(std::string_view combo) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto plus = combo.find('+', start);
    parts.push_back(combo.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return parts;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

/// The desktop's names of keys that are only modifiers or locks.
bool isModifierKey(std::string_view key) {
  static constexpr std::array<std::string_view, 18> names = {
      "Control_L", "Control_R",   "Shift_L",          "Shift_R",    "Alt_L",   "Alt_R",   "ISO_Level3_Shift",
      "Meta_L",    "Meta_R",      "Super_L",          "Super_R",    "Hyper_L", "Hyper_R", "Caps_Lock",
      "Num_Lock",  "Scroll_Lock", "ISO_Level5_Shift", "Mode_switch"};
  return std::find(names.begin(), names.end(), key) != names.end();
}

}  // namespace

// Tests the start of the whole text, so a media key with a modifier, such as "Ctrl+MediaStop",
// does not count.
bool isMediaCombo(std::string_view combo) { return startsWith(combo, "Media"); }

bool validCombo(std::string_view value) {
  // The length is counted in bytes, so a letter outside ASCII takes up more than one of the 40.
  if (value.empty() || value.size() > kLongestCombo) return false;
  const auto parts = partsOf(value);
  const auto key = parts.back();
  // An empty last part comes from a trailing "+", and a modifier in last place means that no key
  // was named.
  if (key.empty() || std::find(kModifiers.begin(), kModifiers.end(), key) != kModifiers.end()) return false;
  int last = -1;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto at = std::find(kModifiers.begin(), kModifiers.end(), parts[i]);
    if (at == kModifiers.end()) return false;
    const int position = static_cast<int>(at - kModifiers.begin());
    // Below last is the wrong order, equal to it is a repeat: in "Shift+Ctrl+A" Shift sets last to
    // 2, then Ctrl at 0 is refused.
    if (position <= last) return false;
    last = position;
  }
  return true;
}

std::optional<std::string> keyName(std::string_view key) {
  if (key.empty() || isModifierKey(key)) return std::nullopt;
  // One character: that character in upper case.
  if (g_utf8_strlen(key.data(), static_cast<gssize>(key.size())) == 1) {
    if (key == "+") return "Plus";
    // Upper case makes "s" and "S" one key, so Shift shows only as a modifier. GLib allocates the
    // result, hence the g_free.
    gchar* upper = g_utf8_strup(key.data(), static_cast<gssize>(key.size()));
    std::string out(upper);
    g_free(upper);
    return out;
  }
  // Every other key has its name from this one table, so that a stored combination names the same key whatever the
  // desktop calls it; keys not in it cannot be given to a command.
  static const std::map<std::string_view, std::string_view> named = [] {
    // Several desktop names may share one value: ISO_Left_Tab, which Shift and Tab produce,
    // becomes "Tab", so that press reads "Shift+Tab".
    std::map<std::string_view, std::string_view> table = {
        {"space", "Space"},
        {"plus", "Plus"},
        {"Escape", "Escape"},
        {"Tab", "Tab"},
        {"ISO_Left_Tab", "Tab"},
        {"BackSpace", "Backspace"},
        {"Return", "Enter"},
        {"Delete", "Delete"},
        {"Insert", "Insert"},
        {"Home", "Home"},
        {"End", "End"},
        {"Page_Up", "PageUp"},
        {"Page_Down", "PageDown"},
        {"Left", "ArrowLeft"},
        {"Right", "ArrowRight"},
        {"Up", "ArrowUp"},
        {"Down", "ArrowDown"},
        {"Print", "PrintScreen"},
        {"Pause", "Pause"},
        {"Menu", "ContextMenu"},
        // The keypad's own keys, and its movement keys while Num Lock is off, which move as the others do.
        {"KP_Enter", "NumpadEnter"},
        {"KP_Add", "NumpadAdd"},
        {"KP_Subtract", "NumpadSubtract"},
        {"KP_Multiply", "NumpadMultiply"},
        {"KP_Divide", "NumpadDivide"},
        {"KP_Decimal", "NumpadDecimal"},
        {"KP_Separator", "NumpadDecimal"},
        {"KP_Equal", "NumpadEqual"},
        {"KP_Home", "Home"},
        {"KP_End", "End"},
        {"KP_Page_Up", "PageUp"},
        {"KP_Page_Down", "PageDown"},
        {"KP_Left", "ArrowLeft"},
        {"KP_Right", "ArrowRight"},
        {"KP_Up", "ArrowUp"},
        {"KP_Down", "ArrowDown"},
        {"KP_Insert", "Insert"},
        {"KP_Delete", "Delete"},
        // Media keys.
        {"XF86AudioPlay", "MediaPlayPause"},
        {"XF86AudioPause", "MediaPlayPause"},
        {"XF86AudioNext", "MediaTrackNext"},
        {"XF86AudioPrev", "MediaTrackPrevious"},
        {"XF86AudioStop", "MediaStop"},
        {"XF86AudioMute", "AudioVolumeMute"},
        {"XF86AudioRaiseVolume", "AudioVolumeUp"},
        {"XF86AudioLowerVolume", "AudioVolumeDown"},
    };
    static const std::array<std::string_view, 10> digits = {"KP_0", "KP_1", "KP_2", "KP_3", "KP_4",
                                                            "KP_5", "KP_6", "KP_7", "KP_8", "KP_9"};
    static const std::array<std::string_view, 10> numpad = {"Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4",
                                                            "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9"};
    // The two arrays are paired by index, so KP_7 becomes "Numpad7" and stays apart from the "7"
    // of the main keys.
    for (std::size_t i = 0; i < digits.size(); ++i) table.emplace(digits[i], numpad[i]);
    static const std::array<std::string_view, 24> functions = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                                               "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                                               "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    for (const auto name : functions) table.emplace(name, name);
    return table;
  }();
  if (auto found = named.find(key); found != named.end()) return std::string(found->second);
  return std::nullopt;
}

std::optional<std::string> comboOf(const view::KeyEvent& event) {
  if (event.action == view::KeyAction::up) return std::nullopt;
  auto key = keyName(event.key);
  if (!key) return std::nullopt;
  std::string combo;
  // The Super key counts as Ctrl, and both held together still add one "Ctrl+". Super, Shift and
  // "e" give "Ctrl+Shift+E".
  if (event.modifiers.control || event.modifiers.super) combo += "Ctrl+";
  if (event.modifiers.alt) combo += "Alt+";
  if (event.modifiers.shift) combo += "Shift+";
  return combo + *key;
}

bool runsWhileTyping(const AppCommand& command, std::string_view combo) {
  if (isMediaCombo(combo)) return true;
  // Shift alone or no modifier gives false even for a whileTyping command, since such a press
  // types text.
  return command.whileTyping && (startsWith(combo, "Ctrl+") || startsWith(combo, "Alt+"));
}

std::vector<std::string> comboKeys(std::string_view combo) {
  static const std::map<std::string_view, std::string_view> caps = {
      {"ArrowLeft", "←"},
      {"ArrowRight", "→"},
      {"ArrowUp", "↑"},
      {"ArrowDown", "↓"},
      {"PageUp", "PgUp"},
      {"PageDown", "PgDn"},
      {"Escape", "Esc"},
      {"Plus", "+"},
      {"MediaPlayPause", "Play/Pause"},
      {"MediaStop", "Stop"},
      {"MediaTrackNext", "Next Track"},
      {"MediaTrackPrevious", "Previous Track"},
  };
  auto parts = partsOf(combo);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto part = parts[i];
    // Only the last part names a key; those before it are modifiers.
    const bool key = i + 1 == parts.size();
    if (auto cap = key ? caps.find(part) : caps.end(); cap != caps.end()) {
      out.emplace_back(cap->second);
    } else if (key && startsWith(part, "Numpad") && part.size() > 6) {
      // Cuts off the six letters of "Numpad", so "Numpad1" shows as "Num 1"; a bare "Numpad" has
      // nothing after them and stays whole.
      out.push_back("Num " + std::string(part.substr(6)));
    } else {
      out.emplace_back(part);
    }
  }
  return out;
}

// For display only: "Ctrl+Plus" comes out as "Ctrl++", which validCombo refuses.
std::string comboText(std::string_view combo) {
  std::string text;
  for (const auto& cap : comboKeys(combo)) {
    if (!text.empty()) text += "+";
    text += cap;
  }
  return text;
}

}  // namespace commands
