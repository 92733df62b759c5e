// Pointer and key input for the random-event driver, given through the X server's test extension on one
// connection: far quicker than a helper program for each event, so that a long run takes minutes, not hours.
#pragma once

#include <string>

struct _XDisplay;

namespace fuzz {

class XInput {
 public:
  /// Connects to the display named by DISPLAY; throws when it cannot.
  XInput();
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  void moveTo(int x, int y);
  /// Presses or releases a pointer button (1 left, 2 middle, 3 right, 4 and 5 the wheel).
  void button(int number, bool down);
  /// Presses keys named as xdotool names them, held together ("ctrl+shift+e"); false when a name has no key.
  bool keys(const std::string& combo);

 private:
  void flush();
  _XDisplay* display_ = nullptr;
};

}  // namespace fuzz
