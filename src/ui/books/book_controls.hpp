// The controls and texts of a playing audiobook: speed and sleep labels, the speed button with its menu and wheel
// steps, and the sleep button with its menu. All bound to the player service; UI thread only.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "books/book.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace playback {
class PlayerService;
}

namespace ui::audiobooks {

/// The speeds the menu offers.
inline constexpr std::array kBookSpeeds{0.5, 0.75, 1.0, 1.1, 1.2, 1.25, 1.3, 1.4, 1.5, 1.75, 2.0, 2.5, 3.0};
/// The sleep lengths offered, in minutes.
inline constexpr std::array kSleepMinutes{5, 10, 15, 30, 45, 60, 90};

/// "0.75×", "1×", "2.5×".
std::string speedLabel(double speed);
/// `speedLabel` cut to four characters: "1.25" without its sign, "1.5×" with it.
std::string speedShort(double speed);
/// "5 minutes", "1 hour", "1.5 hours".
std::string sleepLengthLabel(int minutes);
/// "End of chapter", "<n> min" (rounded up) or "Under a minute"; none while no stop is set.
std::optional<std::string> sleepLabel(const playback::PlayerService& player);

/// The speed one wheel step gives: up (a negative vertical delta) 0.05 faster, down 0.05 slower, on the 0.05 grid;
/// none for a step without vertical movement (a sideways scroll).
std::optional<double> speedAfterWheel(double speed, double verticalDelta);

std::vector<fx::FxMenuEntry> speedEntries(const std::shared_ptr<playback::PlayerService>& player);
std::vector<fx::FxMenuEntry> sleepEntries(const std::shared_ptr<playback::PlayerService>& player);

/// The speed of the playing book as a short text; a click opens the speeds, the wheel steps it.
struct BookSpeedButton {
  std::shared_ptr<playback::PlayerService> player;
  double box = 32;
  double iconSize = 18;
  view::View build(view::Context& context) const;
};

/// The moon; a click opens the sleep menu; lit while a stop is set.
struct BookSleepButton {
  std::shared_ptr<playback::PlayerService> player;
  double box = 32;
  double iconSize = 18;
  view::View build(view::Context& context) const;
};

}  // namespace ui::audiobooks
