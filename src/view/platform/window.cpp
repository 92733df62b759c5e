#include "view/platform/window.hpp"

#include <cmath>
#include <set>
#include <vector>

#include <gtk/gtk.h>

#include "base/completer.hpp"
#include "view/canvas.hpp"
#include "view/embed/application_accessible.hpp"
#include "view/embed/seatless_display.hpp"
#include "view/platform/accessible.hpp"
#include "view/shader.hpp"
#include "view/text.hpp"

namespace view::platform {

namespace {

/// Pixels per step of a mouse wheel (and per unit of the desktop's smooth scrolling).
constexpr double kWheelStep = 50;

Modifiers modifiersOf(guint state) {
  return {.shift = (state & GDK_SHIFT_MASK) != 0,
          .control = (state & GDK_CONTROL_MASK) != 0,
          .alt = (state & GDK_MOD1_MASK) != 0,
          .super = (state & (GDK_SUPER_MASK | GDK_META_MASK)) != 0};
}

Button buttonOf(guint button) {
  switch (button) {
    case 1:
      return Button::primary;
    case 2:
      return Button::middle;
    case 3:
      return Button::secondary;
    default:
      return Button::none;
  }
}

/// The cursor's names, best first: the desktop's own names, then those of older cursor themes (and of the X
/// server's cursor font), which a theme without the newer names still has.
std::vector<const char*> cursorNames(Cursor c) {
  switch (c) {
    case Cursor::basic:
      return {"default", "left_ptr"};
    case Cursor::click:
      return {"pointer", "hand2", "hand1"};
    case Cursor::text:
      return {"text", "xterm"};
    case Cursor::grab:
      return {"grab", "openhand", "hand1"};
    case Cursor::grabbing:
      return {"grabbing", "closedhand", "fleur"};
    case Cursor::resizeColumn:
      return {"col-resize", "sb_h_double_arrow"};
    case Cursor::resizeRow:
      return {"row-resize", "sb_v_double_arrow"};
    case Cursor::move:
      return {"move", "fleur"};
    case Cursor::forbidden:
      return {"not-allowed", "crossed_circle", "circle"};
    case Cursor::wait:
      return {"wait", "watch"};
    case Cursor::none:
      return {"none"};
    case Cursor::resizeTop:
      return {"n-resize", "top_side"};
    case Cursor::resizeBottom:
      return {"s-resize", "bottom_side"};
    case Cursor::resizeLeft:
      return {"w-resize", "left_side"};
    case Cursor::resizeRight:
      return {"e-resize", "right_side"};
    case Cursor::resizeTopLeft:
      return {"nw-resize", "top_left_corner"};
    case Cursor::resizeTopRight:
      return {"ne-resize", "top_right_corner"};
    case Cursor::resizeBottomLeft:
      return {"sw-resize", "bottom_left_corner"};
    case Cursor::resizeBottomRight:
      return {"se-resize", "bottom_right_corner"};
  }
  return {"default", "left_ptr"};
}

/// The first of the cursor's names that the display's theme has; null (the default arrow) when it has none.
GdkCursor* cursorFor(GdkDisplay* display, Cursor c) {
  for (const char* name : cursorNames(c))
    if (GdkCursor* cursor = gdk_cursor_new_from_name(display, name)) return cursor;
  return nullptr;
}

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

/// The key's name as the view layer uses it: the desktop's name, letters in lower case.
std::string keyName(guint keyval) {
  const guint lower = gdk_keyval_to_lower(keyval);
  const gunichar ch = gdk_keyval_to_unicode(lower);
  if (ch >= 0x21 && ch != 0x7F) {
    char buf[8] = {};
    g_unichar_to_utf8(ch, buf);
    return buf;
  }
  const char* name = gdk_keyval_name(keyval);
  return name ? name : "";
}

/// The program's windows now open (UI thread only).
int openWindows = 0;

}  // namespace

struct Window::Impl {
  Window& owner;
  GtkWidget* window = nullptr;
  GtkWidget* area = nullptr;
  /// The embedding's view the area sits in; the launcher owns the window around it.
  GtkWidget* container = nullptr;
  guint firstFrameIdle = 0;
  bool firstFrameTold = false;
  GtkIMContext* im = nullptr;
  bool textInput = false;
  guint tick = 0;
  /// The stage asked for a frame while the tick callback was already in place: the callback runs once more, even
  /// when the stage then has nothing to do, since the stage asks only once until a frame runs.
  bool askedAgain = false;
  bool frameRan = false;
  std::set<guint16> held;
  Point lastPointer;
  std::unique_ptr<AccessibleTree> accessible;
  base::Subscription treeChanged;
  bool open = true;

