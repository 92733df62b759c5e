// The artist record and the shared list of artists (composers are artists too).
#pragma once

#include <optional>
#include <string>

#include "base/json_fwd.hpp"
#include "kz_core/library.hpp"
#include "kz_core/list.hpp"
#include "kz_core/record.hpp"

namespace kz {

struct ArtistData {
  std::string id;
  std::string name;
  std::string sortName;  ///< may be empty
  Library library;
  std::optional<std::string> thumb;
  std::optional<std::string> background;  ///< the source's background picture id
  std::optional<double> rating;           ///< 0 to 10
  std::optional<std::string> summary;

  friend bool operator==(const ArtistData&, const ArtistData&) = default;
};

/// An artist: a shared handle to immutable `ArtistData` (see `Record`).
class Artist : public Record<Artist, ArtistData> {
 public:
  using Record::Record;

  /// The JSON form: field names as keys, `library` as {"id", "name"}, optional fields left out.
  base::Json toJson() const;
  /// Reads the JSON form: "id" and "name" are required texts; a key of the wrong type fails the read.
  /// Throws `RecordError`.
  static Artist fromJson(const base::Json& json);
};

using ArtistList = List<Artist>;

}  // namespace kz
