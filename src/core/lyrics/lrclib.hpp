// The client of the public LRCLIB lyrics service: one track's lyrics by artist, title, album and duration, one
// request at a time with a gap between them, and a pause of its own whenever the service says it is overloaded,
// during which every lookup fails at once without a request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/json_fwd.hpp"
#include "base/object.hpp"
#include "base/rate_limiter.hpp"
#include "base/task.hpp"
#include "kz_core/lyrics.hpp"
#include "kz_core/track.hpp"

namespace net {
class HttpClient;
struct Response;
}  // namespace net

namespace core::lyrics {

/// Where the service is unless a setting says otherwise.
inline constexpr const char* kLrclibAddress = "https://lrclib.net";

/// One answer of the service. Neither text and not instrumental is the empty answer: the service has none.
struct OnlineLyrics {
  std::optional<std::string> syncedLyrics;  ///< LRC text with time stamps
  std::optional<std::string> plainLyrics;
  bool instrumental = false;

  bool empty() const { return !instrumental && !syncedLyrics && !plainLyrics; }
  /// The lyrics to show: instrumental ones, else the synced text when it reads as lyrics, else the plain text.
  std::optional<kz::Lyrics> lyrics() const;

  /// Reads the service's keys from an object: texts only when they have a non-blank character, instrumental only
  /// when it is exactly true; everything else is ignored.
  static OnlineLyrics fromJson(const base::Json& object);
  /// Writes the keys that are present (instrumental only when true) into `object`.
  void writeTo(base::Json& object) const;

  friend bool operator==(const OnlineLyrics&, const OnlineLyrics&) = default;
};

/// What an answer is cached under: the folded artist line, title and album title (empty when blank), and the
/// duration in whole seconds.
struct OnlineKey {
  std::string artist;
  std::string title;
  std::string album;
  std::int64_t seconds = 0;

  friend bool operator==(const OnlineKey&, const OnlineKey&) = default;
};

/// The service answered with a failure, could not be reached, or sent something unreadable.
class LrclibException : public base::UserError {
 public:
  using base::UserError::UserError;
};

/// The service asked for a pause, which has not ended yet.
class LrclibPaused : public LrclibException {
 public:
  LrclibPaused() : LrclibException("LRCLIB is busy.") {}
};

/// The lookup stopped being wanted before it was sent.
class LrclibCancelled : public std::runtime_error {
 public:
  LrclibCancelled() : std::runtime_error("The lookup was no longer wanted.") {}
};

struct LrclibOptions {
  /// The service's scheme and host, without a path ("https://lrclib.net").
  std::string address = kLrclibAddress;
  /// The program's version for the User-Agent; the build's own when empty.
  std::string version;
  /// Monotonic time, wall time (milliseconds since the epoch) and a timed wait; the program's clock when unset.
  base::RateLimiter::Now now;
  std::function<std::int64_t()> wallMs;
  base::RateLimiter::Delay delay;
};

/// UI thread only. Lives as long as the lyrics service, which closes it.
class Lrclib : public base::Object {
 public:
  /// The least time between the starts of two requests.
  static constexpr base::Duration kGap{300};
  /// How long one request may take.
  static constexpr base::Duration kTimeout{15'000};

  explicit Lrclib(LrclibOptions options = {});
  ~Lrclib() override;

  /// The service's answer for the track; the empty answer, without a request, for a track that cannot be asked.
  /// `stillWanted` is asked when the request's turn comes, after the gap and between retries; false (or an
  /// exception) fails with `LrclibCancelled`. Fails with `LrclibPaused` while paused and `LrclibException` otherwise.
  base::Task<OnlineLyrics> get(kz::Track track, std::function<bool()> stillWanted);

  /// Whether the track may be asked at all: an artist line and a title, and between 30 s and 3600 s long.
  static bool canAsk(const kz::Track& track);
  /// The cache key of the track.
  static OnlineKey keyOf(const kz::Track& track);
  /// "Kestrune/", the version without its build number, and the home page in parentheses.
  std::string userAgent() const { return userAgent_; }
  /// The address a request for the track goes to.
  std::string uriOf(const kz::Track& track) const;

  /// Closes the network connections; later lookups fail as unreachable.
  void close();

  /// Until when nothing is sent, when paused.
  std::optional<base::TimePoint> pausedUntil() const { return pausedUntil_; }

 private:
  base::Task<net::Response> send(kz::Track track);
  base::Task<net::Response> sendThroughOverload(kz::Track track, std::function<bool()> stillWanted);
  std::optional<base::Duration> retryAfter(const net::Response& response) const;
  void pause(base::Duration duration);

  LrclibOptions options_;
  std::string userAgent_;
  std::shared_ptr<net::HttpClient> http_;
  base::RateLimiter limiter_;
  std::optional<base::TimePoint> pausedUntil_;
  int failures_ = 0;
  std::optional<base::TimePoint> lastFailure_;
};

}  // namespace core::lyrics
