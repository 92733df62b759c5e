// Listings of albums with their preview clips from Apple's public music search, which needs no account: through
// the limit Apple's search hosts share with artwork search (20 requests in any minute). A clip is kept only when
// it comes over https from Apple's clip host; any other address leaves its track without a preview. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/object.hpp"
#include "base/task.hpp"
#include "base/window_limiter.hpp"
#include "suggestions/suggestion.hpp"

namespace net {
class HttpClient;
}  // namespace net

namespace suggestions {

struct ApplePreviewsOptions {
  /// The search's scheme and host, without a path.
  std::string address = "https://itunes.apple.com";
  /// The scheme and host clips must come from.
  std::string clipOrigin = "https://audio-ssl.itunes.apple.com";
  /// The store whose catalogue is searched.
  std::string country = "us";
};

class ApplePreviews : public base::Object {
 public:
  /// The most popular tracks listed for an artist without an album.
  static constexpr int kArtistTracks = 10;

  ApplePreviews(std::shared_ptr<net::HttpClient> http, std::shared_ptr<base::WindowLimiter> limiter,
                ApplePreviewsOptions options = {});

  /// The album's tracks with their clips, its page and year; without an album, the artist's most popular tracks
  /// with the artist's page. None when nothing is found. Kept per folded names once found; fails with
  /// `ApplePreviewError` or the request's error.
  base::Task<std::optional<AlbumListing>> listing(std::string artist, std::optional<std::string> album);

  /// The clip at the address, when it comes over https from the clip host (or the host the options name).
  std::optional<playback::ApplePreview> clipAt(const std::string& url) const;

  // The readings of the search's answers, each failing with `base::JsonError` for a damaged answer or one without
  // results. Clips are kept only from `clipOrigin` (see `clipAt`).
  /// The clip at the address, when it comes from the origin's scheme, host and port.
  static std::optional<playback::ApplePreview> clipFrom(const std::string& url, const std::string& clipOrigin);
  /// A song search's tracks by the artist, at most `kArtistTracks`, with the artist's page; none without any.
  static std::optional<AlbumListing> artistTracksIn(const std::string& answer, const std::string& artist,
                                                    const std::string& clipOrigin);
  /// The id of the first album of an album search whose title and artist match; none without one.
  static std::optional<std::int64_t> albumIdIn(const std::string& answer, const std::string& artist,
                                               const std::string& album);
  /// An album lookup's tracks, with the album's page and year; none without tracks.
  static std::optional<AlbumListing> albumTracksIn(const std::string& answer, const std::string& clipOrigin);

  /// Ends its requests; later listings fail at once.
  void close() { closed_ = true; }

 private:
  base::Task<std::string> ask(std::string path, std::vector<std::pair<std::string, std::string>> query);
  base::Task<std::optional<AlbumListing>> find(std::string artist, std::optional<std::string> album);

  std::shared_ptr<net::HttpClient> http_;
  std::shared_ptr<base::WindowLimiter> limiter_;
  ApplePreviewsOptions options_;
  std::map<std::string, std::optional<AlbumListing>> kept_;
  bool closed_ = false;
};

}  // namespace suggestions
