// Second windows: extra native top-level windows (the mini player, the tray popover, the equalizer, the tag sheet)
// whose content is a branch of the main window's tree of views. A window's views read the inherited values and
// services found where the host (`SecondWindowsHost`) stands in the main window's tree, so they share the
// program's state directly; each window has its own stage, so it paints its own frames, takes its own keyboard
// focus and input, and exports its own accessible frame, named by its title.
//
// The pattern every user follows:
//
//   auto window = co_await SecondWindow::open({.title = "Kestrune mini player", .size = {360, 68}, .builder = ...});
//   if (!window) co_return;                       // second windows are off, or the window could not be made
//   auto alive = window->lifetime();              // holds nothing; says whether the window is still shown
//   NativePanel::park(*window);
//   co_await window->firstShown();
//   auto shown = alive.shown();
//   if (!shown) co_return;                        // closed during the wait: never touch it again
//   NativePanel::style(*shown, {360, 68});
//   NativePanel::showAt(*shown, where);
//   NativePanel::unpark(*shown);
//   shown->redraw();
//
// A window is opened, shown, and closed by its opener; a close asked for by the desktop (its close button) only
// calls `onCloseRequested`. A closed window is never reused. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "view/core.hpp"
#include "view/geometry.hpp"

namespace view::platform {
class Window;
}

namespace windows {

class SecondWindow;
class NativePanel;

/// The open second windows in opening order. Every change replaces the list with a new one and notifies.
class OpenSecondWindows : public base::ChangeNotifier {
 public:
  const std::vector<std::shared_ptr<SecondWindow>>& windows() const { return windows_; }

 private:
  friend class SecondWindow;
  void add(std::shared_ptr<SecondWindow> window);
  void remove(const SecondWindow& window);
  std::vector<std::shared_ptr<SecondWindow>> windows_;
};

/// The process-wide switch and registry of second windows.
class SecondWindows {
 public:
  /// Makes second windows available, once, right after the main window is set up; answers whether they are. The
  /// environment's KESTRUNE_SECOND_WINDOWS set to exactly "off" keeps them off without trying. A failure is
  /// reported and leaves them off; a later call tries again.
  static base::Task<bool> enable();
  /// Whether `enable` has succeeded.
  static bool on();
  /// The open windows; the host watches it, and the native panels tell second windows from the main one by it.
  static const std::shared_ptr<OpenSecondWindows>& open();
  /// Told of each failure (its area: "enable", "open" or "close", and the error), beside the debug log. Set by the
  /// start routine to the crash reporter's once-per-area report.
  using Reporter = std::function<void(const std::string& area, const std::string& error)>;
  static void setReporter(Reporter reporter);
};

/// What `SecondWindow::open` makes.
struct SecondWindowOptions {
  /// The native window's title, which the desktop and screen readers name the window by.
  std::string title;
  /// The preferred content size, in logical pixels.
  view::Size size;
  /// The window's content, built in the window's own tree under the host's inherited values.
  std::function<view::View(view::Context&)> builder;
  /// The window takes the keyboard focus (the tag sheet, the equalizer); a panel that does not is never given it.
  bool focusable = false;
  /// Accepted for the tag sheet; its size is the program's to set either way.
  bool resizable = false;
  /// The desktop asked to close the window (its close button, a key of the window manager). The window stays
  /// open: the opener decides, usually by calling `close`.
  std::function<void()> onCloseRequested;
  /// The desktop destroyed the window without `close`; told at most once, and never after `close`.
  std::function<void()> onGone;
};

/// One open second window.
class SecondWindow : public base::Object {
 public:
  /// Opens a window (after one turn of the loop), shown at opacity 0 beyond every display until its opener places
  /// it. None while second windows are off, or when the window cannot be made (reported).
  static base::Task<std::shared_ptr<SecondWindow>> open(SecondWindowOptions options);

  /// Hides the window, drops its view from the host, and destroys it once its last frame is done. Repeated calls
  /// answer the same task; on a window the desktop destroyed it ends at once.
  base::Task<> close();
  /// Makes the window paint a fresh frame (after a show or a move); answers the count of earlier calls.
  int redraw();
  /// Ends after the window's next frame, or after `limit`; never fails.
  base::Task<> nextFrame(base::Duration limit);
  /// The desktop asks programs to leave out animations.
  bool reduceMotion() const;
  /// Ends once the desktop shows the window (at most 150 looks, 20 ms apart), or at once when it is gone.
  base::Task<> firstShown();

  /// Closing or destroyed: out of the open list, and no longer shown, styled or moved.
  bool gone() const { return gone_; }
  const std::string& title() const { return options_.title; }
  bool focusable() const { return options_.focusable; }
  /// The content size it was opened with.
  view::Size size() const { return options_.size; }

  /// Says after a wait whether the window is still shown, without keeping it alive meanwhile: a window closed while
  /// a wait ran is never touched again.
  class Lifetime {
   public:
    /// The window while it is open; null once it is closing or gone.
    std::shared_ptr<SecondWindow> shown() const;

   private:
    friend class SecondWindow;
    explicit Lifetime(std::weak_ptr<SecondWindow> window) : window_(std::move(window)) {}
    std::weak_ptr<SecondWindow> window_;
  };
  Lifetime lifetime();

  /// The window's stage and toolkit window while it exists (null after its destruction); for the host and tests.
  view::platform::Window* platformWindow() const { return window_.get(); }

  /// Made only by `open`.
  struct Made;
  SecondWindow(const Made&, SecondWindowOptions options, std::unique_ptr<view::platform::Window> window);
  ~SecondWindow() override;

 private:
  friend class NativePanel;
  friend class SecondWindowsHostElement;

  /// The toolkit's window (a GtkWindow*) while the window is open; null once it is gone, so that nothing styles,
  /// moves or shows a window that is closing.
  void* native() const;
  /// The host shows the content in the window, reading inherited values at `place`; `detach` drops it again.
  void attach(const view::Element& place);
  void detach();
  bool attached() const { return attached_; }
  /// Removes the window from the open list, waits until its view is dropped and its last frame is done, and
  /// destroys it.
  base::Task<> release();
  void destroyWindow();
  static void onDestroyed(void* widget, void* data);
  static int onDeleteEvent(void* widget, void* event, void* data);

  SecondWindowOptions options_;
  std::unique_ptr<view::platform::Window> window_;
  /// The redraw wrapper around the builder's output, made once.
  view::View content_;
  class Redraws;
  std::shared_ptr<Redraws> redraws_;
  bool gone_ = false;
  bool attached_ = false;
  bool closing_ = false;
  base::Completer<> closed_;
  /// Completed each time the host drops the window's view.
  base::Completer<> dropped_;
};

/// Outermost in the main window's tree, inside the services that second windows' content reads: shows `child`,
/// and the content of every open second window in that window, until the window leaves the open list.
struct SecondWindowsHost {
  view::View child;
  std::unique_ptr<view::Element> createElement() const;
};

}  // namespace windows
