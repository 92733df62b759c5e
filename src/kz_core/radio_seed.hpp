// What a radio starts from: a track, an album, an artist or a genre.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.hpp"
#include "kz_core/enum_names.hpp"

namespace kz {

class Album;
class Artist;
class Track;

enum class RadioKind { track, album, artist, genre };

template <>
struct EnumNames<RadioKind> {
  static constexpr std::array<std::string_view, 4> names = {"track", "album", "artist", "genre"};
};

/// A radio's seed. For a genre seed the id is the genre's name. Two seeds are the same radio when kind and id
/// are equal, which is what `==` compares.
struct RadioSeed {
  RadioKind kind = RadioKind::track;
  std::string id;
  std::string title;
  std::optional<std::string> thumb;
  std::optional<std::string> artistId;
  std::optional<std::string> artistName;
  std::optional<std::string> albumId;
  std::vector<std::string> genres;

  friend bool operator==(const RadioSeed& a, const RadioSeed& b) { return a.kind == b.kind && a.id == b.id; }

  /// The seed of a track: its id, title and thumbnail, artist id, album artist (else artist line), album id
  /// and genres.
  static RadioSeed track(const Track& track);
  /// The seed of an album: its id (also as album id), title ("Unknown album" when blank), thumbnail, artist
  /// id, artist line and genres.
  static RadioSeed album(const Album& album);
  /// The seed of an artist: its id (also as artist id), name (also as artist name), thumbnail; no genres.
  static RadioSeed artist(const Artist& artist);
  /// The seed of a genre: the name as id, title and only genre.
  static RadioSeed genre(std::string_view name);

  /// {"kind", "id", "title", then "thumb", "artistId", "artistName", "albumId" and "genres" only when set}.
  base::Json toJson() const;
  /// None unless the value is an object with a known "kind" and a text "id" and "title"; optional keys of
  /// the wrong type are left unset and genres that are not texts skipped. Never fails.
  static std::optional<RadioSeed> fromJson(const base::Json& json);
};

}  // namespace kz
