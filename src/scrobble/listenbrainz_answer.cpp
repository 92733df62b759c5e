#include "scrobble/listenbrainz_answer.hpp"

#include <algorithm>
#include <charconv>

#include "base/json.hpp"
#include "base/text.hpp"
#include "net/http_client.hpp"

namespace scrobble {

namespace {

/// A number of seconds from a header, as whole milliseconds up to the longest back-off; none for anything else.
std::optional<base::Duration> secondsOf(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const auto text = base::text::trim(*value);
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // Written so that "nan" fails too.
  if (error != std::errc() || end != text.data() + text.size() || !(seconds >= 0)) return std::nullopt;
  const double longest = std::chrono::duration<double>(kLongestBackoff).count();
  return base::Duration(static_cast<std::int64_t>(std::min(seconds, longest) * 1000));
}

/// The wait a 429 or a spent allowance asks for: the service's own reset time, else the standard header.
std::optional<base::Duration> waitOf(const net::Response& response) {
  if (auto wait = secondsOf(response.headers.get("X-RateLimit-Reset-In"))) return wait;
  return secondsOf(response.headers.get("Retry-After"));
}

ScrobbleFailure failureOfStatus(int status) {
  if (status == 400 || status == 401) return ScrobbleFailure::badToken;
  if (status == 429 || status >= 500) return ScrobbleFailure::busy;
  return ScrobbleFailure::refused;
}

}  // namespace

std::string listenBrainzUserOf(const net::Response& response) {
  if (response.status != 200) throw ScrobbleError(failureOfStatus(response.status));
  const auto answer = base::json::tryParse(response.body);
  if (!answer) throw ScrobbleError(ScrobbleFailure::busy);
  const auto valid = base::json::flag(*answer, "valid");
  auto user = base::json::str(*answer, "user_name");
  if (!valid.value_or(false) || !user) throw ScrobbleError(ScrobbleFailure::badToken);
  return std::move(*user);
}

BatchOutcome listenBrainzOutcomeOf(const net::Response& response) {
  BatchOutcome outcome;
  const auto answer = base::json::tryParse(response.body);
  if (response.status == 200 && answer && base::json::str(*answer, "status") == "ok") {
    outcome.kind = BatchOutcome::Kind::accepted;
  } else if (response.status == 401) {
    outcome.kind = BatchOutcome::Kind::refused;
  } else if (response.status == 400 || response.status == 413) {
    outcome.kind = BatchOutcome::Kind::invalid;
  } else {
    // 429, 5xx, and answers that are not the service's (a proxy's HTML page, a broken body).
    outcome.kind = BatchOutcome::Kind::busy;
    if (response.status == 429) outcome.wait = waitOf(response);
  }
  return outcome;
}

std::optional<base::Duration> listenBrainzHoldOf(const net::Response& response) {
  if (response.headers.get("X-RateLimit-Remaining") != "0") return std::nullopt;
  return waitOf(response);
}

}  // namespace scrobble
