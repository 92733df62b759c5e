#include "view/platform/accessible.hpp"

#include <algorithm>
#include <functional>

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include "view/focus.hpp"
#include "view/reveal.hpp"
#include "view/sight.hpp"
#include "view/text.hpp"

namespace view::platform {
namespace {

AtkRole atkRoleOf(Role r) {
  switch (r) {
    case Role::button:
      return ATK_ROLE_PUSH_BUTTON;
    case Role::link:
      return ATK_ROLE_LINK;
    case Role::text:
      return ATK_ROLE_LABEL;
    case Role::heading:
      return ATK_ROLE_HEADING;
    case Role::image:
      return ATK_ROLE_IMAGE;
    case Role::list:
      return ATK_ROLE_LIST;
    case Role::listItem:
      return ATK_ROLE_LIST_ITEM;
    case Role::checkBox:
      return ATK_ROLE_CHECK_BOX;
    case Role::radio:
      return ATK_ROLE_RADIO_BUTTON;
    case Role::toggle:
      return ATK_ROLE_TOGGLE_BUTTON;
    case Role::slider:
      return ATK_ROLE_SLIDER;
    case Role::textField:
      return ATK_ROLE_ENTRY;
    case Role::passwordField:
      return ATK_ROLE_PASSWORD_TEXT;
    case Role::tab:
      return ATK_ROLE_PAGE_TAB;
    case Role::menu:
      return ATK_ROLE_MENU;
    case Role::menuItem:
      return ATK_ROLE_MENU_ITEM;
    case Role::dialog:
      return ATK_ROLE_DIALOG;
    case Role::alertDialog:
      return ATK_ROLE_ALERT;
    case Role::toolTip:
      return ATK_ROLE_TOOL_TIP;
    case Role::group:
      return ATK_ROLE_PANEL;
    case Role::none:
      break;
  }
  return ATK_ROLE_PANEL;
}

enum class NodeAction { press, increase, decrease };

/// The actions a node offers, in the order assistive technology numbers them.
std::vector<NodeAction> actionsOf(const AccessibleNode& n) {
  std::vector<NodeAction> actions;
  if (n.pressable) actions.push_back(NodeAction::press);
  if (n.increasable) actions.push_back(NodeAction::increase);
  if (n.decreasable) actions.push_back(NodeAction::decrease);
  return actions;
}

const char* actionName(NodeAction a) {
  switch (a) {
    case NodeAction::press:
      return "click";
    case NodeAction::increase:
      return "increase";
    case NodeAction::decrease:
      return "decrease";
  }
  return nullptr;
}

}  // namespace
}  // namespace view::platform

// ---- the GObject types (C naming, as GObject asks) ----

struct KsNodeAccessible {
  AtkObject parent_instance;
  view::platform::AccessibleNode* node;
  view::platform::AccessibleTree* tree;
};
struct KsNodeAccessibleClass {
  AtkObjectClass parent_class;
};

static void ks_node_component_init(AtkComponentIface* iface);
static void ks_node_action_init(AtkActionIface* iface);
static gboolean ks_node_grab_focus(AtkComponent* component);

G_DEFINE_TYPE_WITH_CODE(KsNodeAccessible, ks_node_accessible, ATK_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_COMPONENT, ks_node_component_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, ks_node_action_init))

#define KS_NODE(o) (reinterpret_cast<KsNodeAccessible*>(o))

static void ks_node_accessible_init(KsNodeAccessible* self) {
  self->node = nullptr;
  self->tree = nullptr;
}

static const gchar* ks_node_get_name(AtkObject* o) {
  auto* n = KS_NODE(o)->node;
  return n ? n->label.c_str() : "";
}

static const gchar* ks_node_get_description(AtkObject* o) {
  auto* n = KS_NODE(o)->node;
  return n ? n->tooltip.c_str() : "";
}

static AtkRole ks_node_get_role(AtkObject* o) {
  auto* n = KS_NODE(o)->node;
  return n ? view::platform::atkRoleOf(n->role) : ATK_ROLE_INVALID;
}

static gint ks_node_get_n_children(AtkObject* o) {
  auto* n = KS_NODE(o)->node;
  return n ? static_cast<gint>(n->children.size()) : 0;
}

