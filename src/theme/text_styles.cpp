#include "theme/text_styles.hpp"

namespace theme {

namespace {
constexpr Color kMuted = 0xFFA9A6B1;
constexpr double kMonoLineFactor = 16.0 / 11.0;
}  // namespace

TextStyle makeStyle(std::string family, int weight, double size, double lineHeight, StyleOptions options) {
  TextStyle s;
  s.family = std::move(family);
  s.weight = weight;
  s.size = size;
  s.height = lineHeight / size;
  s.tracking = options.tracking * size;
  s.wordSpacing = options.wordSpacing;
  s.color = options.color.value_or(kDefaultInk);
  s.axes.push_back({"wght", options.weightAxis.value_or(weight)});
  if (options.widthAxis) s.axes.push_back({"wdth", *options.widthAxis});
  return s;
}

TextStyle displayStyle(double size, double lineHeight) {
  // The face's own space is under a fifth of an em: at heading sizes a short word ran into the next ("Add a").
  return makeStyle("Archivo", 600, size, lineHeight,
                   {.tracking = -0.01, .wordSpacing = 0.08, .weightAxis = 650, .widthAxis = 100});
}

TextStyle monoAt(double size, std::optional<Color> color, int weight) {
  TextStyle s = makeStyle("GeistMono", weight, size, size * kMonoLineFactor, {.color = color.value_or(kMuted)});
  s.features = {"tnum"};
  return s;
}

}  // namespace theme
