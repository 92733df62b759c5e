// What the tags inside one server file add to what the server says about the track: exactly the values the file-tag
// layer may lay over a server's records, with the JSON form the file-tag store keeps them in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.hpp"
#include "kz_core/credit.hpp"
#include "kz_core/tag_mapping/tag_mapping.hpp"

namespace core {

struct FileValues {
  std::optional<std::string> artist;  ///< the joined artist line; only beside `artists`
  std::vector<std::string> artists;   ///< two or more names, else empty
  std::optional<std::string> albumArtist;
  std::vector<std::string> albumArtists;
  bool compilation = false;
  std::vector<std::string> genres;
  std::vector<kz::Credit> credits;
  std::optional<std::string> work;
  std::optional<std::string> movementName;
  std::optional<int> movementNo;
  std::optional<int> movementCount;
  std::optional<std::string> grouping;
  std::optional<std::string> series;
  std::optional<double> seriesPart;  ///< never without `series` when made from tags
  std::optional<std::string> discSubtitle;
  std::optional<int> originalYear;
  std::vector<std::string> moods;
  std::optional<std::string> comment;
  std::optional<int> bpm;
  std::optional<std::string> releaseType;
  std::optional<std::string> label;

  friend bool operator==(const FileValues&, const FileValues&) = default;

  /// The values of one read file, or none when they would be empty. A single artist or album-artist name is never
  /// kept: the server has that already.
  static std::optional<FileValues> of(const kz::FileTags& tags);
  bool isEmpty() const;

  /// Keys in field order, written only when they carry something (never null, never a false flag).
  base::Json toJson() const;
  /// Reads `toJson`'s form back; a value of the wrong JSON type throws `kz::RecordError`. Unknown keys are ignored.
  static FileValues fromJson(const base::Json& json);
};

}  // namespace core
