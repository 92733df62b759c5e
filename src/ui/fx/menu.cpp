#include "ui/fx/menu.hpp"

#include <algorithm>
#include <map>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/loop.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/menu_placement.hpp"
#include "ui/fx/shadow.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/overlay.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

constexpr double kMaxWidth = 360;
constexpr double kRowHeight = 32;
constexpr double kCompactRowHeight = 26;
constexpr double kHeaderHeight = 28;
constexpr double kDividerHeight = 11;
constexpr double kCardChrome = 14;
constexpr double kDisabledRow = 0.45;
constexpr base::Duration kOpenDelay{110};
constexpr base::Duration kCloseDelay{260};
constexpr base::Duration kFadeIn{90};
constexpr base::Duration kFadeOut{70};
const FxIconData kDots{{"M11 12a1 1 0 1 0 2 0a1 1 0 1 0 -2 0", "M18 12a1 1 0 1 0 2 0a1 1 0 1 0 -2 0",
                        "M4 12a1 1 0 1 0 2 0a1 1 0 1 0 -2 0"},
                       {}};

/// What the menus share across the program: the popup that is open beside them, and the last Escape used.
struct HostState {
  PopupClose popup;
  const view::KeyEvent* escape = nullptr;
  base::TimePoint escapeAt{};
};
HostState& host() {
  static HostState state;
  return state;
}
const FxIconData kChevron{{"m9 18 6-6-6-6"}, {}};

/// One open menu: its entries, its flyout and its place in the overlay. UI thread only; kept alive by the list of
/// open menus while it is open, and by its views until they have left the overlay.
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
  View build(view::Context& c);
  View card(view::Context& c, const std::vector<FxMenuEntry>& entries, double minWidth, bool main);
  static double rowsHeight(const std::vector<FxMenuEntry>& entries);
  /// After a frame with a flyout open: the flyout follows its row, and closes when the row scrolled away.
  void followRow();
  View row(view::Context& c, const FxMenuEntry& entry, bool main);
  View header(view::Context& c, const FxMenuEntry& entry);
  bool onKey(const view::KeyEvent& event);
  bool onEscape(const view::KeyEvent& event);
  void hoverRow(const FxMenuEntry& entry);
  void leaveRow(const FxMenuEntry& entry);
  void tapRow(const FxMenuEntry& entry);
  bool beside(const std::string& label);
  void openFlyout(const std::string& label);
  void closeFlyout();
  void refresh();

  view::Point at_;
  std::vector<FxMenuEntry> entries_;
  MenuOptions options_;
  base::Completer<void> done_;
  PopupEntry entry_;
  base::Subscription listening_;
  bool closing_ = false;
  std::weak_ptr<view::Animation> fade_;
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

/// The card and its flyout fading in when the menu opens and out when it closes with the fade.
struct MenuFade {
  MenuSession* session;
  View child;
  std::shared_ptr<view::StateBase> createState() const;
};

class MenuFadeState final : public view::State<MenuFade> {
 protected:
  void init() override {
    fade_ = std::make_shared<view::Animation>(context(), kFadeIn);
    listening_ = fade_->listen([this] { setState(); });
    fade_->forward();
    view().session->setFade(fade_);
  }
  View build(view::Context&) override {
    return view::Opacity{.opacity = fade_->curved(view::curves::easeOut), .child = view().child};
  }

 private:
  std::shared_ptr<view::Animation> fade_;
  base::Subscription listening_;
};

std::shared_ptr<view::StateBase> MenuFade::createState() const { return std::make_shared<MenuFadeState>(); }

/// The open menus (the current one last); a menu leaves it once it has left the overlay.
std::vector<std::shared_ptr<MenuSession>>& openMenus() {
  static std::vector<std::shared_ptr<MenuSession>> menus;
  return menus;
}

std::vector<FxMenuEntry> MenuSession::shown() const {
  if (options_.rebuild) {
    if (auto fresh = options_.rebuild()) return *fresh;
  }
  return entries_;
}

void MenuSession::open(view::Context& context) {
  entry_.insert(context, [this](view::Context& c) { return build(c); });
  if (options_.listenable) {
    listening_ = options_.listenable->listen([this] {
      if (!closing_) refresh();
    });
  }
}

void MenuSession::refresh() { entry_.rebuild(); }

void MenuSession::close(bool immediate) {
  if (closing_) return;
  closing_ = true;
  openTimer_.reset();
  closeTimer_.reset();
  listening_ = {};
  entry_.leave(fade_.lock(), immediate, shared_from_this(), [this] {
    done_.complete();
    // Last: out of the list, the session lives on only until this call has returned.
    std::erase_if(openMenus(), [this](const auto& m) { return m.get() == this; });
  });
}

