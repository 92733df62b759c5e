/*
 * Opens context menus with flyouts in an overlay and keeps at most one menu or popup in use at a
 * time, save where a menu opens over a popover. showFxMenu closes what is open, lists a new
 * MenuSession and returns a task that ends when the menu has left. The session rebuilds its whole
 * overlay entry on each refresh, from state that hovering, tapping and layout change. Closing goes
 * through PopupEntry::leave, which fades if it can; only at its end does the session complete its
 * task and leave the list.
 */
#include "ui/fx/menu.hpp"

#include <algorithm>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/loop.hpp"
#include "ui/fx/menu_placement.hpp"
#include "ui/fx/menu_session.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/overlay.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

constexpr base::Duration kOpenDelay{110};
constexpr base::Duration kCloseDelay{260};
constexpr base::Duration kFadeIn{90};
constexpr base::Duration kFadeOut{70};

/// What the menus share across the program: the popup that is open beside them, and the last Escape used.
struct HostState {
  PopupClose popup;
  // Used only for comparing addresses and never read through, as the event may be gone by then.
  const view::KeyEvent* escape = nullptr;
  base::TimePoint escapeAt{};
};
HostState& host() {
  static HostState state;
  return state;
}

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
    // The session gets at the fade through a weak reference, so close finds none once this state
    // is gone and leaves without fading.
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

/// What a reader calls a menu that is given no name: that of the view it opens from, said on the view itself or
/// on the one control it wraps (a chip, a row), else on the nearest view around it.
std::string openerName(view::Element& from) {
  // Goes down only while there is exactly one child; at a view with several, none of them can
  // speak for the whole, and the search turns to the parents. Empty if nobody has a label.
  for (view::Element* e = &from; e;) {
    if (const auto* said = e->semantics(); said && !said->label.empty()) return said->label;
    view::Element* only = nullptr;
    int children = 0;
    e->forEachChild([&](view::Element& c) {
      only = &c;
      ++children;
    });
    e = children == 1 ? only : nullptr;
  }
  for (view::Element* e = from.parent(); e; e = e->parent())
    if (const auto* said = e->semantics(); said && !said->label.empty()) return said->label;
  return {};
}

}  // namespace

std::vector<FxMenuEntry> MenuSession::shown() const {
  // A rebuild that returns nothing falls back to the entries the menu was opened with.
  if (options_.rebuild) {
    if (auto fresh = options_.rebuild()) return *fresh;
  }
  return entries_;
}

void MenuSession::open(view::Context& context) {
  if (options_.label.empty()) options_.label = openerName(static_cast<view::Element&>(context));
  // Read before the overlay entry goes in, so it is the view that had the focus without the menu.
  if (auto* focused = context.stage().focused()) focusedBefore_ = view::ContextRef(*focused->element());
  entry_.insert(context, [this](view::Context& c) { return build(c); });
  if (options_.listenable) {
    listening_ = options_.listenable->listen([this] {
      if (!closing_) refresh();
    });
  }
}

void MenuSession::refresh() { entry_.rebuild(); }

// Only the first call counts, so an immediate close does not cut short a fade already running. The
// timers and the listener go first, so that nothing refreshes a menu that is leaving. The session
// passes itself to leave as the owner and therefore must be held by a shared_ptr.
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

// Whether the flyout fits at the row's side, judged by where the row is now. Rows are found by
// label; one that is not mounted counts as no.
bool MenuSession::beside(const std::string& label) {
  const auto it = rows_.find(label);
  if (it == rows_.end() || !it->second.mounted()) return false;
  return flyoutSide(window_, it->second.globalRect()) != FlyoutSide::below;
}

// At most one timer waits after this. A submenu row opens its flyout after 110 ms, but only if it
// fits beside; one that would lie below waits for a tap. A plain row closes an open flyout after
// 260 ms, which gives the pointer time to cross it on the way to the flyout, whose onEnter drops
// the timer.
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
  // A waiting close is left to run: leaving a plain row for empty space still closes the flyout.
  if (entry.submenu) openTimer_.reset();
}

