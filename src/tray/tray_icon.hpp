// The status icon in the desktop's notification area: what happened at it, the entries of its context menu, the
// backend contract the tray drives, and the one backend, a StatusNotifier item on the session bus whose menu is
// exported with dbusmenu. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "windows/window_geometry.hpp"

namespace tray {

/// What happened at the icon.
enum class TrayAction { hover, hoverEnd, click, menu, doubleClick };

/// One entry of the icon's context menu.
struct TrayMenuItem {
  /// The entry's text ("" for a separator).
  std::string label;
  /// What the entry runs; an entry without one is shown disabled.
  std::function<void()> action;
  bool separator = false;

  /// The one separator line.
  static const TrayMenuItem& separatorItem();
};

/// Two `Activate` calls this close together are a double click.
inline constexpr base::Duration kDoubleClickTime = std::chrono::milliseconds(400);
/// How long the watcher check may take before it counts as no watcher.
inline constexpr base::Duration kWatcherLimit = std::chrono::seconds(2);

class TrayIconBackend {
 public:
  virtual ~TrayIconBackend() = default;
  /// The native backend of this desktop.
  static std::shared_ptr<TrayIconBackend> forPlatform();

  /// Puts the icon up with `tooltip`; false when it cannot be (logged).
  virtual base::Task<bool> show(std::string tooltip) = 0;
  virtual base::Task<> hide() = 0;
  virtual void setMenu(std::vector<TrayMenuItem> items) = 0;
  virtual void setTooltip(std::string text) = 0;
  /// The icon's screen rectangle, else a 2 by 2 one around the pointer; none when neither is known.
  virtual std::optional<windows::Edges> bounds() = 0;
  /// Whether the icon is up and something on the bus shows it.
  virtual base::Task<bool> onScreen() = 0;

  /// Receives each event at the icon (none for an event the tray has no use for).
  std::function<void(std::optional<TrayAction>)> onAction;
};

/// Whether a StatusNotifier watcher is up, asked through `hasOwner` for the desktop's two names in turn; a failure
/// answers false.
base::Task<bool> watcherUp(std::function<base::Task<bool>(std::string name)> hasOwner);

/// A menu label as dbusmenu shows it: `_` marks a mnemonic there, so each one is doubled.
std::string menuLabel(const std::string& text);

/// The StatusNotifier item.
class NativeTrayIcon : public TrayIconBackend, public base::Object {
 public:
  NativeTrayIcon();
  ~NativeTrayIcon() override;

  base::Task<bool> show(std::string tooltip) override;
  base::Task<> hide() override;
  void setMenu(std::vector<TrayMenuItem> items) override;
  void setTooltip(std::string text) override;
  std::optional<windows::Edges> bounds() override;
  base::Task<bool> onScreen() override;

  /// Asks the session bus, within 2 s, whether a watcher is up.
  static base::Task<bool> linuxWatcherUp();

  /// The item's bus name and paths, for tests and the watcher.
  std::string busName() const;
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";

 private:
  struct Native;
  base::Task<bool> putUp(std::string tooltip);
  base::Task<> registerWith(std::string watcher);
  void onEvent(const std::string& method);

  std::unique_ptr<Native> native_;
  std::optional<base::TimePoint> lastActivate_;
};

}  // namespace tray