static AtkObject* ks_node_ref_child(AtkObject* o, gint i) {
  auto* n = KS_NODE(o)->node;
  if (!n || i < 0 || i >= static_cast<gint>(n->children.size())) return nullptr;
  return ATK_OBJECT(g_object_ref(n->children[static_cast<std::size_t>(i)]->atk));
}

static gint ks_node_get_index_in_parent(AtkObject* o) {
  auto* self = KS_NODE(o);
  auto* n = self->node;
  if (!n || !self->tree) return -1;
  const auto& siblings = n->parent ? n->parent->children : self->tree->roots();
  for (std::size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i] == n) return static_cast<gint>(i);
  }
  return -1;
}

static AtkStateSet* ks_node_ref_state_set(AtkObject* o) {
  AtkStateSet* set = ATK_OBJECT_CLASS(ks_node_accessible_parent_class)->ref_state_set(o);
  auto* n = KS_NODE(o)->node;
  if (!n) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  // A node scrolled out of its viewport, folded away or faded out stays in the tree, for a reader that scrolls to
  // it, but says that it is not on screen.
  if (n->painted) atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  if (n->showing) atk_state_set_add_state(set, ATK_STATE_SHOWING);
  if (n->enabled) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if (n->pressable || n->focusable) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  if (n->focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  if (n->checked) {
    atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
    if (*n->checked) atk_state_set_add_state(set, ATK_STATE_CHECKED);
  }
  if (n->selected) {
    atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    if (*n->selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
  }
  if (n->expanded) {
    atk_state_set_add_state(set, ATK_STATE_EXPANDABLE);
    if (*n->expanded) atk_state_set_add_state(set, ATK_STATE_EXPANDED);
  }
  if (n->role == view::Role::textField || n->role == view::Role::passwordField) {
    if (n->enabled) atk_state_set_add_state(set, ATK_STATE_EDITABLE);
    atk_state_set_add_state(set, n->multiline ? ATK_STATE_MULTI_LINE : ATK_STATE_SINGLE_LINE);
  }
  return set;
}

static void ks_node_accessible_class_init(KsNodeAccessibleClass* klass) {
  AtkObjectClass* c = ATK_OBJECT_CLASS(klass);
  c->get_name = ks_node_get_name;
  c->get_description = ks_node_get_description;
  c->get_role = ks_node_get_role;
  c->get_n_children = ks_node_get_n_children;
  c->ref_child = ks_node_ref_child;
  c->get_index_in_parent = ks_node_get_index_in_parent;
  c->ref_state_set = ks_node_ref_state_set;
}

static void ks_node_get_extents(AtkComponent* component, gint* x, gint* y, gint* w, gint* h, AtkCoordType coords) {
  auto* self = KS_NODE(component);
  *x = *y = *w = *h = 0;
  if (!self->node || !self->tree) return;
  const view::Rect r = coords == ATK_XY_SCREEN ? self->tree->screenRect(*self->node) : self->node->rect;
  *x = static_cast<gint>(r.x);
  *y = static_cast<gint>(r.y);
  *w = static_cast<gint>(r.width);
  *h = static_cast<gint>(r.height);
}

static gboolean ks_node_scroll_to(AtkComponent* component, AtkScrollType) {
  auto* self = KS_NODE(component);
  if (!self->node || !self->tree) return FALSE;
  self->tree->scrollTo(*self->node);
  return TRUE;
}

static gboolean ks_node_grab_focus(AtkComponent* component) {
  auto* self = KS_NODE(component);
  return self->node && self->tree && self->tree->focus(*self->node);
}

static void ks_node_component_init(AtkComponentIface* iface) {
  iface->get_extents = ks_node_get_extents;
  iface->scroll_to = ks_node_scroll_to;
  iface->grab_focus = ks_node_grab_focus;
}

static gint ks_node_get_n_actions(AtkAction* a) {
  auto* n = KS_NODE(a)->node;
  return n ? static_cast<gint>(view::platform::actionsOf(*n).size()) : 0;
}

static gboolean ks_node_do_action(AtkAction* a, gint i) {
  auto* self = KS_NODE(a);
  if (!self->node || !self->tree) return FALSE;
  const auto actions = view::platform::actionsOf(*self->node);
  if (i < 0 || i >= static_cast<gint>(actions.size())) return FALSE;
  switch (actions[static_cast<std::size_t>(i)]) {
    case view::platform::NodeAction::press:
      self->tree->press(*self->node);
      break;
    case view::platform::NodeAction::increase:
      self->tree->increase(*self->node);
      break;
    case view::platform::NodeAction::decrease:
      self->tree->decrease(*self->node);
      break;
  }
  return TRUE;
}

static const gchar* ks_node_action_name(AtkAction* a, gint i) {
  auto* n = KS_NODE(a)->node;
  if (!n) return nullptr;
  const auto actions = view::platform::actionsOf(*n);
  if (i < 0 || i >= static_cast<gint>(actions.size())) return nullptr;
  return view::platform::actionName(actions[static_cast<std::size_t>(i)]);
}

static void ks_node_action_init(AtkActionIface* iface) {
  iface->get_n_actions = ks_node_get_n_actions;
  iface->do_action = ks_node_do_action;
  iface->get_name = ks_node_action_name;
}

// Nodes with a number (sliders) are of a subtype that also reads and sets it.
struct KsValueAccessible {
  KsNodeAccessible parent_instance;
};
struct KsValueAccessibleClass {
  KsNodeAccessibleClass parent_class;
};

static void ks_value_value_init(AtkValueIface* iface);

G_DEFINE_TYPE_WITH_CODE(KsValueAccessible, ks_value_accessible, ks_node_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, ks_value_value_init))

static void ks_value_accessible_init(KsValueAccessible*) {}
static void ks_value_accessible_class_init(KsValueAccessibleClass*) {}

// The number and the words a screen reader says for it ("1:23 of 3:45", "40%"), as a copy for the caller.
static void ks_value_get_value_and_text(AtkValue* v, gdouble* value, gchar** text) {
  auto* n = KS_NODE(v)->node;
  if (value) *value = n && n->range ? n->range->current : 0;
  if (text) *text = n && !n->value.empty() ? g_strdup(n->value.c_str()) : nullptr;
}

static AtkRange* ks_value_get_range(AtkValue* v) {
  auto* n = KS_NODE(v)->node;
  if (!n || !n->range) return nullptr;
  return atk_range_new(n->range->min, n->range->max, nullptr);
}

static gdouble ks_value_get_increment(AtkValue* v) {
  auto* n = KS_NODE(v)->node;
  return n && n->range ? n->range->step : 0;
}

static void ks_value_set_value(AtkValue* v, gdouble value) {
  auto* self = KS_NODE(v);
  if (self->node && self->tree) self->tree->setValue(*self->node, value);
}

static void ks_value_value_init(AtkValueIface* iface) {
  iface->get_value_and_text = ks_value_get_value_and_text;
  iface->get_range = ks_value_get_range;
  iface->get_increment = ks_value_get_increment;
  iface->set_value = ks_value_set_value;
}

// Text fields are of a subtype that also gives their text (obscured fields give none), follows the caret and
// takes edits.
struct KsTextAccessible {
  KsNodeAccessible parent_instance;
};
struct KsTextAccessibleClass {
  KsNodeAccessibleClass parent_class;
};

static void ks_text_text_init(AtkTextIface* iface);
static void ks_text_editable_init(AtkEditableTextIface* iface);

G_DEFINE_TYPE_WITH_CODE(KsTextAccessible, ks_text_accessible, ks_node_accessible_get_type(),
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, ks_text_text_init)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_EDITABLE_TEXT, ks_text_editable_init))

