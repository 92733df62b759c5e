#include "windows/window_state.hpp"

#include <cmath>

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

#include "base/async.hpp"
#include "base/log.hpp"

namespace windows {

namespace {

constexpr const char* kTitle = "Kestrune";
constexpr const char* kBoundsKey = "window.bounds";
constexpr const char* kCollapsedBoundsKey = "window.collapsedBounds";
constexpr const char* kMaximizedKey = "window.maximized";

struct ModeSizes {
  double width, height;
  double minWidth, minHeight;
  double leastSavedWidth;
};
constexpr ModeSizes kFull{1440, 900, 640, 560, 400};
constexpr ModeSizes kCollapsed{360, 640, 320, 480, 200};

constexpr base::Duration kSaveDelay{400};
constexpr int kWaitTries = 30;
constexpr base::Duration kStateWait{33};
constexpr base::Duration kGrowWait{16};
/// How much short of the least size a grown window may be, for a window manager that rounds.
constexpr double kGrownSlack = 1;
/// How often an expanding window asks again for its size when the window manager's answer loses it.
constexpr int kResizeAsks = 3;
constexpr base::Duration kFlushLimit = std::chrono::seconds(2);

GtkWindow* asWindow(void* window) { return GTK_WINDOW(window); }

GdkWindowState stateOf(void* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

template <class T>
base::Task<> capped(base::Task<T> task, base::Duration limit) {
  try {
    co_await base::withTimeout(std::move(task), limit);
  } catch (const std::exception&) {
    // A step that fails or runs out of time ends; the sequence goes on.
  }
}

}  // namespace

struct WindowState::Signals {
  std::vector<gulong> handlers;
};

WindowState::WindowState(std::shared_ptr<base::Preferences> preferences, bool collapsed, void* window)
    : preferences_(std::move(preferences)),
      window_(window),
      signals_(std::make_unique<Signals>()),
      collapsed_(collapsed) {
  g_object_ref(window_);
}

WindowState::~WindowState() {
  for (gulong handler : signals_->handlers)
    if (g_signal_handler_is_connected(window_, handler)) g_signal_handler_disconnect(window_, handler);
  g_object_unref(window_);
}

std::shared_ptr<WindowState> WindowState::initialize(std::shared_ptr<base::Preferences> preferences, bool collapsed,
                                                     bool show, void* window) {
  auto state = base::make<WindowState>(preferences, collapsed, window);
  state->hiddenAtStart_ = !show;
  state->collapsedShown_->set(collapsed);
  const auto& sizes = collapsed ? kCollapsed : kFull;

  std::optional<Edges> start;
  // The default size, centred on the first screen; a smaller screen gets the window fitted to it, since no window
  // manager clamps it under Wayland.
  double width = sizes.width;
  double height = sizes.height;
  const auto areas = state->workAreas();
  if (!areas.empty()) {
    const auto& area = areas.front();
    const double left = area.left + (area.width() - width) / 2;
    const double top = area.top + (area.height() - height) / 2;
    const auto fitted = startBounds({left, top, left + width, top + height}, areas, sizes.minWidth, sizes.minHeight);
    width = fitted.width();
    height = fitted.height();
  }
  if (!collapsed) {
    start = boundsFromTexts(preferences->getTextList(kBoundsKey), kFull.leastSavedWidth);
    if (start) start = startBounds(*start, areas, kFull.minWidth, kFull.minHeight);
  } else {
    start = boundsFromTexts(preferences->getTextList(kCollapsedBoundsKey), kCollapsed.leastSavedWidth);
    if (!start)
      if (auto full = boundsFromTexts(preferences->getTextList(kBoundsKey), kFull.leastSavedWidth))
        start = placeCollapsed(*full, areas);
    if (start) start = state->onScreenRect(*start);
  }
  state->start_ = start;
  state->maximizeAtStart_ = !collapsed && preferences->getBool(kMaximizedKey).value_or(false);

  GtkWindow* w = asWindow(window);
  gtk_window_set_title(w, kTitle);
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_default_size(w, static_cast<int>(width), static_cast<int>(height));
  // Centred on the monitor under the pointer. A display without a seat has no pointer to ask (the toolkit would assert
  // that it has one), and its desktop places the window itself.
  if (gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window))))
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  state->setMinimum({sizes.minWidth, sizes.minHeight});

  auto* self = state.get();
  self->signals_->handlers.push_back(g_signal_connect(window, "delete-event",
                                                      G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                                                        auto* me = static_cast<WindowState*>(data);
                                                        base::spawn(me->closeSequence());
                                                        return TRUE;
                                                      }),
                                                      self));
  self->signals_->handlers.push_back(g_signal_connect(
      window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure*, gpointer data) -> gboolean {
        static_cast<WindowState*>(data)->onConfigure();
        return FALSE;
      }),
      self));
  self->signals_->handlers.push_back(g_signal_connect(
      window, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) -> gboolean {
        auto* me = static_cast<WindowState*>(data);
        if (e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) {
          const bool now = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
          me->onStateChange(now, !now);
        }
        if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) me->lifecycle_.emit();
        return FALSE;
      }),
      self));
  self->signals_->handlers.push_back(g_signal_connect(window, "focus-in-event",
                                                      G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                                                        static_cast<WindowState*>(data)->focused_.emit();
                                                        return FALSE;
                                                      }),
                                                      self));
  for (const char* change : {"map-event", "unmap-event"}) {
    self->signals_->handlers.push_back(
        g_signal_connect(window, change, G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                           static_cast<WindowState*>(data)->lifecycle_.emit();
                           return FALSE;
                         }),
                         self));
  }

  return state;
}

