/*
 * Draws the logo for a kind of source, from a path in the code for one kind and from data files
 * for the others. The size is a nominal one that some logos scale, so that marks of different
 * shapes can stand in for each other.
 */
#include "ui/fx/source_mark.hpp"

#include <array>
#include <string_view>

#include "theme/fx_theme.hpp"
#include "ui/fx/data_files.hpp"
#include "ui/fx/icon.hpp"
#include "view/box.hpp"
#include "view/picture.hpp"
#include "view/svg.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

// Keep in step with the branches of build: a kind listed only here would pass has and then be
// drawn as an empty box.
constexpr std::array<std::string_view, 6> kKinds = {"plex", "subsonic", "jellyfin", "emby", "kzserver", "sonos"};
constexpr view::Color kPlex = 0xFFE5A00D;
constexpr double kSonosAspect = 4;  // the wordmark's width over its height
const FxIconData kPlexMark{{"M11.643 0H4.68l7.679 12L4.68 24h6.963l7.677-12-7.677-12"}, {0}};

View vector(const std::string& relative, double width, double height, std::optional<view::Color> tint = {}) {
  const auto file = dataFile(relative);
  // A missing file leaves an empty box of the logo's size, so the layout around it does not move.
  if (!file) return Box{.width = width, .height = height};
  return view::Svg{.file = file->string(), .width = width, .height = height, .tint = tint};
}

}  // namespace

bool SourceMark::has(const std::string& kind) {
  for (auto k : kKinds)
    if (k == kind) return true;
  return false;
}

std::string SourceMark::kindOf(const std::string& sourceId) { return sourceId.substr(0, sourceId.find(':')); }

View SourceMark::build(view::Context& context) const {
  if (kind == "plex") {
    // At the default size of 22 this mark is 18 high, and the next one 24.
    const double s = size * 18 / 22;
    return FxIcon{.icon = kPlexMark, .size = s, .color = kPlex};
  }
  if (kind == "subsonic") {
    const double s = size * 24 / 22;
    const auto file = dataFile("sources/navidrome.png");
    return view::Picture{.uri = file ? "file://" + file->string() : std::string(),
                         .width = s,
                         .height = s,
                         .fit = view::Fit::contain,
                         .placeholder = Box{.width = s, .height = s}};
  }
  if (kind == "jellyfin") return vector("sources/jellyfin.svg", size, size);
  if (kind == "emby") return vector("sources/emby.svg", size, size);
  if (kind == "kzserver") return vector("assets/brand/mark-dark.svg", size, size);
  if (kind == "sonos") {
    // Twice the size wide and a quarter of that high: 44 × 11 at size 22. It is tinted with the
    // theme's muted colour.
    return vector("sources/sonos.svg", 2 * size, 2 * size / kSonosAspect, theme::fxOf(context).colors.muted);
  }
  // An unknown kind takes no room at all.
  return Box{.width = 0, .height = 0};
}

}  // namespace fx
