/*
 * Hands out the theme provided above a view, or one shared default built on first use.
 */
#include "theme/fx_theme.hpp"

#include "view/core.hpp"

namespace theme {

const FxTheme& builtInTheme() {
  static const FxTheme theme;
  return theme;
}

const FxTheme& fxOf(view::Context& context) {
  const FxTheme* provided = context.maybeWatch<FxTheme>();
  return provided ? *provided : builtInTheme();
}

}  // namespace theme
