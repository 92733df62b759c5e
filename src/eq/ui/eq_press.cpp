/*
 * Builds the shared press from nested views: hover outermost, then focus and keys, then the focus
 * ring around the pointer gestures and the control's face. The hover and focus states flow inward
 * to the face, while clicks and activation keys end in the same tap action. Semantics and the
 * tooltip are wrapped around the whole. `PressPairs` and `requestFocus` serve controls that time
 * presses themselves or move the focus to a press by its handle.
 */
#include "eq/ui/eq_press.hpp"

#include "eq/ui/eq_painters.hpp"
#include "ui/fx/tip.hpp"
#include "view/box.hpp"
#include "view/focus.hpp"
#include "view/host.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"

namespace eq::ui {

namespace {
/// Room around a control for its ring: the widest ring (inset −2) reaches 3 px out plus half its stroke.
constexpr double kRingRoom = 4;
}  // namespace

// Returns a stack in both cases, with the child first, so showing the ring adds a second layer
// without changing how the child is held.
view::View withRing(view::View child, bool shown, double radius, double inset) {
  if (!shown) return view::Stack{.children = {std::move(child)}, .fit = view::StackFit::pass};
  const Ring ring{.shown = true, .radius = radius, .inset = inset};
  // The ring's layer is 4 px larger on each side than the child, and the painter shifts back by
  // the same amount. For a child of 40 × 20 the layer is 48 × 28 and the ring is still painted for
  // 40 × 20, with room to reach outside it.
  return view::Stack{.children = {std::move(child), view::Positioned{.left = -kRingRoom,
                                                                     .top = -kRingRoom,
                                                                     .right = -kRingRoom,
                                                                     .bottom = -kRingRoom,
                                                                     .child = paintedView(
                                                                         [ring](view::Canvas& canvas, view::Size size) {
                                                                           canvas.save();
                                                                           canvas.translate(kRingRoom, kRingRoom);
                                                                           ring.paint(canvas,
                                                                                      {size.width - 2 * kRingRoom,
                                                                                       size.height - 2 * kRingRoom});
                                                                           canvas.restore();
                                                                         },
                                                                         std::nullopt, true)}},
                     .fit = view::StackFit::pass};
}

// With a double-click time of 500 ms, presses at 0, 200 and 400 ms give false, true, false.
bool PressPairs::second(view::Context& context) {
  const auto now = base::now();
  const bool pair = last_ && now - *last_ <= context.stage().host().doubleClickTime();
  // Forgetting the time after a pair keeps a third quick press from forming another with the
  // second.
  last_ = pair ? std::nullopt : std::optional(now);
  return pair;
}

// Also false when the element is mounted but has no focus node. True means that the focus was
// requested.
bool requestFocus(const view::Handle<>& handle, bool byKeyboard) {
  auto* element = handle.element();
  if (!element || !element->isMounted()) return false;
  auto* node = element->focusNode();
  if (!node) return false;
  node->request(byKeyboard);
  return true;
}

// The members used by the nested builders are copied into locals first, so the closures hold their
// own values and do not point back to this object, which they may outlive.
view::View EqPress::build(view::Context&) const {
  const bool active = enabled();
  const bool takesFocus = focusable.value_or(static_cast<bool>(onTap));
  auto tap = onTap;
  auto keys = onKey;
  auto makeFace = face;
  auto doubleTap = onDoubleTap;
  auto secondary = onSecondaryTap;
  // Hidden only when the press announces a label in their place; with `announce` off the face's
  // texts stay readable.
  const bool hideFace = semanticLabel.has_value() && announce;
  const double r = radius, inset = ringInset;
  const auto handle = focus;

  view::View surface = view::Hover{.builder = [=](view::Context&, bool hovered) -> view::View {
                                     view::View focusable = view::Focusable{
                                         .onKey =
                                             [tap, keys](const view::KeyEvent& event) {
                                               // The control's own handler comes before activation,
                                               // so it can claim Enter or Space, and it works
                                               // without a tap action too.
                                               if (keys && keys(event) != KeyResult::ignored) return true;
                                               if (!tap) return false;
                                               // A held key presses once; its repeats are swallowed so that they reach
                                               // nothing else.
                                               if (event.action == view::KeyAction::up || !view::isActivation(event))
                                                 return false;
                                               // A repeat gets this far and is reported as handled,
                                               // but does not tap again.
                                               if (event.action == view::KeyAction::down) tap();
                                               return true;
                                             },
                                         .builder = [=](view::Context& c, bool focused, bool ring) -> view::View {
                                           // The face sees hover only while an action is set, but
                                           // learns of the focus in either case.
                                           view::View content =
                                               makeFace ? makeFace(c, hovered && active, focused) : view::View();
                                           if (hideFace) content = view::Semantics{.hidden = true, .child = content};
                                           content = view::Gestures{.onTap = tap,
                                                                    .onDoubleTap = doubleTap,
                                                                    .onSecondaryTap = secondary,
                                                                    .child = view::Box{.child = content}};
                                           // The ring follows its own flag rather than `focused`,
                                           // so a control can have the focus without showing it.
                                           return withRing(content, ring, r, inset);
                                         },
                                         .enabled = takesFocus};
                                     // The handle names the focusable view itself, which is where
                                     // `requestFocus` looks for the focus node.
                                     return handle ? focusable.withHandle(*handle) : focusable;
                                   },
                                   .cursor = cursor.value_or(active ? view::Cursor::click : view::Cursor::basic)};

  if (announce) {
    // Assistive technology presses through `onTap` directly, so `onKey` is not asked. Without a
    // label an empty one is passed, and the face's texts are left visible to it.
    surface = view::Semantics{.role = toggled ? view::Role::toggle : view::Role::button,
                              .label = semanticLabel.value_or(""),
                              .tooltip = tooltip.value_or(""),
                              .enabled = active,
                              .checked = toggled,
                              .selected = selected,
                              .onPress = onTap,
                              .child = surface};
  }
  if (tooltip) surface = fx::FxTip{.text = *tooltip, .side = fx::TipSide::top, .child = surface};
  return surface;
}

}  // namespace eq::ui
