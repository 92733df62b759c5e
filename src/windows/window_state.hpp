// The main window's geometry and life: set up from the saved bounds, switched between the full library window and
// the narrow collapsed player, its bounds remembered per mode (debounced), brought forward when asked, put away at
// a start at login, and shut down in order with fixed time caps when it is closed or the program quits.
// UI thread only; one per run, made by the start routine.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "windows/window_geometry.hpp"

namespace windows {

/// Whether the collapsed layout is on screen; the shell builds its layout from it.
class CollapsedShown : public base::ChangeNotifier {
 public:
  bool value() const { return value_; }
  void set(bool value) {
    if (value == value_) return;
    value_ = value;
    notifyListeners();
  }

 private:
  bool value_ = false;
};

/// How long the quit hook may take, and the hook that installs an update.
inline constexpr base::Duration kCloseLimit = std::chrono::seconds(3);
inline constexpr base::Duration kInstallLimit = std::chrono::seconds(2);

class WindowState : public base::Object {
 public:
  /// Sets up `window` (a GtkWindow*) from the saved bounds; `shown` then puts it on screen.
  static std::shared_ptr<WindowState> initialize(std::shared_ptr<base::Preferences> preferences, bool collapsed,
                                                 bool show, void* window);
  /// Once `ready` ends (the window's first frame): applies the start bounds and, unless the window is to stay
  /// hidden, shows and focuses it.
  base::Task<> shown(base::Task<> ready);

  WindowState(std::shared_ptr<base::Preferences> preferences, bool collapsed, void* window);
  ~WindowState() override;

  /// Saves and closes the long-lived services; run with a 3 s cap when the window closes for good.
  std::function<base::Task<>()> quitHook;
  /// Answers true when the tray hid the window instead and the close must stop.
  std::function<base::Task<bool>()> closeToTrayHook;
  /// Installs a downloaded update, capped at 2 s, before the window goes.
  std::function<base::Task<>()> installOnQuitHook;

  /// Queues a switch to collapsed or full mode; switches run one after another and never fail.
  base::Task<> setMode(bool collapsed);
  bool collapsed() const { return collapsed_; }
  const std::shared_ptr<CollapsedShown>& collapsedShown() const { return collapsedShown_; }

  /// Shows, restores and focuses the window.
  base::Task<> bringForward();
  /// Visible and not minimised.
  bool onScreen() const;
  /// Minimised (iconified).
  bool minimized() const;
  /// Whether the window gets frames to draw: until it is first put on screen it is taken to (it is shown at its
  /// first frame), afterwards only while it is mapped and not minimised.
  bool drawsFrames() const;
  /// Told when the window is mapped or unmapped, minimised or restored.
  const base::Signal<>& lifecycle() const { return lifecycle_; }
  /// Told each time the window takes the keyboard focus.
  const base::Signal<>& focused() const { return focused_; }
  /// Hides the window (to the tray) or minimises it. Asked before `shown` puts the window on screen, the window
  /// then never comes on screen: it is only mapped minimised, or not at all.
  void startAway(bool toTray);
  void putAway();
  /// Runs the close sequence without asking the tray.
  base::Task<> quit();

  /// The close sequence has begun: links and files are refused from now on.
  bool closing() const { return closing_; }
  /// The window was not shown at start (opened files played in the mini player).
  bool hiddenAtStart() const { return hiddenAtStart_; }

 private:
  base::Task<> closeSequence();
  base::Task<> runSwitch(base::Task<> before, bool collapsed);
  base::Task<> switchMode(bool collapsed);
  void save();
  void schedule();
  void onConfigure();
  void onStateChange(bool maximizedNow, bool wasMaximized);
  std::vector<Edges> workAreas() const;
  Edges onScreenRect(const Edges& rect) const;
  Edges bounds() const;
  void setBounds(const Edges& rect);
  /// Sets the mode's least size, as far as the screen the window is on holds it.
  void setMinimum(Extent least);
  /// Applies the mode's least size again, cut to the work area of the window's screen when that is smaller.
  void applyMinimum();
  bool maximized() const;
  bool fullscreen() const;
  base::Task<> until(std::function<bool()> test);
  base::Task<> grownTo();
  /// Whether the window has the size of `rect`.
  bool sizeIs(const Edges& rect) const;

  struct Signals;
  std::shared_ptr<base::Preferences> preferences_;
  void* window_;
  std::unique_ptr<Signals> signals_;
  bool collapsed_;
  bool closing_ = false;
  bool switching_ = false;
  bool quitting_ = false;
  bool hiddenAtStart_ = false;
  Extent modeLeast_;
  std::optional<Extent> appliedLeast_;
  bool presented_ = false;
  /// How the start keeps the window away until it is brought forward.
  enum class Away { no, minimised, hidden };
  Away away_ = Away::no;
  base::Signal<> lifecycle_;
  base::Signal<> focused_;
  std::optional<Edges> start_;
  /// Where the window was last placed: what its position reads as where windows cannot learn theirs (Wayland).
  double placedLeft_ = 0, placedTop_ = 0;
  bool maximizeAtStart_ = false;
  base::Timer saveTimer_;
  base::Task<> switches_;
  std::shared_ptr<CollapsedShown> collapsedShown_ = std::make_shared<CollapsedShown>();
};

}  // namespace windows
