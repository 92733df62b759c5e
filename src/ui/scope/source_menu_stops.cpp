/*
 * Wraps each menu line in nested views for focus, hovering, clicks and semantics, and lets the
 * arrow keys walk the lines. A build calls clear() and then stop() or field() in display order,
 * because order_ is simply the sequence of those calls. handles_ outlives clear(), so an id keeps
 * the same handle from one build to the next. A key goes from a line's Focusable to onKey, then
 * through moveFrom to focus, which looks up the focus node below the stored handle.
 */
#include "ui/scope/source_menu_stops.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "ui/fx/menu.hpp"
#include "view/input.hpp"

namespace ui::scope {

using view::View;

bool isKey(const view::KeyEvent& e, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return e.key == n; });
}

// The callbacks made here capture this, so the MenuStops must outlive the views it returns.
View MenuStops::stop(const std::string& id, view::Semantics said, std::function<View(bool hovered, bool ring)> builder,
                     StopActions actions) {
  order_.push_back(id);
  const auto& handle = handles_[id];
  const auto clicked = actions.onClick;
  const auto altClicked = actions.onAltClick;
  View focusable =
      view::Focusable{.onKey = [this, id, actions](const view::KeyEvent& e) { return onKey(id, actions, e); },
                      .builder =
                          [builder](view::Context&, bool, bool ring) {
                            return View(view::Hover{.builder = [builder, ring](view::Context&, bool hovered) {
                              return builder(hovered, ring);
                            }});
                          }};
  View tappable = view::PointerListener{
      .onEvent =
          [this](const view::PointerEvent& e, view::Point) {
            // The tap callback gets no event, so the Alt state is noted on the pointer's way down
            // and read when the tap completes.
            if (e.kind == view::PointerKind::down) altHeld_ = e.modifiers.alt;
          },
      .child = view::Gestures{.onTap = clicked || altClicked ? view::Action([this, clicked, altClicked] {
                                if (altHeld_ && altClicked)
                                  altClicked();
                                else if (clicked)
                                  clicked();
                              })
                                                             : view::Action(),
                              .cursor = clicked ? std::optional(view::Cursor::click) : std::nullopt,
                              .child = focusable}};
  said.onPress = said.enabled ? actions.onPress : view::Action();
  said.child = tappable.withHandle(handle);
  return said;
}

const view::Handle<>& MenuStops::field() {
  order_.emplace_back(kFilter);
  // The reference stays valid while later stops are added, since inserting into a std::map does
  // not move its elements.
  return handles_[kFilter];
}

std::vector<std::string> MenuStops::lines() const {
  std::vector<std::string> out;
  out.reserve(order_.size());
  for (const auto& id : order_)
    if (id != kFilter) out.push_back(id);
  return out;
}

view::FocusNode* MenuStops::nodeOf(const std::string& id) {
  auto found = handles_.find(id);
  if (found == handles_.end() || !found->second.element()) return nullptr;
  view::FocusNode* node = nullptr;
  std::function<void(view::Element&)> find = [&](view::Element& e) {
    // forEachChild has no early exit here, so once a node is found the remaining siblings return
    // at once.
    if (node) return;
    if (auto* n = e.focusNode()) {
      node = n;
      return;
    }
    e.forEachChild(find);
  };
  find(*found->second.element());
  return node;
}

void MenuStops::focus(const std::string& id) {
  if (auto* node = nodeOf(id)) {
    node->request(true);
    if (auto found = handles_.find(id); found != handles_.end() && found->second.element())
      scroll_->revealView(*found->second.element(), true);
  }
}

void MenuStops::moveFrom(const std::string& id, int step) {
  auto at = std::find(order_.begin(), order_.end(), id);
  if (at == order_.end()) return;
  // Signed on purpose: step -1 from the first stop gives -1, which the range check below turns
  // away.
  const auto index = static_cast<int>(at - order_.begin()) + step;
  if (index < 0 || index >= static_cast<int>(order_.size())) return;
  focus(order_[static_cast<std::size_t>(index)]);
}

bool MenuStops::onKey(const std::string& id, const StopActions& actions, const view::KeyEvent& e) {
  // While a menu is open on top, every key counts as handled, so the lines beneath do not react.
  if (fx::FxMenuHost::menuOpen()) return true;
  const bool press = e.action == view::KeyAction::down;
  // Key repeats count as held, so holding an arrow keeps moving, whereas the press actions below
  // run on the first down only.
  const bool held = e.action != view::KeyAction::up;
  if (e.key == "Down" || e.key == "Up") {
    if (held) moveFrom(id, e.key == "Down" ? 1 : -1);
    return true;
  }
  const bool enter = isKey(e, {"Return", "KP_Enter"});
  if (enter && e.modifiers.alt) {
    if (press && actions.onOnly) actions.onOnly();
    return static_cast<bool>(actions.onOnly);
  }
  if ((enter || e.key == "space") && !e.modifiers.any()) {
    if (!actions.onPress) return false;
    if (press) actions.onPress();
    return true;
  }
  if (e.key == "Right" && actions.onRight && held) {
    actions.onRight();
    return true;
  }
  if (e.key == "Left" && actions.onLeft && held) {
    actions.onLeft();
    return true;
  }
  return false;
}

}  // namespace ui::scope