static void ks_text_accessible_init(KsTextAccessible*) {}
static void ks_text_accessible_class_init(KsTextAccessibleClass*) {}

static const std::string& textOfNode(AtkText* t) {
  static const std::string none;
  auto* n = KS_NODE(t)->node;
  return n ? n->value : none;
}

static gint ks_text_get_character_count(AtkText* t) {
  const auto& s = textOfNode(t);
  return static_cast<gint>(g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())));
}

static gchar* ks_text_get_text(AtkText* t, gint start, gint end) {
  const auto& s = textOfNode(t);
  const gint count = ks_text_get_character_count(t);
  start = std::clamp(start, 0, count);
  end = end < 0 ? count : std::clamp(end, start, count);
  return g_utf8_substring(s.c_str(), start, end);
}

static gunichar ks_text_get_character_at_offset(AtkText* t, gint offset) {
  const auto& s = textOfNode(t);
  if (offset < 0 || offset >= ks_text_get_character_count(t)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(s.c_str(), offset));
}

static gint ks_text_get_caret_offset(AtkText* t) {
  auto* n = KS_NODE(t)->node;
  return n ? n->caret : -1;
}

static gboolean ks_text_set_caret_offset(AtkText* t, gint offset) {
  auto* self = KS_NODE(t);
  if (!self->node || !self->tree || self->node->caret < 0) return FALSE;
  self->tree->setCaret(*self->node, std::clamp(offset, 0, ks_text_get_character_count(t)));
  return TRUE;
}

