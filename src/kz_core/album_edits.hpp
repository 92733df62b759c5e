// Answers of the album-fixing operations: catalogue matches offered for an album, and the result of a merge.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kz {

/// A catalogue entry a source offers as the right match for an album, handed back unchanged to `fixAlbumMatch`.
struct AlbumMatch {
  std::string guid;
  std::string name;        ///< may be empty
  std::string artistName;  ///< may be empty
  std::optional<int> year;
  std::optional<int> score;                                ///< a percentage
  std::vector<std::pair<std::string, std::string>> parts;  ///< further identifiers by id, in the source's order

  friend bool operator==(const AlbumMatch&, const AlbumMatch&) = default;
};

/// The answer of `mergeAlbums`.
struct AlbumMerge {
  std::string albumId;  ///< the merged album
  /// Tracks merged in the source's library only: their files cannot take an album artist.
  int mergedInLibraryOnly = 0;
  /// Tracks whose tag write failed; they stay on their albums.
  int failed = 0;
  std::optional<std::string> firstFailure;

  friend bool operator==(const AlbumMerge&, const AlbumMerge&) = default;
};

}  // namespace kz
