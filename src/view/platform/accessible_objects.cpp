// The toolkit's objects behind the accessibility export, named as GObject asks: each node's (a plain one, one that
// also reads and sets a number, one that also gives and edits a text) and the drawing surface's, which lists the
// tree's top nodes as its children.
#include "view/platform/accessible_objects.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>
#include <pango/pango.h>

#include "view/platform/accessible.hpp"

namespace view::platform {
namespace {

/// Where a surface keeps its tree.
constexpr const char* kTreeKey = "ks-tree";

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
    case Role::tabList:
      return ATK_ROLE_PAGE_TAB_LIST;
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
    case Role::columnHeader:
      return ATK_ROLE_COLUMN_HEADER;
    case Role::none:
      break;
  }
  return ATK_ROLE_PANEL;
}

enum class NodeAction { press, increase, decrease, named };

/// The actions a node offers, in the order assistive technology numbers them: the press, the steps, then the
/// named ones.
std::vector<NodeAction> actionsOf(const AccessibleNode& n) {
  std::vector<NodeAction> actions;
  if (n.pressable) actions.push_back(NodeAction::press);
  if (n.increasable) actions.push_back(NodeAction::increase);
  if (n.decreasable) actions.push_back(NodeAction::decrease);
  actions.insert(actions.end(), n.actions.size(), NodeAction::named);
  return actions;
}

/// What a boundary of a text is, of those readers ask about.
enum class Mark { character, wordStart, wordEnd, sentenceStart, sentenceEnd };

/// The pieces of a field's text that readers ask for by unit, in characters: a character as a reader sees it (an
/// accent with its letter), a word, sentence, line or paragraph.
class TextUnits {
 public:
  explicit TextUnits(const AccessibleNode& node) : node_(node) {
    const std::string& s = node.value;
    count_ = static_cast<int>(g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())));
    attrs_.resize(static_cast<std::size_t>(count_) + 1);
    pango_get_log_attrs(s.c_str(), static_cast<int>(s.size()), -1, pango_language_get_default(), attrs_.data(),
                        count_ + 1);
  }
  int count() const { return count_; }

  /// The piece of a unit around `offset`, from its start to the start of the next: [start, end).
  std::pair<int, int> at(AtkTextGranularity unit, int offset) const {
    switch (unit) {
      case ATK_TEXT_GRANULARITY_CHAR:
        return from(Mark::character, offset);
      case ATK_TEXT_GRANULARITY_WORD:
        return from(Mark::wordStart, offset);
      case ATK_TEXT_GRANULARITY_SENTENCE:
        return from(Mark::sentenceStart, offset);
      case ATK_TEXT_GRANULARITY_LINE:
        return line(offset);
      case ATK_TEXT_GRANULARITY_PARAGRAPH:
        return paragraph(offset);
    }
    return {offset, offset};
  }

  /// The older units, from one boundary of a kind to the next: a start at or before `offset` to the next start, or
  /// an end before it to the next end at or after it.
  std::pair<int, int> at(AtkTextBoundary boundary, int offset) const {
    switch (boundary) {
      case ATK_TEXT_BOUNDARY_CHAR:
        return from(Mark::character, offset);
      case ATK_TEXT_BOUNDARY_WORD_START:
        return from(Mark::wordStart, offset);
      case ATK_TEXT_BOUNDARY_WORD_END:
        return to(Mark::wordEnd, offset);
      case ATK_TEXT_BOUNDARY_SENTENCE_START:
        return from(Mark::sentenceStart, offset);
      case ATK_TEXT_BOUNDARY_SENTENCE_END:
        return to(Mark::sentenceEnd, offset);
      case ATK_TEXT_BOUNDARY_LINE_START:
      case ATK_TEXT_BOUNDARY_LINE_END:
        return line(offset);
    }
    return {offset, offset};
  }

 private:
  /// True at a boundary of the kind; the ends of the text are boundaries of every kind.
  bool is(int i, Mark mark) const {
    if (i <= 0 || i >= count_) return true;
    const PangoLogAttr& a = attrs_[static_cast<std::size_t>(i)];
    switch (mark) {
      case Mark::character:
        return a.is_cursor_position;
      case Mark::wordStart:
        return a.is_word_start;
      case Mark::wordEnd:
        return a.is_word_end;
      case Mark::sentenceStart:
        return a.is_sentence_start;
      case Mark::sentenceEnd:
        return a.is_sentence_end;
    }
    return false;
  }
  /// The nearest boundary strictly before `i` (the start when none), and strictly after it (the end when none).
  int before(int i, Mark mark) const {
    if (i <= 0) return 0;
    do --i;
    while (!is(i, mark));
    return i;
  }
  int after(int i, Mark mark) const {
    if (i >= count_) return count_;
    do ++i;
    while (!is(i, mark));
    return i;
  }
  std::pair<int, int> from(Mark mark, int offset) const {
    offset = std::clamp(offset, 0, count_);
    if (offset == count_) return {offset, offset};
    const int start = is(offset, mark) ? offset : before(offset, mark);
    return {start, after(start, mark)};
  }
  std::pair<int, int> to(Mark mark, int offset) const {
    offset = std::clamp(offset, 0, count_);
    if (offset == 0) return {0, 0};
    return {before(offset, mark), is(offset, mark) ? offset : after(offset, mark)};
  }
  std::pair<int, int> line(int offset) const {
    int start = 0, end = count_;
    for (int s : node_.lineStarts) {
      if (s <= offset) {
        start = s;
      } else {
        end = s;
        break;
      }
    }
    return {start, end};
  }
  std::pair<int, int> paragraph(int offset) const {
    const char* p = node_.value.c_str();
    int start = 0, end = count_;
    for (int i = 0; i < count_; ++i, p = g_utf8_next_char(p)) {
      if (*p != '\n') continue;
      if (i < offset) {
        start = i + 1;
      } else {
        end = i + 1;
        break;
      }
    }
    return {start, end};
  }

  const AccessibleNode& node_;
  int count_ = 0;
  std::vector<PangoLogAttr> attrs_;
};

