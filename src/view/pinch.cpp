/*
 * Delivers each pinch step to the first PinchListener in the stage's hit test at that position.
 * Nothing is remembered between steps, so each is looked up anew.
 */
#include "view/pinch.hpp"

#include "view/stage.hpp"

namespace view {
namespace {

class PinchListenerElement final : public SingleChildElement {
 public:
  void pinch(PinchPhase phase, double scale) const {
    const auto& spec = description<PinchListener>();
    switch (phase) {
      case PinchPhase::begin:
        if (spec.onStart) spec.onStart();
        break;
      case PinchPhase::update:
        if (spec.onUpdate) spec.onUpdate(scale);
        break;
      case PinchPhase::end:
        if (spec.onEnd) spec.onEnd();
        break;
    }
  }

 protected:
  void rebuild() override { updateChild(child_, description<PinchListener>().child); }
  // The element only listens; its child does the drawing.
  bool paintsItself() const override { return false; }
};

}  // namespace

bool dispatchPinch(Stage& stage, Point position, PinchPhase phase, double scale) {
  for (const auto& entry : stage.hitTest(position)) {
    if (const auto* listener = dynamic_cast<const PinchListenerElement*>(entry.element)) {
      listener->pinch(phase, scale);
      // The step counts as taken even if the listener has no callback for this phase, and
      // listeners further out do not hear it.
      return true;
    }
  }
  return false;
}

std::unique_ptr<Element> PinchListener::createElement() const { return std::make_unique<PinchListenerElement>(); }

}  // namespace view
