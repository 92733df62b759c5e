#include "windows/native_panel.hpp"

#include <algorithm>
#include <cmath>

#include <gdk/gdkwayland.h>
#include <gtk/gtk.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "view/platform/window.hpp"

namespace windows {

namespace {

constexpr const char* kMainTitle = "Kestrune";
constexpr double kParkBeyond = 400;

/// Whether windows can learn and choose where they are: not under Wayland.
bool placeable() {
  GdkDisplay* display = gdk_display_get_default();
  return display && !GDK_IS_WAYLAND_DISPLAY(display);
}

Edges edgesOf(const GdkRectangle& r) {
  return {static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.x + r.width),
          static_cast<double>(r.y + r.height)};
}

/// The frame of a toolkit window on the desktop (its title bar and border included); none where unknown.
std::optional<Edges> frameOf(GtkWindow* window) {
  if (!window || !placeable()) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // Until the desktop has shown the window its frame is a placeholder (1 x 1 at the origin).
  if (!gdk || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_WITHDRAWN)) return std::nullopt;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  // Nor is a frame that the window manager is still making (smaller than the window inside it).
  if (frame.width < gdk_window_get_width(gdk) || frame.height < gdk_window_get_height(gdk)) return std::nullopt;
  return edgesOf(frame);
}

/// Marks a toolkit window styled as a panel.
GQuark panelKey() {
  static const GQuark key = g_quark_from_static_string("kestrune-panel");
  return key;
}

/// The functions a window manager offers on a panel: moving and closing it, never maximising, minimising or resizing.
void offerPanelFunctions(GtkWindow* window) {
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window)))
    gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
}

/// Makes the window a panel, neither maximisable nor minimisable for good: the functions belong to the desktop's side
/// of the window, so they are given again each time that is made anew (as `style` does under Wayland). The panel's
/// fixed size, which `NativePanel::resize` sets, says the same to a Wayland compositor, which knows no functions.
void keepPanelFunctions(GtkWindow* window) {
  if (!g_object_get_qdata(G_OBJECT(window), panelKey())) {
    g_object_set_qdata(G_OBJECT(window), panelKey(), GINT_TO_POINTER(1));
    g_signal_connect_after(window, "realize",
                           G_CALLBACK(+[](GtkWidget* widget, gpointer) { offerPanelFunctions(GTK_WINDOW(widget)); }),
                           nullptr);
  }
  offerPanelFunctions(window);
}

void keepFromTaskbar(GtkWindow* window) {
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
}

void keepFromFocus(GtkWindow* window) {
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
}

void move(GtkWindow* window, view::Point position) {
  if (!placeable()) return;
  gtk_window_move(window, static_cast<int>(std::lround(position.x)), static_cast<int>(std::lround(position.y)));
}

}  // namespace

GtkWindow* NativePanel::gtkOf(const SecondWindow& window) { return static_cast<GtkWindow*>(window.native()); }

view::Size NativePanel::style(const SecondWindow& window, view::Size size, bool onTop) {
  GtkWindow* gtk = gtkOf(window);
  if (!gtk) return size;
  // Under Wayland the toolkit draws the decorations itself, and takes them away from a window on screen only in
  // part (it keeps their margins, and then sizes the content within them): the window is made anew without them.
  const bool remake = !placeable() && gtk_window_get_decorated(gtk) && gtk_widget_get_realized(GTK_WIDGET(gtk));
  if (remake) {
    gtk_widget_hide(GTK_WIDGET(gtk));
    gtk_widget_unrealize(GTK_WIDGET(gtk));
  }
  gtk_window_set_decorated(gtk, FALSE);
  if (onTop) gtk_window_set_type_hint(gtk, GDK_WINDOW_TYPE_HINT_UTILITY);
  keepPanelFunctions(gtk);
  keepFromTaskbar(gtk);
  gtk_window_set_keep_above(gtk, onTop ? TRUE : FALSE);
  keepFromFocus(gtk);
  resize(window, size);
  if (remake) window.platformWindow()->show();
  // The window manager applies the new size and the removed decorations only after a round trip of its own: the
  // frame read now would be the old one. Without decorations the frame is the content, so it is answered as it
  // will be, the size asked for.
  return size;
}

void NativePanel::park(const SecondWindow& window) {
  GtkWindow* gtk = gtkOf(window);
  if (!gtk) return;
  keepFromTaskbar(gtk);
  keepFromFocus(gtk);
  moveBeyondDisplays(gtk);
}

void NativePanel::moveBeyondDisplays(GtkWindow* window) {
  double right = 0, bottom = 0;
  for (const auto& d : displays()) {
    right = std::max(right, d.frame.right);
    bottom = std::max(bottom, d.frame.bottom);
  }
  move(window, {right + kParkBeyond, bottom + kParkBeyond});
}

void NativePanel::activate(const SecondWindow& window) {
  GtkWindow* gtk = gtkOf(window);
  if (!gtk) return;
  gtk_window_set_accept_focus(gtk, TRUE);
  gtk_window_set_focus_on_map(gtk, TRUE);
  gtk_window_set_skip_taskbar_hint(gtk, FALSE);
  gtk_window_set_skip_pager_hint(gtk, FALSE);
}

void NativePanel::bringToFront(const SecondWindow& window) {
  GtkWindow* gtk = gtkOf(window);
  if (!gtk) return;
  gtk_window_deiconify(gtk);
  gtk_widget_show(GTK_WIDGET(gtk));
  gtk_window_present(gtk);
}

void NativePanel::unpark(const SecondWindow& window) {
  if (GtkWindow* gtk = gtkOf(window)) setOpacity(gtk, 1, "NativePanel: opacity refused: ");
}

