#include "ui/queue/pin_button.hpp"

#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/tip.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/input.hpp"
#include "view/semantics.hpp"

namespace ui::queue {

using view::Box;
using view::View;

namespace {

constexpr double kTarget = 32;
constexpr double kPinSize = 16;
constexpr view::Color kPinnedColor = 0xFFEFFF3D;

}  // namespace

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
  const bool isPinned = pinned;
  const auto toggle = onToggle;
  view::Action press;
  if (!block && toggle) press = [toggle, isPinned] { toggle(!isPinned); };
  View target =
      view::Hover{.builder = [block, isPinned](view::Context& c, bool hovered) -> View {
                    const auto& fx = theme::fxOf(c);
                    view::Color color = fx.colors.muted;
                    if (isPinned)
                      color = kPinnedColor;
                    else if (block)
                      color = fx.colors.faint.withOpacity(0.5);
                    else if (hovered)
                      color = fx.colors.text;
                    return view::AnimatedBox{
                        .box = Box{.width = kTarget,
                                   .height = kTarget,
                                   .align = view::Alignment::center(),
                                   .fill = hovered && !block ? fx.colors.hover : fx.colors.hover.withOpacity(0),
                                   .radius = 6,
                                   .child = fx::AnimatedPin{.pinned = isPinned, .size = kPinSize, .color = color}},
                        .duration = fx.motion.hover};
                  },
                  .cursor = block ? view::Cursor::basic : view::Cursor::click};
  target = view::Semantics{.role = view::Role::toggle,
                           .label = tip(),
                           .enabled = !block,
                           .checked = pinned,
                           .onPress = press,
                           .child = view::Tap{.onTap = press, .child = target}};
  return fx::FxTip{.text = tip(), .detail = detail, .side = fx::TipSide::bottom, .child = target};
}

}  // namespace ui::queue
