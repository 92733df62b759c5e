#include "view/embed/application_accessible.hpp"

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

// A window's accessible can outlive its window: the bridge keeps what it handed to a screen reader for a while,
// and lists it when a reader next asks for everything. The toolkit's then answers no state set at all and counts
// the children of a container that is gone, each with a critical warning in the log. It answers instead as every
// other accessible of the toolkit does once its widget is gone: defunct, with no children.
AtkStateSet* (*windowStates)(AtkObject*) = nullptr;
gint (*windowChildCount)(AtkObject*) = nullptr;
AtkObject* (*windowChild)(AtkObject*, gint) = nullptr;

bool windowGone(AtkObject* window) { return gtk_accessible_get_widget(GTK_ACCESSIBLE(window)) == nullptr; }

AtkStateSet* ks_window_ref_state_set(AtkObject* window) {
  if (!windowGone(window)) return windowStates(window);
  AtkStateSet* states = atk_state_set_new();
  atk_state_set_add_state(states, ATK_STATE_DEFUNCT);
  return states;
}

gint ks_window_get_n_children(AtkObject* window) { return windowGone(window) ? 0 : windowChildCount(window); }

AtkObject* ks_window_ref_child(AtkObject* window, gint i) {
  return windowGone(window) ? nullptr : windowChild(window, i);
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
    // Before any kind of window's class is made from it, so that each inherits the answers; kept for the run.
    auto* windows = static_cast<AtkObjectClass*>(g_type_class_ref(gtk_window_accessible_get_type()));
    windowStates = windows->ref_state_set;
    windowChildCount = windows->get_n_children;
    windowChild = windows->ref_child;
    windows->ref_state_set = ks_window_ref_state_set;
    windows->get_n_children = ks_window_get_n_children;
    windows->ref_child = ks_window_ref_child;
    return true;
  }();
  (void)added;
}

}  // namespace view::embed
