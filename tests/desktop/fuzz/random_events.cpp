#include "desktop/fuzz/random_events.hpp"

#include <algorithm>
#include <array>
#include <sstream>
#include <string_view>

namespace fuzz {

namespace {

/// The program's own shortcuts, and the keys that move and act in lists, fields and dialogs. The equalizer's keys (undo
/// and redo, a band's width, a gain back to zero), the visualizer's tunnel, the keypad and the media keys are among
/// them.
constexpr std::array<std::string_view, 49> kKeys = {"Tab",          "shift+Tab",     "Return",
                                                    "Escape",       "Left",          "Right",
                                                    "Up",           "Down",          "space",
                                                    "BackSpace",    "Delete",        "Home",
                                                    "End",          "Page_Up",       "Page_Down",
                                                    "ctrl+Right",   "ctrl+Left",     "ctrl+shift+e",
                                                    "ctrl+shift+m", "ctrl+shift+p",  "ctrl+k",
                                                    "ctrl+f",       "ctrl+l",        "ctrl+n",
                                                    "ctrl+comma",   "ctrl+a",        "ctrl+c",
                                                    "ctrl+v",       "ctrl+z",        "ctrl+y",
                                                    "shift+Return", "Menu",          "F2",
                                                    "F10",          "shift+Down",    "shift+Up",
                                                    "ctrl+Return",  "alt+Return",    "ctrl+alt+shift+v",
                                                    "bracketleft",  "bracketright",  "KP_0",
                                                    "KP_Enter",     "KP_Delete",     "shift+Left",
                                                    "shift+Right",  "XF86AudioPlay", "XF86AudioNext",
                                                    "XF86AudioPrev"};
/// What opens a second window: the shortcuts of the mini player, the visualizer and its tunnel and the editor of the
/// track playing, and the names of the controls that open one (a prefix of the name is enough).
constexpr std::array<std::string_view, 5> kOpenerKeys = {"ctrl+shift+p", "v", "ctrl+alt+shift+v", "e", "ctrl+shift+e"};
constexpr std::array<std::string_view, 8> kOpeners = {
    "Pop out", "Open in its own window", "Mini player", "Equalizer", "Visualizer", "Genre", "Edit", "Tag"};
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
    // Only the two spaces that set a note apart are dropped: typed text may itself end in spaces.
    for (int gap = 0; comment != std::string::npos && gap < 2 && !text.empty() && text.back() == ' '; ++gap)
      text.pop_back();
    event.args.push_back(text);
    return event;
  }
  for (std::string word; words >> word;) event.args.push_back(word);
  static const std::array<std::pair<std::string_view, std::size_t>, 6> arity = {
      {{"click", 3}, {"double", 2}, {"drag", 4}, {"key", 1}, {"resize", 2}, {"wait", 1}}};
  // Kinds whose one word is one of a few: anything else is a line this driver did not write.
  static const std::array<std::pair<std::string_view, std::array<std::string_view, 2>>, 4> choices = {
      {{"folder", {"away", "back"}},
       {"server", {"stop", "start"}},
       {"renderer", {"stop", "start"}},
       {"close", {"manager", "destroy"}}}};
  for (const auto& [kind, words] : choices)
    if (event.kind == kind)
      return event.args.size() == 1 && std::find(words.begin(), words.end(), event.args[0]) != words.end()
                 ? std::optional(event)
                 : std::nullopt;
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
  if (roll < 970) return {"wait", {number(100 + below(900))}, {}};
  if (roll < 975 && target.renderers) return {"renderer", {target.rendererStopped ? "start" : "stop"}, {}};
  if (roll < 990) return openEvent(target);
  // Closing the window on top as the window manager asks. A window destroyed from outside (`close destroy`, which
  // replays still read) is no person's doing, and the toolkit ends any program whose window is taken so.
  if (roll < 998) return {"close", {"manager"}, {}};
  return anywhere(target);
}

Event EventSource::openEvent(const Target& target) {
  std::vector<const Control*> openers;
  for (const auto& control : target.controls)
    for (const auto name : kOpeners)
      if (control.name.starts_with(name)) openers.push_back(&control);
  if (!openers.empty() && chance(0.6)) {
    const auto& control = *openers[below(int(openers.size()))];
    return {"click",
            {"1", number(control.x + control.width / 2), number(control.y + control.height / 2)},
            control.role + " " + control.name};
  }
  return {"key", {std::string(kOpenerKeys[below(int(kOpenerKeys.size()))])}, "opens a window"};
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