base::Task<> WindowState::shown(base::Task<> ready) {
  try {
    co_await ready;
  } catch (const std::exception&) {
    // A window that never drew is still set up and shown.
  }
  if (start_) {
    gtk_window_set_position(asWindow(window_), GTK_WIN_POS_NONE);
    setBounds(*start_);
  }
  if (maximizeAtStart_) gtk_window_maximize(asWindow(window_));
  if (away_ == Away::minimised) {
    // Presenting would bring it back: it only maps, minimised. Asked again once mapped, for the displays that take
    // a minimise only of a window they show.
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_iconify(asWindow(window_));
    presented_ = true;
  } else if (!hiddenAtStart_ && away_ == Away::no) {
    gtk_widget_show(GTK_WIDGET(window_));
    gtk_window_present(asWindow(window_));
    presented_ = true;
  }
  save();
}

// ---- saving ----

void WindowState::save() {
  // A full-screen window is never stored: the next start opens it as it was before.
  if (minimized() || fullscreen()) return;
  const bool isMaximized = maximized();
  if (collapsed_) {
    if (!isMaximized) base::spawn(preferences_->setTextList(kCollapsedBoundsKey, boundsTexts(bounds())));
    return;
  }
  base::spawn(preferences_->setBool(kMaximizedKey, isMaximized));
  if (!isMaximized) base::spawn(preferences_->setTextList(kBoundsKey, boundsTexts(bounds())));
}

void WindowState::schedule() {
  if (switching_ || closing_) return;
  std::weak_ptr<WindowState> weak = std::static_pointer_cast<WindowState>(shared_from_this());
  saveTimer_ = base::after(kSaveDelay, [weak] {
    if (auto self = weak.lock()) self->save();
  });
}

void WindowState::onConfigure() {
  // A window moved onto another screen, or a screen whose scale changed, may hold less than the least size.
  applyMinimum();
  schedule();
}

void WindowState::onStateChange(bool maximizedNow, bool) {
  if (maximizedNow && collapsed_ && !switching_) {
    // The collapsed window is never maximised, and such a maximise is never stored.
    gtk_window_unmaximize(asWindow(window_));
    return;
  }
  schedule();
}

// ---- the window through the toolkit ----

