#include "view/platform/window.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include "base/completer.hpp"
#include "view/canvas.hpp"
#include "view/embed/application_accessible.hpp"
#include "view/embed/seatless_display.hpp"
#include "view/platform/accessible.hpp"
#include "view/platform/window_impl.hpp"
#include "view/shader.hpp"
#include "view/surroundings.hpp"
#include "view/text.hpp"

namespace view::platform {

namespace {

GdkWindowEdge edgeOf(WindowEdge e) {
  switch (e) {
    case WindowEdge::left:
      return GDK_WINDOW_EDGE_WEST;
    case WindowEdge::right:
      return GDK_WINDOW_EDGE_EAST;
    case WindowEdge::top:
      return GDK_WINDOW_EDGE_NORTH;
    case WindowEdge::bottom:
      return GDK_WINDOW_EDGE_SOUTH;
    case WindowEdge::topLeft:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case WindowEdge::topRight:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case WindowEdge::bottomLeft:
      return GDK_WINDOW_EDGE_SOUTH_WEST;
    case WindowEdge::bottomRight:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

/// The program's windows now open, in the order they were made (UI thread only).
std::vector<Window::Impl*>& openWindows() {
  static auto* const windows = new std::vector<Window::Impl*>();
  return *windows;
}

}  // namespace

Window::Impl::Impl(Window& w) : owner(w) { openWindows().push_back(this); }

void Window::Impl::gone() {
  dropKept();
  if (!open) return;
  open = false;
  std::erase(openWindows(), this);
  if (container || openWindows().empty()) stopShaders();
}

void Window::Impl::onDestroy(GtkWidget*, gpointer data) { static_cast<Impl*>(data)->gone(); }

double Window::Impl::scale() const { return area ? gtk_widget_get_scale_factor(area) : 1; }

gboolean Window::Impl::onTick(GtkWidget*, GdkFrameClock*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  self->askedAgain = false;
  self->runFrame();
  if (self->owner.stage_.wantsFrame() || self->askedAgain) return G_SOURCE_CONTINUE;
  self->tick = 0;
  return G_SOURCE_REMOVE;
}

void Window::Impl::runFrame() {
  Region damage = owner.stage_.frame();
  tellFirstFrame();
  const auto& moves = owner.stage_.moves();
  if (damage.empty() && moves.empty()) {
    owner.stage_.finishFrame();
    return;
  }
  frameRan = true;
  if (!paintKept(damage)) {
    gtk_widget_queue_draw(area);
    return;
  }
  const double scale = owner.stage_.scale();
  for (const PixelMove& m : moves) damage.add({m.x / scale, m.y / scale, m.width / scale, m.height / scale});
  for (const Rect& r : damage.rects()) {
    const Rect px = r.roundedOut();
    gtk_widget_queue_draw_area(area, static_cast<int>(px.x), static_cast<int>(px.y), static_cast<int>(px.width),
                               static_cast<int>(px.height));
  }
}

bool Window::Impl::paintKept(const Region& damage) {
  const double scale = owner.stage_.scale();
  if (!keptFits()) {
    // Painted whole at the next draw.
    dropKept();
    return false;
  }
  for (const PixelMove& m : owner.stage_.moves()) movePixels(kept, m.x, m.y, m.width, m.height, m.dx, m.dy);
  if (damage.empty()) return true;
  cairo_t* cr = cairo_create(kept);
  {
    Canvas canvas(cr, scale);
    owner.stage_.paint(canvas, damage);
  }
  cairo_destroy(cr);
  return true;
}

bool Window::Impl::keptFits() const {
  if (!kept) return false;
  const double scale = owner.stage_.scale();
  const Size size = owner.stage_.windowSize();
  double sx = 0, sy = 0;
  cairo_surface_get_device_scale(kept, &sx, &sy);
  return sx == scale &&
         cairo_image_surface_get_width(kept) == std::max(1, static_cast<int>(std::ceil(size.width * scale))) &&
         cairo_image_surface_get_height(kept) == std::max(1, static_cast<int>(std::ceil(size.height * scale)));
}

void Window::Impl::keepWhole() {
  if (keptFits()) return;
  const double scale = owner.stage_.scale();
  const Size size = owner.stage_.windowSize();
  dropKept();
  const int width = std::max(1, static_cast<int>(std::ceil(size.width * scale)));
  const int height = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
  // Made for the area's window, so that under X11 the picture lies in memory shared with the X server and a draw
  // sends it from there. A plain image is copied into such shared memory at every draw instead, and the copies of
  // the last two or three draws stay resident in the toolkit's pool beside it (15 to 18 MB at 1440 × 900).
  if (GdkWindow* surface = gtk_widget_get_window(area)) {
    kept = gdk_window_create_similar_image_surface(surface, CAIRO_FORMAT_ARGB32, width, height, 1);
    if (kept && cairo_surface_status(kept) != CAIRO_STATUS_SUCCESS) dropKept();
  }
  if (!kept) kept = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_surface_set_device_scale(kept, scale, scale);
  Region all;
  all.add(Rect::of({}, size));
  cairo_t* cr = cairo_create(kept);
  {
    Canvas canvas(cr, scale);
    owner.stage_.paint(canvas, all);
  }
  cairo_destroy(cr);
}

void Window::Impl::dropKept() {
  if (kept) cairo_surface_destroy(kept);
  kept = nullptr;
}

void Window::Impl::tellFirstFrame() {
  if (firstFrameTold) return;
  firstFrameTold = true;
  if (firstFrameIdle) {
    g_source_remove(firstFrameIdle);
    firstFrameIdle = 0;
  }
  owner.firstFrame_.emit();
  if (container && g_signal_lookup("first-frame", G_OBJECT_TYPE(container)))
    g_signal_emit_by_name(container, "first-frame");
}

gboolean Window::Impl::onFirstFrameIdle(gpointer data) {
  auto* self = static_cast<Impl*>(data);
  self->firstFrameIdle = 0;
  if (!self->firstFrameTold) {
    // A hidden window paints nothing now, but what it keeps must follow, or be painted whole when it shows.
    if (!self->paintKept(self->owner.stage_.frame())) self->dropKept();
    self->owner.stage_.finishFrame();
    self->tellFirstFrame();
  }
  return G_SOURCE_REMOVE;
}

gboolean Window::Impl::onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  // What was painted is copied as it is, within the clip of what the toolkit shows anew.
  self->keepWhole();
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, self->kept, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  if (self->frameRan) {
    self->frameRan = false;
    self->owner.stage_.finishFrame();
  }
  return TRUE;
}

void Window::Impl::onSize(GtkWidget* w, GdkRectangle* a, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  self->owner.stage_.resize({static_cast<double>(a->width), static_cast<double>(a->height)},
                            gtk_widget_get_scale_factor(w));
}

void Window::Impl::onScale(GObject*, GParamSpec*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  GtkAllocation a;
  gtk_widget_get_allocation(self->area, &a);
  self->owner.stage_.resize({static_cast<double>(a.width), static_cast<double>(a.height)}, self->scale());
}

gboolean Window::Impl::onWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (e->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
    self->owner.windowStateChanged_.emit();
  // The application is in front while its window is shown and not minimised.
  Surroundings::of(self->owner.stage_)
      .setResumed(!(e->new_window_state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)));
  return FALSE;
}

bool Window::Impl::shownInFront() const {
  GdkWindow* surface = window ? gtk_widget_get_window(window) : nullptr;
  if (!surface || !gtk_widget_get_visible(window)) return false;
  return !(gdk_window_get_state(surface) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN));
}

