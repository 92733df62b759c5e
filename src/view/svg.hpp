// SVG documents (files or text) drawn as vectors at the size of their box, sharp at every scale; parsed once and
// kept for the run.
#pragma once

#include <optional>
#include <string>

#include "view/color.hpp"
#include "view/core.hpp"

namespace view {

struct Svg {
  /// A file to read, or the document itself in `data`.
  std::string file;
  std::string data;
  std::optional<double> width;
  std::optional<double> height;
  /// Paints the document's shapes in one colour (icons take their theme's colour).
  std::optional<Color> tint;
  std::unique_ptr<Element> createElement() const;
};

/// True when the document can be read (for callers that fall back to something else).
bool svgReadable(const std::string& file, const std::string& data);

}  // namespace view
