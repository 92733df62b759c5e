#include "view/platform/accessible.hpp"

#include <algorithm>
#include <functional>
#include <unordered_set>

#include <gtk/gtk.h>

#include "view/focus.hpp"
#include "view/platform/accessible_objects.hpp"
#include "view/provide.hpp"
#include "view/reveal.hpp"
#include "view/sight.hpp"
#include "view/text.hpp"

namespace view::platform {

AccessibleTree::AccessibleTree(GtkWidget* surface, Stage& stage) : surface_(surface), stage_(stage) {
  attachTree(surface_, this);
}

AccessibleTree::~AccessibleTree() {
  if (soon_) g_source_remove(soon_);
  attachTree(surface_, nullptr);
  for (auto& [e, n] : nodes_) {
    attachNode(n->atk, nullptr, nullptr);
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

/// True when the element itself hides what it holds. The walk below stops at such an element, so the elements it
/// reaches have no hidden ancestor, and asking each for its whole chain of ancestors would cost the depth of the
/// tree at every element, at every refresh.
bool hidesItsSubtree(const Element& e) {
  const auto* offstage = e.view().as<Offstage>();
  return offstage && offstage->offstage;
}

/// Says nothing but a tooltip: no role, name, value, state or action.
bool isTipOnly(const Semantics& s) {
  return !s.tooltip.empty() && s.role == Role::none && s.label.empty() && s.value.empty() && !s.checked &&
         !s.selected && !s.expanded && !s.sort && !s.live && !s.onPress && !s.range && !s.onIncrease && !s.onDecrease &&
         !s.caret && s.actions.empty();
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

/// One reading of the tree or of some of its subtrees.
struct AccessibleTree::Reading {
  /// The nodes of what is read, as the last reading left them, by element: reused by the same elements.
  std::map<Element*, std::unique_ptr<AccessibleNode>> old;
  Element* focused = nullptr;
  AtkObject* surfaceAtk = nullptr;
  /// The node the read nodes hang under (none: the surface), and the nodes made directly under it, in order.
  AccessibleNode* top = nullptr;
  std::vector<AccessibleNode*> made;
  std::vector<std::pair<AtkObject*, bool>> showingChanged;
  /// Said once the tree is whole, as a reader may ask about the rest of it while it hears them.
  std::vector<std::function<void()>> textChanged;
};

namespace {

// Below the loop's default priority (input, calls on the bus, posted work) and above the toolkit's resizes and frames.
constexpr int kReadingPriority = G_PRIORITY_HIGH_IDLE;

}  // namespace

void AccessibleTree::refreshSoon() {
  if (soon_) return;
  soon_ = g_idle_add_full(
      kReadingPriority,
      [](gpointer data) -> gboolean {
        auto* tree = static_cast<AccessibleTree*>(data);
        tree->soon_ = 0;
        tree->refresh();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void AccessibleTree::catchUp() {
  if (soon_) refresh();
}

void AccessibleTree::refresh() {
  if (soon_) {
    g_source_remove(soon_);
    soon_ = 0;
  }
  auto changes = stage_.takeTreeChanges();
  Reading reading;
  reading.focused = stage_.focused() ? stage_.focused()->element() : nullptr;
  reading.surfaceAtk = gtk_widget_get_accessible(surface_);
  const bool sameFocus = reading.focused == focusedElement_;
  focusedElement_ = reading.focused;
  // Which nodes hold the focus follows from the whole tree.
  if (changes && sameFocus) {
    readChanges(*changes, reading);
  } else {
    readAll(reading);
  }
}

void AccessibleTree::readAll(Reading& reading) {
  reading.old = std::move(nodes_);
  nodes_.clear();
  if (stage_.root()) read(*stage_.root(), nullptr, Sight::ofWindow(stage_), {}, reading);
  const bool changed = !reading.old.empty() || reading.made.size() != roots_.size();
  roots_ = std::move(reading.made);
  announce(reading, changed);
}

namespace {

/// Whether `e` can say anything at all: nothing above it hides it.
bool heardAt(const Element& e) {
  for (const Element* a = e.parent(); a; a = a->parent()) {
    const Semantics* said = a->semantics();
    if (hidesItsSubtree(*a) || excludesSemantics(*a) || (said && said->hidden)) return false;
  }
  return true;
}

/// True when `a` comes before `b` in the tree, neither holding the other.
bool precedes(Element& a, Element& b) {
  std::vector<Element*> above{&a}, aboveB{&b};
  while (above.back()->parent()) above.push_back(above.back()->parent());
  while (aboveB.back()->parent()) aboveB.push_back(aboveB.back()->parent());
  auto i = above.rbegin();
  auto j = aboveB.rbegin();
  while (i + 1 != above.rend() && j + 1 != aboveB.rend() && *(i + 1) == *(j + 1)) ++i, ++j;
  if (i + 1 == above.rend() || j + 1 == aboveB.rend()) return false;
  Element* first = nullptr;
  (*i)->forEachChild([&](Element& c) {
    if (!first && (&c == *(i + 1) || &c == *(j + 1))) first = &c;
  });
  return first == *(i + 1);
}

}  // namespace

bool AccessibleTree::readParts(const std::vector<Element*>& changed, Reading& reading) {
  // A change below another is read with it.
  std::vector<Element*> parts;
  for (Element* e : changed) {
    if (std::find(parts.begin(), parts.end(), e) == parts.end()) parts.push_back(e);
  }
  std::erase_if(parts, [&](Element* e) {
    for (Element* a = e->parent(); a; a = a->parent())
      if (std::find(parts.begin(), parts.end(), a) != parts.end()) return true;
    return false;
  });
  bool changedShape = false;
  for (Element* e : parts) {
    if (!heardAt(*e)) continue;
    AccessibleNode* parent = nullptr;
    std::vector<Element*> between;
    for (Element* a = e->parent(); a && !parent; a = a->parent()) {
      if (auto it = nodes_.find(a); it != nodes_.end()) {
        parent = it->second.get();
      } else {
        between.push_back(a);
      }
    }
    // The part's nodes leave the tree for the reading, which takes back those whose elements still say something.
    // The nodes of elements that left are gone already and no element moved to another parent since the last
    // reading, so every one of them hangs from an element of the part.
    std::vector<AccessibleNode*> was;
    std::function<void(Element&)> collect = [&](Element& x) {
      if (auto entry = nodes_.extract(&x)) {
        if (entry.mapped()->parent == parent) was.push_back(entry.mapped().get());
        reading.old.insert(std::move(entry));
      }
      x.forEachChild(collect);
    };
    collect(*e);
    // A tooltip of a view between the parent's node and `e` that says nothing else describes the first node below.
    std::string tip;
    for (auto a = between.rbegin(); a != between.rend(); ++a) {
      const Semantics* said = (*a)->semantics();
      if (said && !said->hidden && isTipOnly(*said) && tip.empty()) tip = said->tooltip;
    }
    reading.top = parent;
    reading.made.clear();
    read(*e, parent, sightAbove(*e), tip, reading);
    auto& siblings = parent ? parent->children : roots_;
    auto at = siblings.end();
    if (!was.empty()) {
      // They stand together, in the order of the tree.
      at = std::find(siblings.begin(), siblings.end(), was.front());
      const auto end = at + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(was.size()), siblings.end() - at);
      at = siblings.erase(at, end);
    } else if (!reading.made.empty()) {
      // Only a part that says something now needs its place among its siblings, and finding it walks up from each
      // of them: a part that says nothing, before or now, is done.
      at = std::find_if(siblings.begin(), siblings.end(), [&](AccessibleNode* n) { return precedes(*e, *n->element); });
    }
    siblings.insert(at, reading.made.begin(), reading.made.end());
    changedShape = changedShape || reading.made.size() != was.size();
  }
  return changedShape;
}

void AccessibleTree::readChanges(const TreeChanges& changes, Reading& reading) {
  // Departures first, as an address that left may belong to an element that came since. A node that goes is kept
  // until readers have been told, with the rest of the reading's old nodes.
  for (const Element* e : changes.gone) {
    auto entry = nodes_.extract(const_cast<Element*>(e));
    if (!entry) continue;
    AccessibleNode* node = entry.mapped().get();
    std::erase(node->parent ? node->parent->children : roots_, node);
    reading.old.insert(std::move(entry));
  }
  // Moves outside what is read again: only places and sight change, below the outermost moved elements.
  const std::unordered_set<const Element*> moved(changes.moved.begin(), changes.moved.end());
  const std::unordered_set<const Element*> rebuilt(changes.rebuilt.begin(), changes.rebuilt.end());
  for (Element* e : changes.moved) {
    bool within = false;
    for (const Element* a = e; a && !within; a = a->parent())
      within = rebuilt.count(a) > 0 || (a != e && moved.count(a) > 0);
    if (within || !heardAt(*e)) continue;
    reposition(*e, sightAbove(*e), reading);
  }
  const bool changedShape = readParts(changes.rebuilt, reading);
  announce(reading, changedShape || !reading.old.empty());
}

void AccessibleTree::reposition(Element& e, const Sight& sight, Reading& reading) {
  if (hidesItsSubtree(e) || excludesSemantics(e)) return;
  ++visited_;
  if (const Semantics* said = e.semantics(); said && said->hidden) return;
  if (auto it = nodes_.find(&e); it != nodes_.end()) {
    AccessibleNode& node = *it->second;
    node.rect = e.globalRect();
    node.painted = sight.painted(e);
    if (const bool showing = sight.onScreen(e); showing != node.showing) {
      node.showing = showing;
      reading.showingChanged.emplace_back(node.atk, showing);
    }
  }
  const Sight inside = sight.below(e);
  e.forEachChild([&](Element& c) { reposition(c, inside, reading); });
}

void AccessibleTree::read(Element& e, AccessibleNode* parent, const Sight& sight, const std::string& tip,
                          Reading& reading) {
  if (hidesItsSubtree(e) || excludesSemantics(e)) return;
  ++visited_;
  AccessibleNode* here = parent;
  const Semantics* said = e.semantics();
  std::string tipBelow = tip;
  if (said && !said->hidden && isTipOnly(*said)) {
    if (tipBelow.empty()) tipBelow = said->tooltip;
    said = nullptr;
  }
  // Plain text reads as a label of its own, unless a labelled node above already says it. A dialog's label is its
  // title and a menu's what it opens from, which say none of the texts inside them.
  Semantics textual;
  const bool parentSaysIt = parent && !parent->label.empty() && parent->role != Role::dialog &&
                            parent->role != Role::alertDialog && parent->role != Role::menu;
  if (!said && !parentSaysIt) {
    textual.label = textOf(e);
    textual.role = Role::text;
    if (!textual.label.empty()) said = &textual;
  }
  if (said) {
    const Semantics& sem = *said;
    if (sem.hidden) return;
    std::unique_ptr<AccessibleNode> node;
    // A node keeps its object while it keeps its kind: one with a number implements AtkValue, a text field AtkText.
    const bool editable = sem.role == Role::textField || sem.role == Role::passwordField;
    const GType type = nodeObjectType(sem.range.has_value(), editable);
    std::optional<double> before;
    std::optional<bool> wasShowing;
    struct TextBefore {
      std::string text;
      int caret, anchor;
    };
    std::optional<TextBefore> textBefore;
    std::optional<std::pair<std::string, std::string>> saidBefore;
    auto& old = reading.old;
    if (auto it = old.find(&e); it != old.end() && G_OBJECT_TYPE(it->second->atk) == type) {
      node = std::move(it->second);
      old.erase(it);
      node->children.clear();
      if (node->range) before = node->range->current;
      wasShowing = node->showing;
      if (editable) textBefore = TextBefore{node->value, node->caret, node->anchor};
      saidBefore.emplace(node->label, node->value);
    } else {
      node = std::make_unique<AccessibleNode>();
      node->atk = ATK_OBJECT(g_object_new(type, nullptr));
      atk_object_initialize(node->atk, nullptr);
    }
    node->element = &e;
    node->role = sem.role;
    node->label = sem.label;
    node->tooltip = sem.tooltip.empty() ? tipBelow : sem.tooltip;
    // A tip that only says the name again ("Next" on Next) would be read twice; one that adds to it ("Shuffle (S)")
    // describes it.
    if (node->tooltip == node->label) node->tooltip.clear();
    tipBelow.clear();
    node->value = sem.value;
    node->enabled = sem.enabled;
    node->checked = sem.checked;
    node->selected = sem.selected;
    node->expanded = sem.expanded;
    node->sort = sem.sort;
    node->multiline = sem.multiline;
    node->live = sem.live;
    node->pressable = static_cast<bool>(sem.onPress);
    node->range = sem.range;
    node->increasable = static_cast<bool>(sem.onIncrease);
    node->decreasable = static_cast<bool>(sem.onDecrease);
    node->settable = sem.range && static_cast<bool>(sem.onSetValue);
    node->actions.clear();
    for (const auto& action : sem.actions) node->actions.push_back(action.name);
    node->focusable = false;
    node->caret = sem.caret ? charsBefore(sem.value, *sem.caret) : -1;
    node->anchor = sem.caret ? charsBefore(sem.value, sem.anchor.value_or(*sem.caret)) : -1;
    node->lineStarts.clear();
    for (int start : sem.lineStarts) node->lineStarts.push_back(charsBefore(sem.value, start));
    if (textBefore &&
        (textBefore->text != node->value || textBefore->caret != node->caret || textBefore->anchor != node->anchor)) {
      // What was selected before or is now, when that changed: a reader says what the selection took in or let go.
      const bool selection =
          (textBefore->caret != textBefore->anchor || node->caret != node->anchor) &&
          (textBefore->caret != node->caret || textBefore->anchor != node->anchor || textBefore->text != node->value);
      reading.textChanged.emplace_back([atk = node->atk, was = std::move(textBefore->text), now = node->value,
                                        caret = node->caret, moved = textBefore->caret != node->caret, selection] {
        if (was != now) announceEdit(atk, was, now);
        if (moved && caret >= 0) g_signal_emit_by_name(atk, "text-caret-moved", caret);
        if (selection) g_signal_emit_by_name(atk, "text-selection-changed");
      });
    }
    node->rect = e.globalRect();
    node->painted = sight.painted(e);
    node->showing = sight.onScreen(e);
    if (wasShowing && *wasShowing != node->showing) reading.showingChanged.emplace_back(node->atk, node->showing);
    // A live region is said again, whole, when it comes showing or its text changes while it shows.
    if (node->live && node->showing &&
        (!saidBefore || saidBefore->first != node->label || saidBefore->second != node->value))
      reading.textChanged.emplace_back([atk = node->atk] { g_object_notify(G_OBJECT(atk), "accessible-name"); });
    node->parent = parent;
    bool hasFocus = false;
    for (Element* f = reading.focused; f; f = f->parent()) hasFocus = hasFocus || f == &e;
    node->focused = hasFocus;
    attachNode(node->atk, node.get(), this);
    atk_object_set_parent(node->atk, parent ? parent->atk : reading.surfaceAtk);
    if (before && node->range && *before != node->range->current) {
      g_signal_emit_by_name(node->atk, "value-changed", node->range->current, node->value.c_str());
    }
    here = node.get();
    (parent != reading.top ? parent->children : reading.made).push_back(here);
    nodes_[&e] = std::move(node);
  }
  if (here && e.focusNode()) here->focusable = true;
  const Sight inside = sight.below(e);
  e.forEachChild([&](Element& c) { read(c, here, inside, tipBelow, reading); });
}

void AccessibleTree::announce(Reading& reading, bool changed) {
  for (auto& [e, n] : reading.old) {
    attachNode(n->atk, nullptr, nullptr);
    g_object_unref(n->atk);
  }
  if (changed) g_signal_emit_by_name(reading.surfaceAtk, "visible-data-changed");
  for (auto [atk, showing] : reading.showingChanged) atk_object_notify_state_change(atk, ATK_STATE_SHOWING, showing);
  for (auto& say : reading.textChanged) say();
  // Screen readers follow the focus by its events: the node nearest around the focused element holds it.
  AccessibleNode* nowFocused = nullptr;
  for (Element* f = reading.focused; f && !nowFocused; f = f->parent()) {
    if (auto it = nodes_.find(f); it != nodes_.end()) nowFocused = it->second.get();
  }
  if (nowFocused != focused_) {
    if (focused_ && nodes_.count(focused_->element))
      atk_object_notify_state_change(focused_->atk, ATK_STATE_FOCUSED, FALSE);
    if (nowFocused) atk_object_notify_state_change(nowFocused->atk, ATK_STATE_FOCUSED, TRUE);
    focused_ = nowFocused;
  }
}

namespace {

/// What a node's element says, to act on: nothing once it has been withdrawn from the window (what built its view
/// may be gone), until the next reading drops the node.
const Semantics* saidBy(const AccessibleNode& node) {
  return node.element->placed() ? node.element->semantics() : nullptr;
}

}  // namespace

void AccessibleTree::press(AccessibleNode& node) {
  if (const auto* s = saidBy(node); s && s->onPress) {
    auto action = s->onPress;
    action();
  }
}

void AccessibleTree::increase(AccessibleNode& node) {
  if (const auto* s = saidBy(node); s && s->onIncrease) {
    auto action = s->onIncrease;
    action();
  }
}

void AccessibleTree::decrease(AccessibleNode& node) {
  if (const auto* s = saidBy(node); s && s->onDecrease) {
    auto action = s->onDecrease;
    action();
  }
}

void AccessibleTree::setValue(AccessibleNode& node, double value) {
  if (const auto* s = saidBy(node); s && s->range && s->onSetValue) {
    auto set = s->onSetValue;
    set(std::clamp(value, s->range->min, s->range->max));
  }
}

void AccessibleTree::act(AccessibleNode& node, std::size_t index) {
  const auto* s = saidBy(node);
  if (!s || index >= node.actions.size()) return;
  // By the name the reader was given: the view's actions may have changed since the last refresh.
  const auto found = std::find_if(s->actions.begin(), s->actions.end(),
                                  [&](const SemanticsAction& a) { return a.name == node.actions[index]; });
  if (found != s->actions.end() && found->run) {
    auto action = found->run;
    action();
  }
}

bool AccessibleTree::focus(AccessibleNode& node) {
  if (!node.element->placed()) return false;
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
  if (const auto* s = saidBy(node); s && s->onSetCaret) {
    auto set = s->onSetCaret;
    set(byteOf(s->value, offset));
  }
}

void AccessibleTree::select(AccessibleNode& node, int anchor, int caret) {
  if (const auto* s = saidBy(node); s && s->onSelect) {
    auto set = s->onSelect;
    set(byteOf(s->value, anchor), byteOf(s->value, caret));
  }
}

void AccessibleTree::edit(AccessibleNode& node, int from, int to, const std::string& text) {
  if (const auto* s = saidBy(node); s && s->onEdit) {
    auto apply = s->onEdit;
    apply(byteOf(s->value, from), to < 0 ? -1 : byteOf(s->value, to), text);
  }
}

Rect AccessibleTree::characterRect(const AccessibleNode& node, int offset, bool onScreen) const {
  const auto* s = saidBy(node);
  if (!s || !s->characterRect) return {};
  const Rect within = onScreen ? screenRect(node) : node.rect;
  return s->characterRect(byteOf(s->value, offset)).translated({within.x, within.y});
}

int AccessibleTree::offsetAt(const AccessibleNode& node, Point point, bool onScreen) const {
  const auto* s = saidBy(node);
  const Rect within = onScreen ? screenRect(node) : node.rect;
  if (!s || !s->indexAtPoint || !within.contains(point)) return -1;
  return charsBefore(s->value, s->indexAtPoint({point.x - within.x, point.y - within.y}));
}

void AccessibleTree::scrollTo(AccessibleNode& node) {
  if (node.element->placed()) revealOnScreen(*node.element, false);
}

Rect AccessibleTree::screenRect(const AccessibleNode& node) const {
  int ox = 0, oy = 0;
  if (GdkWindow* w = gtk_widget_get_window(surface_)) gdk_window_get_origin(w, &ox, &oy);
  return node.rect.translated({static_cast<double>(ox), static_cast<double>(oy)});
}

}  // namespace view::platform
