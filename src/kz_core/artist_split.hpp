// An artist that the user separated into several on this computer, because its source cannot store that.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kz {

/// One part of a split: the name as the user typed it, and the id of an existing artist, or none for a
/// made-up artist.
struct SplitName {
  std::string name;
  std::optional<std::string> id;

  friend bool operator==(const SplitName&, const SplitName&) = default;
};

/// A joined artist shown as separate names. Two splits are equal when key, name, library and every part (name
/// and id, in order) are equal.
struct ArtistSplit {
  std::string key;               ///< the id of the joined artist (made up when it had none)
  std::string name;              ///< the joined name as the source showed it
  std::string libraryId;         ///< the library it is in
  std::vector<SplitName> names;  ///< at least two, in the user's order

  friend bool operator==(const ArtistSplit&, const ArtistSplit&) = default;
};

}  // namespace kz