static void ks_text_text_init(AtkTextIface* iface) {
  iface->get_text = ks_text_get_text;
  iface->get_character_count = ks_text_get_character_count;
  iface->get_character_at_offset = ks_text_get_character_at_offset;
  iface->get_caret_offset = ks_text_get_caret_offset;
  iface->set_caret_offset = ks_text_set_caret_offset;
}

static void ks_text_set_text_contents(AtkEditableText* t, const gchar* text) {
  auto* self = KS_NODE(t);
  if (self->node && self->tree) self->tree->edit(*self->node, 0, -1, text ? text : "");
}

// Edits at a place need the text, which an obscured field does not give: only its whole text can be replaced.
static void ks_text_insert_text(AtkEditableText* t, const gchar* text, gint length, gint* position) {
  auto* self = KS_NODE(t);
  if (!self->node || !self->tree || self->node->caret < 0 || !text || !position) return;
  const std::string inserted = length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length));
  const gint at = std::clamp(*position, 0, ks_text_get_character_count(ATK_TEXT(t)));
  self->tree->edit(*self->node, at, at, inserted);
  *position = at + static_cast<gint>(g_utf8_strlen(inserted.c_str(), static_cast<gssize>(inserted.size())));
}

static void ks_text_delete_text(AtkEditableText* t, gint start, gint end) {
  auto* self = KS_NODE(t);
  if (!self->node || !self->tree || self->node->caret < 0) return;
  const gint count = ks_text_get_character_count(ATK_TEXT(t));
  start = std::clamp(start, 0, count);
  end = end < 0 ? count : std::clamp(end, start, count);
  if (start < end) self->tree->edit(*self->node, start, end, {});
}

static void ks_text_editable_init(AtkEditableTextIface* iface) {
  iface->set_text_contents = ks_text_set_text_contents;
  iface->insert_text = ks_text_insert_text;
  iface->delete_text = ks_text_delete_text;
}

// The drawing surface, whose accessible reports the exported nodes as its children.
struct KsSurfaceAccessible {
  GtkWidgetAccessible parent_instance;
};
struct KsSurfaceAccessibleClass {
  GtkWidgetAccessibleClass parent_class;
};
G_DEFINE_TYPE(KsSurfaceAccessible, ks_surface_accessible, GTK_TYPE_WIDGET_ACCESSIBLE)

static view::platform::AccessibleTree* treeOf(AtkObject* o) {
  GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(o));
  return w ? static_cast<view::platform::AccessibleTree*>(g_object_get_data(G_OBJECT(w), "ks-tree")) : nullptr;
}

static gint ks_surface_get_n_children(AtkObject* o) {
  auto* t = treeOf(o);
  return t ? static_cast<gint>(t->roots().size()) : 0;
}

static AtkObject* ks_surface_ref_child(AtkObject* o, gint i) {
  auto* t = treeOf(o);
  if (!t || i < 0 || i >= static_cast<gint>(t->roots().size())) return nullptr;
  return ATK_OBJECT(g_object_ref(t->roots()[static_cast<std::size_t>(i)]->atk));
}

