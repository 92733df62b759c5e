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

}  // namespace

namespace view::embed {

void exportApplicationExtents() {
  static const bool added = [] {
    const GType application = gtk_toplevel_accessible_get_type();
    if (!g_type_is_a(application, ATK_TYPE_COMPONENT)) {
      static const GInterfaceInfo info{ks_application_component_init, nullptr, nullptr};
      g_type_add_interface_static(application, ATK_TYPE_COMPONENT, &info);
    }
    return true;
  }();
  (void)added;
}

}  // namespace view::embed
