// The tray: a status icon while "Minimise to system tray" or "Close to system tray" is on, with a tooltip naming what
// plays, a context menu of transport entries, a click that opens the main window (or the popover) and a double click
// that brings the main window back; while it is up, minimising or closing the main window hides it into the tray.
// One per run, made by the start routine; UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "books/book.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/track.hpp"
#include "tray/tray_icon.hpp"
#include "tray/tray_popover.hpp"

namespace core {
class CombinedBackend;
}
namespace playback {
class PlayerService;
}
namespace state {
class AppSettings;
}
namespace windows {
class WindowState;
}

namespace tray {

/// What the tray asks of the main window.
struct TrayWindow {
  /// Whether the main window is visible (a failure throws).
  std::function<bool()> isVisible;
  std::function<base::Task<>()> bringForward;
  /// Hides the main window.
  std::function<void()> putAway;
  std::function<base::Task<>()> quit;
  /// The close sequence has begun.
  std::function<bool()> closing;
  /// Calls its argument each time the main window is minimised.
  std::function<base::Subscription(std::function<void()>)> watchMinimise;

  /// The facade over the program's main window.
  static TrayWindow of(std::shared_ptr<windows::WindowState> window);
};

/// After a double click, clicks this soon do nothing.
inline constexpr base::Duration kQuietAfterDoubleClick = std::chrono::milliseconds(500);
/// How long `close` waits for a pending show or hide.
inline constexpr base::Duration kCloseWait = std::chrono::milliseconds(300);

class Tray : public base::Object {
 public:
  using Backend = std::function<std::shared_ptr<core::CombinedBackend>()>;
  using Libraries = std::function<kz::LibraryFilter()>;
  using ArtReady = std::function<base::Task<>()>;
  using IconFactory = std::function<std::shared_ptr<TrayIconBackend>()>;

  Tray(ArtReady artReady, Backend backend, Libraries libraries, std::shared_ptr<playback::PlayerService> player,
       std::shared_ptr<state::AppSettings> settings, TrayWindow window,
       IconFactory iconFactory = &TrayIconBackend::forPlatform);

  /// Whether `start` has run in this process.
  static bool started();

  void start();
  base::Task<> close();
  /// The user closes the main window: true when it was hidden into the tray and must not close.
  base::Task<bool> closeToTray();
  /// The main window was minimised: hidden into the tray when "Minimise to system tray" is on.
  void onWindowMinimize();
  /// Another start asks for the window: true when it brought a hidden main window back.
  base::Task<bool> showIfHidden();
  base::Task<> showApp();
  base::Task<> quit();
  std::vector<TrayMenuItem> menuItems();

  /// The tooltip and the menu's headline.
  static std::string tooltipFor(const std::optional<kz::Track>& track, const std::optional<books::Book>& book);

  /// Whether the icon is up.
  bool up() const { return up_; }
  /// The popover beside the icon while it is up and second windows are on; else null.
  const std::shared_ptr<TrayPopover>& popover() const { return popover_; }
  /// Ends when the show and hide steps asked so far have run.
  base::Task<> synced() const { return lastSync_; }

  /// Calls its argument whenever the combined library may have come or gone, so that the menu's Play follows it
  /// while the player is silent (nothing current at a start at login). Set by the start routine before `start`.
  std::function<base::Subscription(std::function<void()>)> watchLibrary;

 private:
  struct MenuKey {
    std::optional<kz::Track> track;
    bool playing = false;
    std::optional<std::string> book;
    bool library = false;
    bool operator==(const MenuKey&) const = default;
  };

  void sync();
  base::Task<> step(base::Task<> before, bool show);
  base::Task<> showStep();
  base::Task<> hideStep();
  void comeUp();
  void ensurePopover();
  base::Task<> dropPopover();
  void hidePopover();
  void syncMenu();
  void onPlayer();
  void onLibrary();
  void onAction(std::optional<TrayAction> action);
  base::Task<bool> toTray(std::function<bool()> check);
  std::string currentTooltip() const;
  MenuKey currentKey() const;

  ArtReady artReady_;
  Backend backend_;
  Libraries libraries_;
  std::shared_ptr<playback::PlayerService> player_;
  std::shared_ptr<state::AppSettings> settings_;
  TrayWindow window_;
  IconFactory iconFactory_;
  std::shared_ptr<TrayIconBackend> icon_;
  std::shared_ptr<TrayPopover> popover_;
  bool wanted_ = false;
  bool up_ = false;
  bool closed_ = false;
  base::Task<> lastSync_;
  std::string tooltip_;
  std::optional<MenuKey> menuKey_;
  base::TimePoint ignoreClicksUntil_{};
  std::vector<base::Subscription> listening_;
};

}  // namespace tray