static void ks_surface_accessible_init(KsSurfaceAccessible*) {}
static void ks_surface_accessible_class_init(KsSurfaceAccessibleClass* klass) {
  AtkObjectClass* c = ATK_OBJECT_CLASS(klass);
  c->get_n_children = ks_surface_get_n_children;
  c->ref_child = ks_surface_ref_child;
}

struct KsSurface {
  GtkDrawingArea parent_instance;
};
struct KsSurfaceClass {
  GtkDrawingAreaClass parent_class;
};
G_DEFINE_TYPE(KsSurface, ks_surface, GTK_TYPE_DRAWING_AREA)
static void ks_surface_init(KsSurface*) {}
static void ks_surface_class_init(KsSurfaceClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), ks_surface_accessible_get_type());
}

namespace view::platform {

GtkWidget* AccessibleTree::makeSurface() { return GTK_WIDGET(g_object_new(ks_surface_get_type(), nullptr)); }

AccessibleTree::AccessibleTree(GtkWidget* surface, Stage& stage) : surface_(surface), stage_(stage) {
  g_object_set_data(G_OBJECT(surface_), "ks-tree", this);
}

AccessibleTree::~AccessibleTree() {
  g_object_set_data(G_OBJECT(surface_), "ks-tree", nullptr);
  for (auto& [e, n] : nodes_) {
    KS_NODE(n->atk)->node = nullptr;
    KS_NODE(n->atk)->tree = nullptr;
    g_object_unref(n->atk);
  }
}

namespace {

std::string textOf(const Element& e) {
  if (const auto* t = e.view().as<Text>()) return t->label.empty() ? t->text : t->label;
  if (const auto* r = e.view().as<RichText>()) {
    if (!r->label.empty()) return r->label;
    std::string s;
    for (const auto& span : r->spans) s += span.text;
    return s;
  }
  return {};
}

/// Says nothing but a tooltip: no role, name, value, state or action.
bool isTipOnly(const Semantics& s) {
  return !s.tooltip.empty() && s.role == Role::none && s.label.empty() && s.value.empty() && !s.checked &&
         !s.selected && !s.expanded && !s.onPress && !s.range && !s.onIncrease && !s.onDecrease && !s.caret;
}

bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

/// The character offset of a byte offset of `s`, and back.
int charsBefore(const std::string& s, int byte) {
  return static_cast<int>(g_utf8_strlen(s.c_str(), std::clamp(byte, 0, static_cast<int>(s.size()))));
}
int byteOf(const std::string& s, int chars) {
  const auto count = g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size()));
  return static_cast<int>(g_utf8_offset_to_pointer(s.c_str(), std::clamp<glong>(chars, 0, count)) - s.c_str());
}

/// Tells a reader which characters an edit took away and which it put in, so that it says only those.
void announceEdit(AtkObject* atk, const std::string& before, const std::string& after) {
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  while (head > 0 && (continues(before[head]) || continues(after[head]))) --head;
  std::size_t tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  while (tail > 0 && continues(before[before.size() - tail])) --tail;
  const int at = charsBefore(before, static_cast<int>(head));
  const std::string removed = before.substr(head, before.size() - head - tail);
  const std::string inserted = after.substr(head, after.size() - head - tail);
  const auto length = [](const std::string& t) {
    return static_cast<gint>(g_utf8_strlen(t.c_str(), static_cast<gssize>(t.size())));
  };
  if (!removed.empty()) g_signal_emit_by_name(atk, "text-remove", at, length(removed), removed.c_str());
  if (!inserted.empty()) g_signal_emit_by_name(atk, "text-insert", at, length(inserted), inserted.c_str());
}

}  // namespace

