// Turning the song, album, artist and playlist objects of Subsonic answers (with the OpenSubsonic additions) into
// the model's records. Pure: the source records item kinds and libraries itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/credit.hpp"
#include "kz_core/library.hpp"
#include "kz_core/lyrics.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/track.hpp"

namespace backends::subsonic {

/// Disc number to the disc's title.
using DiscTitles = std::map<std::int64_t, std::string>;

/// Maps one server's objects; `server` names it in the messages of items that break the protocol.
class Mapper {
 public:
  explicit Mapper(std::string server) : server_(std::move(server)) {}

  /// Fails with a FormatError for a song without a text "id" or with a member of the wrong type.
  kz::Track track(const base::Json& song, const kz::Library& library, const DiscTitles& discTitles = {}) const;
  kz::Album album(const base::Json& album, const kz::Library& library) const;
  kz::Artist artist(const base::Json& artist, const kz::Library& library) const;
  kz::Playlist playlist(const base::Json& playlist) const;
  /// The songs of a "getAlbum" answer with their disc titles, in answer order.
  std::vector<kz::Track> albumTracks(const base::Json& answer, const kz::Library& library) const;
  /// The album a song tells of.
  kz::Album albumOfSong(const base::Json& song, const std::string& albumId, const kz::Library& library) const;

  const std::string& server() const { return server_; }

 private:
  std::string server_;
};

/// The credits of a song: its contributors, and its display composer in front when no contributor composed.
std::vector<kz::Credit> contributorsOf(const base::Json& song);
/// Two or more named artists of the value, else none.
std::vector<kz::ArtistRef> artistRefs(const base::Json& value);
/// The rating on the scale 0 to 10: twice a user rating above 0, else 10 for a starred item, else none.
std::optional<double> ratingOf(const base::Json& object);
/// "aac" or "alac" for MP4 files by bit rate, else the suffix as it is.
std::optional<std::string> codecOf(const std::optional<std::string>& suffix, std::optional<std::int64_t> bitRate);
/// The library an object names by "musicFolderId" or "libraryId", when it is one of `libraries`.
std::optional<kz::Library> namedLibrary(const base::Json& object, const std::vector<kz::Library>& libraries);
/// One structured lyrics object of an OpenSubsonic answer; none when it holds no words.
std::optional<kz::Lyrics> structuredLyrics(const base::Json& object);

}  // namespace backends::subsonic