bool MenuSession::onEscape(const view::KeyEvent& event) {
  if (closing_ || event.action != view::KeyAction::down || event.key != "Escape") return false;
  FxMenuHost::consumeEscape(event);
  if (flyout_) {
    closeFlyout();
  } else {
    close();
  }
  return true;
}

bool MenuSession::onKey(const view::KeyEvent& event) {
  if (closing_ || event.action == view::KeyAction::up || event.key == "Escape") return false;
  const auto match = fxMenuLineFor(shown(), event);
  if (!match) return false;
  if (event.action == view::KeyAction::repeat) return true;
  if (!match->keepOpen) close();
  if (match->onTap) match->onTap();
  return true;
}

bool MenuSession::beside(const std::string& label) {
  const auto it = rows_.find(label);
  if (it == rows_.end() || !it->second.mounted()) return false;
  return flyoutSide(window_, it->second.globalRect()) != FlyoutSide::below;
}

void MenuSession::hoverRow(const FxMenuEntry& entry) {
  if (closing_) return;
  openTimer_.reset();
  closeTimer_.reset();
  if (entry.submenu && flyout_ != entry.label && beside(entry.label)) {
    openTimer_.emplace(base::after(kOpenDelay, [this, label = entry.label] { openFlyout(label); }));
  } else if (!entry.submenu && flyout_) {
    closeTimer_.emplace(base::after(kCloseDelay, [this] { closeFlyout(); }));
  }
}

void MenuSession::leaveRow(const FxMenuEntry& entry) {
  if (entry.submenu) openTimer_.reset();
}

void MenuSession::tapRow(const FxMenuEntry& entry) {
  if (flyout_ == entry.label && !beside(entry.label)) {
    closeFlyout();
  } else {
    openFlyout(entry.label);
  }
}

void MenuSession::openFlyout(const std::string& label) {
  openTimer_.reset();
  closeTimer_.reset();
  const auto it = rows_.find(label);
  if (closing_ || it == rows_.end() || !it->second.mounted()) return;
  pinned_ = true;
  flyout_ = label;
  flyoutRow_ = it->second.globalRect();
  refresh();
}

void MenuSession::closeFlyout() {
  openTimer_.reset();
  closeTimer_.reset();
  pinned_ = false;
  pinnedTop_.reset();
  flyout_.reset();
  refresh();
}

View MenuSession::header(view::Context& c, const FxMenuEntry& entry) {
  const auto& fx = theme::fxOf(c);
  std::vector<View> row;
  if (entry.leading) {
    row.push_back(Box{.minWidth = 16, .align = view::Alignment::center(), .child = entry.leading});
    row.push_back(view::Gap{10});
  } else if (entry.icon) {
    row.push_back(FxIcon{.icon = *entry.icon, .size = 14, .color = fx.colors.faint});
    row.push_back(view::Gap{10});
  }
  row.push_back(view::Expanded{.child = view::Text{entry.label,
                                                   fx.row.withSize(11.5).withWeight(600).withColor(fx.colors.faint),
                                                   {.maxLines = 1, .ellipsis = true, .wrap = false}}});
  return Box{.height = 28, .padding = {10, 4, 10, 0}, .child = view::Row{.children = row}};
}

View MenuSession::row(view::Context& c, const FxMenuEntry& entry, bool main) {
  FxMenuItem item{.entry = entry, .close = [this] { close(); }, .flyoutOpen = main && flyout_ == entry.label};
  if (main) {
    item.onHover = [this, entry] { hoverRow(entry); };
    item.onLeave = [this, entry] { leaveRow(entry); };
    item.onSubmenuTap = [this, entry] { tapRow(entry); };
  }
  View view = item;
  if (main && entry.submenu) view = view.withHandle(rows_[entry.label]);
  return view;
}

