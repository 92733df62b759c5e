// Reading ListenBrainz's answers, apart from sending them: a token's check, how an import was taken, and the pause
// its rate-limit headers ask for.
#pragma once

#include <optional>
#include <string>

#include "base/clock.hpp"
#include "scrobble/scrobble_error.hpp"
#include "scrobble/scrobble_service.hpp"

namespace net {
struct Response;
}  // namespace net

namespace scrobble {

/// The user name that validate-token's answer gives a good token. Fails with `ScrobbleError`: `badToken` for a
/// status of 400 or 401 or an answer that calls the token invalid or names no user, `busy` for 429, a 5xx or a body
/// that is no JSON, `refused` for any other status but 200.
std::string listenBrainzUserOf(const net::Response& response);

/// How submit-listens took an import: accepted, refused (the token), invalid (what it holds) or busy, with the
/// wait a 429 asks for. `done` is left for the caller to fill.
BatchOutcome listenBrainzOutcomeOf(const net::Response& response);

/// How long the next request must wait when the answer says the allowance is spent: the service's reset time, else
/// the standard Retry-After; none otherwise. A wait is whole milliseconds and never longer than the longest back-off,
/// whatever number the headers give.
std::optional<base::Duration> listenBrainzHoldOf(const net::Response& response);

}  // namespace scrobble
