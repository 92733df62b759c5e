/*
 * Builds the elements behind the keyboard views, which track focus and route keys while drawing
 * nothing themselves. A focusable element owns a focus node; when the node reports a change, the
 * element compares it with the state it last saw, asks for a rebuild and tells the view's
 * listener. Keys reach a handler in one of two ways: through the elements' own key method, or
 * through a registration with the stage for the early and global phases. The other elements shape
 * where focus may go: one drops a focus held below it, one marks a scope, and one moves the focus
 * among grouped members.
 */
#include "view/keyboard.hpp"

#include <algorithm>

#include "view/focus.hpp"
#include "view/heard_focus.hpp"
#include "view/stage.hpp"

namespace view {

namespace {

class FocusableElement final : public SingleChildElement {
 public:
  FocusableElement() : node_(*this, [this] { focusChanged(); }) {}
  FocusNode* focusNode() override { return spec().enabled ? &node_ : nullptr; }

 protected:
  const Focusable& spec() const { return description<Focusable>(); }
  void firstBuild() override {
    rebuild();
    // Asked for only after the rebuild, when the node already has its tab stop and group settings
    // and the child exists.
    if (spec().autofocus && spec().enabled) node_.request(false);
  }
  void rebuild() override {
    detachDependencies();
    node_.setTabStop(spec().tabStop);
    node_.setGrouped(spec().grouped, spec().groupEntry);
    // Dropped before the builder runs, so a control disabled while focused is built from the
    // node's state after the focus was given up.
    if (!spec().enabled && node_.focused()) node_.unfocus();
    const auto& b = spec().builder;
    updateChild(child_, b ? b(*this, node_.focused(), node_.showsRing()) : View());
    // Placed again with a new description after a time apart from the tree: it hears what it missed.
    heardFocus_.tell(placed(), focused_, spec().onFocusChange);
  }
  bool paintsItself() const override { return false; }
  bool handleKey(const KeyEvent& e) override { return spec().onKey && spec().enabled && spec().onKey(e); }
  bool listensToPointer() const override { return spec().enabled; }
  bool hitsSelf() const override { return true; }
  bool handlePointer(const PointerEvent& e, Point) override {
    if (e.kind == PointerKind::down && spec().enabled) node_.request(false);
    return false;
  }

 private:
  // Compares with the last state seen, so a repeated report does nothing. A change of the ring
  // alone still rebuilds, because the builder takes both values: a control focused by a press and
  // then by the keyboard stays focused but gains its ring.
  void focusChanged() {
    const bool now = node_.focused(), ring = node_.showsRing();
    if (now == focused_ && ring == ring_) return;
    focused_ = now;
    ring_ = ring;
    markNeedsBuild();
    heardFocus_.tell(placed(), focused_, spec().onFocusChange);
  }
  FocusNode node_;
  bool focused_ = false;
  HeardFocus heardFocus_;
  bool ring_ = false;
};

class ExcludeFocusElement final : public SingleChildElement {
 public:
  bool excluding() const { return description<ExcludeFocus>().exclude; }

