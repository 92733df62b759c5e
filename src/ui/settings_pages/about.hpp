// The About page's pieces: the card that says which program this is, its version and where it plays from, and the
// backdrop drawn behind the whole page.
#pragma once

#include <string>

#include "view/core.hpp"

namespace settings_pages {

/// "Plays from Local folders · 1 library", or "Not connected to a library" without one.
std::string libraryLine(const std::string& displayName, std::size_t libraries, bool connected);

struct AboutCard {
  /// The version shown; the running program's own when empty.
  std::string version;
  view::View build(view::Context& context) const;
};

/// The program's mark on a small dark tile.
struct AppMarkTile {
  view::View build(view::Context& context) const;
};

/// The turning prism with the maker's mark near the bottom.
struct AboutBackdrop {
  view::View build(view::Context& context) const;
};

}  // namespace settings_pages
