/*
 * Turns Last.fm's replies into values or exceptions. lastFmAnswerOf comes first and yields a JSON
 * object or throws; the readers below then take the token, the session or the per-play codes out
 * of that object. A refusal's code is sorted twice, once for sign-ins and once for batches,
 * because the two callers react differently to the same number.
 */
#include "scrobble/lastfm_answer.hpp"

#include <charconv>
#include <limits>

#include "base/json.hpp"
#include "net/http_client.hpp"
#include "net/http_error.hpp"

namespace scrobble {

namespace {

/// Authentication failed, invalid session key, invalid API key, invalid signature, suspended API key.
bool isCredentialRefusal(int code) { return code == 4 || code == 9 || code == 10 || code == 13 || code == 26; }
/// Service offline, temporarily unavailable, rate limit exceeded.
bool isBusy(int code) { return code == 11 || code == 16 || code == 29; }

/// A code written as a number or as the text of one.
std::optional<int> codeOf(const base::Json& value) {
  if (auto number = base::json::asInteger(value)) {
    // The parsed integer can be wider than int, and a plain cast would turn an oversized value
    // into some other code.
    if (*number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*number);
  }
  if (auto text = base::json::asStr(value)) {
    int code = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), code);
    // The whole text has to be a number: "29" gives 29, while "29x" and an empty text give
    // nothing.
    if (error == std::errc() && end == text->data() + text->size()) return code;
  }
  return std::nullopt;
}

}  // namespace

base::Json lastFmAnswerOf(const net::Response& response) {
  auto answer = base::json::tryParse(response.body);
  if (answer && answer->is_object()) {
    // Looked at before the status, so that a refusal sent with status 403 keeps its code instead
    // of becoming a mere status error.
    if (const auto* error = base::json::find(*answer, "error")) {
      if (const auto code = codeOf(*error)) throw LastFmRefusal(*code);
    }
    if (response.ok()) return std::move(*answer);
  }
  if (!response.ok()) throw net::statusError(response.url, response.status);
  throw LastFmUnreadable();
}

// Code 14, a sign-in not yet allowed by the user, would come out as `refused`, so a polling caller
// has to pick it out first.
ScrobbleFailure lastFmFailureOf(int code) {
  if (isCredentialRefusal(code)) return ScrobbleFailure::badKey;
  if (code == kLastFmTokenExpired) return ScrobbleFailure::expired;
  if (isBusy(code)) return ScrobbleFailure::busy;
  return ScrobbleFailure::refused;
}

// Whatever is neither a credential nor a busy code counts against the batch itself, an expired
// token (15) included.
BatchOutcome::Kind lastFmBatchKindOf(int code) {
  if (isCredentialRefusal(code)) return BatchOutcome::Kind::refused;
  if (isBusy(code)) return BatchOutcome::Kind::busy;
  return BatchOutcome::Kind::invalid;
}

std::optional<std::string> lastFmTokenIn(const base::Json& answer) {
  auto token = base::json::str(answer, "token");
  if (!token || token->empty()) return std::nullopt;
  return token;
}

std::optional<LastFmSession> lastFmSessionIn(const base::Json& answer) {
  const auto* session = base::json::object(answer, "session");
  if (!session) return std::nullopt;
  auto key = base::json::str(*session, "key");
  if (!key || key->empty()) return std::nullopt;
  return LastFmSession{.key = std::move(*key), .user = base::json::str(*session, "name")};
}

std::vector<int> lastFmIgnoredCodes(const base::Json& answer, std::size_t plays) {
  std::vector<const base::Json*> results;
  if (const auto* scrobbles = base::json::object(answer, "scrobbles")) {
    if (const auto* list = base::json::find(*scrobbles, "scrobble")) {
      if (list->is_array()) {
        for (const auto& item : *list) results.push_back(&item);
      } else if (list->is_object()) {
        results.push_back(list);
      }
    }
  }
  std::vector<int> codes(plays, 0);
  // Results are matched to plays by position. With three plays and two results the third code
  // stays 0, and results beyond `plays` are not read.
  for (std::size_t i = 0; i < plays && i < results.size(); ++i) {
    if (const auto* ignored = base::json::object(*results[i], "ignoredMessage")) {
      // A code that cannot be read counts as 0, the same as a play that was taken.
      if (const auto* value = base::json::find(*ignored, "code")) codes[i] = codeOf(*value).value_or(0);
    }
  }
  return codes;
}

}  // namespace scrobble
