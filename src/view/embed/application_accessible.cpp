#include "view/embed/application_accessible.hpp"

#include <array>
#include <utility>

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

namespace {

// The application itself, the root of what the toolkit exports, is no component of its own, and the bridge that
// exports it answers a screen reader's question for its extents with a critical warning in the log. It is given
// the extents of its showing windows together (nothing while none shows).
void ks_application_get_extents(AtkComponent* component, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
  AtkObject* application = ATK_OBJECT(component);
  GdkRectangle all{0, 0, 0, 0};
  bool any = false;
  const gint count = atk_object_get_n_accessible_children(application);
  for (gint i = 0; i < count; ++i) {
    AtkObject* window = atk_object_ref_accessible_child(application, i);
    if (window == nullptr) continue;
    AtkStateSet* states = atk_object_ref_state_set(window);
    if (ATK_IS_COMPONENT(window) && atk_state_set_contains_state(states, ATK_STATE_SHOWING)) {
      GdkRectangle r{0, 0, 0, 0};
      atk_component_get_extents(ATK_COMPONENT(window), &r.x, &r.y, &r.width, &r.height, coords);
      if (any) {
        gdk_rectangle_union(&all, &r, &all);
      } else {
        all = r;
        any = true;
      }
    }
    g_object_unref(states);
    g_object_unref(window);
  }
  if (x) *x = all.x;
  if (y) *y = all.y;
  if (w) *w = all.width;
  if (h) *h = all.height;
}

void ks_application_component_init(gpointer iface, gpointer) {
  static_cast<AtkComponentIface*>(iface)->get_extents = ks_application_get_extents;
}

// An accessible can outlive its widget: the bridge keeps what it handed to a screen reader for a while, and lists
// it when a reader next asks for everything, as after a file chooser closed. Several kinds of the toolkit's (a
// window's, a label's, a button's, an entry's, a menu button's) then answer no state set at all, which the bridge takes
// for one with a critical warning in the log and unrefs, and a popover's asks the widget that is gone whether it is
// modal. They answer instead as the toolkit's other accessibles do once their widget is gone: defunct, and a window
// with no children rather than counting those of a container that is gone. Each kind keeps its own answer for a widget
// still there, which may ask that of the kind it is made from.
constexpr std::array<GType (*)(), 9> kMended = {
    gtk_window_accessible_get_type,        gtk_label_accessible_get_type,       gtk_button_accessible_get_type,
    gtk_toggle_button_accessible_get_type, gtk_menu_button_accessible_get_type, gtk_entry_accessible_get_type,
    gtk_expander_accessible_get_type,      gtk_text_view_accessible_get_type,   gtk_popover_accessible_get_type};
std::array<AtkStateSet* (*)(AtkObject*), kMended.size()> ownStates{};
gint (*windowChildCount)(AtkObject*) = nullptr;
AtkObject* (*windowChild)(AtkObject*, gint) = nullptr;

bool widgetGone(AtkObject* accessible) { return gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible)) == nullptr; }

template <std::size_t Kind>
AtkStateSet* ks_ref_state_set(AtkObject* accessible) {
  if (!widgetGone(accessible)) return ownStates[Kind](accessible);
  AtkStateSet* states = atk_state_set_new();
  atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
  return states;
}

// Before any kind is made from these, so that each inherits the answer; the classes are kept for the run.
template <std::size_t... Kind>
void mendStates(std::index_sequence<Kind...>) {
  const auto mend = [](GType type, auto& own, auto answer) {
    auto* kind = static_cast<AtkObjectClass*>(g_type_class_ref(type));
    own = kind->ref_state_set;
    kind->ref_state_set = answer;
  };
  (mend(kMended[Kind](), ownStates[Kind], ks_ref_state_set<Kind>), ...);
}

gint ks_window_get_n_children(AtkObject* window) { return widgetGone(window) ? 0 : windowChildCount(window); }

AtkObject* ks_window_ref_child(AtkObject* window, gint i) {
  return widgetGone(window) ? nullptr : windowChild(window, i);
}

}  // namespace

namespace view::embed {

void prepareToolkitAccessibles() {
  static const bool added = [] {
    const GType application = gtk_toplevel_accessible_get_type();
    if (!g_type_is_a(application, ATK_TYPE_COMPONENT)) {
      static const GInterfaceInfo info{ks_application_component_init, nullptr, nullptr};
      g_type_add_interface_static(application, ATK_TYPE_COMPONENT, &info);
    }
    mendStates(std::make_index_sequence<kMended.size()>());
    auto* windows = static_cast<AtkObjectClass*>(g_type_class_peek(gtk_window_accessible_get_type()));
    windowChildCount = windows->get_n_children;
    windowChild = windows->ref_child;
    windows->get_n_children = ks_window_get_n_children;
    windows->ref_child = ks_window_ref_child;
    return true;
  }();
  (void)added;
}

}  // namespace view::embed