View MenuSession::card(view::Context& c, const std::vector<FxMenuEntry>& entries, double minWidth, bool main) {
  const auto& fx = theme::fxOf(c);
  std::vector<View> rows;
  for (const auto& e : entries) {
    if (e.divider) {
      rows.push_back(Box{.height = 1, .margin = {4, 5, 4, 5}, .fill = fx.colors.border});
    } else if (e.header) {
      rows.push_back(header(c, e));
    } else {
      rows.push_back(row(c, e, main));
    }
  }
  View list = view::Column{.children = rows, .cross = view::CrossAxis::stretch, .shrink = true};
  // A card taller than the window shows a part of its rows and scrolls them.
  const double room = window_.height - 2 * kMenuEdge - kCardChrome;
  const double content = rowsHeight(entries);
  if (main && window_.height > 0 && content > room) {
    const double most = content - room;
    scroll_ = std::clamp(scroll_, 0.0, most);
    list = view::PointerListener{
        .onScroll =
            [this, most](const view::PointerEvent& e, view::Point) {
              if (closing_) return false;
              const double next = std::clamp(scroll_ + e.scrollY, 0.0, most);
              if (next == scroll_) return false;
              scroll_ = next;
              refresh();
              return true;
            },
        .child = Box{.height = std::max(0.0, room),
                     .clip = true,
                     .child = view::Place{.childConstraints =
                                              [](const view::Constraints& k) {
                                                return view::Constraints{k.minWidth, k.maxWidth, 0, view::kInfinity};
                                              },
                                          .position = [](view::Size, view::Size) { return view::Point{}; },
                                          .size = [](const view::Constraints& k) { return k.biggest(); },
                                          .child = view::Transform::translate(0, -scroll_, list)}}};
  }
  View card = view::Semantics{.role = view::Role::menu,
                              .child = Box{.minWidth = minWidth,
                                           .maxWidth = kMaxWidth,
                                           .padding = view::Insets::all(6),
                                           .fill = fx.colors.raised,
                                           .radius = fx.radii.menu,
                                           .border = {1, fx.colors.border},
                                           .shadows = {boxShadow(0x73000000, {0, 14}, 36)},
                                           .child = view::IntrinsicWidth{.child = list}}};
  return main ? card.withHandle(card_) : card;
}

double MenuSession::rowsHeight(const std::vector<FxMenuEntry>& entries) {
  double total = 0;
  for (const auto& e : entries) {
    total += e.divider ? kDividerHeight : e.header ? kHeaderHeight : e.compact ? kCompactRowHeight : kRowHeight;
  }
  return total;
}

void MenuSession::followRow() {
  if (closing_ || !flyout_) return;
  const auto it = rows_.find(*flyout_);
  if (it == rows_.end() || !it->second.mounted()) {
    closeFlyout();
    return;
  }
  const auto row = it->second.globalRect();
  const auto card = card_.globalRect().inflated(-7);
  if (!card.empty() && !card.contains(row.center())) {
    closeFlyout();
  } else if (row != flyoutRow_) {
    flyoutRow_ = row;
    refresh();
  }
}

View MenuSession::build(view::Context& c) {
  const auto entries = shown();
  std::vector<View> layers;
  // The views below call back into the session. They stay in the tree until the overlay's next frame, and input
  // that arrives before it still reaches them, so they hold the session for as long as they exist.
  auto pressOutside = [self = shared_from_this()](view::Button button) {
    self->close(button == view::Button::secondary);
  };
  layers.push_back(
      view::Positioned::fill(view::Barrier{.passOn = true, .onPressWith = std::move(pressOutside), .child = Box{}}));
  std::vector<View> faded;
  faded.push_back(view::Positioned::fill(
      view::Place{.childConstraints = [](const view::Constraints& k) { return view::Constraints::loose(k.biggest()); },
                  .position =
                      [this](view::Size self, view::Size child) {
                        if (self != window_) {
                          // The rows may not fit the window: build the card again for the window's size.
                          window_ = self;
                          base::post([weak = weak_from_this()] {
                            if (auto menu = weak.lock(); menu && !menu->closing_) menu->refresh();
                          });
                        }
                        std::optional<double> top;
                        if (pinned_) top = pinnedTop_;
                        const auto p = placeMenu(self, child, at_, options_.above, top);
                        if (pinned_ && !pinnedTop_) pinnedTop_ = p.y;
                        if (!pinned_) pinnedTop_.reset();
                        return p;
                      },
                  .child = card(c, entries, options_.minWidth, true)}));
  if (flyout_) {
    const FxMenuEntry* owner = nullptr;
    for (const auto& e : entries) {
      if (!e.divider && !e.header && e.submenu && e.label == *flyout_) owner = &e;
    }
    if (!owner) {
      base::post([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && !self->closing_) self->closeFlyout();
      });
    } else {
      c.afterFrame([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->followRow();
      });
      const auto row = flyoutRow_;
      faded.push_back(view::Positioned::fill(view::MouseRegion{
          .onEnter = [this] { closeTimer_.reset(); },
          .child = view::Place{
              .childConstraints =
                  [row, this](const view::Constraints& k) {
                    const auto side = flyoutSide(window_, row);
                    const double maxW = side == FlyoutSide::right
                                            ? window_.width - kMenuEdge - (row.right() + kFlyoutGap)
                                        : side == FlyoutSide::left ? row.left() - kFlyoutGap - kMenuEdge
                                                                   : window_.width - 2 * kMenuEdge;
                    return view::Constraints::loose(
                        {std::max(0.0, maxW), std::max(0.0, window_.height - 2 * kMenuEdge)});
                  },
              .position = [row](view::Size self, view::Size child) { return placeFlyout(self, child, row); },
              .child = card(c, owner->submenu(), kFlyoutMinWidth, false)}}));
    }
  }
  layers.push_back(
      view::Positioned::fill(MenuFade{this, view::Stack{.children = faded, .fit = view::StackFit::expand}}));
  // Keys reach an open menu before the focused view and the shell's own handlers.
  return view::KeyHandler{.onKey = [this](const view::KeyEvent& e) { return onEscape(e) || onKey(e); },
                          .phase = view::KeyPhase::early,
                          .child = view::Stack{.children = layers, .fit = view::StackFit::expand}};
}

}  // namespace