void AccessibleTree::refresh() {
  std::map<Element*, std::unique_ptr<AccessibleNode>> old = std::move(nodes_);
  nodes_.clear();
  std::vector<AccessibleNode*> roots;
  Element* focused = stage_.focused() ? stage_.focused()->element() : nullptr;
  AtkObject* surfaceAtk = gtk_widget_get_accessible(surface_);
  std::vector<std::pair<AtkObject*, bool>> showingChanged;
  // Said once the tree is whole, as a reader may ask about the rest of it while it hears them.
  std::vector<std::function<void()>> textChanged;
  // `tip` is the tooltip of a view above that says nothing else (a hover hint around a button): it describes the
  // first node below, rather than being a node of its own that a reader would walk through and say twice.
  std::function<void(Element&, AccessibleNode*, const Sight&, const std::string&)> walk =
      [&](Element& e, AccessibleNode* parent, const Sight& sight, const std::string& tip) {
        if (e.isOffstage() || excludesSemantics(e)) return;
        AccessibleNode* here = parent;
        const Semantics* said = e.semantics();
        std::string tipBelow = tip;
        if (said && !said->hidden && isTipOnly(*said)) {
          if (tipBelow.empty()) tipBelow = said->tooltip;
          said = nullptr;
        }
        // Plain text reads as a label of its own, unless a labelled node above already says it. A dialog's label is
        // its title, which says none of the texts inside it.
        Semantics textual;
        const bool parentSaysIt =
            parent && !parent->label.empty() && parent->role != Role::dialog && parent->role != Role::alertDialog;
        if (!said && !parentSaysIt) {
          textual.label = textOf(e);
          textual.role = Role::text;
          if (!textual.label.empty()) said = &textual;
        }
        if (said) {
          const Semantics& sem = *said;
          if (sem.hidden) return;
          std::unique_ptr<AccessibleNode> node;
          // A node keeps its object while it keeps its kind: one with a number implements AtkValue, a text field
          // AtkText.
          const bool editable = sem.role == Role::textField || sem.role == Role::passwordField;
          const GType type = sem.range  ? ks_value_accessible_get_type()
                             : editable ? ks_text_accessible_get_type()
                                        : ks_node_accessible_get_type();
          std::optional<double> before;
          std::optional<bool> wasShowing;
          std::optional<std::pair<std::string, int>> textBefore;
          if (auto it = old.find(&e); it != old.end() && G_OBJECT_TYPE(it->second->atk) == type) {
            node = std::move(it->second);
            old.erase(it);
            node->children.clear();
            if (node->range) before = node->range->current;
            wasShowing = node->showing;
            if (editable) textBefore.emplace(node->value, node->caret);
          } else {
            node = std::make_unique<AccessibleNode>();
            node->atk = ATK_OBJECT(g_object_new(type, nullptr));
            atk_object_initialize(node->atk, nullptr);
          }
          node->element = &e;
          node->role = sem.role;
          node->label = sem.label;
          node->tooltip = sem.tooltip.empty() ? tipBelow : sem.tooltip;
          tipBelow.clear();
          node->value = sem.value;
          node->enabled = sem.enabled;
          node->checked = sem.checked;
          node->selected = sem.selected;
          node->expanded = sem.expanded;
          node->multiline = sem.multiline;
          node->pressable = static_cast<bool>(sem.onPress);
          node->range = sem.range;
          node->increasable = static_cast<bool>(sem.onIncrease);
          node->decreasable = static_cast<bool>(sem.onDecrease);
          node->settable = sem.range && static_cast<bool>(sem.onSetValue);
          node->focusable = false;
          node->caret = sem.caret ? charsBefore(sem.value, *sem.caret) : -1;
          if (textBefore && (textBefore->first != node->value || textBefore->second != node->caret)) {
            textChanged.emplace_back([atk = node->atk, was = std::move(textBefore->first), now = node->value,
                                      caret = node->caret, moved = textBefore->second != node->caret] {
              if (was != now) announceEdit(atk, was, now);
              if (moved && caret >= 0) g_signal_emit_by_name(atk, "text-caret-moved", caret);
            });
          }
          node->rect = e.globalRect();
          node->painted = sight.painted(e);
          node->showing = sight.onScreen(e);
          if (wasShowing && *wasShowing != node->showing) showingChanged.emplace_back(node->atk, node->showing);
          node->parent = parent;
          bool hasFocus = false;
          for (Element* f = focused; f; f = f->parent()) hasFocus = hasFocus || f == &e;
          node->focused = hasFocus;
          KS_NODE(node->atk)->node = node.get();
          KS_NODE(node->atk)->tree = this;
          atk_object_set_parent(node->atk, parent ? parent->atk : surfaceAtk);
          if (before && node->range && *before != node->range->current) {
            g_signal_emit_by_name(node->atk, "value-changed", node->range->current, node->value.c_str());
          }
          here = node.get();
          (parent ? parent->children : roots).push_back(here);
          nodes_[&e] = std::move(node);
        }
        if (here && e.focusNode()) here->focusable = true;
        const Sight inside = sight.below(e);
        e.forEachChild([&](Element& c) { walk(c, here, inside, tipBelow); });
      };
  if (stage_.root()) walk(*stage_.root(), nullptr, Sight::ofWindow(stage_), {});
  const bool changed = !old.empty() || roots.size() != roots_.size();
  for (auto& [e, n] : old) {
    KS_NODE(n->atk)->node = nullptr;
    KS_NODE(n->atk)->tree = nullptr;
    g_object_unref(n->atk);
  }
  roots_ = std::move(roots);
  if (changed) g_signal_emit_by_name(surfaceAtk, "visible-data-changed");
  for (auto [atk, showing] : showingChanged) atk_object_notify_state_change(atk, ATK_STATE_SHOWING, showing);
  for (auto& say : textChanged) say();
  // Screen readers follow the focus by its events.
  AccessibleNode* nowFocused = nullptr;
  for (auto& [e, n] : nodes_) {
    if (n->focused && (!nowFocused || n->element->depth() > nowFocused->element->depth())) nowFocused = n.get();
  }
  if (nowFocused != focused_) {
    if (focused_ && nodes_.count(focused_->element))
      atk_object_notify_state_change(focused_->atk, ATK_STATE_FOCUSED, FALSE);
    if (nowFocused) atk_object_notify_state_change(nowFocused->atk, ATK_STATE_FOCUSED, TRUE);
    focused_ = nowFocused;
  }
}

