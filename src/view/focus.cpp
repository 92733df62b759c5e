#include "view/focus.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "view/core.hpp"
#include "view/keyboard.hpp"
#include "view/stage.hpp"

namespace view {

FocusNode::FocusNode(Element& owner, std::function<void()> onChange) : owner_(&owner), onChange_(std::move(onChange)) {}

FocusNode::~FocusNode() {
  // Its element is being destroyed: the focus goes quietly, since telling it would call into what is gone.
  if (focused()) owner_->stage().focused_ = nullptr;
}

bool FocusNode::focused() const { return owner_->isMounted() && owner_->stage().focused() == this; }

bool FocusNode::showsRing() const { return focused() && owner_->stage().keyboardFocus(); }

void FocusNode::request(bool byKeyboard) {
  if (owner_->isMounted()) owner_->stage().setFocus(this, byKeyboard);
}

void FocusNode::unfocus() {
  if (focused()) owner_->stage().setFocus(nullptr, false);
}

void FocusNode::changed() {
  if (onChange_) onChange_();
}

namespace {

/// One Tab stop, with the group it belongs to (null for a stop of its own).
struct Stop {
  FocusNode* node;
  const Element* group;
};

/// Collects the Tab stops below `e`; `place`, when met on the way, gets the index of the first stop within it after
/// its own (what was lost lay within it). `group` is the TabGroup around `e`.
void collect(Element& e, std::vector<Stop>& out, const Element* group, const Element* place = nullptr,
             std::optional<std::size_t>* at = nullptr) {
  if (e.isOffstage() || excludesFocus(e)) return;
  if (auto* n = e.focusNode(); n && n->tabStop()) out.push_back({n, n->grouped() ? group : nullptr});
  if (&e == place) *at = out.size();
  const Element* inner = isTabGroup(e) ? &e : group;
  e.forEachChild([&](Element& c) { collect(c, out, inner, place, at); });
}

void collectAll(Element& e, std::vector<FocusNode*>& out) {
  if (e.isOffstage() || excludesFocus(e)) return;
  if (auto* n = e.focusNode()) out.push_back(n);
  e.forEachChild([&](Element& c) { collectAll(c, out); });
}

/// The stop a Tab that enters `group` lands on: the focused member, else its entry, else its first.
FocusNode* entryOf(const std::vector<Stop>& stops, const Element* group, const FocusNode* focused) {
  FocusNode* first = nullptr;
  FocusNode* entry = nullptr;
  for (const auto& stop : stops) {
    if (stop.group != group) continue;
    if (stop.node == focused) return stop.node;
    if (!first) first = stop.node;
    if (!entry && stop.node->groupEntry()) entry = stop.node;
  }
  return entry ? entry : first;
}

}  // namespace

std::vector<FocusNode*> tabStopsIn(Element& scope) {
  std::vector<Stop> stops;
  collect(scope, stops, nullptr);
  std::vector<FocusNode*> nodes;
  nodes.reserve(stops.size());
  for (const auto& stop : stops) nodes.push_back(stop.node);
  return nodes;
}

std::vector<FocusNode*> focusablesIn(Element& scope) {
  std::vector<FocusNode*> nodes;
  collectAll(scope, nodes);
  return nodes;
}

std::vector<FocusNode*> groupMembers(Element& group) {
  std::vector<Stop> stops;
  group.forEachChild([&](Element& c) { collect(c, stops, &group); });
  std::vector<FocusNode*> nodes;
  for (const auto& stop : stops)
    if (stop.group == &group) nodes.push_back(stop.node);
  return nodes;
}

bool focusFirstIn(Element& scope) {
  const auto nodes = tabStopsIn(scope);
  if (nodes.empty()) return false;
  nodes.front()->request(false);
  return true;
}

bool moveFocus(Stage& stage, bool backwards) {
  Element* scope = stage.root();
  if (!scope) return false;
  // Only what is open over the window (the dialog or popover on top) holds Tab; the regions of the window (its
  // header, sidebar, page and bar) are one ring, so that Tab leaves a page as it entered it.
  std::function<void(Element&)> find = [&](Element& e) {
    if (e.isOffstage()) return;
    if (e.isFocusScope()) scope = &e;
    e.forEachChild(find);
  };
  find(*scope);
  FocusNode* focused = stage.focused();
  // A focused view that is no stop moves on from the stop around it; one that has just gone (made again as a new
  // element by its own focus change, or removed) leaves its place, and Tab goes on from there rather than from the
  // top of the window.
  const Element* place = stage.lostFocusPlace();
  if (focused && !focused->tabStop()) {
    place = focused->element();
    for (Element* e = focused->element()->parent(); e; e = e->parent()) {
      if (auto* around = e->focusNode(); around && around->tabStop()) {
        focused = around;
        break;
      }
    }
  }
  std::vector<Stop> stops;
  std::optional<std::size_t> at;
  collect(*scope, stops, nullptr, place, &at);
  if (stops.empty()) return false;
  // The ring of stops, each group as one at its first member; `positions` gives each stop's place in it.
  std::vector<FocusNode*> ring;
  std::vector<std::size_t> positions;
  std::vector<std::pair<const Element*, std::size_t>> groups;
  for (const auto& stop : stops) {
    if (!stop.group) {
      positions.push_back(ring.size());
      ring.push_back(stop.node);
      continue;
    }
    auto seen = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == stop.group; });
    if (seen == groups.end()) {
      seen = groups.insert(groups.end(), {stop.group, ring.size()});
      ring.push_back(entryOf(stops, stop.group, focused));
    }
    positions.push_back(seen->second);
  }
  const auto it = std::find_if(stops.begin(), stops.end(), [&](const Stop& s) { return s.node == focused; });
  std::size_t next;
  if (it != stops.end()) {
    const std::size_t i = positions[static_cast<std::size_t>(it - stops.begin())];
    next = backwards ? (i + ring.size() - 1) % ring.size() : (i + 1) % ring.size();
  } else if (at) {
    // The first stop at the place stands where the lost one stood, or just after it.
    if (backwards)
      next = *at == 0 ? ring.size() - 1 : positions[*at - 1];
    else
      next = *at < positions.size() ? positions[*at] : 0;
  } else {
    next = backwards ? ring.size() - 1 : 0;
  }
  ring[next]->request(true);
  return true;
}

}  // namespace view
