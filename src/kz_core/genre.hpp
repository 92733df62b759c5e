// A genre as a source lists it, and the rule that joins a track's genres with its album's.
#pragma once

#include <string>
#include <vector>

#include "base/json_fwd.hpp"
#include "kz_core/library.hpp"
#include "kz_core/list.hpp"

namespace kz {

/// A genre name with the libraries that use it.
struct Genre {
  std::string name;
  std::vector<Library> libraries;

  friend bool operator==(const Genre&, const Genre&) = default;

  /// {"name", "libraries": [{"id", "name"}...]}.
  base::Json toJson() const;
  /// Needs a text "name"; "libraries" a list of libraries, absent or null. Throws `RecordError`.
  static Genre fromJson(const base::Json& json);
};

using GenreList = List<Genre>;

/// The genres to show for a track: the track's when the album has none; the album's when the track has none
/// or every track genre is among them (exact comparison); otherwise the album's followed by the track's
/// genres that the album lacks.
std::vector<std::string> genresWithAlbum(const std::vector<std::string>& trackGenres,
                                         const std::vector<std::string>& albumGenres);

}  // namespace kz