void NativePanel::cloak(const SecondWindow& window, bool cloaked) {
  if (GtkWindow* gtk = gtkOf(window)) setOpacity(gtk, cloaked ? 0 : 1, "NativePanel: opacity refused: ");
}

void NativePanel::setOpacity(GtkWindow* window, double opacity, const char* refused) {
  gtk_widget_set_opacity(GTK_WIDGET(window), opacity);
  if (opacity < 1 && !gdk_screen_is_composited(gtk_widget_get_screen(GTK_WIDGET(window))))
    base::log("{}the desktop does not composite windows", refused);
}

void NativePanel::moveTo(const SecondWindow& window, view::Point position) {
  if (GtkWindow* gtk = gtkOf(window)) move(gtk, position);
}

void NativePanel::resize(const SecondWindow& window, view::Size size) {
  GtkWindow* gtk = gtkOf(window);
  if (!gtk || size.empty()) return;
  const int width = static_cast<int>(std::lround(size.width)), height = static_cast<int>(std::lround(size.height));
  // A panel's size is the program's alone: its least and largest sizes are the size it is given.
  if (g_object_get_qdata(G_OBJECT(gtk), panelKey())) {
    GdkGeometry fixed{};
    fixed.min_width = fixed.max_width = width;
    fixed.min_height = fixed.max_height = height;
    gtk_window_set_geometry_hints(gtk, nullptr, &fixed,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_resize(gtk, width, height);
}

std::optional<Edges> NativePanel::bounds(const SecondWindow& window) { return frameOf(gtkOf(window)); }

view::Point NativePanel::contentInset(const SecondWindow& window) {
  GtkWindow* gtk = gtkOf(window);
  const auto frame = frameOf(gtk);
  if (!frame) return {};
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(gtk)), &x, &y);
  return {x - frame->left, y - frame->top};
}

std::optional<view::Point> NativePanel::cursor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !placeable()) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return view::Point{static_cast<double>(x), static_cast<double>(y)};
}

void NativePanel::showInactive(const SecondWindow& window) {
  GtkWindow* gtk = gtkOf(window);
  if (!gtk) return;
  gtk_window_set_focus_on_map(gtk, FALSE);
  gtk_widget_show(GTK_WIDGET(gtk));
}

void NativePanel::showAt(const SecondWindow& window, view::Point position) {
  showInactive(window);
  moveTo(window, position);
}

void NativePanel::hide(const SecondWindow& window) {
  if (GtkWindow* gtk = gtkOf(window)) gtk_widget_hide(GTK_WIDGET(gtk));
}

bool NativePanel::focused(const SecondWindow& window) {
  GtkWindow* gtk = gtkOf(window);
  return gtk && gtk_window_is_active(gtk);
}

void NativePanel::focus(const SecondWindow& window) {
  GtkWindow* gtk = gtkOf(window);
  if (!gtk) return;
  gtk_window_set_accept_focus(gtk, TRUE);
  gtk_window_present(gtk);
}

void NativePanel::setNonActivating(const SecondWindow& window, bool nonActivating) {
  GtkWindow* gtk = gtkOf(window);
  if (!gtk) return;
  gtk_window_set_accept_focus(gtk, nonActivating ? FALSE : TRUE);
  gtk_window_set_focus_on_map(gtk, nonActivating ? FALSE : TRUE);
}

void NativePanel::setOnTop(const SecondWindow& window, bool onTop) {
  if (GtkWindow* gtk = gtkOf(window)) gtk_window_set_keep_above(gtk, onTop ? TRUE : FALSE);
}

std::vector<DisplayInfo> NativePanel::displays() {
  std::vector<DisplayInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) return {};
    GdkRectangle frame{}, work{};
    gdk_monitor_get_geometry(monitor, &frame);
    gdk_monitor_get_workarea(monitor, &work);
    const char* model = gdk_monitor_get_model(monitor);
    out.push_back({.name = model ? std::string(base::text::trim(model)) : std::string(),
                   .frame = edgesOf(frame),
                   .workArea = edgesOf(work),
                   .scaleFactor = static_cast<double>(gdk_monitor_get_scale_factor(monitor)),
                   .primary = gdk_monitor_is_primary(monitor) != FALSE});
  }
  return out;
}

GtkWindow* NativePanel::mainGtk() {
  std::vector<void*> seconds;
  for (const auto& w : SecondWindows::open()->windows())
    seconds.push_back(w->platformWindow() ? w->platformWindow()->native() : nullptr);
  // The program's own windows in the order they were made, and only those not destroyed: the toolkit's list of
  // top-level windows promises no order, and keeps a destroyed window until its last reference goes.
  for (void* native : view::platform::windowsInOrder()) {
    auto* window = static_cast<GtkWindow*>(native);
    const char* title = gtk_window_get_title(window);
    if (!title || std::string_view(title) != kMainTitle) continue;
    if (std::ranges::find(seconds, native) != seconds.end()) continue;
    return window;
  }
  return nullptr;
}

std::optional<MainWindowFrame> NativePanel::mainWindow() {
  if (!placeable()) return std::nullopt;
  GtkWindow* window = mainGtk();
  if (!window) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  const bool minimised =
      !gdk || (gdk_window_get_state(gdk) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
  return MainWindowFrame{.bounds = minimised ? std::nullopt : frameOf(window)};
}

bool NativePanel::mainWindowFocused() {
  GtkWindow* window = mainGtk();
  return window && gtk_window_is_active(window);
}

void NativePanel::focusMainWindow() {
  GtkWindow* window = mainGtk();
  if (!window) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk || (gdk_window_get_state(gdk) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN))) return;
  gtk_window_present(window);
}

}  // namespace windows
