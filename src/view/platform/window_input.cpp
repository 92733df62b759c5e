// A window's input: the pointer, the wheel and touchpad, keys, input methods and drops from the desktop, turned
// into the stage's events; and the cursor the pointer shows.
#include <algorithm>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "view/drag.hpp"
#include "view/pinch.hpp"
#include "view/platform/window_impl.hpp"
#include "view/surroundings.hpp"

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

/// The key's name as the view layer uses it: the desktop's name, letters in lower case. The keypad's keys keep
/// their own names ("KP_1", "KP_Add") although most of them type a character, so that they stay apart from the
/// main keys that type the same.
std::string keyName(guint keyval) {
  const char* name = gdk_keyval_name(keyval);
  if (name && g_str_has_prefix(name, "KP_")) return name;
  const guint lower = gdk_keyval_to_lower(keyval);
  const gunichar ch = gdk_keyval_to_unicode(lower);
  if (ch >= 0x21 && ch != 0x7F) {
    char buf[8] = {};
    g_unichar_to_utf8(ch, buf);
    return buf;
  }
  return name ? name : "";
}

}  // namespace

gboolean Window::Impl::onButton(GtkWidget*, GdkEventButton* e, gpointer data) {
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

gboolean Window::Impl::onMotion(GtkWidget*, GdkEventMotion* e, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  self->lastPointer = {e->x, e->y};
  const bool pressed = (e->state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) != 0;
  self->owner.stage_.dispatchPointer(
      {.kind = PointerKind::move, .position = {e->x, e->y}, .pressed = pressed, .modifiers = modifiersOf(e->state)});
  return TRUE;
}

gboolean Window::Impl::onLeave(GtkWidget*, GdkEventCrossing* e, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (e->mode != GDK_CROSSING_NORMAL) return FALSE;
  self->owner.stage_.dispatchPointer({.kind = PointerKind::leave, .position = {e->x, e->y}});
  return FALSE;
}

gboolean Window::Impl::onScroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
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

gboolean Window::Impl::onEvent(GtkWidget*, GdkEvent* e, gpointer data) {
  if (e->type != GDK_TOUCHPAD_PINCH) return FALSE;
  auto* self = static_cast<Impl*>(data);
  const auto& pinch = e->touchpad_pinch;
  PinchPhase phase = PinchPhase::update;
  if (pinch.phase == GDK_TOUCHPAD_GESTURE_PHASE_BEGIN) phase = PinchPhase::begin;
  if (pinch.phase == GDK_TOUCHPAD_GESTURE_PHASE_END || pinch.phase == GDK_TOUCHPAD_GESTURE_PHASE_CANCEL)
    phase = PinchPhase::end;
  dispatchPinch(self->owner.stage_, {pinch.x, pinch.y}, phase, pinch.scale);
  return TRUE;
}

void Window::Impl::onAnimationsSetting(GObject*, GParamSpec*, gpointer data) {
  Surroundings::of(static_cast<Impl*>(data)->owner.stage_).motionChanged();
}

void Window::Impl::onTextScaleSetting(GObject*, GParamSpec*, gpointer data) {
  // In 1024ths of a dot an inch; -1 when the desktop gives none.
  gint dpi = -1;
  g_object_get(gtk_settings_get_default(), "gtk-xft-dpi", &dpi, nullptr);
  constexpr double kUsualDpi = 96.0 * 1024;
  Surroundings::of(static_cast<Impl*>(data)->owner.stage_).setTextScale(dpi > 0 ? dpi / kUsualDpi : 1);
}

gboolean Window::Impl::onKey(GtkWidget*, GdkEventKey* e, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  // A field can lose the keyboard without hearing of it (one kept apart from the tree when the dialog that held it
  // closed): the input method then would go on taking every printable key from the views that have the focus now.
  if (self->textInput && !self->owner.stage_.focusInTextField()) self->owner.stopTextInput();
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

gboolean Window::Impl::onFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  // Keys released while another window had the focus never report; start afresh.
  self->held.clear();
  return FALSE;
}

void Window::Impl::onCommit(GtkIMContext*, gchar* text, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  self->owner.stage_.dispatchTextInput({.commit = text});
}

void Window::Impl::onPreedit(GtkIMContext* im, gpointer data) {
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

void Window::Impl::onDrop(GtkWidget*, GdkDragContext* context, int x, int y, GtkSelectionData* data, guint, guint time,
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

gboolean Window::Impl::onDragMotion(GtkWidget*, GdkDragContext*, int x, int y, guint, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  dragFromOutside(impl->owner.stage_, Point{static_cast<double>(x), static_cast<double>(y)});
  // The destination's default handling answers the drag.
  return FALSE;
}

void Window::Impl::onDragLeave(GtkWidget*, GdkDragContext*, guint, gpointer self) {
  // Also just before a drop.
  dragFromOutside(static_cast<Impl*>(self)->owner.stage_, std::nullopt);
}

void Window::setCursor(Cursor cursor) {
  GdkWindow* w = gtk_widget_get_window(impl_->area);
  if (!w) return;
  GdkCursor* c = cursorFor(gdk_window_get_display(w), cursor);
  gdk_window_set_cursor(w, c);
  if (c) g_object_unref(c);
}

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

}  // namespace view::platform
