/*
 * Sends pointer and key events through XTest on a connection held for the object's lifetime. Each
 * input call ends in `flush`, where XSync waits until the server has processed the requests, so
 * input is handled in the order of the calls.
 */
#include "desktop/fuzz/x_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fuzz {

namespace {

/// xdotool's names of the modifiers, as keys of the US layout.
const std::map<std::string, std::string>& modifierKeys() {
  static const std::map<std::string, std::string> names = {
      {"ctrl", "Control_L"}, {"shift", "Shift_L"}, {"alt", "Alt_L"}, {"super", "Super_L"}};
  return names;
}

}  // namespace

XInput::XInput() : display_(XOpenDisplay(nullptr)) {
  if (!display_) throw std::runtime_error("no X display for input");
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display_, &event, &error, &major, &minor))
    throw std::runtime_error("the X server has no test extension");
}

XInput::~XInput() {
  if (display_) XCloseDisplay(display_);
}

void XInput::flush() { XSync(display_, False); }

void XInput::moveTo(int x, int y) {
  // Screen -1 stands for the screen the pointer is on.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  flush();
}

void XInput::button(int number, bool down) {
  XTestFakeButtonEvent(display_, static_cast<unsigned>(number), down ? True : False, CurrentTime);
  flush();
}

bool XInput::keys(const std::string& combo) {
  std::vector<KeyCode> codes;
  std::stringstream parts(combo);
  for (std::string part; std::getline(parts, part, '+');) {
    const auto modifier = modifierKeys().find(part);
    const KeySym symbol = XStringToKeysym(modifier != modifierKeys().end() ? modifier->second.c_str() : part.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display_, symbol);
    // Nothing has been pressed yet, so a bad name late in the combo leaves no key held down.
    if (code == 0) return false;
    codes.push_back(code);
  }
  for (const auto code : codes) XTestFakeKeyEvent(display_, code, True, CurrentTime);
  // Released in reverse: "ctrl+k" presses Control_L then k, and lets go of k first.
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
  flush();
  return true;
}

}  // namespace fuzz
