/*
 * Draws the page's view choice as a row of segments in one raised box. The toggle keeps no state
 * of its own: the active segment follows from the fields given at build, and a tap only calls
 * back, so the highlight moves when the owner rebuilds it with new values.
 */
#include "ui/browse/view_toggle.hpp"

#include "theme/fx_theme.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/tip.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/semantics.hpp"

namespace ui::browse {

using view::Box;
using view::View;

namespace {

constexpr double kSegmentWidth = 30;
constexpr double kSegmentHeight = 26;
constexpr double kGlyph = 15;

// One choice of the switch. The active one gets a fill, a shadow and stronger ink; the tip and the
// accessible label share the same text, since only an icon is drawn.
struct Segment {
  std::string icon;
  std::string label;
  bool active = false;
  view::Action onTap;

  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    std::vector<view::Shadow> shadows;
    if (active) shadows.push_back({.color = 0x40000000, .offset = {0, 1}, .blur = 2});
    return fx::FxTip{
        .text = label,
        .side = fx::TipSide::bottom,
        // One of a choice: read as a radio button that says which view shows, and a Tab stop of its own.
        .child = fx::FxFocusable{
            .onTap = onTap,
            .builder = [icon = icon, active = active, shadows = std::move(shadows), fill = fx.colors.panel,
                        ink = active ? fx.colors.text : fx.colors.muted](view::Context& c, bool ring) -> View {
              return fx::withFocusRing(
                  c,
                  Box{.width = kSegmentWidth,
                      .height = kSegmentHeight,
                      .align = view::Alignment::center(),
                      .fill = active ? fill : view::Color::transparent,
                      .radius = 6,
                      .shadows = shadows,
                      .child = fx::FxIcon{.icon = fx::namedIcon(icon), .size = kGlyph, .color = ink}},
                  ring, 6);
            },
            .label = label,
            .pressed = active,
            .role = view::Role::radio}};
  }
};

}  // namespace

View ViewToggle::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // The map counts as shown only when it has an action. With `grid` and `mapActive` true but no
  // `onMap`, the Grid segment stays active, so the switch is not left without a highlight.
  const bool map = onMap && mapActive;
  // Copied to a local so that the tap handlers own the callback instead of pointing into this
  // toggle.
  auto change = onChange;
  std::vector<View> segments{Segment{"layout-grid", "Grid", grid && !map,
                                     [change] {
                                       // The segment does not check whether it is already active,
                                       // so the owner may receive the value it already has.
                                       if (change) change(true);
                                     }},
                             Segment{"list", "List", !grid && !map, [change] {
                                       if (change) change(false);
                                     }}};
  if (onMap) segments.push_back(Segment{"orbit", "Map", mapActive, onMap});
  return Box{.padding = view::Insets::all(3),
             .fill = fx.colors.raised,
             .radius = 9,
             .border = {.width = 1, .color = fx.colors.hairline},
             .child = view::Row{.children = std::move(segments), .shrink = true}};
}

}  // namespace ui::browse
