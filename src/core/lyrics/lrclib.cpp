/*
 * Asks LRCLIB for the lyrics of one track at a time and holds back when the service is busy or
 * failing. A request goes from `get` through the limiter to `sendThroughOverload`, which repeats
 * short overloads, and on to `send`, which refuses while a pause lasts. `get` then turns the
 * status into lyrics, an empty result or an exception, and sets the pause and the count of server
 * errors that later requests meet.
 */
#include "core/lyrics/lrclib.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/json.hpp"
#include "base/product.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "net/http_client.hpp"
#include "net/http_date.hpp"

namespace core::lyrics {
namespace {

using namespace std::chrono_literals;
using base::Duration;

constexpr double kShortestSeconds = 30;
constexpr std::int64_t kLongestSeconds = 3600;
// Bounds that `clampPause` puts on any wait, whatever the service asks for.
constexpr Duration kLongestPause = 600s;
constexpr Duration kShortestPause = 1s;
// Used when the answer names no readable wait: 60 seconds after a 429, one second after a 503.
constexpr Duration kBusyPause = 60s;
constexpr Duration kOverloadPause = 1s;
constexpr Duration kFailuresPause = 30s;
/// Two server errors at most this far apart pause the client.
constexpr Duration kFailureWindow = 300s;
/// A 503 is sent again within the same turn only after a wait of at most this long, and at most twice.
constexpr Duration kLongestOverloadWait = 5s;
// Two repeats make three sendings at most.
constexpr int kOverloadRetries = 2;
constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

/// A text with some character that is not white space, else none.
std::optional<std::string> textOf(const base::Json& object, std::string_view key) {
  auto text = base::json::str(object, key);
  if (!text || base::text::trim(*text).empty()) return std::nullopt;
  return text;
}

/// Trimmed, each run of white space made one blank, lower-cased.
std::string fold(std::string_view text) {
  const std::string_view trimmed = base::text::trim(text);
  std::string squeezed;
  bool inSpace = false;
  // `decodeAt` moves `pos` past the character, so `start` to `pos` are its own bytes and can be
  // copied unchanged.
  for (std::size_t pos = 0; pos < trimmed.size();) {
    const std::size_t start = pos;
    const char32_t c = base::text::decodeAt(trimmed, pos);
    if (base::text::isWhiteSpace(c)) {
      if (!inSpace) squeezed += ' ';
      inSpace = true;
      continue;
    }
    inSpace = false;
    squeezed.append(trimmed.substr(start, pos - start));
  }
  return base::text::toLower(squeezed);
}

/// The duration in whole milliseconds, divided by 1000 and rounded, halves away from zero.
std::int64_t secondsOf(const kz::Track& track) {
  return static_cast<std::int64_t>(std::llround(static_cast<double>(track->duration.count()) / 1000.0));
}

/// A form's encoding: percent escapes, with a blank as "+".
std::string formEscape(std::string_view text) { return base::text::replaceAll(base::uri::escape(text), "%20", "+"); }

// Drops fractions of a second before clamping: 2.7 s becomes 2 s, 900 s becomes 600 s, and zero or
// a negative wait becomes 1 s.
Duration clampPause(Duration duration) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
  return std::clamp<Duration>(whole, kShortestPause, kLongestPause);
}

// A body that is not valid UTF-8 counts as unreadable, just like broken JSON.
std::optional<base::Json> decode(const std::string& body) {
  if (!base::text::isValidUtf8(body)) return std::nullopt;
  return base::json::tryParse(body);
}

// A 404 alone does not prove that the track is unknown; only this named answer does. Any other 404
// ends as an error in `get`.
bool isNotFound(const std::string& body) {
  const auto json = decode(body);
  return json && json->is_object() && base::json::str(*json, "name") == "TrackNotFound";
}

}  // namespace

// Instrumental wins over any text. Synced lyrics that do not parse fall back to the plain ones,
// and without either there is no result.
std::optional<kz::Lyrics> OnlineLyrics::lyrics() const {
  if (instrumental) {
    return kz::Lyrics({.lines = {}, .synced = false, .source = kz::LyricsSource::online, .instrumental = true});
  }
  if (syncedLyrics) {
    if (auto parsed = kz::parseLyrics(*syncedLyrics, kz::LyricsSource::online)) return parsed;
  }
  if (plainLyrics) return kz::parseLyrics(*plainLyrics, kz::LyricsSource::online);
  return std::nullopt;
}