 protected:
  void rebuild() override {
    updateChild(child_, description<ExcludeFocus>().child);
    if (!excluding()) return;
    FocusNode* focused = ownStage().focused();
    // Climbs from the focused element through its parents; meeting this element means the focus
    // lies below it. With no focus the loop does not run. It comes after the child's update so
    // that a focus taken by a control built there is found too.
    for (Element* e = focused ? focused->element() : nullptr; e; e = e->parent()) {
      if (e == this) {
        focused->unfocus();
        break;
      }
    }
  }
  bool paintsItself() const override { return false; }
};

class KeyHandlerElement final : public SingleChildElement {
 protected:
  const KeyHandler& spec() const { return description<KeyHandler>(); }
  void rebuild() override {
    const KeyPhase phase = spec().phase;
    // Touches the stage only when the phase changes. The newest handler goes first, so registering
    // again on every rebuild could shift this one's place in the order. The field starts as
    // bubbling, which needs no registration; going from early to global removes the old entry and
    // then adds the new one.
    if (phase != registered_) {
      ownStage().removeKeyHandler(*this);
      if (phase == KeyPhase::early) ownStage().addKeyHandler(*this, kEarlyKeys);
      if (phase == KeyPhase::global) ownStage().addKeyHandler(*this, kGlobalKeys);
      registered_ = phase;
    }
    updateChild(child_, spec().child);
  }
  bool paintsItself() const override { return false; }
  bool handleKey(const KeyEvent& e) override {
    return spec().phase == KeyPhase::bubbling && spec().onKey && spec().onKey(e);
  }
  // The counterpart of handleKey for calls that come through the registration. Each refuses the
  // other's phase, so an early handler that also encloses the focus does not run onKey a second
  // time as the key bubbles.
  bool handleRegisteredKey(const KeyEvent& e) override {
    return spec().phase != KeyPhase::bubbling && spec().onKey && spec().onKey(e);
  }

 private:
  KeyPhase registered_ = KeyPhase::bubbling;
};

class FocusScopeElement final : public SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<FocusScope>().child); }
  bool paintsItself() const override { return false; }
  bool isFocusScope() const override { return true; }
};

class TabGroupElement final : public SingleChildElement {
 protected:
  const TabGroup& spec() const { return description<TabGroup>(); }
  void rebuild() override { updateChild(child_, spec().child); }
  bool paintsItself() const override { return false; }
  bool handleKey(const KeyEvent& e) override {
    // A key with any modifier is left to others, so Shift+Down or Ctrl+Home can mean something
    // else to a view further up.
    if (e.action == KeyAction::up || e.modifiers.any() || spec().arrows == TabGroup::Arrows::none) return false;
    const bool across = spec().arrows == TabGroup::Arrows::horizontal;
    const bool back = e.key == (across ? "Left" : "Up"), ahead = e.key == (across ? "Right" : "Down");
    const bool first = e.key == "Home", last = e.key == "End";
    if (!back && !ahead && !first && !last) return false;
    const auto members = groupMembers(*this);
    const auto at = std::find(members.begin(), members.end(), ownStage().focused());
    // When the focus is on something that is not a member, such as a field inside a row, the key
    // passes on. Beyond this point the list has at least one member, so end() - 1 is valid.
    if (at == members.end()) return false;
    // At either end the key is still the group's.
    auto to = first ? members.begin() : last ? members.end() - 1 : at;
    // With members A, B, C and the focus on B, back gives A, ahead gives C, Home gives A and End
    // gives C. On C, ahead leaves `to` where it was, so no focus is requested.
    if (back && at != members.begin()) to = at - 1;
    if (ahead && at + 1 != members.end()) to = at + 1;
    if (to != at) (*to)->request(true);
    return true;
  }
};

}  // namespace

// The element classes are local to this file, so code elsewhere asks through this function instead
// of casting.
bool isTabGroup(const Element& element) { return dynamic_cast<const TabGroupElement*>(&element) != nullptr; }
std::unique_ptr<Element> TabGroup::createElement() const { return std::make_unique<TabGroupElement>(); }

bool isActivation(const KeyEvent& e) {
  return !e.modifiers.any() && (e.key == "Return" || e.key == "KP_Enter" || e.key == "space");
}

std::unique_ptr<Element> Focusable::createElement() const { return std::make_unique<FocusableElement>(); }
std::unique_ptr<Element> KeyHandler::createElement() const { return std::make_unique<KeyHandlerElement>(); }
std::unique_ptr<Element> FocusScope::createElement() const { return std::make_unique<FocusScopeElement>(); }

std::unique_ptr<Element> ExcludeFocus::createElement() const { return std::make_unique<ExcludeFocusElement>(); }

// Reads the current description on each call, so switching `exclude` changes the answer without
// any registration.
bool excludesFocus(const Element& element) {
  const auto* e = dynamic_cast<const ExcludeFocusElement*>(&element);
  return e && e->excluding();
}

}  // namespace view
