#include "desktop/fuzz/random_events.hpp"

#include <array>
#include <sstream>
#include <string_view>

namespace fuzz {

namespace {

/// The program's own shortcuts, and the keys that move and act in lists, fields and dialogs.
constexpr std::array<std::string_view, 37> kKeys = {
    "Tab",         "shift+Tab",    "Return",    "Escape",       "Left",         "Right",        "Up",
    "Down",        "space",        "BackSpace", "Delete",       "Home",         "End",          "Page_Up",
    "Page_Down",   "ctrl+Right",   "ctrl+Left", "ctrl+shift+e", "ctrl+shift+m", "ctrl+shift+p", "ctrl+k",
    "ctrl+f",      "ctrl+l",       "ctrl+n",    "ctrl+comma",   "ctrl+a",       "ctrl+c",       "ctrl+v",
    "ctrl+z",      "shift+Return", "Menu",      "F2",           "F10",          "shift+Down",   "shift+Up",
    "ctrl+Return", "alt+Return"};
/// Single letters reach the one-key shortcuts (queue, history, lyrics, shuffle, love ...) and type-ahead alike.
constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
/// Words typed into search and dialog fields: plain, accented, wide, empty-looking and URL-like.
constexpr std::array<std::string_view, 10> kWords = {
    "morning", "blue",    "Ada Lane", "é",   "ß中",
    "  ",      "http://", "a%20b",    "'\"", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"};
/// Window sizes people and desktops give: far too small, the collapsed width, ordinary and far too large.
constexpr std::array<std::pair<int, int>, 10> kSizes = {{{1, 1},
                                                         {120, 90},
                                                         {320, 240},
                                                         {480, 700},
                                                         {800, 600},
                                                         {1024, 700},
                                                         {1440, 900},
                                                         {1600, 1000},
                                                         {2600, 1700},
                                                         {4000, 3000}}};

std::string number(int value) { return std::to_string(value); }

}  // namespace

std::string Event::text() const {
  std::string line = kind;
  for (const auto& arg : args) line += " " + arg;
  if (!note.empty()) line += "  # " + note;
  return line;
}

std::optional<Event> Event::parse(const std::string& line) {
  const auto comment = line.find('#');
  std::istringstream words(line.substr(0, comment));
  Event event;
  if (!(words >> event.kind)) return std::nullopt;
  if (event.kind == "type") {
    // The text is the rest of the line after one space, spaces and all.
    const auto start = line.find("type ");
    if (start == std::string::npos) return std::nullopt;
    auto text = line.substr(start + 5, comment == std::string::npos ? std::string::npos : comment - start - 5);
    while (text.size() > 1 && text.back() == ' ') text.pop_back();
    event.args.push_back(text);
    return event;
  }
  for (std::string word; words >> word;) event.args.push_back(word);
  static const std::array<std::pair<std::string_view, std::size_t>, 8> arity = {
      {{"click", 3}, {"double", 2}, {"drag", 4}, {"key", 1}, {"resize", 2}, {"folder", 1}, {"server", 1}, {"wait", 1}}};
  for (const auto& [kind, count] : arity)
    if (event.kind == kind) return event.args.size() == count ? std::optional(event) : std::nullopt;
  return std::nullopt;
}

int EventSource::below(int bound) { return bound <= 1 ? 0 : static_cast<int>(random_() % std::uint64_t(bound)); }

bool EventSource::chance(double probability) { return static_cast<double>(random_() >> 11) * 0x1.0p-53 < probability; }

Event EventSource::next(const Target& target) {
  const int roll = below(1000);
  if (roll < 380 && !target.controls.empty()) return clickOn(target.controls[below(int(target.controls.size()))]);
  if (roll < 560) return anywhere(target);
  if (roll < 900) return keyEvent();
  if (roll < 940) return resizeEvent();
  if (roll < 950) return {"folder", {target.folderAway ? "back" : "away"}, {}};
  if (roll < 960) return {"server", {target.serverStopped ? "start" : "stop"}, {}};
  if (roll < 975) return {"wait", {number(100 + below(900))}, {}};
  return anywhere(target);
}

Event EventSource::clickOn(const Control& control) {
  // Somewhere inside the control, not only its centre: sliders and rows answer to where they are pressed.
  const int x = control.x + below(std::max(1, control.width));
  const int y = control.y + below(std::max(1, control.height));
  const std::string note = control.role + (control.name.empty() ? "" : " " + control.name);
  const int roll = below(100);
  if (roll < 75) return {"click", {"1", number(x), number(y)}, note};
  if (roll < 85) return {"click", {"3", number(x), number(y)}, note};
  if (roll < 92) return {"double", {number(x), number(y)}, note};
  return {"drag", {number(x), number(y), number(x + below(400) - 200), number(y + below(200) - 100)}, note};
}

Event EventSource::anywhere(const Target& target) {
  const int x = below(std::max(1, target.width));
  const int y = below(std::max(1, target.height));
  const int roll = below(100);
  if (roll < 40) return {"click", {"1", number(x), number(y)}, {}};
  if (roll < 50) return {"click", {"3", number(x), number(y)}, {}};
  if (roll < 75) return {"click", {chance(0.5) ? "4" : "5", number(x), number(y)}, {}};
  if (roll < 85) return {"double", {number(x), number(y)}, {}};
  return {"drag",
          {number(x), number(y), number(below(std::max(1, target.width))), number(below(std::max(1, target.height)))},
          {}};
}

Event EventSource::keyEvent() {
  const int roll = below(100);
  if (roll < 55) return {"key", {std::string(kKeys[below(int(kKeys.size()))])}, {}};
  if (roll < 85) return {"key", {std::string(1, kLetters[below(int(kLetters.size()))])}, {}};
  return {"type", {std::string(kWords[below(int(kWords.size()))])}, {}};
}

Event EventSource::resizeEvent() {
  if (chance(0.6)) {
    const auto& [width, height] = kSizes[below(int(kSizes.size()))];
    return {"resize", {number(width), number(height)}, {}};
  }
  return {"resize", {number(1 + below(3000)), number(1 + below(2000))}, {}};
}

}  // namespace fuzz