// Only a JSON `true` marks a track as instrumental; a missing key or another type counts as false.
// Blank texts are taken as absent.
OnlineLyrics OnlineLyrics::fromJson(const base::Json& object) {
  const base::Json* instrumental = base::json::find(object, "instrumental");
  return {.syncedLyrics = textOf(object, "syncedLyrics"),
          .plainLyrics = textOf(object, "plainLyrics"),
          .instrumental = instrumental != nullptr && instrumental->is_boolean() && instrumental->get<bool>()};
}

void OnlineLyrics::writeTo(base::Json& object) const {
  if (syncedLyrics) object["syncedLyrics"] = *syncedLyrics;
  if (plainLyrics) object["plainLyrics"] = *plainLyrics;
  if (instrumental) object["instrumental"] = true;
}

Lrclib::Lrclib(LrclibOptions options)
    : options_(std::move(options)),
      userAgent_(base::userAgent(options_.version)),
      limiter_(kGap, options_.now, options_.delay) {
  if (!options_.now) options_.now = [] { return base::now(); };
  if (!options_.wallMs) options_.wallMs = [] { return base::wallMs(); };
  if (!options_.delay) options_.delay = [](Duration wait) { return base::sleepFor(wait); };
  http_ = base::make<net::HttpClient>(
      net::HttpClientOptions{.timeout = kTimeout, .maxBodyBytes = kMaxAnswerBytes, .userAgent = userAgent_});
}

Lrclib::~Lrclib() { close(); }

// Moving the pointer out leaves `http_` empty, so a second call does nothing and a later `send`
// fails at once.
void Lrclib::close() {
  if (auto http = std::move(http_)) http->cancelAll();
}

// The lower bound is tested on exact milliseconds and the upper on rounded seconds: 29,999 ms is
// refused although it rounds to 30, while 3,600,499 ms rounds to 3600 and passes.
bool Lrclib::canAsk(const kz::Track& track) {
  return !base::text::trim(track->artistName).empty() && !base::text::trim(track->title).empty() &&
         static_cast<double>(track->duration.count()) >= kShortestSeconds * 1000 && secondsOf(track) <= kLongestSeconds;
}

// Tracks that differ only in letter case or spacing share a key, as do lengths that round to the
// same second.
OnlineKey Lrclib::keyOf(const kz::Track& track) {
  return {.artist = fold(track->artistName),
          .title = fold(track->title),
          .album = fold(track->albumTitle),
          .seconds = secondsOf(track)};
}

// Sends the names trimmed but not folded. The album is left out when blank; a length of 215,500 ms
// is sent as 216.
std::string Lrclib::uriOf(const kz::Track& track) const {
  std::string query = "artist_name=" + formEscape(base::text::trim(track->artistName)) +
                      "&track_name=" + formEscape(base::text::trim(track->title));
  if (const auto album = base::text::trim(track->albumTitle); !album.empty())
    query += "&album_name=" + formEscape(album);
  query += "&duration=" + std::to_string(secondsOf(track));
  return options_.address + "/api/get?" + query;
}

