// An artist as a track or album names it: a name with the artist's id when the source knows one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.hpp"

namespace kz {

struct ArtistRef {
  std::string name;
  std::optional<std::string> id;

  friend bool operator==(const ArtistRef&, const ArtistRef&) = default;

  /// The names in a joined artist line: split, ignoring case, where "feat", "ft" (each with or without a full
  /// stop) or "featuring" stands with white space on both sides, and at ";" with any white space around it;
  /// each piece trimmed, empty pieces dropped. A blank text gives no names. Never fails.
  static std::vector<std::string> split(std::string_view text);

  /// {"name", "id" only when set}.
  base::Json toJson() const;
  /// Needs a text "name"; "id" a text, absent or null. Throws `RecordError` otherwise.
  static ArtistRef fromJson(const base::Json& json);
};

}  // namespace kz
