// The tray popover: a small borderless panel beside the tray icon with the cover, the seek row and the transport
// buttons. Its second window is made once, drawn while parked beyond the displays and hidden, and afterwards only
// moved and shown, so that it comes up at once. A click opens it focused and it hides once it has lost the focus
// for a moment; opened by hovering, or where the desktop never gives it the focus, it hides once the pointer has
// left it and the icon for a moment. Made by the tray when its icon comes up and second windows are on.
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "tray/popover_watch.hpp"
#include "ui/fx/value_notifier.hpp"
#include "view/geometry.hpp"
#include "windows/second_window.hpp"
#include "windows/window_geometry.hpp"

namespace tray {

/// The popover's width, and its size before its content was first measured.
inline constexpr view::Size kPopoverSize{300, 220};
/// How long an opening waits for the cover.
inline constexpr base::Duration kPopoverArtLimit{1000};

class TrayPopover : public base::Object {
 public:
  using IconBounds = std::function<std::optional<windows::Edges>()>;
  using ArtReady = std::function<base::Task<>()>;
  using Action = std::function<base::Task<>()>;
  using Opener = std::function<base::Task<std::shared_ptr<windows::SecondWindow>>(windows::SecondWindowOptions)>;

  TrayPopover(IconBounds iconBounds, ArtReady artReady, Action quit, Action showApp,
              Opener opener = &windows::SecondWindow::open);

  /// Opens, styles and hides the window once; calls while one runs share it.
  base::Task<> prepare();
  /// Opens focused, or turns an open hover popover into a click popover and focuses it again.
  base::Task<> openOnClick();
  /// Opens without the focus when hidden.
  base::Task<> openOnHover();
  /// Hides the window and stops the watches.
  void hide();
  /// Hides and closes the window for good.
  base::Task<> close();
  /// Hide, then the tray's quit or show the main window (the view's menu and head row).
  base::Task<> quit();
  base::Task<> showApp();

  /// True while the popover is on screen; its seek row follows the position only then.
  const std::shared_ptr<fx::ValueNotifier<bool>>& shown() const { return shown_; }
  /// The content size the view last laid out; none before its first layout.
  const std::shared_ptr<fx::ValueNotifier<std::optional<view::Size>>>& measured() const { return measured_; }
  const PopoverWatch& watch() const { return watch_; }
  bool ready() const { return ready_; }

 private:
  base::Task<> preparing();
  base::Task<> open(PopoverMode mode);
  void gone();
  view::Size wanted() const;
  void fit();
  std::optional<view::Point> placeBeside(const windows::Edges& anchor);
  void onMeasured();
  void activate();
  void watchFocus();
  void watchPointer();
  void checkPointer();
  std::shared_ptr<windows::SecondWindow> live() const;

  IconBounds iconBounds_;
  ArtReady artReady_;
  Action quit_;
  Action showApp_;
  Opener opener_;
  std::shared_ptr<fx::ValueNotifier<std::optional<view::Size>>> measured_ =
      std::make_shared<fx::ValueNotifier<std::optional<view::Size>>>();
  std::shared_ptr<fx::ValueNotifier<bool>> shown_ = std::make_shared<fx::ValueNotifier<bool>>(false);
  std::shared_ptr<windows::SecondWindow> window_;
  std::optional<base::Task<std::shared_ptr<windows::SecondWindow>>> opening_;
  std::optional<base::Task<>> preparing_;
  bool ready_ = false;
  bool closed_ = false;
  std::optional<view::Size> applied_;
  PopoverWatch watch_;
  std::optional<windows::Edges> anchor_;
  base::Timer timer_;
  base::Subscription measuredListening_;
};

}  // namespace tray
