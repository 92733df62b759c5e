/*
 * Draws a library's name in a bordered pill that shrinks to its content, with the dot in the color
 * that `libraryColor` gives the library. The name stays on one line and ends in an ellipsis when
 * space is short.
 */
#include "ui/browse/library_tag.hpp"

#include "theme/fx_theme.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/text.hpp"

namespace ui::browse {

view::View LibraryTag::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // The radius is half the height, 11 of 22, so the ends are full half circles; a change to one
  // needs the other.
  return view::Box{
      .height = 22,
      .padding = view::Insets::horizontal(9),
      .fill = fx.colors.panel.withOpacity(0.85),
      .radius = 11,
      .border = {.width = 1, .color = fx.colors.border},
      .child =
          view::Row{.children = {fx::LibraryDot{.color = fx::libraryColor(context, library), .size = 6}, view::Gap{6},
                                 view::Text{library.name,
                                            theme::makeStyle("Geist", 400, 11.5, 14, {.color = fx.colors.muted}),
                                            {.maxLines = 1, .ellipsis = true}}},
                    .shrink = true}};
}

}  // namespace ui::browse