gboolean Window::Impl::onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  self->owner.closed_.emit();
  return FALSE;
}

Window::Window(View root, WindowOptions options) : stage_(*this), impl_(std::make_unique<Impl>(*this)) {
  Impl& d = *impl_;
  Size size = options.size;
  if (options.container) {
    d.container = GTK_WIDGET(options.container);
    d.window = gtk_widget_get_toplevel(d.container);
    g_object_ref(d.window);
    int width = 0, height = 0;
    gtk_window_get_default_size(GTK_WINDOW(d.window), &width, &height);
    if (width > 0 && height > 0) size = {static_cast<double>(width), static_cast<double>(height)};
  } else {
    d.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(d.window);
    gtk_window_set_title(GTK_WINDOW(d.window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(d.window), static_cast<int>(options.size.width),
                                static_cast<int>(options.size.height));
    gtk_window_set_decorated(GTK_WINDOW(d.window), !options.frameless);
    if (!options.appId.empty()) g_set_prgname(options.appId.c_str());
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(options.minimum.width);
    geometry.min_height = static_cast<int>(options.minimum.height);
    gtk_window_set_geometry_hints(GTK_WINDOW(d.window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }

  d.area = AccessibleTree::makeSurface();
  // Held for this object's life: the window may be destroyed from outside (by the desktop, or by whoever owns it),
  // and its children with it, while the stage still asks for frames and the accessibility export still reads it.
  g_object_ref_sink(d.area);
  gtk_widget_set_can_focus(d.area, TRUE);
  gtk_widget_add_events(d.area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                    GDK_KEY_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK |
                                    GDK_FOCUS_CHANGE_MASK | GDK_TOUCHPAD_GESTURE_MASK);
  gtk_container_add(GTK_CONTAINER(d.container ? d.container : d.window), d.area);
  if (d.container) gtk_widget_show(d.area);
  g_signal_connect(d.area, "draw", G_CALLBACK(Impl::onDraw), &d);
  g_signal_connect(d.area, "size-allocate", G_CALLBACK(Impl::onSize), &d);
  g_signal_connect(d.area, "notify::scale-factor", G_CALLBACK(Impl::onScale), &d);
  g_signal_connect(d.area, "button-press-event", G_CALLBACK(Impl::onButton), &d);
  g_signal_connect(d.area, "button-release-event", G_CALLBACK(Impl::onButton), &d);
  g_signal_connect(d.area, "motion-notify-event", G_CALLBACK(Impl::onMotion), &d);
  g_signal_connect(d.area, "leave-notify-event", G_CALLBACK(Impl::onLeave), &d);
  g_signal_connect(d.area, "scroll-event", G_CALLBACK(Impl::onScroll), &d);
  g_signal_connect(d.area, "event", G_CALLBACK(Impl::onEvent), &d);
  g_signal_connect(gtk_settings_get_default(), "notify::gtk-enable-animations", G_CALLBACK(Impl::onAnimationsSetting),
                   &d);
  g_signal_connect(gtk_settings_get_default(), "notify::gtk-xft-dpi", G_CALLBACK(Impl::onTextScaleSetting), &d);
  g_signal_connect(d.area, "key-press-event", G_CALLBACK(Impl::onKey), &d);
  g_signal_connect(d.area, "key-release-event", G_CALLBACK(Impl::onKey), &d);
  g_signal_connect(d.area, "focus-out-event", G_CALLBACK(Impl::onFocusOut), &d);
  g_signal_connect(d.window, "delete-event", G_CALLBACK(Impl::onDelete), &d);
  g_signal_connect(d.window, "destroy", G_CALLBACK(Impl::onDestroy), &d);
  // After the window's own handler, which is what updates its maximised state.
  g_signal_connect_after(d.window, "window-state-event", G_CALLBACK(Impl::onWindowState), &d);

  static const GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0},
                                           {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 1},
                                           {const_cast<gchar*>("UTF8_STRING"), 0, 2}};
  gtk_drag_dest_set(d.area, GTK_DEST_DEFAULT_ALL, targets, 3, GDK_ACTION_COPY);
  g_signal_connect(d.area, "drag-data-received", G_CALLBACK(Impl::onDrop), &d);
  g_signal_connect(d.area, "drag-motion", G_CALLBACK(Impl::onDragMotion), &d);
  g_signal_connect(d.area, "drag-leave", G_CALLBACK(Impl::onDragLeave), &d);

  d.im = gtk_im_multicontext_new();
  g_signal_connect(d.im, "commit", G_CALLBACK(Impl::onCommit), &d);
  g_signal_connect(d.im, "preedit-changed", G_CALLBACK(Impl::onPreedit), &d);

  d.accessible = std::make_unique<AccessibleTree>(d.area, stage_);
  // Read in a dispatch of its own: after a frame that changed much (a track change rebuilds the bar's pieces) the
  // reading took up to 3 ms more in the frame's, and a call on the bus that came meanwhile waited for both.
  d.treeChanged = stage_.treeChanged().listen([&d] { d.accessible->refreshSoon(); });

  stage_.setKeepsPixels(true);
  stage_.resize(size, 1);
  stage_.setRoot(std::move(root));
  d.firstFrameIdle = g_idle_add(Impl::onFirstFrameIdle, &d);
  Surroundings::of(stage_).setResumed(d.shownInFront());
  Impl::onTextScaleSetting(nullptr, nullptr, &d);
}

Window::~Window() {
  // The views go first, while the window they may call on (to stop text input) still exists.
  stage_.setRoot(View());
  Impl& d = *impl_;
  if (d.tick && d.area) gtk_widget_remove_tick_callback(d.area, d.tick);
  if (d.firstFrameIdle) g_source_remove(d.firstFrameIdle);
  d.treeChanged.reset();
  d.accessible.reset();
  // The chooser goes with its window, while the window is still there to be its parent; an open one chooses
  // nothing.
  d.dropChooser();
  d.gone();
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), &d);
  if (d.im) {
    g_signal_handlers_disconnect_by_data(d.im, &d);
    g_object_unref(d.im);
  }
  if (d.window) {
    g_signal_handlers_disconnect_by_data(d.area, &d);
    g_signal_handlers_disconnect_by_data(d.window, &d);
    if (d.container) {
      // The launcher's window stays; only our surface leaves it.
      if (!gtk_widget_in_destruction(d.container)) gtk_container_remove(GTK_CONTAINER(d.container), d.area);
    } else {
      gtk_widget_destroy(d.window);
    }
    g_object_unref(d.window);
  }
  if (d.area) g_object_unref(d.area);
}

