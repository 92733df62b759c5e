// The logo of a kind of music source or speaker ("plex", "subsonic", "jellyfin", "emby", "kzserver", "sonos"),
// drawn wherever the program names a server or a speaker system.
#pragma once

#include <string>

#include "view/core.hpp"

namespace fx {

struct SourceMark {
  std::string kind;
  double size = 22;

  /// True for the kinds that have a logo; callers draw a generic icon for the others.
  static bool has(const std::string& kind);
  /// The kind of a source id: the text before its first ":" (the whole id without one).
  static std::string kindOf(const std::string& sourceId);
  view::View build(view::Context& context) const;
};

}  // namespace fx
