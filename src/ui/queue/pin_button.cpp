/*
 * Turns the pinned state, the room in the window and the hover into one toggle with its colour,
 * fill, cursor and tip. `blocked()` decides between a live button and one that only explains
 * itself, and `build` leaves the press action empty when it is blocked. The button doesn't change
 * its own state: it reports the state wanted and shows the new one when it is built again with it.
 */
#include "ui/queue/pin_button.hpp"

#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/tip.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/input.hpp"

namespace ui::queue {

using view::Box;
using view::View;

namespace {

constexpr double kTarget = 32;
constexpr double kPinSize = 16;
constexpr view::Color kPinnedColor = 0xFFEFFF3D;

// The fill is animated over the theme's hover time, and the pin animates its own change of state.
// The radius of 6 matches the focus ring drawn around it.
View pinTarget(view::Context& c, bool pinned, view::Color color, view::Color fill) {
  return view::AnimatedBox{.box = Box{.width = kTarget,
                                      .height = kTarget,
                                      .align = view::Alignment::center(),
                                      .fill = fill,
                                      .radius = 6,
                                      .child = fx::AnimatedPin{.pinned = pinned, .size = kPinSize, .color = color}},
                           .duration = theme::fxOf(c).motion.hover};
}

}  // namespace

// A blocked button is by definition unpinned, so the order of the first two tests doesn't matter.
// For the panel "queue" the results are "Widen the window to pin the queue", "Unpin queue" and
// "Pin queue open".
std::string PinButton::tip() const {
  if (blocked()) return "Widen the window to pin the " + panel;
  if (pinned) return "Unpin " + panel;
  return "Pin " + panel + " open";
}

View PinButton::build(view::Context& context) const {
  const auto settings = context.watchService<state::AppSettings>();
  const bool block = blocked();
  // Pinned by choice but out of room: the panel comes back by itself once the window is wide enough.
  const std::string detail =
      block && settings && settings->queuePinned() ? "It pins again by itself when there is room." : "";
  // The closures below run after this call, so they take copies of the members and not `this`.
  const bool isPinned = pinned;
  const auto toggle = onToggle;
  view::Action press;
  // `toggle` gets the state wanted, not the current one: an unpinned button sends true. Without a
  // handler, or when blocked, `press` stays empty.
  if (!block && toggle) press = [toggle, isPinned] { toggle(!isPinned); };
  const std::string name = tip();
  View target =
      view::Hover{.builder = [block, isPinned, press, name](view::Context& c, bool hovered) -> View {
                    const auto& fx = theme::fxOf(c);
                    // The first match wins: the pinned colour stays under the pointer, and a
                    // blocked pin stays faint and doesn't light up on hover.
                    view::Color color = fx.colors.muted;
                    if (isPinned)
                      color = kPinnedColor;
                    else if (block)
                      color = fx.colors.faint.withOpacity(0.5);
                    else if (hovered)
                      color = fx.colors.text;
                    // At rest the fill is the hover colour with no opacity, so the animation fades
                    // one colour in and out and doesn't pass through another.
                    const auto fill = hovered && !block ? fx.colors.hover : fx.colors.hover.withOpacity(0);
                    return fx::FxFocusable{.onTap = press,
                                           .builder = [isPinned, color, fill](view::Context& c, bool ring) -> View {
                                             return fx::withFocusRing(c, pinTarget(c, isPinned, color, fill), ring, 6);
                                           },
                                           .label = name,
                                           .pressed = isPinned};
                  },
                  .cursor = block ? view::Cursor::basic : view::Cursor::click};
  return fx::FxTip{.text = tip(), .detail = detail, .side = fx::TipSide::bottom, .child = target};
}

}  // namespace ui::queue
