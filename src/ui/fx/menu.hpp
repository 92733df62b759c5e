// The kit's menus: rows, captions and separators in a rounded card over everything, with flyout submenus,
// shortcut key caps and keys that act while the menu is open. One menu is open at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/signal.hpp"
#include "base/task.hpp"
#include "ui/fx/icon.hpp"
#include "view/core.hpp"
#include "view/events.hpp"

namespace view {
class Animation;
class OverlayEntry;
}  // namespace view

namespace fx {

struct FxMenuEntry {
  /// A separator line; every other field is ignored.
  bool divider = false;
  /// A caption row that cannot be chosen.
  bool header = false;
  /// Opens a flyout with these entries (asked again on every build while it is open).
  std::function<std::vector<FxMenuEntry>()> submenu;
  /// Also tells the rows of one menu apart.
  std::string label;
  std::optional<FxIconData> icon;
  view::View leading;
  view::View trailing;
  /// Shown as key caps and matched against keys ("Ctrl+Shift+E", "⇧↵", "L").
  std::string shortcut;
  view::Action onTap;
  bool danger = false;
  bool accent = false;
  bool keepOpen = false;
  bool compact = false;
  bool muted = false;
  /// An entry that turns something on and off: whether it is on, which assistive technology hears as a check item's
  /// state while the row shows it in its own way.
  std::optional<bool> checked;

  bool enabled() const { return onTap || submenu; }
};

/// The separator entry.
inline const FxMenuEntry kMenuDivider{.divider = true};

/// One key a shortcut accepts, with exactly these modifiers held.
struct KeyActivator {
  std::string key;
  view::Modifiers modifiers;
  bool accepts(const view::KeyEvent& event) const;
  friend bool operator==(const KeyActivator&, const KeyActivator&) = default;
};

/// The keys a shortcut text names; none when it names an unknown modifier or key.
std::vector<KeyActivator> fxShortcutKeys(const std::string& text);

/// The first top-level entry whose shortcut accepts `event`, else the first among the submenus' entries.
std::optional<FxMenuEntry> fxMenuLineFor(const std::vector<FxMenuEntry>& entries, const view::KeyEvent& event);

/// The first top-level entry whose shortcut text is `shortcut`, else the first among the submenus' entries.
std::optional<FxMenuEntry> fxMenuLineWith(const std::vector<FxMenuEntry>& entries, const std::string& shortcut);

struct MenuOptions {
  bool above = false;
  double minWidth = 236;
  /// Leaves an open popup (the source menu) open under the new menu.
  bool overPopover = false;
  /// The open menu rebuilds (from `rebuild` when given) whenever it notifies.
  std::shared_ptr<base::ChangeNotifier> listenable;
  std::function<std::optional<std::vector<FxMenuEntry>>()> rebuild;
  /// What assistive technology calls the menu; by default the name of the view it opens from.
  std::string label;
};

/// Opens a menu at a point in window coordinates, closing any open one; ends when it has closed. An empty list
/// opens nothing.
base::Task<> showFxMenu(view::Context& context, view::Point at, std::vector<FxMenuEntry> entries,
                        MenuOptions options = {});

enum class MenuAlign { bottomLeft, bottomRight };

/// Opens a menu under the box of the view of `context`.
base::Task<> showFxMenuBelow(view::Context& context, std::vector<FxMenuEntry> entries,
                             MenuAlign align = MenuAlign::bottomLeft, MenuOptions options = {});

/// Opens a menu above the box of the view of `context`, ending at its right edge.
base::Task<> showFxMenuAbove(view::Context& context, std::vector<FxMenuEntry> entries,
                             std::shared_ptr<base::ChangeNotifier> listenable = nullptr,
                             std::function<std::optional<std::vector<FxMenuEntry>>()> rebuild = nullptr);

/// How another popup (the source menu) closes itself; told apart by identity.
using PopupClose = std::shared_ptr<const std::function<void()>>;

/// Kit menus and other popups share one rule: one of them is open at a time, and an Escape that one of them used
/// closes nothing else.
struct FxMenuHost {
  static bool menuOpen();
  /// Closes the open kit menu at once, then the open popup.
  static void closeCurrent();
  /// Closes the open kit menu at once and leaves the popup.
  static void closeMenu();
  /// A popup opens: whatever is open closes, and `close` is kept until the popup says it has closed.
  static void opened(PopupClose close);
  static void closed(const PopupClose& close);
  /// Records that an open menu or popup used this Escape key press.
  static void consumeEscape(const view::KeyEvent& event);
  /// True for the Escape key press a menu or popup used (the shell then leaves it alone).
  static bool consumedEscape(const view::KeyEvent& event);
};

/// A popup's entry in the window's overlay, and its going: its fade plays back, then the entry leaves the overlay
/// and the popup's end runs, once. Kit menus and other popups (the source menu) use it. UI thread only.
class PopupEntry {
 public:
  void insert(view::Context& context, std::function<view::View(view::Context&)> builder);
  void rebuild();
  /// Starts the going: once `fade` has played back, or without waiting for it when there is none or `atOnce`.
  /// Either way the entry goes on a later turn of the loop, as the views handling the event that closed the popup
  /// belong to it. `owner`, the popup, is kept alive until `ended` has run; if it goes first, nothing runs.
  void leave(const std::shared_ptr<view::Animation>& fade, bool atOnce, const std::shared_ptr<void>& owner,
             std::function<void()> ended);

 private:
  void end();

  std::shared_ptr<view::OverlayEntry> entry_;
  std::function<void()> ended_;
  base::Subscription fadeDone_;
  bool over_ = false;
};

/// One row of a menu card: its icon or leading view, label, key caps, trailing view and submenu chevron, with
/// the hover fill. Menus and other popups (the source menu) use it.
struct FxMenuItem {
  FxMenuEntry entry;
  /// Starts closing the menu the row is in.
  view::Action close;
  view::Action onHover;
  view::Action onLeave;
  /// A submenu row asks for its flyout; without it a submenu row opens nothing.
  view::Action onSubmenuTap;
  /// Its flyout is open: the row keeps its hover fill.
  bool flyoutOpen = false;
  view::View build(view::Context& context) const;
};

/// A 9 px radio dot for a menu row's leading place.
struct FxMenuRadio {
  bool selected = false;
  view::View build(view::Context& context) const;
};

/// The "More" button that opens an item's menu under it. On the desktop the menu is reached with a secondary
/// click, so the button shows only with `always`.
struct FxMenuButton {
  std::function<std::vector<FxMenuEntry>()> entries;
  double box = 28;
  std::optional<view::Color> color;
  bool outlined = false;
  bool always = false;
  view::View build(view::Context& context) const;
};

/// False on the desktop: views take their pointer-and-keyboard form.
inline constexpr bool kTouchPlatform = false;

}  // namespace fx
