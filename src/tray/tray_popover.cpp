/*
 * Keeps one small window alive and hidden, and takes it through preparing, opening, watching and
 * hiding. Preparation parks the window, waits for its content to be measured, styles it and hides
 * it; a later opening fits the size, places the window by the icon, shows it cloaked and uncloaks
 * it after a frame. From then on a single timer polls either the focus or the pointer, and watch_
 * decides when to hide. The window can go, or the popover close, during any wait, so the
 * coroutines look the window up again afterwards.
 */
#include "tray/tray_popover.hpp"

#include <cmath>

#include "base/async.hpp"
#include "tray/popover_view.hpp"
#include "windows/native_panel.hpp"
#include "windows/placement.hpp"

namespace tray {

namespace {

using namespace std::chrono_literals;
using windows::Edges;
using windows::NativePanel;

// Fifty polls of 20 give the first layout about 1000 to arrive; after that the default size is
// used.
constexpr int kSizePolls = 50;
constexpr base::Duration kSizePoll{20};
constexpr base::Duration kSettle{150};
constexpr base::Duration kFrameLimit{200};
constexpr base::Duration kAfterFrame{40};
constexpr base::Duration kFocusTick{40};
constexpr base::Duration kPointerTick{100};
constexpr double kPopoverReach = 2;
constexpr double kIconReach = 4;
const view::Point kNoPlacement{100, 100};

// With by = 4 an icon at 100 to 124 becomes 96 to 128; holds() counts the edges, so a pointer at
// 128 is still inside.
Edges grown(const Edges& r, double by) { return {r.left - by, r.top - by, r.right + by, r.bottom + by}; }

bool holds(const Edges& r, view::Point p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

}  // namespace

TrayPopover::TrayPopover(IconBounds iconBounds, ArtReady artReady, Action quit, Action showApp, Opener opener)
    : iconBounds_(std::move(iconBounds)),
      artReady_(std::move(artReady)),
      quit_(std::move(quit)),
      showApp_(std::move(showApp)),
      opener_(std::move(opener)) {}

// Gives null for a window that has gone even while window_ still points to it, so callers need one
// test only.
std::shared_ptr<windows::SecondWindow> TrayPopover::live() const {
  return window_ && !window_->gone() ? window_ : nullptr;
}

base::Task<> TrayPopover::prepare() {
  if (preparing_) return *preparing_;
  // A task that has already finished ran its own preparing_.reset() before it could be stored
  // here; storing it now would keep a failed attempt for good.
  auto task = preparing();
  // A preparation that ends without a ready window drops itself, so that the next opening tries again.
  if (!task.ready()) preparing_ = task;
  return task;
}

base::Task<> TrayPopover::preparing() {
  // Read before the opener runs, since the new window may take the focus.
  const bool mainHadFocus = NativePanel::mainWindowFocused();
  std::weak_ptr<TrayPopover> weak = base::sharedFrom(this);
  // Kept in a member so that close() can wait for the same opening.
  opening_ = opener_({.title = "Kestrune tray",
                      .size = kPopoverSize,
                      .builder = [weak](view::Context&) -> view::View { return TrayPopoverWindow{.popover = weak}; },
                      .focusable = false,
                      .resizable = false,
                      .onCloseRequested =
                          [weak] {
                            if (auto self = weak.lock()) self->hide();
                          },
                      .onGone =
                          [weak] {
                            if (auto self = weak.lock()) self->gone();
                          }});
  std::shared_ptr<windows::SecondWindow> window;
  try {
    window = co_await *opening_;
  } catch (...) {
    // The opener reports its own failures; no window means no popover.
  }
  opening_.reset();
  // close() may have run during the wait; the window is then closed here and never becomes
  // window_.
  if (closed_) {
    if (window) co_await window->close();
    preparing_.reset();
    co_return;
  }
  if (!window) {
    preparing_.reset();
    co_return;
  }
  window_ = window;
  auto alive = window->lifetime();
  // From here window_ owns the window. The coroutine keeps only the lifetime handle, and ongoing()
  // also fails once gone() has cleared window_.
  window.reset();
  auto ongoing = [&] {
    auto shown = alive.shown();
    return shown && !closed_ && shown == window_ ? shown : nullptr;
  };
  if (auto shown = ongoing()) NativePanel::park(*shown);
  if (auto shown = ongoing()) co_await shown->firstShown();
  for (int poll = 0; poll < kSizePolls && !measured_->value() && ongoing(); ++poll) co_await base::sleepFor(kSizePoll);
  if (auto shown = ongoing()) {
    applied_ = wanted();
    NativePanel::style(*shown, *applied_);
  } else {
    preparing_.reset();
    co_return;
  }
  co_await base::sleepFor(kSettle);
  co_await base::sleepFor(kSettle);
  auto shown = ongoing();
  if (!shown) {
    preparing_.reset();
    co_return;
  }
  // Read before hiding, which can move the focus. The main window gets it back only if it had it
  // at the start, the popover took it, and hiding has not already returned it.
  const bool tookFocus = NativePanel::focused(*shown);
  NativePanel::hide(*shown);
  NativePanel::unpark(*shown);
  if (mainHadFocus && tookFocus && !NativePanel::mainWindowFocused()) NativePanel::focusMainWindow();
  measuredListening_ = measured_->listen([weak] {
    if (auto self = weak.lock()) self->onMeasured();
  });
  ready_ = true;
}

view::Size TrayPopover::wanted() const {
  const auto& size = measured_->value();
  if (!size) return kPopoverSize;
  // The height is rounded up so that no fraction of the content is cut: 231.2 becomes 232. The
  // width stays fixed.
  return {kPopoverSize.width, std::ceil(size->height)};
}

void TrayPopover::fit() {
  const auto size = wanted();
  if (applied_ && *applied_ == size) return;
  applied_ = size;
  if (auto window = live()) NativePanel::resize(*window, size);
}

std::optional<view::Point> TrayPopover::placeBeside(const Edges& anchor) {
  auto window = live();
  if (!window) return std::nullopt;
  const auto rect = windows::Placement::besideTray(anchor, applied_.value_or(wanted()), NativePanel::displays());
  if (!rect) return std::nullopt;
  // The rectangle found is for the content, so the inset is taken off to get the window's own
  // corner: left 1000 with an inset of 8 gives 992.
  const auto inset = NativePanel::contentInset(*window);
  return view::Point{rect->left - inset.x, rect->top - inset.y};
}

void TrayPopover::onMeasured() {
  if (!live() || watch_.mode() == PopoverMode::hidden) return;
  if (applied_ && wanted() == *applied_) return;
  std::weak_ptr<TrayPopover> weak = base::sharedFrom(this);
  // The weak pointer is a parameter, not a capture: parameters are copied into the coroutine's
  // frame, while captures would die with this temporary lambda at the first wait.
  base::spawn([](std::weak_ptr<TrayPopover> weak) -> base::Task<> {
    co_await base::yieldToLoop();
    auto self = weak.lock();
    if (!self) co_return;
    auto window = self->live();
    if (!window || self->watch_.mode() == PopoverMode::hidden) co_return;
    self->fit();
    // A new height changes where the window belongs, so it is placed again by the last known icon
    // bounds.
    if (self->anchor_) {
      if (auto at = self->placeBeside(*self->anchor_)) NativePanel::moveTo(*window, *at);
    }
    window->redraw();
  }(weak));
}

base::Task<> TrayPopover::open(PopoverMode mode) {
  if (!ready_) co_await prepare();
  auto window = live();
  if (!window || !ready_ || closed_) {
    // A click that cannot bring up the popover shows the main window instead; a hover does
    // nothing.
    if (mode == PopoverMode::click && !closed_ && showApp_) co_await showApp_();
    co_return;
  }
  window.reset();
  // The number marks this opening, so that after the waits below wanted() can tell whether it
  // still counts.
  const int generation = watch_.open(mode);
  if (artReady_) {
    try {
      co_await base::withTimeout(artReady_(), kPopoverArtLimit);
    } catch (...) {
      // Without its cover the popover opens all the same.
    }
  }
  // Asked for after the wait for the cover, as the icon may have moved meanwhile.
  const auto icon = iconBounds_ ? iconBounds_() : std::nullopt;
  window = live();
  if (!watch_.wanted(generation) || !window) co_return;
  anchor_ = icon;
  // Must come before placeBeside(), which places by the applied size.
  fit();
  const auto at = (icon ? placeBeside(*icon) : std::nullopt).value_or(kNoPlacement);
  NativePanel::setNonActivating(*window, mode == PopoverMode::hover);
  // Cloaked before it is shown, so that the previous picture is not seen while the new frame is
  // drawn.
  NativePanel::cloak(*window, true);
  NativePanel::showAt(*window, at);
  window->redraw();
  shown_->set(true);
  co_await window->nextFrame(kFrameLimit);
  window.reset();
  co_await base::sleepFor(kAfterFrame);
  window = live();
  if (!window) co_return;
  if (watch_.mode() == PopoverMode::hidden) {
    NativePanel::cloak(*window, false);
    co_return;
  }
  if (!watch_.wanted(generation)) co_return;
  NativePanel::cloak(*window, false);
  if (mode == PopoverMode::click) {
    activate();
  } else {
    watchPointer();
  }
}

base::Task<> TrayPopover::openOnClick() {
  if (!live() || !watch_.click()) co_return co_await open(PopoverMode::click);
  if (shown_->value()) activate();
}

base::Task<> TrayPopover::openOnHover() {
  if (watch_.mode() == PopoverMode::hidden) co_await open(PopoverMode::hover);
}

void TrayPopover::activate() {
  auto window = live();
  if (!window) return;
  // A hover opening made the window non-activating, so this is lifted before the focus is asked
  // for.
  NativePanel::setNonActivating(*window, false);
  NativePanel::focus(*window);
  watchFocus();
}

void TrayPopover::watchFocus() {
  // Both watches share timer_, so starting one ends the other.
  timer_.cancel();
  watch_.watchFocus(base::now());
  timer_ = base::every(kFocusTick, [this] {
    auto window = live();
    if (watch_.mode() != PopoverMode::click || !window) {
      timer_.cancel();
      return;
    }
    switch (watch_.focusTick(base::now(), NativePanel::focused(*window))) {
      case PopoverStep::hide:
        hide();
        return;
      case PopoverStep::watchPointer:
        watchPointer();
        return;
      case PopoverStep::none:
        return;
    }
  });
}

void TrayPopover::watchPointer() {
  timer_.cancel();
  watch_.watchPointer();
  timer_ = base::every(kPointerTick, [this] { checkPointer(); });
}

void TrayPopover::checkPointer() {
  auto window = live();
  if (watch_.mode() != PopoverMode::hover || !window) {
    timer_.cancel();
    return;
  }
  if (iconBounds_) {
    // When the icon has no bounds at this tick, the last known ones stay in use.
    if (auto icon = iconBounds_()) anchor_ = icon;
  }
  const auto pointer = NativePanel::cursor();
  if (!pointer) return;
  const auto bounds = NativePanel::bounds(*window);
  const bool inside = (bounds && holds(grown(*bounds, kPopoverReach), *pointer)) ||
                      (anchor_ && holds(grown(*anchor_, kIconReach), *pointer));
  if (watch_.pointerTick(base::now(), inside) == PopoverStep::hide) hide();
}

void TrayPopover::hide() {
  timer_.cancel();
  shown_->set(false);
  if (!watch_.hide()) return;
  if (auto window = live()) {
    NativePanel::hide(*window);
    // Lifted after hiding, so an opening cut short while cloaked neither flashes up nor leaves the
    // cloak on.
    NativePanel::cloak(*window, false);
  }
}

base::Task<> TrayPopover::close() {
  // Set first, so that a running preparation or opening stops at its next check.
  closed_ = true;
  hide();
  measuredListening_ = {};
  if (opening_) {
    try {
      auto window = co_await *opening_;
      if (!window_) window_ = window;
    } catch (...) {
      // A failed opening left nothing to close.
    }
  }
  // Taken out of window_ before the wait, so live() answers null while the window closes.
  auto window = std::move(window_);
  window_.reset();
  ready_ = false;
  if (window) co_await window->close();
}

void TrayPopover::gone() {
  timer_.cancel();
  shown_->set(false);
  measuredListening_ = {};
  window_.reset();
  ready_ = false;
  watch_.hide();
  // Lets the next prepare() open a new window.
  preparing_.reset();
}

base::Task<> TrayPopover::quit() {
  hide();
  if (quit_) co_await quit_();
}

base::Task<> TrayPopover::showApp() {
  hide();
  if (showApp_) co_await showApp_();
}

}  // namespace tray
