// The lyrics page of one track's info dialog: the lyrics as the lyrics service finds them and where they came
// from, or, when there are none, pasting them, adding a .lrc file, or one online lookup. Adding and pasting are the
// lyrics flows' own dialogs; the page reads the lyrics again after either, whatever came of it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kz_core/lyrics.hpp"
#include "kz_core/track.hpp"
#include "view/core.hpp"

namespace core::lyrics {
class LyricsService;
}

namespace ui::info {

struct InfoLyrics {
  kz::Track track;
  std::shared_ptr<core::lyrics::LyricsService> service;
  /// The name of the server that owns the track, none for the local folders (the paste dialog names it).
  std::optional<std::string> sourceName;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Where lyrics came from, as the page says it ("Added by you", "From LRCLIB" ...).
std::string lyricsFrom(const kz::Lyrics& lyrics);

}  // namespace ui::info
