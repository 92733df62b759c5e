// What a stage needs from the window around it, and what views may ask of that window: frames, cursors, window
// moves, the clipboard, input methods, file choosers and the desktop's settings. The platform implements it for a
// real window; the headless test driver implements it with stand-ins.
#pragma once

#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "view/events.hpp"
#include "view/geometry.hpp"

namespace view {

/// The edges and corners a frameless window is resized by.
enum class WindowEdge { left, right, top, bottom, topLeft, topRight, bottomLeft, bottomRight };

struct FileChoice {
  std::string title;
  /// Choose a folder instead of files.
  bool folder = false;
  bool multiple = false;
  /// Save instead of open: `suggestedName` is proposed.
  bool save = false;
  std::string suggestedName;
  /// Patterns such as "*.flac", shown as one filter named `filterName`.
  std::vector<std::string> patterns;
  std::string filterName;
  /// The folder the chooser opens in; empty: the home folder, or for saving where the window's chooser was last (the
  /// desktop's choice the first time).
  std::string startFolder;
};

class Host {
 public:
  virtual ~Host() = default;

  /// Asks for a frame soon (at the display's next refresh); several requests make one frame.
  virtual void requestFrame() = 0;
  virtual void setCursor(Cursor cursor) {}

  // The window (frameless windows draw their own title bar and call these).
  virtual void startMove(Point windowPosition) {}
  virtual void startResize(WindowEdge edge, Point windowPosition) {}
  virtual void minimize() {}
  virtual void toggleMaximize() {}
  virtual bool maximized() const { return false; }
  virtual bool fullscreen() const { return false; }
  /// Takes the whole screen, or gives it back.
  virtual void toggleFullscreen() {}
  /// Told when the window is maximised or restored, or enters or leaves full screen.
  const base::Signal<>& windowStateChanged() const { return windowStateChanged_; }
  virtual void close() {}
  virtual void setTitle(const std::string& title) {}

  // The clipboard.
  virtual void setClipboardText(const std::string& text) { clipboard_ = text; }
  /// The clipboard's text (empty when it holds none).
  virtual base::Task<std::string> clipboardText();
  /// The desktop's primary selection: the text last selected anywhere, which a middle click pastes.
  virtual void setPrimaryText(const std::string& text) { primary_ = text; }
  virtual base::Task<std::string> primaryText();

  // Text input: while a text field has the focus, the input method composes there.
  virtual void startTextInput(const Rect& caret) {}
  virtual void stopTextInput() {}

  /// Files and folders the user picks (empty when cancelled).
  virtual base::Task<std::vector<std::string>> chooseFiles(FileChoice choice);

  /// The desktop asks for less motion: animations jump to their end.
  virtual bool reduceMotion() const { return false; }
  /// Two clicks closer than this make a double click (the desktop's setting, else `kDoubleTap`).
  virtual base::Duration doubleClickTime() const;

 protected:
  std::string clipboard_;
  std::string primary_;
  base::Signal<> windowStateChanged_;
};

}  // namespace view