/// The position among the node's named actions of the action numbered `i` (a named one).
std::size_t namedIndex(const AccessibleNode& n, std::size_t i) { return i - (actionsOf(n).size() - n.actions.size()); }

const char* actionName(const AccessibleNode& n, std::size_t i) {
  switch (actionsOf(n)[i]) {
    case NodeAction::press:
      return "click";
    case NodeAction::increase:
      return "increase";
    case NodeAction::decrease:
      return "decrease";
    case NodeAction::named:
      return n.actions[namedIndex(n, i)].c_str();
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

namespace {

/// A node about to be acted on (pressed, focused, edited, or asked where its characters show, which its element
/// answers): the tree first reads what the frames since its last reading changed, so that the node's element is
/// still there, or the node is gone. Its object is held meanwhile, as that reading may let go of it.
class Acting {
 public:
  explicit Acting(KsNodeAccessible* self) : self_(self) {
    g_object_ref(self_);
    if (self_->tree) self_->tree->catchUp();
  }
  ~Acting() { g_object_unref(self_); }
  Acting(const Acting&) = delete;
  Acting& operator=(const Acting&) = delete;

 private:
  KsNodeAccessible* self_;
};

}  // namespace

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
  if (n && n->role == view::Role::menuItem && n->checked) return ATK_ROLE_CHECK_MENU_ITEM;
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

namespace {

AtkAttributeSet* withAttribute(AtkAttributeSet* set, const char* name, const char* value) {
  auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  attribute->name = g_strdup(name);
  attribute->value = g_strdup(value);
  return g_slist_prepend(set, attribute);
}

}  // namespace

// A sorted column says its order as the "sort" attribute, and a live region says that it is one, politely and as a
// whole, in the words readers look for there.
static AtkAttributeSet* ks_node_get_attributes(AtkObject* o) {
  auto* n = KS_NODE(o)->node;
  if (!n) return nullptr;
  AtkAttributeSet* set = nullptr;
  if (n->sort && *n->sort != view::SortOrder::none)
    set = withAttribute(set, "sort", *n->sort == view::SortOrder::ascending ? "ascending" : "descending");
  if (n->live) {
    set = withAttribute(set, "atomic", "true");
    set = withAttribute(set, "container-live", "polite");
    set = withAttribute(set, "live", "polite");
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
  c->get_attributes = ks_node_get_attributes;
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
  const Acting acting(self);
  if (!self->node || !self->tree) return FALSE;
  self->tree->scrollTo(*self->node);
  return TRUE;
}

static gboolean ks_node_grab_focus(AtkComponent* component) {
  auto* self = KS_NODE(component);
  const Acting acting(self);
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
  const Acting acting(self);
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
    case view::platform::NodeAction::named:
      self->tree->act(*self->node, view::platform::namedIndex(*self->node, static_cast<std::size_t>(i)));
      break;
  }
  return TRUE;
}

static const gchar* ks_node_action_name(AtkAction* a, gint i) {
  auto* n = KS_NODE(a)->node;
  if (!n) return nullptr;
  const auto actions = view::platform::actionsOf(*n);
  if (i < 0 || i >= static_cast<gint>(actions.size())) return nullptr;
  return view::platform::actionName(*n, static_cast<std::size_t>(i));
}

static void ks_node_action_init(AtkActionIface* iface) {
  iface->get_n_actions = ks_node_get_n_actions;
  iface->do_action = ks_node_do_action;
  iface->get_name = ks_node_action_name;
  // The named actions are already in the reader's words; without this a reader finds no name to say for them.
  iface->get_localized_name = ks_node_action_name;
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
  const Acting acting(self);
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
  const Acting acting(self);
  if (!self->node || !self->tree || self->node->caret < 0) return FALSE;
  self->tree->setCaret(*self->node, std::clamp(offset, 0, ks_text_get_character_count(t)));
  return TRUE;
}

// The piece of the text of a unit around an offset, as readers ask when they say a character, word or line.
static gchar* ks_text_get_string_at_offset(AtkText* t, gint offset, AtkTextGranularity unit, gint* start, gint* end) {
  auto* n = KS_NODE(t)->node;
  const auto [from, to] = n ? view::platform::TextUnits(*n).at(unit, offset) : std::pair{0, 0};
  *start = from;
  *end = to;
  return ks_text_get_text(t, from, to);
}

// The older form of the same, by boundary, with the pieces before and after it.
static bool endsAt(AtkTextBoundary b) { return b == ATK_TEXT_BOUNDARY_WORD_END || b == ATK_TEXT_BOUNDARY_SENTENCE_END; }

static gchar* ks_text_get_text_at_offset(AtkText* t, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  auto* n = KS_NODE(t)->node;
  const auto [from, to] = n ? view::platform::TextUnits(*n).at(boundary, offset) : std::pair{0, 0};
  *start = from;
  *end = to;
  return ks_text_get_text(t, from, to);
}

static gchar* ks_text_get_text_before_offset(AtkText* t, gint offset, AtkTextBoundary boundary, gint* start,
                                             gint* end) {
  auto* n = KS_NODE(t)->node;
  std::pair<int, int> piece{0, 0};
  if (n) {
    const view::platform::TextUnits units(*n);
    const int here = units.at(boundary, offset).first;
    if (here > 0) piece = units.at(boundary, endsAt(boundary) ? here : here - 1);
  }
  *start = piece.first;
  *end = piece.second;
  return ks_text_get_text(t, piece.first, piece.second);
}

static gchar* ks_text_get_text_after_offset(AtkText* t, gint offset, AtkTextBoundary boundary, gint* start, gint* end) {
  auto* n = KS_NODE(t)->node;
  std::pair<int, int> piece{0, 0};
  if (n) {
    const view::platform::TextUnits units(*n);
    const int here = units.at(boundary, offset).second;
    piece = here < units.count() ? units.at(boundary, endsAt(boundary) ? here + 1 : here)
                                 : std::pair{units.count(), units.count()};
  }
  *start = piece.first;
  *end = piece.second;
  return ks_text_get_text(t, piece.first, piece.second);
}

// A field has one selection at most: what lies between its caret and the selection's other end.
static bool selects(const view::platform::AccessibleNode* n) { return n && n->caret >= 0 && n->caret != n->anchor; }

static gint ks_text_get_n_selections(AtkText* t) { return selects(KS_NODE(t)->node) ? 1 : 0; }

static gchar* ks_text_get_selection(AtkText* t, gint i, gint* start, gint* end) {
  auto* n = KS_NODE(t)->node;
  if (i != 0 || !selects(n)) {
    *start = *end = n ? std::max(n->caret, 0) : 0;
    return nullptr;
  }
  *start = std::min(n->caret, n->anchor);
  *end = std::max(n->caret, n->anchor);
  return ks_text_get_text(t, *start, *end);
}

static gboolean ks_text_set_selection(AtkText* t, gint i, gint start, gint end) {
  auto* self = KS_NODE(t);
  const Acting acting(self);
  if (i != 0 || !self->node || !self->tree || self->node->caret < 0) return FALSE;
  const gint count = ks_text_get_character_count(t);
  self->tree->select(*self->node, std::clamp(start, 0, count), end < 0 ? count : std::clamp(end, 0, count));
  return TRUE;
}

static gboolean ks_text_add_selection(AtkText* t, gint start, gint end) {
  return !selects(KS_NODE(t)->node) && ks_text_set_selection(t, 0, start, end);
}

static gboolean ks_text_remove_selection(AtkText* t, gint i) {
  auto* self = KS_NODE(t);
  const Acting acting(self);
  if (i != 0 || !selects(self->node) || !self->tree) return FALSE;
  self->tree->select(*self->node, self->node->caret, self->node->caret);
  return TRUE;
}

// Where the text shows, for readers that follow it with the pointer or a magnifier.
static void ks_text_get_character_extents(AtkText* t, gint offset, gint* x, gint* y, gint* w, gint* h,
                                          AtkCoordType coords) {
  auto* self = KS_NODE(t);
  const Acting acting(self);
  *x = *y = *w = *h = 0;
  if (!self->node || !self->tree || self->node->caret < 0) return;
  const view::Rect r = self->tree->characterRect(*self->node, offset, coords == ATK_XY_SCREEN);
  *x = static_cast<gint>(std::floor(r.x));
  *y = static_cast<gint>(std::floor(r.y));
  *w = static_cast<gint>(std::ceil(r.right())) - *x;
  *h = static_cast<gint>(std::ceil(r.bottom())) - *y;
}

static void ks_text_get_range_extents(AtkText* t, gint start, gint end, AtkCoordType coords, AtkTextRectangle* out) {
  out->x = out->y = out->width = out->height = 0;
  const gint count = ks_text_get_character_count(t);
  start = std::clamp(start, 0, count);
  end = end < 0 ? count : std::clamp(end, start, count);
  bool any = false;
  for (gint i = start; i < end; ++i) {
    gint x, y, w, h;
    ks_text_get_character_extents(t, i, &x, &y, &w, &h, coords);
    if (w <= 0 && h <= 0) continue;
    if (!any) {
      *out = {x, y, w, h};
      any = true;
      continue;
    }
    const gint right = std::max(out->x + out->width, x + w), bottom = std::max(out->y + out->height, y + h);
    out->x = std::min(out->x, x);
    out->y = std::min(out->y, y);
    out->width = right - out->x;
    out->height = bottom - out->y;
  }
}

static gint ks_text_get_offset_at_point(AtkText* t, gint x, gint y, AtkCoordType coords) {
  auto* self = KS_NODE(t);
  const Acting acting(self);
  if (!self->node || !self->tree || self->node->caret < 0) return -1;
  return self->tree->offsetAt(*self->node, {static_cast<double>(x), static_cast<double>(y)}, coords == ATK_XY_SCREEN);
}

static void ks_text_text_init(AtkTextIface* iface) {
  iface->get_text = ks_text_get_text;
  iface->get_string_at_offset = ks_text_get_string_at_offset;
  iface->get_text_at_offset = ks_text_get_text_at_offset;
  iface->get_text_before_offset = ks_text_get_text_before_offset;
  iface->get_text_after_offset = ks_text_get_text_after_offset;
  iface->get_n_selections = ks_text_get_n_selections;
  iface->get_selection = ks_text_get_selection;
  iface->add_selection = ks_text_add_selection;
  iface->remove_selection = ks_text_remove_selection;
  iface->set_selection = ks_text_set_selection;
  iface->get_character_extents = ks_text_get_character_extents;
  iface->get_range_extents = ks_text_get_range_extents;
  iface->get_offset_at_point = ks_text_get_offset_at_point;
  iface->get_character_count = ks_text_get_character_count;
  iface->get_character_at_offset = ks_text_get_character_at_offset;
  iface->get_caret_offset = ks_text_get_caret_offset;
  iface->set_caret_offset = ks_text_set_caret_offset;
}

static void ks_text_set_text_contents(AtkEditableText* t, const gchar* text) {
  auto* self = KS_NODE(t);
  const Acting acting(self);
  if (self->node && self->tree) self->tree->edit(*self->node, 0, -1, text ? text : "");
}

// Edits at a place need the text, which an obscured field does not give: only its whole text can be replaced.
static void ks_text_insert_text(AtkEditableText* t, const gchar* text, gint length, gint* position) {
  auto* self = KS_NODE(t);
  const Acting acting(self);
  if (!self->node || !self->tree || self->node->caret < 0 || !text || !position) return;
  const std::string inserted = length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length));
  const gint at = std::clamp(*position, 0, ks_text_get_character_count(ATK_TEXT(t)));
  self->tree->edit(*self->node, at, at, inserted);
  *position = at + static_cast<gint>(g_utf8_strlen(inserted.c_str(), static_cast<gssize>(inserted.size())));
}