void PopupEntry::insert(view::Context& context, std::function<View(view::Context&)> builder) {
  entry_ = view::overlayOf(context, true).insert(std::move(builder));
}

void PopupEntry::rebuild() {
  if (entry_) entry_->rebuild();
}

void PopupEntry::leave(const std::shared_ptr<view::Animation>& fade, bool atOnce, const std::shared_ptr<void>& owner,
                       std::function<void()> ended) {
  ended_ = std::move(ended);
  if (atOnce || !fade) {
    base::post([this, owner] { end(); });
    return;
  }
  fadeDone_ = fade->onStatus([this, weak = std::weak_ptr<void>(owner)](view::Animation::Status status) {
    if (status != view::Animation::Status::dismissed) return;
    base::post([this, weak] {
      if (auto kept = weak.lock()) end();
    });
  });
  fade->setDuration(kFadeOut);
  fade->reverse();
  if (fade->value() <= 0) base::post([this, owner] { end(); });
}

void PopupEntry::end() {
  if (over_) return;
  over_ = true;
  fadeDone_ = {};
  if (entry_) entry_->remove();
  entry_.reset();
  if (auto ended = std::move(ended_)) ended();
}

base::Task<> showFxMenu(view::Context& context, view::Point at, std::vector<FxMenuEntry> entries, MenuOptions options) {
  if (entries.empty()) {
    base::Completer<void> none;
    none.complete();
    return none.task();
  }
  if (options.overPopover) {
    FxMenuHost::closeMenu();
  } else {
    FxMenuHost::closeCurrent();
  }
  auto menu = std::make_shared<MenuSession>(at, std::move(entries), std::move(options));
  openMenus().push_back(menu);
  menu->open(context);
  return menu->closed();
}

base::Task<> showFxMenuBelow(view::Context& context, std::vector<FxMenuEntry> entries, MenuAlign align,
                             MenuOptions options) {
  if (!context.hasSize()) {
    base::Completer<void> none;
    none.complete();
    return none.task();
  }
  const auto box = context.globalRect();
  const view::Point at{align == MenuAlign::bottomRight ? box.right() - options.minWidth : box.left(), box.bottom() + 4};
  return showFxMenu(context, at, std::move(entries), std::move(options));
}

bool FxMenuHost::menuOpen() {
  return std::any_of(openMenus().begin(), openMenus().end(), [](const auto& m) { return !m->closing(); });
}

base::Task<> showFxMenuAbove(view::Context& context, std::vector<FxMenuEntry> entries,
                             std::shared_ptr<base::ChangeNotifier> listenable,
                             std::function<std::optional<std::vector<FxMenuEntry>>()> rebuild) {
  if (!context.hasSize()) {
    base::Completer<void> none;
    none.complete();
    return none.task();
  }
  const auto box = context.globalRect();
  return showFxMenu(
      context, {box.right() - 236, box.top() - 6}, std::move(entries),
      {.above = true, .minWidth = 236, .listenable = std::move(listenable), .rebuild = std::move(rebuild)});
}

void FxMenuHost::closeMenu() {
  const auto menus = openMenus();
  for (const auto& m : menus) m->close(true);
}

void FxMenuHost::closeCurrent() {
  closeMenu();
  if (auto popup = std::exchange(host().popup, nullptr); popup && *popup) (*popup)();
}