void Window::show() {
  gtk_widget_show_all(impl_->window);
  gtk_im_context_set_client_window(impl_->im, gtk_widget_get_window(impl_->area));
  gtk_widget_grab_focus(impl_->area);
  requestFrame();
}

void Window::present() { gtk_window_present(GTK_WINDOW(impl_->window)); }

void Window::requestFrame() {
  Impl& d = *impl_;
  if (!d.area) return;
  if (d.tick) {
    d.askedAgain = true;
    return;
  }
  d.tick = gtk_widget_add_tick_callback(d.area, Impl::onTick, &d, nullptr);
}

void Window::startMove(Point p) {
  int rx = 0, ry = 0;
  gdk_window_get_root_coords(gtk_widget_get_window(impl_->area), static_cast<int>(p.x), static_cast<int>(p.y), &rx,
                             &ry);
  gtk_window_begin_move_drag(GTK_WINDOW(impl_->window), 1, rx, ry, gtk_get_current_event_time());
}

void Window::startResize(WindowEdge edge, Point p) {
  int rx = 0, ry = 0;
  gdk_window_get_root_coords(gtk_widget_get_window(impl_->area), static_cast<int>(p.x), static_cast<int>(p.y), &rx,
                             &ry);
  gtk_window_begin_resize_drag(GTK_WINDOW(impl_->window), edgeOf(edge), 1, rx, ry, gtk_get_current_event_time());
}