  explicit Impl(Window& w) : owner(w) { ++openWindows; }

  /// The window has gone (destroyed by the desktop, by whoever owns it, or with this object). The process ends with
  /// the launcher's window, and with the last window of its own: the shader threads must not outlive them.
  void gone() {
    if (!open) return;
    open = false;
    --openWindows;
    if (container || openWindows == 0) stopShaders();
  }

  static void onDestroy(GtkWidget*, gpointer data) { static_cast<Impl*>(data)->gone(); }

  double scale() const { return area ? gtk_widget_get_scale_factor(area) : 1; }

  static gboolean onTick(GtkWidget*, GdkFrameClock*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->askedAgain = false;
    self->runFrame();
    if (self->owner.stage_.wantsFrame() || self->askedAgain) return G_SOURCE_CONTINUE;
    self->tick = 0;
    return G_SOURCE_REMOVE;
  }

  void runFrame() {
    Region damage = owner.stage_.frame();
    tellFirstFrame();
    if (damage.empty()) {
      owner.stage_.finishFrame();
      return;
    }
    frameRan = true;
    for (const Rect& r : damage.rects()) {
      const Rect px = r.roundedOut();
      gtk_widget_queue_draw_area(area, static_cast<int>(px.x), static_cast<int>(px.y), static_cast<int>(px.width),
                                 static_cast<int>(px.height));
    }
  }

  void tellFirstFrame() {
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

  /// A hidden window gets no frame ticks: its first frame is built here, so that it can be shown with content.
  static gboolean onFirstFrameIdle(gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->firstFrameIdle = 0;
    if (!self->firstFrameTold) {
      self->owner.stage_.frame();
      self->owner.stage_.finishFrame();
      self->tellFirstFrame();
    }
    return G_SOURCE_REMOVE;
  }

  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    Region region;
    if (cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr)) {
      if (list->status == CAIRO_STATUS_SUCCESS) {
        for (int i = 0; i < list->num_rectangles; ++i) {
          const auto& r = list->rectangles[i];
          region.add({r.x, r.y, r.width, r.height});
        }
      }
      cairo_rectangle_list_destroy(list);
    }
    if (region.empty()) region.add(Rect::of({}, self->owner.stage_.windowSize()));
    {
      Canvas canvas(cr, self->scale());
      self->owner.stage_.paint(canvas, region);
    }
    if (self->frameRan) {
      self->frameRan = false;
      self->owner.stage_.finishFrame();
    }
    return TRUE;
  }

  static void onSize(GtkWidget* w, GdkRectangle* a, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->owner.stage_.resize({static_cast<double>(a->width), static_cast<double>(a->height)},
                              gtk_widget_get_scale_factor(w));
  }

  static void onScale(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    GtkAllocation a;
    gtk_widget_get_allocation(self->area, &a);
    self->owner.stage_.resize({static_cast<double>(a.width), static_cast<double>(a.height)}, self->scale());
  }

  static gboolean onButton(GtkWidget*, GdkEventButton* e, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Double and triple presses are told apart by the views themselves.
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
    gtk_widget_grab_focus(self->area);
    self->lastPointer = {e->x, e->y};
    self->owner.stage_.dispatchPointer({.kind = e->type == GDK_BUTTON_PRESS ? PointerKind::down : PointerKind::up,
                                        .position = {e->x, e->y},
                                        .button = buttonOf(e->button),
                                        .pressed = e->type == GDK_BUTTON_PRESS,
                                        .modifiers = modifiersOf(e->state)});
    return TRUE;
  }