void FxMenuHost::opened(PopupClose close) {
  closeCurrent();
  host().popup = std::move(close);
}

void FxMenuHost::closed(const PopupClose& close) {
  if (host().popup == close) host().popup = nullptr;
}

void FxMenuHost::consumeEscape(const view::KeyEvent& event) {
  host().escape = &event;
  host().escapeAt = base::now();
}

bool FxMenuHost::consumedEscape(const view::KeyEvent& event) {
  // The same event object within the same moment: a later key press may come at the same address.
  return host().escape == &event && host().escapeAt == base::now();
}

View FxMenuItem::build(view::Context&) const {
  const auto item = *this;
  const bool enabled = entry.enabled();
  // Runs the row: a submenu row asks for its flyout; any other row closes the menu (unless it stays open) and
  // runs its action at once, while the menu fades.
  view::Action run;
  if (enabled) {
    run = entry.submenu ? view::Action([item] {
      if (item.onSubmenuTap) item.onSubmenuTap();
    })
                        : view::Action([item] {
                            if (!item.entry.keepOpen && item.close) item.close();
                            if (item.entry.onTap) item.entry.onTap();
                          });
  }
  View row = view::Hover{
      .builder = [item, enabled, run](view::Context& c, bool hovered) -> View {
        const auto& fx = theme::fxOf(c);
        const auto& entry = item.entry;
        const Color ink = entry.danger   ? fx.colors.danger
                          : entry.accent ? fx.colors.accentSoft
                          : entry.muted  ? fx.colors.faint
                                         : fx.colors.text;
        std::vector<View> content;
        if (entry.leading) {
          content.push_back(Box{.minWidth = 16, .align = view::Alignment::center(), .child = entry.leading});
          content.push_back(view::Gap{10});
        } else if (entry.icon) {
          content.push_back(FxIcon{.icon = *entry.icon, .size = 16, .color = ink});
          content.push_back(view::Gap{10});
        }
        content.push_back(view::Expanded{.child = view::Text{entry.label,
                                                             fx.row.withSize(entry.compact ? 11.5 : 13).withColor(ink),
                                                             {.maxLines = 1, .ellipsis = true, .wrap = false}}});
        if (!entry.shortcut.empty()) {
          content.push_back(view::Gap{16});
          content.push_back(FxKbd{entry.shortcut});
        }
        if (entry.trailing) {
          content.push_back(view::Gap{10});
          content.push_back(entry.trailing);
        }
        if (entry.submenu) {
          content.push_back(view::Gap{6});
          content.push_back(FxIcon{.icon = kChevron, .size = 14, .color = fx.colors.faint});
        }
        return view::Tap{
            .onTap = run,
            .child = view::AnimatedBox{
                .box = Box{.height = entry.compact ? kCompactRowHeight : kRowHeight,
                           .padding = view::Insets::horizontal(10),
                           .fill = fx.colors.hover.withOpacity(enabled && (hovered || item.flyoutOpen) ? 1 : 0),
                           .radius = 7,
                           .child = view::Opacity{.opacity = enabled ? 1 : kDisabledRow,
                                                  .child = view::Row{.children = content}}},
                .duration = fx.motion.hover}};
      },
      .cursor = enabled ? view::Cursor::click : view::Cursor::basic};
  row = view::Semantics{
      .role = view::Role::menuItem, .label = entry.label, .enabled = enabled, .onPress = run, .child = row};
  if (!onHover && !onLeave) return row;
  return view::MouseRegion{.onEnter = onHover, .onExit = onLeave, .child = row};
}

View FxMenuRadio::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  return Box{.width = 9,
             .height = 9,
             .fill = selected ? Color(0xFF6FCF97) : Color::transparent,
             .circle = true,
             .border = {selected ? 0.0 : 1.2, selected ? Color::transparent : fx.colors.faint}};
}

View FxMenuButton::build(view::Context& context) const {
  // On the desktop the menu is reached with a secondary click; touch has no such click, so the button always shows.
  if (!always && !kTouchPlatform) return Box{.width = 0, .height = 0};
  view::Handle<> anchor;
  const auto make = entries;
  return View(FxIconButton{.icon = kDots,
                           .onTap =
                               [anchor, make] {
                                 if (!anchor.element() || !make) return;
                                 base::spawn(showFxMenuBelow(*anchor.element(), make(), MenuAlign::bottomRight));
                               },
                           .tooltip = "More",
                           .box = box,
                           .iconSize = 16,
                           .color = color,
                           .outlined = outlined})
      .withHandle(anchor);
}

}  // namespace fx