// A track that cannot be asked about gives the same empty result as one the service does not know,
// without a request. Skipping, whether in the queue or during an overload wait, comes out as
// `LrclibCancelled`.
base::Task<OnlineLyrics> Lrclib::get(kz::Track track, std::function<bool()> stillWanted) {
  if (!canAsk(track)) co_return OnlineLyrics{};
  std::optional<net::Response> response;
  try {
    response = co_await limiter_.run<net::Response>(
        [this, track, stillWanted] { return sendThroughOverload(track, stillWanted); },
        [stillWanted] { return !stillWanted(); });
  } catch (const base::TaskSkipped&) {
    throw LrclibCancelled();
  }
  const int status = response->status;
  if (status == 200) {
    // An answer ends the run of server errors even if its body then proves unreadable.
    failures_ = 0;
    const auto json = decode(response->body);
    if (!json || !json->is_object()) throw LrclibException("LRCLIB sent something unreadable.");
    co_return OnlineLyrics::fromJson(*json);
  }
  if (status == 404 && isNotFound(response->body)) {
    failures_ = 0;
    co_return OnlineLyrics{};
  }
  // A 503 gets here once its repeats are used up or its wait is too long for them.
  if (status == 429 || status == 503) {
    pause(retryAfter(*response).value_or(status == 429 ? kBusyPause : kOverloadPause));
    throw LrclibPaused();
  }
  if (status >= 500) {
    // Errors at 0 s and 200 s count as two and start a 30 second pause; at 0 s and 400 s the count
    // starts over and the second is reported as a plain error. The count survives a pause, so a
    // further error within the window pauses again at once.
    const auto now = options_.now();
    if (lastFailure_ && now - *lastFailure_ > kFailureWindow) failures_ = 0;
    lastFailure_ = now;
    if (++failures_ >= 2) {
      pause(kFailuresPause);
      throw LrclibPaused();
    }
  }
  throw LrclibException("LRCLIB answered " + std::to_string(status) + ".");
}

base::Task<net::Response> Lrclib::send(kz::Track track) {
  // Checked when the request's turn comes, so requests queued before the pause began are refused
  // too.
  if (pausedUntil_ && options_.now() < *pausedUntil_) throw LrclibPaused();
  if (!http_) throw LrclibException("Could not reach LRCLIB.");
  // An unreachable service is an ordinary offline run, and the lyrics card already says so.
  net::Request request{
      .url = uriOf(track), .headers = {{"User-Agent", userAgent_}}, .timeout = kTimeout, .quiet = true};
  // This copy keeps the client alive through the await if `close` empties `http_` meanwhile.
  auto http = http_;
  try {
    co_return co_await http->send(std::move(request));
  } catch (...) {
  }
  throw LrclibException("Could not reach LRCLIB.");
}

// With a Retry-After of 3 it sends, waits 3 s, and does so again before the last try. With 10 it
// hands back the 503 at once, and `get` pauses for those 10 s.
base::Task<net::Response> Lrclib::sendThroughOverload(kz::Track track, std::function<bool()> stillWanted) {
  for (int retries = 0;; ++retries) {
    auto response = co_await send(track);
    if (response.status != 503 || retries == kOverloadRetries) co_return response;
    const Duration wait = clampPause(retryAfter(response).value_or(kOverloadPause));
    if (wait > kLongestOverloadWait) co_return response;
    co_await options_.delay(wait);
    // A `stillWanted` that throws counts as no longer wanted.
    bool wanted = false;
    try {
      wanted = stillWanted();
    } catch (...) {
    }
    if (!wanted) throw base::TaskSkipped();
  }
}

// Reads both forms of the header, seconds or a date. "120" gives 120 s, "1000" gives 600 s and
// "-5" gives 0, which `clampPause` later raises to 1 s.
std::optional<Duration> Lrclib::retryAfter(const net::Response& response) const {
  const auto header = response.headers.get("retry-after");
  if (!header) return std::nullopt;
  const std::string_view value = base::text::trim(*header);
  if (value.empty()) return std::nullopt;
  // The sign is taken off by hand because `std::from_chars` does not accept a leading plus.
  const std::string_view digits = value.front() == '+' || value.front() == '-' ? value.substr(1) : value;
  const bool allDigits =
      !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (allDigits) {
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    // Too long for an integer: as long as any pause lasts.
    if (error != std::errc() || end != digits.data() + digits.size()) return value.front() == '-' ? 0s : kLongestPause;
    if (value.front() == '-') seconds = -seconds;
    return std::chrono::seconds(std::clamp<std::int64_t>(seconds, 0, kLongestPause.count() / 1000));
  }
  // A date already past gives a negative wait; both callers pass the result through `clampPause`.
  if (const auto at = net::parseHttpDate(value)) return Duration(*at - options_.wallMs());
  return std::nullopt;
}

// Counts from now on the same clock that `send` compares with, and replaces any pause set before.
void Lrclib::pause(Duration duration) { pausedUntil_ = options_.now() + clampPause(duration); }

}  // namespace core::lyrics
