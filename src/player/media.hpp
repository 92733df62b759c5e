// What a player plays: one entry (`Media`), a list of them with the entry that plays (`Playlist`), how the list
// repeats, and the one normalisation by which locations are compared and handed to libmpv.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace player {

/// Positions and lengths of the player library, in microseconds.
using Micros = std::chrono::microseconds;

/// HTTP header fields sent when an entry is opened over the network, in the order given.
using Headers = std::vector<std::pair<std::string, std::string>>;

/// The normalised form of a location: the decoded path of a file URI; an absolute path as it stands (without one
/// pair of enclosing quote marks); a network URI (ftp, http, https, nfs, rtmp, rtsp, sftp, smb) in GLib's
/// normalised form; an "asset://" location as the path of that file under the bundle's data folder when it
/// exists; anything else unchanged. Never trims or rewrites a path: "/music/AC\DC" stays as it is.
std::string normalizeUri(std::string_view location);

/// One playable entry. Immutable and cheap to copy (the fields are shared). Two media are equal when their
/// normalised locations are.
class Media {
 public:
  Media() = default;
  explicit Media(std::string_view location, Headers headers = {}, std::optional<Micros> start = std::nullopt,
                 std::optional<Micros> end = std::nullopt, std::optional<Micros> overrideDuration = std::nullopt);

  const std::string& uri() const;
  const Headers& httpHeaders() const;
  /// Playback of the entry begins here; positions are reported relative to it.
  std::optional<Micros> start() const;
  /// Playback of the entry ends here.
  std::optional<Micros> end() const;
  /// A length that the caller knows better than the decoder; reported instead of the decoder's.
  std::optional<Micros> overrideDuration() const;

  bool operator==(const Media& other) const { return uri() == other.uri(); }

 private:
  struct Body;
  std::shared_ptr<const Body> body_;
};

/// A list of media and the index of the entry that plays or is to play.
struct Playlist {
  std::vector<Media> medias;
  int index = 0;

  bool operator==(const Playlist&) const = default;
};

/// How the list repeats: play it once, repeat the current entry, repeat the whole list.
enum class PlaylistMode { none, single, loop };

}  // namespace player
