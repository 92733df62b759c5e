/*
 * Builds the kit's text styles from a size and a few options, and measures one-line text in them.
 */
#include "ui/settings_kit/style.hpp"

#include <algorithm>
#include <cmath>

namespace kit {

view::TextStyle kitStyle(double size, KitStyleOptions options) {
  view::TextStyle style;
  style.family = options.mono ? "GeistMono" : "Geist";
  style.size = size;
  style.color = options.color.value_or(kInk);
  // std::round takes halves away from zero, as the step table asks (550 is w600).
  style.weight = std::clamp(static_cast<int>(std::round(options.weight / 100)), 1, 9) * 100;
  // The axis gets the unrounded weight: 550 stays 550 here while `style.weight` becomes 600.
  style.axes = {{"wght", options.weight}};
  // Turns em into a length: 0.02 at size 12.5 is 0.25.
  style.tracking = options.tracking * size;
  style.height = options.height.value_or(0);
  if (options.tabular) style.features = {"tnum"};
  return style;
}

const view::TextStyle& kitDesc() {
  // Built once, so the returned reference stays valid.
  static const view::TextStyle style = kitStyle(12.5, {.color = kDescInk, .height = 1.45});
  return style;
}

double kitTextWidth(const std::string& text, const view::TextStyle& style) {
  return view::measureText(text, style).width;
}

}  // namespace kit