  static gboolean onMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->lastPointer = {e->x, e->y};
    const bool pressed = (e->state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
    self->owner.stage_.dispatchPointer(
        {.kind = PointerKind::move, .position = {e->x, e->y}, .pressed = pressed, .modifiers = modifiersOf(e->state)});
    return TRUE;
  }

  static gboolean onLeave(GtkWidget*, GdkEventCrossing* e, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (e->mode != GDK_CROSSING_NORMAL) return FALSE;
    self->owner.stage_.dispatchPointer({.kind = PointerKind::leave, .position = {e->x, e->y}});
    return FALSE;
  }

  static gboolean onScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    double dx = 0, dy = 0;
    bool precise = false;
    switch (e->direction) {
      case GDK_SCROLL_UP:
        dy = -1;
        break;
      case GDK_SCROLL_DOWN:
        dy = 1;
        break;
      case GDK_SCROLL_LEFT:
        dx = -1;
        break;
      case GDK_SCROLL_RIGHT:
        dx = 1;
        break;
      case GDK_SCROLL_SMOOTH: {
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(e), &dx, &dy);
        GdkDevice* d = gdk_event_get_source_device(reinterpret_cast<GdkEvent*>(e));
        precise = d && gdk_device_get_source(d) == GDK_SOURCE_TOUCHPAD;
        break;
      }
    }
    if (gdk_event_is_scroll_stop_event(reinterpret_cast<GdkEvent*>(e))) {
      // The fingers left the touchpad: the viewport that was scrolling may fling on.
      self->owner.stage_.dispatchPointer(
          {.kind = PointerKind::scroll, .position = {e->x, e->y}, .precise = true, .scrollEnd = true});
      return TRUE;
    }
    self->owner.stage_.dispatchPointer({.kind = PointerKind::scroll,
                                        .position = {e->x, e->y},
                                        .modifiers = modifiersOf(e->state),
                                        .scrollX = dx * kWheelStep,
                                        .scrollY = dy * kWheelStep,
                                        .precise = precise});
    return TRUE;
  }

  static gboolean onKey(GtkWidget*, GdkEventKey* e, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (self->textInput && gtk_im_context_filter_keypress(self->im, e)) return TRUE;
    const bool down = e->type == GDK_KEY_PRESS;
    KeyEvent k;
    k.key = keyName(e->keyval);
    k.modifiers = modifiersOf(e->state);
    if (down) {
      k.action = self->held.count(e->hardware_keycode) ? KeyAction::repeat : KeyAction::down;
      self->held.insert(e->hardware_keycode);
      const gunichar ch = gdk_keyval_to_unicode(e->keyval);
      if (ch >= 0x20 && ch != 0x7F && !k.modifiers.control && !k.modifiers.alt && !k.modifiers.super) {
        char buf[8] = {};
        g_unichar_to_utf8(ch, buf);
        k.text = buf;
      }
    } else {
      k.action = KeyAction::up;
      self->held.erase(e->hardware_keycode);
    }
    return self->owner.stage_.dispatchKey(k) ? TRUE : FALSE;
  }

  static gboolean onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Keys released while another window had the focus never report; start afresh.
    self->held.clear();
    return FALSE;
  }

  static void onCommit(GtkIMContext*, gchar* text, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->owner.stage_.dispatchTextInput({.commit = text});
  }

  static void onPreedit(GtkIMContext* im, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    gchar* text = nullptr;
    int cursor = 0;
    gtk_im_context_get_preedit_string(im, &text, nullptr, &cursor);
    const std::string preedit = text ? text : "";
    g_free(text);
    const char* s = preedit.c_str();
    const int bytes = static_cast<int>(g_utf8_offset_to_pointer(s, cursor) - s);
    self->owner.stage_.dispatchTextInput({.preedit = preedit, .preeditCursor = bytes});
  }

  static void onDrop(GtkWidget*, GdkDragContext* context, int x, int y, GtkSelectionData* data, guint, guint time,
                     gpointer self) {
    auto* impl = static_cast<Impl*>(self);
    DropEvent drop{.position = {static_cast<double>(x), static_cast<double>(y)}};
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
      for (gchar** u = uris; *u; ++u) drop.uris.emplace_back(*u);
      g_strfreev(uris);
    } else if (guchar* text = gtk_selection_data_get_text(data)) {
      drop.text = reinterpret_cast<const char*>(text);
      g_free(text);
    }
    const bool taken = impl->owner.stage_.dispatchDrop(drop);
    gtk_drag_finish(context, taken, FALSE, time);
  }

  static gboolean onWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (e->changed_mask & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))
      self->owner.windowStateChanged_.emit();
    return FALSE;
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->owner.closed_.emit();
    return FALSE;
  }
};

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
  gtk_widget_set_can_focus(d.area, TRUE);
  gtk_widget_add_events(d.area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_KEY_PRESS_MASK |
                                    GDK_KEY_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK |
                                    GDK_FOCUS_CHANGE_MASK);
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

  d.im = gtk_im_multicontext_new();
  g_signal_connect(d.im, "commit", G_CALLBACK(Impl::onCommit), &d);
  g_signal_connect(d.im, "preedit-changed", G_CALLBACK(Impl::onPreedit), &d);

  d.accessible = std::make_unique<AccessibleTree>(d.area, stage_);
  d.treeChanged = stage_.treeChanged().listen([&d] { d.accessible->refresh(); });

  stage_.resize(size, 1);
  stage_.setRoot(std::move(root));
  d.firstFrameIdle = g_idle_add(Impl::onFirstFrameIdle, &d);
}

