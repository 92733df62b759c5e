// Key combinations as texts ("Ctrl+Shift+E"): made from key presses, checked when read from outside, and shown as
// key caps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/events.hpp"

namespace commands {

struct AppCommand;

/// The longest acceptable combination.
inline constexpr std::size_t kLongestCombo = 40;

/// A combination of a media key ("MediaPlayPause").
bool isMediaCombo(std::string_view combo);
/// Whether a text read from outside is an acceptable combination: modifiers Ctrl, Alt, Shift at most once each
/// and in that order, then one key, at most 40 characters.
bool validCombo(std::string_view value);
/// A key's name in combinations ("Space", "S", "ArrowLeft", "Numpad1", "MediaTrackNext"), from the view layer's
/// key name through one fixed table; nothing for the modifier and lock keys themselves and for keys the table lacks.
std::optional<std::string> keyName(std::string_view key);
/// The combination a key press makes; nothing for a release or a modifier alone.
std::optional<std::string> comboOf(const view::KeyEvent& event);
/// Whether the command may run from the combination while a text field has the focus.
bool runsWhileTyping(const AppCommand& command, std::string_view combo);
/// The key caps shown for a combination ("Ctrl", "→").
std::vector<std::string> comboKeys(std::string_view combo);
/// The caps joined by "+" ("Ctrl+→").
std::string comboText(std::string_view combo);

}  // namespace commands