void Window::minimize() { gtk_window_iconify(GTK_WINDOW(impl_->window)); }

void Window::toggleMaximize() {
  if (maximized())
    gtk_window_unmaximize(GTK_WINDOW(impl_->window));
  else
    gtk_window_maximize(GTK_WINDOW(impl_->window));
}

bool Window::maximized() const { return gtk_window_is_maximized(GTK_WINDOW(impl_->window)); }

bool Window::fullscreen() const {
  GdkWindow* w = gtk_widget_get_window(impl_->window);
  return w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

void Window::toggleFullscreen() {
  if (fullscreen())
    gtk_window_unfullscreen(GTK_WINDOW(impl_->window));
  else
    gtk_window_fullscreen(GTK_WINDOW(impl_->window));
}

void Window::close() { gtk_window_close(GTK_WINDOW(impl_->window)); }

void Window::setTitle(const std::string& title) { gtk_window_set_title(GTK_WINDOW(impl_->window), title.c_str()); }

namespace {

void setSelectionText(GdkAtom selection, const std::string& text) {
  gtk_clipboard_set_text(gtk_clipboard_get(selection), text.c_str(), static_cast<int>(text.size()));
}

base::Task<std::string> selectionText(GdkAtom selection) {
  auto* done = new base::Completer<std::string>();
  auto task = done->task();
  gtk_clipboard_request_text(
      gtk_clipboard_get(selection),
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<base::Completer<std::string>> d(static_cast<base::Completer<std::string>*>(data));
        d->complete(text ? text : "");
      },
      done);
  return task;
}

}  // namespace

