// Playlists of a source and their entries.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/json_fwd.hpp"
#include "kz_core/list.hpp"
#include "kz_core/record.hpp"
#include "kz_core/track.hpp"

namespace kz {

struct PlaylistData {
  std::string id;
  std::string title;
  std::optional<std::string> thumb;    ///< the cover picture's id
  std::optional<std::string> summary;  ///< the description; may carry a line of smart-playlist rules
  int trackCount = 0;
  std::chrono::milliseconds duration{0};
  bool smart = false;  ///< a server's own smart playlist, which is read-only

  friend bool operator==(const PlaylistData&, const PlaylistData&) = default;
};

/// A playlist: a shared handle to immutable `PlaylistData` (see `Record`).
class Playlist : public Record<Playlist, PlaylistData> {
 public:
  using Record::Record;

  /// {"id", "title", "thumb", "summary" (only when set), "trackCount", "durationMs", "smart"}.
  base::Json toJson() const;
  /// "id" and "title" are required texts; a key of the wrong type fails the read. Throws `RecordError`.
  static Playlist fromJson(const base::Json& json);
};

using PlaylistList = List<Playlist>;

/// One entry of a playlist. The entry's id is its own within the playlist: one track may occur in several.
struct PlaylistItem {
  std::string playlistItemID;
  Track track;

  friend bool operator==(const PlaylistItem&, const PlaylistItem&) = default;

  /// {"playlistItemID", "track": the track's JSON form}.
  base::Json toJson() const;
  /// Throws `RecordError` unless "playlistItemID" is a text and "track" a track.
  static PlaylistItem fromJson(const base::Json& json);
};

using PlaylistItemList = List<PlaylistItem>;

}  // namespace kz
