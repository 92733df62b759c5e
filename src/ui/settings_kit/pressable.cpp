#include "ui/settings_kit/pressable.hpp"

#include "ui/fx/focusable.hpp"
#include "ui/fx/tip.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"

namespace kit {

namespace {
/// The ring stands this far outside the control.
constexpr double kRingGap = 3;
}  // namespace

view::View KitPressable::build(view::Context&) const {
  const bool enabled = static_cast<bool>(onTap);
  auto tap = onTap;
  auto make = builder;
  const double radius = ringRadius;
  view::View surface = view::Hover{
      .builder = [tap, make, enabled, radius](view::Context&, bool hovered) -> view::View {
        return view::Focusable{
            .onKey =
                [tap](const view::KeyEvent& event) {
                  // A held key presses once; its repeats are swallowed so that they reach nothing else.
                  if (!tap || event.action == view::KeyAction::up || !view::isActivation(event)) return false;
                  if (event.action == view::KeyAction::down) tap();
                  return true;
                },
            .builder = [tap, make, enabled, hovered, radius](view::Context& c, bool, bool ring) -> view::View {
              view::View content = make ? make(c, hovered && enabled) : view::View();
              content = fx::withFocusRing(c, content, ring && enabled, radius, false, kRingGap);
              return view::Gestures{.onTap = tap, .child = content};
            },
            .enabled = enabled};
      },
      .cursor = enabled ? view::Cursor::click : view::Cursor::basic};
  // A switch is read as a toggle with its state, one of a choice as a radio button with its; everything else as a
  // button.
  const auto role = picked ? view::Role::radio : toggled ? view::Role::toggle : view::Role::button;
  view::View node = view::Semantics{.role = role,
                                    .label = label,
                                    .tooltip = tooltip,
                                    .enabled = enabled,
                                    .checked = picked ? picked : toggled,
                                    .selected = selected,
                                    .onPress = onTap,
                                    .child = surface};
  if (!tooltip.empty()) node = fx::FxTip{.text = tooltip, .side = fx::TipSide::top, .child = node};
  return node;
}

}  // namespace kit