Edges WindowState::bounds() const {
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_size(asWindow(window_), &w, &h);
  // A Wayland compositor places windows and tells no one where: the place last asked for is kept, so that a
  // save never turns it into the corner of the screen.
  if (GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window_))))
    return {placedLeft_, placedTop_, placedLeft_ + w, placedTop_ + h};
  gtk_window_get_position(asWindow(window_), &x, &y);
  return {double(x), double(y), double(x + w), double(y + h)};
}

void WindowState::setBounds(const Edges& rect) {
  placedLeft_ = rect.left;
  placedTop_ = rect.top;
  gtk_window_move(asWindow(window_), static_cast<int>(rect.left), static_cast<int>(rect.top));
  gtk_window_resize(asWindow(window_), std::max(1, static_cast<int>(rect.width())),
                    std::max(1, static_cast<int>(rect.height())));
}

void WindowState::setMinimum(Extent least) {
  modeLeast_ = least;
  applyMinimum();
}

void WindowState::applyMinimum() {
  const auto least = leastWithin(modeLeast_, areaFor(bounds(), workAreas()));
  if (appliedLeast_ == least) return;
  appliedLeast_ = least;
  GdkGeometry geometry{};
  geometry.min_width = static_cast<int>(least.width);
  geometry.min_height = static_cast<int>(least.height);
  gtk_window_set_geometry_hints(asWindow(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

bool WindowState::maximized() const { return gtk_window_is_maximized(asWindow(window_)); }
bool WindowState::fullscreen() const { return (stateOf(window_) & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
bool WindowState::minimized() const { return (stateOf(window_) & GDK_WINDOW_STATE_ICONIFIED) != 0; }

std::vector<Edges> WindowState::workAreas() const {
  std::vector<Edges> areas;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (!display) return areas;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  auto areaOf = [](GdkMonitor* monitor) {
    GdkRectangle r;
    gdk_monitor_get_workarea(monitor, &r);
    return Edges{double(r.x), double(r.y), double(r.x + r.width), double(r.y + r.height)};
  };
  if (primary) areas.push_back(areaOf(primary));
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor && monitor != primary) areas.push_back(areaOf(monitor));
  }
  return areas;
}

Edges WindowState::onScreenRect(const Edges& rect) const { return fitInto(rect, areaFor(rect, workAreas())); }

// ---- modes ----

base::Task<> WindowState::setMode(bool collapsed) {
  switches_ = runSwitch(std::move(switches_), collapsed);
  return switches_;
}

base::Task<> WindowState::runSwitch(base::Task<> before, bool collapsed) {
  try {
    co_await before;
  } catch (...) {
  }
  try {
    co_await switchMode(collapsed);
  } catch (const std::exception& error) {
    base::log("the window could not switch its mode: {}", error.what());
  }
}

base::Task<> WindowState::switchMode(bool collapsed) {
  if (collapsed == collapsed_) {
    collapsedShown_->set(collapsed);
    co_return;
  }
  saveTimer_ = {};
  switching_ = true;
  save();
  try {
    if (collapsed) {
      const Edges before = bounds();
      collapsedShown_->set(true);
      if (fullscreen()) {
        gtk_window_unfullscreen(asWindow(window_));
        co_await until([this] { return !fullscreen(); });
      }
      if (maximized()) {
        gtk_window_unmaximize(asWindow(window_));
        co_await until([this] { return !maximized(); });
      }
      collapsed_ = true;
      auto target = boundsFromTexts(preferences_->getTextList(kCollapsedBoundsKey), kCollapsed.leastSavedWidth);
      setMinimum({kCollapsed.minWidth, kCollapsed.minHeight});
      setBounds(onScreenRect(target ? *target : placeCollapsed(before, workAreas())));
    } else {
      Edges target;
      if (auto saved = boundsFromTexts(preferences_->getTextList(kBoundsKey), kFull.leastSavedWidth)) {
        target = *saved;
      } else {
        const auto area = areaFor(bounds(), workAreas());
        target = {0, 0, kFull.width, kFull.height};
        if (area) {
          const double left = area->left + (area->width() - kFull.width) / 2;
          const double top = area->top + (area->height() - kFull.height) / 2;
          target = fitInto({left, top, left + kFull.width, top + kFull.height}, area);
        }
      }
      // The window manager answers a change of the least size with a size of its own, and a resize asked together
      // with it could be dropped for that answer (the collapsed size, grown to the least), leaving the window at
      // 640 by 640: the least size goes first, the bounds once the window has grown to it.
      setMinimum({kFull.minWidth, kFull.minHeight});
      co_await grownTo();
      setBounds(target);
      collapsed_ = false;
      const bool maximize = preferences_->getBool(kMaximizedKey).value_or(false);
      if (maximize) gtk_window_maximize(asWindow(window_));
      for (int ask = 0; !maximize && ask < kResizeAsks && !sizeIs(target); ++ask) {
        co_await until([this, target] { return sizeIs(target); });
        if (!sizeIs(target)) setBounds(target);
      }
    }
  } catch (...) {
    switching_ = false;
    collapsedShown_->set(collapsed_);
    throw;
  }
  switching_ = false;
  collapsedShown_->set(collapsed_);
  save();
}

base::Task<> WindowState::until(std::function<bool()> test) {
  for (int i = 0; i < kWaitTries && !test(); ++i) co_await base::sleepFor(kStateWait);
}

bool WindowState::sizeIs(const Edges& rect) const {
  const Edges now = bounds();
  return std::abs(now.width() - rect.width()) < 1 && std::abs(now.height() - rect.height()) < 1;
}

base::Task<> WindowState::grownTo() {
  for (int i = 0; i < kWaitTries; ++i) {
    int w = 0, h = 0;
    gtk_window_get_size(asWindow(window_), &w, &h);
    if (w >= appliedLeast_->width - kGrownSlack && h >= appliedLeast_->height - kGrownSlack) co_return;
    co_await base::sleepFor(kGrowWait);
  }
}

// ---- showing and hiding ----

base::Task<> WindowState::bringForward() {
  hiddenAtStart_ = false;
  away_ = Away::no;
  GtkWidget* widget = GTK_WIDGET(window_);
  if (!gtk_widget_get_visible(widget) || minimized()) {
    // Restored before it is shown: a window minimised while hidden (a start at login put into the tray) would
    // otherwise map minimised again.
    gtk_window_deiconify(asWindow(window_));
    gtk_widget_show(widget);
  }
  gtk_window_present(asWindow(window_));
  presented_ = true;
  co_return;
}

bool WindowState::onScreen() const { return gtk_widget_get_visible(GTK_WIDGET(window_)) && !minimized(); }

bool WindowState::drawsFrames() const {
  return !presented_ || (gtk_widget_get_mapped(GTK_WIDGET(window_)) && !minimized());
}

void WindowState::startAway(bool toTray) {
  if (toTray) {
    putAway();
  } else {
    // A window not mapped yet is minimised at once as far as the toolkit tells, and maps minimised.
    gtk_window_iconify(asWindow(window_));
  }
  hiddenAtStart_ = false;
  away_ = toTray ? Away::hidden : Away::minimised;
}

void WindowState::putAway() { gtk_widget_hide(GTK_WIDGET(window_)); }

// ---- closing ----

base::Task<> WindowState::quit() {
  quitting_ = true;
  co_await closeSequence();
}

base::Task<> WindowState::closeSequence() {
  if (closing_) co_return;
  if (!quitting_ && closeToTrayHook) {
    bool kept = false;
    try {
      kept = co_await closeToTrayHook();
    } catch (const std::exception&) {
      kept = false;
    }
    if (closing_ || (kept && !quitting_)) co_return;
  }
  closing_ = true;
  saveTimer_ = {};
  // The bounds are read while the window is still on screen: a hidden window no longer knows where it was.
  save();
  gtk_widget_hide(GTK_WIDGET(window_));
  if (quitHook) co_await capped(quitHook(), kCloseLimit);
  if (installOnQuitHook) co_await capped(installOnQuitHook(), kInstallLimit);
  // Every value written so far reaches the disk before the program ends with the window.
  co_await capped(preferences_->flush(), kFlushLimit);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace windows
