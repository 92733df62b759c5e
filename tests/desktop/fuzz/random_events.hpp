// The events the random-event driver gives the program, each written as one line of text so that a run's last
// events can be read by a person and replayed exactly:
//   click BUTTON X Y        a press and release at a point of the window (1 left, 2 middle, 3 right, 4/5 wheel)
//   double X Y              a double click
//   drag X Y X2 Y2          the left button pressed at one point, moved to another and released
//   key COMBO               keys as xdotool names them ("Tab", "ctrl+k")
//   type TEXT               text typed one key after another
//   resize WIDTH HEIGHT     the window resized by the desktop and moved to the screen's corner
//   folder away|back        the music folder renamed away and back again
//   server stop|start       the music server stops answering and comes back
//   renderer stop|start     the speakers on the network go away and come back
//   close manager|destroy   the program's second window on top closed by the window manager, or destroyed
//                           outright; nothing when only the main window shows
//   wait MS                 nothing for a while, so that slow work can finish
// Points are in the window's logical pixels, from its top left corner. Text after "#" is a comment.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fuzz {

/// A control found through the accessibility tree: its role, name and box in the window.
struct Control {
  std::string role;
  std::string name;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct Event {
  std::string kind;
  std::vector<std::string> args;
  /// What the event aimed at, for the person reading the log ("push button Play").
  std::string note;

  std::string text() const;
  /// The event of a line as `text` writes it; none for a blank line, a comment or a line it cannot read.
  static std::optional<Event> parse(const std::string& line);
};

/// What the next event may aim at.
struct Target {
  int width = 0;
  int height = 0;
  std::vector<Control> controls;
  bool folderAway = false;
  bool serverStopped = false;
  /// Whether speakers are on the network for the program to find, and whether they are away now.
  bool renderers = false;
  bool rendererStopped = false;
};

/// Draws events from one seed. The same seed and the same targets give the same events.
class EventSource {
 public:
  explicit EventSource(std::uint64_t seed) : random_(seed) {}
  Event next(const Target& target);

 private:
  int below(int bound);
  bool chance(double probability);
  Event clickOn(const Control& control);
  Event anywhere(const Target& target);
  Event keyEvent();
  Event resizeEvent();
  Event openEvent(const Target& target);

  std::mt19937_64 random_;
};

}  // namespace fuzz
