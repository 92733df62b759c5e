// The mini player's window and what it asks of the desktop, behind one small interface: the real one drives a
// second window through the native panel operations; tests put a recording one in its place, so that the auto
// mode's timing runs on a test clock without a window. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/task.hpp"
#include "view/core.hpp"
#include "view/geometry.hpp"
#include "windows/native_panel.hpp"
#include "windows/placement.hpp"

namespace windows {
class SecondWindow;
}

namespace mini {

class MiniSurface {
 public:
  using Builder = std::function<view::View(view::Context&)>;
  virtual ~MiniSurface() = default;

  /// Second windows are on in this run.
  virtual bool available() const = 0;
  /// Opens a window with `builder` as its content, parks, styles and hides it, and gives the main window its focus
  /// back when the new window took it; answers the window's size, or none when no window came (or it went away
  /// meanwhile). `onCloseRequested` is the desktop's close; `onGone` the window vanishing without `close`.
  virtual base::Task<std::optional<view::Size>> open(Builder builder, std::function<void()> onCloseRequested,
                                                     std::function<void()> onGone) = 0;
  /// The window is open and not gone.
  virtual bool live() const = 0;
  /// Forgets the window at once and closes it.
  virtual base::Task<> close() = 0;

  /// Shows the window without the focus at `position`.
  virtual void showAt(view::Point position) = 0;
  virtual void moveTo(view::Point position) = 0;
  virtual void hide() = 0;
  virtual void cloak(bool cloaked) = 0;
  virtual void setOnTop(bool onTop) = 0;
  virtual void redraw() = 0;
  /// Ends after the window's next frame, at most `limit` later.
  virtual base::Task<> frameDone(base::Duration limit) = 0;
  /// The window's top left corner; none when unknown.
  virtual std::optional<view::Point> position() const = 0;
  /// The desktop asks programs to leave out animations.
  virtual bool reduceMotion() const = 0;

  virtual std::vector<windows::DisplayInfo> displays() const = 0;
  virtual std::optional<view::Point> cursor() const = 0;
  virtual std::optional<windows::MainWindowFrame> mainWindow() const = 0;
  virtual bool mainFocused() const = 0;

  /// The surface over a real second window.
  static std::shared_ptr<MiniSurface> native();
};

}  // namespace mini
