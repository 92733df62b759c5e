// The large header of album, artist and playlist pages: artwork, kind, title, details and actions over an
// artwork-tinted backdrop (or the artist's photo), folding as the page scrolls into an 80 px bar with a 48 px
// artwork, the title on up to two lines and compact bar actions. One collapse value t, from 0 (open) to 1 (bar),
// drives every part of it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "view/canvas.hpp"
#include "view/core.hpp"
#include "view/scroll.hpp"
#include "view/text.hpp"

namespace fx {

struct CollapsingHero {
  /// The artwork whose palette tints the backdrop.
  std::optional<std::string> image;
  /// The artist's photo, shown over the backdrop.
  std::optional<std::string> photo;
  /// Builds the artwork; `expanded` is true only while the header is fully open.
  std::function<view::View(view::Context&, bool expanded)> art;
  std::string kind;
  std::string title;
  view::Action onTitle;
  view::View details;
  view::View actions;
  view::View barActions;
  /// The artwork's edge when open (232 on album and playlist pages, 180 on artist pages).
  double artSize = 232;
  /// Round artwork (artists): its shadow is a circle.
  bool roundArt = false;
  /// The pinned shade under the bar and a hairline at its bottom.
  bool pinned = false;
  /// A library tag at the top right of the open header.
  view::View library;
  /// The photo continues 180 px below the open header behind the page, fading into the page colour (artist
  /// pages); the HeroScroll draws that band under its content, lined up with the header's photo.
  bool spill = false;

  static constexpr double kBar = 80;
  static constexpr double kSpill = 180;
  static constexpr double kBarArt = 48;
  /// The photo's opacity at t: gone from t = 0.8.
  static double photoAt(double t);
};

/// A page's scroll view with a CollapsingHero: the hero first, pinned and folding, then `body`, then just enough
/// room for the hero to fold fully on a page only a little taller than the window (a page that fits gets none and
/// never folds). The open height is measured from the hero's content at the width it is given.
struct HeroScroll {
  CollapsingHero hero;
  std::vector<view::View> body;
  std::shared_ptr<view::ScrollController> controller;
  std::shared_ptr<view::StateBase> createState() const;
};

/// How much of its full open size a header `width` wide takes: 1 from 960 px on, 0 at 720 px and below, where its
/// artwork opens at 65% and its title at 36 px on up to three lines.
double heroRoom(double width);

/// The collapse value for a header of `height` whose open height is `open`.
double heroCollapse(double open, double height);

/// The room the fold needs after segments `preceding` long in a viewport `viewport` long, for a fold of `range`.
double heroFoldRoom(double viewport, double preceding, double range);

/// The light of a photo: the 80th percentile of the luma of its pixels at least half opaque (straight RGBA bytes);
/// none without such pixels.
std::optional<double> lightOf(const std::vector<std::uint8_t>& rgba);

/// The fade over a header whose photo spills (open height `open`, collapse `t`): one profile from a quarter down the
/// header to 180 px below it, turning into a plain linear fade as it folds. With `over`, the header is `over` px
/// high and the profile reaches its bottom edge.
view::Gradient heroFade(double open, double t, std::optional<double> over = std::nullopt,
                        view::Color page = 0xFF16151A);
/// The same profile over the 182 px band below the header.
view::Gradient spillFade(double open, double t, view::Color page = 0xFF16151A);
/// `y` snapped down to the device pixel grid.
double seam(double y, double scale);

/// How much the page colour dims a photo of `light`: nothing near the page's own light, at most 66%.
double dimFor(double light);

}  // namespace fx
