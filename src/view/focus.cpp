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
  if (owner_->isMounted() && owner_->stage().focused() == this) owner_->stage().setFocus(nullptr, false);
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

/// Collects the Tab stops below `e`; `place`, when met on the way, gets the index of the first stop within it after
/// its own (what was lost lay within it).
void collect(Element& e, std::vector<FocusNode*>& out, const Element* place = nullptr,
             std::optional<std::size_t>* at = nullptr) {
  if (e.isOffstage() || excludesFocus(e)) return;
  if (auto* n = e.focusNode(); n && n->tabStop()) out.push_back(n);
  if (&e == place) *at = out.size();
  e.forEachChild([&](Element& c) { collect(c, out, place, at); });
}

}  // namespace

std::vector<FocusNode*> tabStopsIn(Element& scope) {
  std::vector<FocusNode*> nodes;
  collect(scope, nodes);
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
  std::vector<FocusNode*> nodes;
  // A focused view that has just gone (made again as a new element by its own focus change, or removed) leaves its
  // place: Tab goes on from there rather than from the top of the window.
  const Element* place = stage.lostFocusPlace();
  std::optional<std::size_t> at;
  collect(*scope, nodes, place, &at);
  if (nodes.empty()) return false;
  auto it = std::find(nodes.begin(), nodes.end(), stage.focused());
  std::size_t next;
  if (it == nodes.end() && at) {
    // The first stop at the place stands where the lost one stood, or just after it.
    next = backwards ? (*at + nodes.size() - 1) % nodes.size() : *at % nodes.size();
  } else if (it == nodes.end()) {
    next = backwards ? nodes.size() - 1 : 0;
  } else {
    const std::size_t i = static_cast<std::size_t>(it - nodes.begin());
    next = backwards ? (i + nodes.size() - 1) % nodes.size() : (i + 1) % nodes.size();
  }
  nodes[next]->request(true);
  return true;
}

}  // namespace view