void MenuSession::tapRow(const FxMenuEntry& entry) {
  // A tap closes only a flyout lying below. One beside its row has usually been opened by the
  // hover, and the tap would take it away again.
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
// Runs after a frame in which a flyout was built, when the row's real place is known. It closes
// the flyout if the row is gone or its centre has left the card, as by scrolling. It refreshes
// only if the row has moved, which is what ends the chain of build and follow.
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
    // A secondary press closes at once, without the fade; other buttons let it fade.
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
                          // Posted because this runs during layout, where the card cannot be built
                          // again.
                          base::post([weak = weak_from_this()] {
                            if (auto menu = weak.lock(); menu && !menu->closing_) menu->refresh();
                          });
                        }
                        std::optional<double> top;
                        // While a flyout is open the card keeps its top. The first placement after
                        // opening finds none stored and records its own; later ones pass that back
                        // to placeMenu, until closeFlyout clears it.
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
    // A rebuilt list may no longer hold the flyout's row. Closing refreshes the entry, so it is
    // posted until this build is over.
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
                    // The width is what remains between the row and the window's edge on the
                    // chosen side, or the whole window less both edges when below. A negative
                    // remainder becomes 0.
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
  return view::KeyHandler{.onKey = [this](const view::KeyEvent& e) { return onKey(e); },
                          .phase = view::KeyPhase::early,
                          .child = view::Stack{.children = layers, .fit = view::StackFit::expand}};
}

void PopupEntry::insert(view::Context& context, std::function<View(view::Context&)> builder) {
  entry_ = view::overlayOf(context, true).insert(std::move(builder));
}

void PopupEntry::rebuild() {
  if (entry_) entry_->rebuild();
}

// The end is posted in every case, so the entry is not taken down inside the caller or the fade's
// own callback. At once, the posted call holds the owner; during a fade the callback holds it
// weakly, so a waiting fade does not keep it alive.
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
  // A menu closed before its fade has moved has nothing to fade back. Should the status arrive as
  // well, end ignores the second call.
  if (fade->value() <= 0) base::post([this, owner] { end(); });
}

void PopupEntry::end() {
  if (over_) return;
  over_ = true;
  fadeDone_ = {};
  if (entry_) entry_->remove();
  entry_.reset();
  // Moved to a local and called last, because it can release the owner and this entry with it.
  if (auto ended = std::move(ended_)) ended();
}

base::Task<> showFxMenu(view::Context& context, view::Point at, std::vector<FxMenuEntry> entries, MenuOptions options) {
  // Comes before any closing, so an empty list leaves an open menu as it is.
  if (entries.empty()) {
    base::Completer<void> none;
    none.complete();
    return none.task();
  }
  // Must run before the new menu is listed, or it would be closed too. Over a popover only the
  // menus close and the popup stays.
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
  // For bottomRight, a card of minWidth ends flush with the opener: right edge 500 and width 236
  // put it at 264.
  const view::Point at{align == MenuAlign::bottomRight ? box.right() - options.minWidth : box.left(), box.bottom() + 4};
  return showFxMenu(context, at, std::move(entries), std::move(options));
}

bool FxMenuHost::menuOpen() {
  // Menus that are fading out are still listed but do not count.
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
  // A copy, so the loop does not depend on the list staying unchanged.
  const auto menus = openMenus();
  for (const auto& m : menus) m->close(true);
}

void FxMenuHost::closeCurrent() {
  closeMenu();
  // The slot is emptied before the call, so a popup that reports back through closed finds itself
  // already gone.
  if (auto popup = std::exchange(host().popup, nullptr); popup && *popup) (*popup)();
}

void FxMenuHost::opened(PopupClose close) {
  closeCurrent();
  host().popup = std::move(close);
}

void FxMenuHost::closed(const PopupClose& close) {
  // A late report from a popup that was replaced must not clear the newer one.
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

}  // namespace fx