Window::~Window() {
  // The views go first, while the window they may call on (to stop text input) still exists.
  stage_.setRoot(View());
  Impl& d = *impl_;
  if (d.tick && d.area) gtk_widget_remove_tick_callback(d.area, d.tick);
  if (d.firstFrameIdle) g_source_remove(d.firstFrameIdle);
  d.treeChanged.reset();
  d.accessible.reset();
  d.gone();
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

void Window::setCursor(Cursor cursor) {
  GdkWindow* w = gtk_widget_get_window(impl_->area);
  if (!w) return;
  GdkCursor* c = cursorFor(gdk_window_get_display(w), cursor);
  gdk_window_set_cursor(w, c);
  if (c) g_object_unref(c);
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

void Window::startTextInput(const Rect& caret) {
  Impl& d = *impl_;
  if (!d.textInput) {
    d.textInput = true;
    gtk_im_context_focus_in(d.im);
  }
  GdkRectangle r{static_cast<int>(caret.x), static_cast<int>(caret.y), std::max(1, static_cast<int>(caret.width)),
                 std::max(1, static_cast<int>(caret.height))};
  gtk_im_context_set_cursor_location(d.im, &r);
}

void Window::stopTextInput() {
  Impl& d = *impl_;
  if (!d.textInput) return;
  d.textInput = false;
  gtk_im_context_reset(d.im);
  gtk_im_context_focus_out(d.im);
}

base::Task<std::vector<std::string>> Window::chooseFiles(FileChoice choice) {
  const GtkFileChooserAction action = choice.save     ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : choice.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(choice.title.c_str(), GTK_WINDOW(impl_->window), action, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), choice.multiple);
  if (choice.save) {
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
    if (!choice.suggestedName.empty())
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), choice.suggestedName.c_str());
  }
  if (!choice.patterns.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, choice.filterName.c_str());
    for (const auto& p : choice.patterns) gtk_file_filter_add_pattern(filter, p.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
  }
  auto* done = new base::Completer<std::vector<std::string>>();
  auto task = done->task();
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer data) {
                     std::unique_ptr<base::Completer<std::vector<std::string>>> d(
                         static_cast<base::Completer<std::vector<std::string>>*>(data));
                     std::vector<std::string> files;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* list = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       for (GSList* l = list; l; l = l->next) {
                         files.emplace_back(static_cast<char*>(l->data));
                         g_free(l->data);
                       }
                       g_slist_free(list);
                     }
                     d->complete(std::move(files));
                     g_object_unref(dialog);
                   }),
                   done);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  return task;
}

bool Window::reduceMotion() const {
  gboolean animations = TRUE;
  g_object_get(gtk_settings_get_default(), "gtk-enable-animations", &animations, nullptr);
  return !animations;
}

void* Window::native() const { return impl_->window; }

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