static void ks_text_delete_text(AtkEditableText* t, gint start, gint end) {
  auto* self = KS_NODE(t);
  const Acting acting(self);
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
  return w ? static_cast<view::platform::AccessibleTree*>(g_object_get_data(G_OBJECT(w), view::platform::kTreeKey))
           : nullptr;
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

// The surface holds the whole of the window's content, and the focus when no control has it: a reader hears the
// window's title there rather than an unnamed, unknown object.
static const gchar* ks_surface_get_name(AtkObject* o) {
  const gchar* own = ATK_OBJECT_CLASS(ks_surface_accessible_parent_class)->get_name(o);
  if (own && *own) return own;
  GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(o));
  GtkWidget* top = w ? gtk_widget_get_toplevel(w) : nullptr;
  return top && GTK_IS_WINDOW(top) ? gtk_window_get_title(GTK_WINDOW(top)) : own;
}

static void ks_surface_initialize(AtkObject* o, gpointer data) {
  ATK_OBJECT_CLASS(ks_surface_accessible_parent_class)->initialize(o, data);
  o->role = ATK_ROLE_PANEL;
}

static void ks_surface_accessible_init(KsSurfaceAccessible*) {}
static void ks_surface_accessible_class_init(KsSurfaceAccessibleClass* klass) {
  AtkObjectClass* c = ATK_OBJECT_CLASS(klass);
  c->initialize = ks_surface_initialize;
  c->get_name = ks_surface_get_name;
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

void attachTree(GtkWidget* surface, AccessibleTree* tree) { g_object_set_data(G_OBJECT(surface), kTreeKey, tree); }

GType nodeObjectType(bool number, bool text) {
  return number ? ks_value_accessible_get_type() : text ? ks_text_accessible_get_type() : ks_node_accessible_get_type();
}

void attachNode(AtkObject* atk, AccessibleNode* node, AccessibleTree* tree) {
  KS_NODE(atk)->node = node;
  KS_NODE(atk)->tree = tree;
}

}  // namespace view::platform
