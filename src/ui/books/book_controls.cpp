/*
 * Writes speeds and sleep times as short texts and builds the speed and sleep buttons with their
 * menus. The buttons keep no speed or timer state: they read both from the player service and send
 * changes back to it. A click goes through `openPlayerMenu`, which takes the entries from a
 * function so that they can be built again while the menu is open. The wheel over the speed button
 * skips the menu and steps the speed directly.
 */
#include "ui/books/book_controls.hpp"

#include <cmath>

#include <fmt/format.h>

#include "playback/player_service.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "view/input.hpp"

namespace ui::audiobooks {

using view::View;

namespace {

// The grid for wheel steps. The menu's own speeds need not follow it, though those listed now do.
constexpr double kSpeedStep = 0.05;

void spawnSpeed(const std::shared_ptr<playback::PlayerService>& player, double speed) {
  base::spawn(player->setSpeed(speed));
}

/// Opens a menu under the control that follows the player while it is open, and shows nothing once the control
/// has gone.
void openPlayerMenu(view::Handle<> anchor, std::shared_ptr<playback::PlayerService> player,
                    std::function<std::vector<fx::FxMenuEntry>()> entries, double minWidth) {
  // Without an element there is nothing to place the menu under.
  if (!anchor.element()) return;
  fx::MenuOptions options{.minWidth = minWidth};
  // The player is the menu's listenable, which ties `rebuild` to the player's changes, so ticks
  // and remaining times are worked out anew.
  options.listenable = player;
  options.rebuild = [anchor, entries]() -> std::optional<std::vector<fx::FxMenuEntry>> {
    if (!anchor.element()) return std::vector<fx::FxMenuEntry>{};
    return entries();
  };
  base::spawn(fx::showFxMenuBelow(*anchor.element(), entries(), fx::MenuAlign::bottomLeft, std::move(options)));
}

}  // namespace

// Two decimals hide floating-point residue from the wheel's multiplication. Trailing zeros go only
// while a dot is present, and the dot itself stops the loop: 10 goes from "10.00" to "10." to
// "10", keeping the zero that belongs to the number.
std::string speedLabel(double speed) {
  auto text = fmt::format("{:.2f}", speed);
  // "1.50" reads 1.5, "2.00" reads 2.
  while (!text.empty() && text.back() == '0' && text.find('.') != std::string::npos) text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text + "\u00D7";
}

std::string speedShort(double speed) {
  const auto label = speedLabel(speed);
  // The sign is two bytes; five or more characters lose it.
  const auto chars = label.size() - 1;
  // "1.25×" is 6 bytes and 5 characters, so the two bytes of the sign are cut and "1.25" is left;
  // "1.5×" is 5 bytes and 4 characters and stays whole.
  return chars >= 5 ? label.substr(0, label.size() - 2) : label;
}

std::string sleepLengthLabel(int minutes) {
  if (minutes < 60) return std::to_string(minutes) + " minutes";
  if (minutes == 60) return "1 hour";
  const double hours = minutes / 60.0;
  // 90 minutes is 1.5 and prints as "1.5 hours"; 120 is a whole 2 and goes through int to print as
  // "2 hours".
  return (std::floor(hours) == hours ? fmt::format("{}", static_cast<int>(hours)) : fmt::format("{}", hours)) +
         " hours";
}

std::optional<std::string> sleepLabel(const playback::PlayerService& player) {
  const auto& timer = player.sleepTimer();
  if (!timer) return std::nullopt;
  // A stop at the chapter's end is tested before the time left, so it wins if both are present.
  if (timer->anchor()) return "End of chapter";
  if (!timer->left()) return std::nullopt;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(*timer->left()).count();
  if (seconds < 60) return "Under a minute";
  // Parts of a second were dropped above, then minutes round up: 60 s gives 119 / 60 = 1, and 61 s
  // gives 120 / 60 = 2. At 59.9 s the count is 59, which already reads "Under a minute".
  return std::to_string((seconds + 59) / 60) + " min";
}

std::optional<double> speedAfterWheel(double speed, double verticalDelta) {
  if (verticalDelta == 0) return std::nullopt;
  // Snapping to a whole number of steps first brings an off-grid speed onto the grid and keeps
  // rounding errors from adding up. 1.25 is step 25, so up gives 26 × 0.05 = 1.3; 1.13 rounds to
  // step 23, so down gives 1.1.
  const double n = std::round(speed / kSpeedStep);
  return (verticalDelta < 0 ? n + 1 : n - 1) * kSpeedStep;
}

std::vector<fx::FxMenuEntry> speedEntries(const std::shared_ptr<playback::PlayerService>& player) {
  std::vector<fx::FxMenuEntry> entries;
  entries.reserve(kBookSpeeds.size());
  // Speeds are compared with a tolerance because a wheel step such as 26 × 0.05 need not equal the
  // literal 1.3 bit for bit. A speed between the offered ones, such as 1.15, leaves every radio
  // unselected.
  const double now = player->speed();
  for (const double speed : kBookSpeeds)
    entries.push_back(fx::FxMenuEntry{.label = speedLabel(speed),
                                      .leading = fx::FxMenuRadio{.selected = std::abs(now - speed) < 0.001},
                                      .onTap = [player, speed] { spawnSpeed(player, speed); }});
  return entries;
}

std::vector<fx::FxMenuEntry> sleepEntries(const std::shared_ptr<playback::PlayerService>& player) {
  std::vector<fx::FxMenuEntry> entries;
  const auto& timer = player->sleepTimer();
  // The heading and "Turn off" appear only while a stop is set, so `timer` is known to be there
  // when `cancel` is bound.
  if (timer && (timer->anchor() || timer->left())) {
    entries.push_back(fx::FxMenuEntry{.header = true,
                                      .label = timer->anchor() ? "Stops at the end of this chapter"
                                                               : "Stops in " + sleepLabel(*player).value_or("")});
    entries.push_back(fx::FxMenuEntry{.label = "Turn off", .onTap = [timer] { timer->cancel(); }});
    entries.push_back(fx::kMenuDivider);
  }
  for (const int minutes : kSleepMinutes)
    entries.push_back(fx::FxMenuEntry{.label = sleepLengthLabel(minutes), .onTap = [timer, minutes] {
                                        // The lengths are listed even without a timer, hence the
                                        // check at the tap.
                                        if (timer) timer->sleepIn(std::chrono::minutes(minutes));
                                      }});
  // Offered from two chapters up, as with the chapter list in the book's menu.
  if (player->chapters().size() >= 2)
    entries.push_back(fx::FxMenuEntry{.label = "End of chapter", .onTap = [timer] {
                                        if (timer) timer->sleepAtChapterEnd();
                                      }});
  return entries;
}

View BookSpeedButton::build(view::Context& context) const {
  if (!player) return View();
  const auto service = player;
  const double speed =
      context.selectService<playback::PlayerService>([](playback::PlayerService& p) { return p.speed(); });
  view::Handle<> anchor;
  return View(view::PointerListener{.onScroll =
                                        [service](const view::PointerEvent& event, view::Point) {
                                          // The speed is read from the service at each step, not
                                          // from the value this build captured, so quick steps add
                                          // up from the player's current speed. A sideways scroll
                                          // returns false and changes nothing.
                                          const auto next = speedAfterWheel(service->speed(), event.scrollY);
                                          if (!next) return false;
                                          spawnSpeed(service, *next);
                                          return true;
                                        },
                                    .child = fx::FxIconButton{.onTap =
                                                                  [anchor, service] {
                                                                    openPlayerMenu(
                                                                        anchor, service,
                                                                        [service] { return speedEntries(service); },
                                                                        120);
                                                                  },
                                                              .tooltip = "Speed",
                                                              .box = box,
                                                              .iconSize = iconSize,
                                                              .active = std::abs(speed - 1) > 0.001,
                                                              .caption = speedShort(speed)}})
      .withHandle(anchor);
}

View BookSleepButton::build(view::Context& context) const {
  if (!player) return View();
  const auto service = player;
  // One label drives both the tooltip and the lit state, so the two cannot disagree within a
  // build.
  const auto label =
      context.selectService<playback::PlayerService>([](playback::PlayerService& p) { return sleepLabel(p); });
  std::string tip = "Sleep timer";
  // The chapter text is lowered to fit after the colon: "Sleep timer: end of chapter".
  if (label) tip += ": " + (*label == "End of chapter" ? std::string("end of chapter") : *label);
  view::Handle<> anchor;
  return View(fx::FxIconButton{.icon = fx::namedIcon("moon"),
                               .onTap =
                                   [anchor, service] {
                                     openPlayerMenu(anchor, service, [service] { return sleepEntries(service); }, 200);
                                   },
                               .tooltip = tip,
                               .box = box,
                               .iconSize = iconSize,
                               .active = label.has_value()})
      .withHandle(anchor);
}

}  // namespace ui::audiobooks
