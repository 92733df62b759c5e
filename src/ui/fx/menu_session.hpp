// One open kit menu: its entries, its flyout, the keys it takes and its place in the window's overlay. The menu's
// own files share it: the session and its flyouts, the drawing of its cards, and its keys.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/signal.hpp"
#include "ui/fx/menu.hpp"
#include "view/context_ref.hpp"
#include "view/core.hpp"
#include "view/events.hpp"
#include "view/geometry.hpp"

namespace fx {

/// UI thread only; kept alive by the list of open menus while it is open, and by its views until they have left
/// the overlay.
class MenuSession : public std::enable_shared_from_this<MenuSession> {
 public:
  MenuSession(view::Point at, std::vector<FxMenuEntry> entries, MenuOptions options)
      : at_(at), entries_(std::move(entries)), options_(std::move(options)) {}

  void open(view::Context& context);
  /// Closes with the fade, or at once.
  void close(bool immediate = false);
  /// The fade of the card, owned by the view that shows it.
  void setFade(std::weak_ptr<view::Animation> fade) { fade_ = std::move(fade); }
  base::Task<> closed() const { return done_.task(); }
  bool closing() const { return closing_; }

 private:
  std::vector<FxMenuEntry> shown() const;
  view::View build(view::Context& c);
  void refresh();

  // The cards.
  view::View card(view::Context& c, const std::vector<FxMenuEntry>& entries, double minWidth, bool main);
  static double rowsHeight(const std::vector<FxMenuEntry>& entries);
  view::View row(view::Context& c, const FxMenuEntry& entry, bool main);
  static view::View header(view::Context& c, const FxMenuEntry& entry);

  // The flyout.
  void hoverRow(const FxMenuEntry& entry);
  void leaveRow(const FxMenuEntry& entry);
  void tapRow(const FxMenuEntry& entry);
  bool beside(const std::string& label);
  void openFlyout(const std::string& label);
  void closeFlyout();
  /// After a frame with a flyout open: the flyout follows its row, and closes when the row scrolled away.
  void followRow();

  // The keys.
  bool onKey(const view::KeyEvent& event);
  bool onEscape(const view::KeyEvent& event);
  bool onShortcut(const view::KeyEvent& event);
  void onTab(const view::KeyEvent& event);

  view::Point at_;
  std::vector<FxMenuEntry> entries_;
  MenuOptions options_;
  base::Completer<void> done_;
  PopupEntry entry_;
  base::Subscription listening_;
  bool closing_ = false;
  std::weak_ptr<view::Animation> fade_;
  /// The view that had the focus when the menu opened; Tab closes the menu and gives it back.
  view::ContextRef focusedBefore_;
  std::optional<std::string> flyout_;
  view::Rect flyoutRow_;
  bool pinned_ = false;
  std::optional<double> pinnedTop_;
  view::Size window_;
  std::map<std::string, view::Handle<>> rows_;
  view::Handle<> card_;
  double scroll_ = 0;
  std::optional<base::Timer> openTimer_;
  std::optional<base::Timer> closeTimer_;
};

}  // namespace fx
