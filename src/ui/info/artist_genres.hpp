// The genres of one artist's albums in one dialog: genres taken off every album, genres added to every album, and a
// save that writes only the albums whose genres change, each keeping the genres the user left alone. UI thread.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/ordered_map.hpp"
#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "view/core.hpp"

namespace ui::info {

/// A genre found on the albums: its most counted spelling (the first met of equals) and how many albums carry it.
struct PresentGenre {
  std::string name;
  std::size_t albums = 0;
};

/// The albums' genres by genre key, in the order first met; genres without letters or digits are left out.
base::OrderedMap<std::string, PresentGenre> presentGenres(const std::vector<kz::Album>& albums);

/// What the user asked of the albums' genres.
struct GenreChoice {
  /// Keys taken off every album.
  std::set<std::string> takenOff;
  /// Genres added to every album, key to spelling, in the order added.
  base::OrderedMap<std::string, std::string> added;
};

/// The album's genres after the choice, or none when its genres keep the same keys. Each kept genre stays as stored,
/// the added ones follow; a genre without letters or digits is kept as stored and never counts as a change.
std::optional<std::vector<std::string>> genresAfter(const kz::Album& album, const GenreChoice& choice);

/// The alert's text when the named sources cannot take genre edits.
std::string notEditableText(const std::vector<std::string>& sources);

/// Opens the dialog over `context`'s window; true when the user saved. When a source of the albums cannot change
/// genres the alert says so instead and the answer is false.
base::Task<bool> showArtistGenres(view::Context& context, std::vector<kz::Album> albums, std::string artist,
                                  std::vector<std::string> suggestions);

}  // namespace ui::info