void AccessibleTree::press(AccessibleNode& node) {
  if (const auto* s = node.element->semantics(); s && s->onPress) {
    auto action = s->onPress;
    action();
  }
}

void AccessibleTree::increase(AccessibleNode& node) {
  if (const auto* s = node.element->semantics(); s && s->onIncrease) {
    auto action = s->onIncrease;
    action();
  }
}

void AccessibleTree::decrease(AccessibleNode& node) {
  if (const auto* s = node.element->semantics(); s && s->onDecrease) {
    auto action = s->onDecrease;
    action();
  }
}

void AccessibleTree::setValue(AccessibleNode& node, double value) {
  if (const auto* s = node.element->semantics(); s && s->range && s->onSetValue) {
    auto set = s->onSetValue;
    set(std::clamp(value, s->range->min, s->range->max));
  }
}

bool AccessibleTree::focus(AccessibleNode& node) {
  // The control that takes the focus is the node's own element or one inside it that no other node describes.
  FocusNode* target = nullptr;
  std::function<void(Element&)> find = [&](Element& e) {
    if (target || e.isOffstage() || (&e != node.element && e.semantics())) return;
    if (FocusNode* f = e.focusNode()) {
      target = f;
      return;
    }
    e.forEachChild(find);
  };
  find(*node.element);
  if (!target) return false;
  target->request(true);
  return true;
}

void AccessibleTree::setCaret(AccessibleNode& node, int offset) {
  if (const auto* s = node.element->semantics(); s && s->onSetCaret) {
    auto set = s->onSetCaret;
    set(byteOf(s->value, offset));
  }
}

void AccessibleTree::edit(AccessibleNode& node, int from, int to, const std::string& text) {
  if (const auto* s = node.element->semantics(); s && s->onEdit) {
    auto apply = s->onEdit;
    apply(byteOf(s->value, from), to < 0 ? -1 : byteOf(s->value, to), text);
  }
}

void AccessibleTree::scrollTo(AccessibleNode& node) { revealOnScreen(*node.element, false); }

Rect AccessibleTree::screenRect(const AccessibleNode& node) const {
  int ox = 0, oy = 0;
  if (GdkWindow* w = gtk_widget_get_window(surface_)) gdk_window_get_origin(w, &ox, &oy);
  return node.rect.translated({static_cast<double>(ox), static_cast<double>(oy)});
}

}  // namespace view::platform
