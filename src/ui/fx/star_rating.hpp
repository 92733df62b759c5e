// Ratings from 0 to 10 in half-star steps, shown and edited as five stars (or one star and a figure) with the
// pointer, the keys and a larger pop-up picker; and the words for a rating.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/color.hpp"
#include "view/core.hpp"

namespace fx {

/// "Not rated", "½ star", "1 star", "1½ stars" … "5 stars".
std::string starsText(double rating);
/// The same without the word: "½", "1", "1½" … "5"; empty when not rated.
std::string starsFigure(double rating);
/// The rating under `x` in a row of stars of `size` with `gap` between them: the left half of a star is half a
/// star, its right half and the gap after it the whole star.
int ratingAt(double x, double size, double gap);

enum class StarGlyph { filled, half, outline };

/// A row of star glyphs, each in its own colour.
struct StarGlyphs {
  std::vector<StarGlyph> glyphs;
  std::vector<view::Color> colors;
  double size = 14;
  double gap = 2;
  view::View build(view::Context& context) const;
};

struct StarRating {
  double value = 0;
  /// Without it the stars only show the rating.
  std::function<void(double)> onChanged;
  double size = 14;
  double gap = 2;
  /// Off: an unrated control at rest draws nothing (it keeps its size).
  bool showUnrated = true;
  /// The star size of the pop-up picker; without it only `single` has one (at 26).
  std::optional<double> pickerSize;
  bool alignLeft = false;
  /// One star with the figure beside it.
  bool single = false;
  /// False leaves it out of Tab's walk (a rating inside a row that is the stop); a press still focuses it.
  bool tabStop = true;
  /// Told when the stars take or lose the keyboard's focus (a row that shows them only under the pointer shows
  /// them while they have it).
  std::function<void(bool focused)> onFocusChange;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace fx