void Window::setClipboardText(const std::string& text) { setSelectionText(GDK_SELECTION_CLIPBOARD, text); }

base::Task<std::string> Window::clipboardText() { return selectionText(GDK_SELECTION_CLIPBOARD); }

void Window::setPrimaryText(const std::string& text) { setSelectionText(GDK_SELECTION_PRIMARY, text); }

base::Task<std::string> Window::primaryText() { return selectionText(GDK_SELECTION_PRIMARY); }

base::Task<std::vector<std::string>> Window::chooseFiles(FileChoice choice) {
  Impl& d = *impl_;
  if (d.chosen) {
    // The chooser already open answers the ask that opened it; this one chooses nothing.
    base::Completer<std::vector<std::string>> none;
    none.complete({});
    return none.task();
  }
  if (!d.chooser) {
    d.chooser = gtk_file_chooser_native_new(choice.title.c_str(), GTK_WINDOW(d.window), GTK_FILE_CHOOSER_ACTION_OPEN,
                                            nullptr, nullptr);
    g_signal_connect(d.chooser, "response", G_CALLBACK(Impl::onChooserResponse), &d);
  }
  auto* chooser = GTK_FILE_CHOOSER(d.chooser);
  // The kept chooser is set up again for each ask. Several choices need not hold at once (a save takes no multiple
  // choice), so the one that would clash with the next action goes first.
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_action(chooser, choice.save     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                       : choice.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                       : GTK_FILE_CHOOSER_ACTION_OPEN);
  gtk_file_chooser_set_select_multiple(chooser, choice.multiple && !choice.save);
  gtk_native_dialog_set_title(GTK_NATIVE_DIALOG(d.chooser), choice.title.c_str());
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  for (GSList* f = filters; f; f = f->next) gtk_file_chooser_remove_filter(chooser, GTK_FILE_FILTER(f->data));
  g_slist_free(filters);
  if (!choice.patterns.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, choice.filterName.c_str());
    for (const auto& p : choice.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  // Without a folder of the caller's, an open chooser starts in the home folder: the toolkit's own first choice is
  // its list of recent files, whose location field, opened by typing "/", takes the key before it is realized. A
  // save without one stays where the chooser was last.
  const std::string start = !choice.startFolder.empty() ? choice.startFolder : choice.save ? "" : g_get_home_dir();
  if (!start.empty()) gtk_file_chooser_set_current_folder(chooser, start.c_str());
  if (choice.save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, choice.suggestedName.c_str());
  }
  d.chosen = std::make_unique<base::Completer<std::vector<std::string>>>();
  auto task = d.chosen->task();
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(d.chooser));
  Impl::keepGrabsOfChooserToIt(GTK_WINDOW(d.window));
  return task;
}

namespace {

/// More grabs than a chooser's popovers can hold at once; a bound on the loop below, should a grab not let go.
constexpr int kMaxChooserGrabs = 8;

/// The toolkit's own dialog of the window's chooser, once it has shown; none when the desktop's portal shows it.
GtkWindow* chooserDialogOf(GtkWindow* parent) {
  GtkWindow* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l && !found; l = l->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_window_get_transient_for(GTK_WINDOW(l->data)) == parent)
      found = GTK_WINDOW(l->data);
  g_list_free(windows);
  return found;
}

/// The kept chooser hides with a popover of its own still up (its file list's menu, opened by the menu key), and
/// that popover keeps the toolkit's grab. The popover goes, and its grab with it.
void releaseGrabOfChooser(GtkWindow* parent) {
  GtkWindow* dialog = chooserDialogOf(parent);
  if (!dialog) return;
  GtkWindowGroup* group = gtk_window_get_group(dialog);
  for (int popovers = 0; popovers < kMaxChooserGrabs; ++popovers) {
    GtkWidget* grab = gtk_window_group_get_current_grab(group);
    if (!grab || gtk_widget_get_toplevel(grab) != GTK_WIDGET(dialog)) return;
    gtk_widget_hide(grab);
    if (gtk_window_group_get_current_grab(group) == grab) gtk_grab_remove(grab);
  }
}

}  // namespace

void Window::Impl::keepGrabsOfChooserToIt(GtkWindow* parent) {
  // A popover of the chooser (its file list's menu) takes the toolkit's grab, which holds for the whole window group:
  // while it lasts, every other window of the group takes no input, and the toolkit drops the close that the desktop
  // asks of any of them, so closing the program's window while the chooser showed its menu did nothing. In a group
  // of its own the chooser keeps its grabs to itself; it is not modal, so the other windows lose nothing by it.
  GtkWindow* dialog = chooserDialogOf(parent);
  if (!dialog || gtk_window_has_group(dialog)) return;
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, dialog);
  g_object_unref(group);  // the dialog holds it
}

void Window::Impl::onChooserResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  std::vector<std::string> files;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* list = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* l = list; l; l = l->next) {
      files.emplace_back(static_cast<char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(list);
  }
  // The toolkit has hidden the chooser; it is kept for the next ask.
  auto& d = *static_cast<Impl*>(data);
  releaseGrabOfChooser(GTK_WINDOW(d.window));
  if (auto ask = std::move(d.chosen)) ask->complete(std::move(files));
}

void Window::Impl::dropChooser() {
  GtkFileChooserNative* kept = std::exchange(chooser, nullptr);
  if (!kept) return;
  g_signal_handlers_disconnect_by_data(kept, this);
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(kept));
  g_object_unref(kept);
  // Last, since whoever waits may ask again; the window is going, and the ask is answered with nothing.
  if (auto ask = std::move(chosen)) ask->complete({});
}

bool Window::reduceMotion() const {
  gboolean animations = TRUE;
  g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &animations, nullptr);
  return !animations;
}

base::Duration Window::doubleClickTime() const {
  gint ms = 0;
  g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &ms, nullptr);
  return ms > 0 ? base::Duration(ms) : Host::doubleClickTime();
}

void* Window::native() const { return impl_->window; }

std::vector<void*> windowsInOrder() {
  std::vector<void*> out;
  for (const Window::Impl* impl : openWindows())
    if (impl->window) out.push_back(impl->window);
  return out;
}

void Window::keepHidden(bool hidden) {
  GtkWidget* container = impl_->container;
  if (container && g_object_class_find_property(G_OBJECT_GET_CLASS(container), "keep-hidden"))
    g_object_set(container, "keep-hidden", hidden ? TRUE : FALSE, nullptr);
}

void start(int& argc, char**& argv, const std::string& fontFolder) {
  view::embed::prepareToolkitAccessibles();
  view::embed::quietSeatlessDisplays();
  gtk_init(&argc, &argv);
  if (!fontFolder.empty()) registerFonts(fontFolder);
}

void startEmbedded(const std::string& fontFolder) {
  if (!fontFolder.empty()) registerFonts(fontFolder);
}

void run() { gtk_main(); }

void quit() {
  stopShaders();
  gtk_main_quit();
}

}  // namespace view::platform
