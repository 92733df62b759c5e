// Reading Last.fm's answers, apart from sending them: the service's error codes (which come in the body whatever the
// status), the request token of a sign-in, the session it ends with and what became of each play of a batch.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json_fwd.hpp"
#include "scrobble/scrobble_error.hpp"
#include "scrobble/scrobble_service.hpp"

namespace net {
struct Response;
}  // namespace net

namespace scrobble {

/// An answer of the service's own with an error code.
class LastFmRefusal : public std::runtime_error {
 public:
  explicit LastFmRefusal(int code) : std::runtime_error("Last.fm refused the request."), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

/// An answer that is not the service's: a proxy's page, a broken body.
class LastFmUnreadable : public std::runtime_error {
 public:
  LastFmUnreadable() : std::runtime_error("Last.fm's answer could not be read.") {}
};

/// The service's codes that a sign-in and a batch tell apart.
inline constexpr int kLastFmNotAuthorizedYet = 14;
inline constexpr int kLastFmTokenExpired = 15;
/// The per-play code of the daily scrobble cap: the play may go tomorrow.
inline constexpr int kLastFmDailyCap = 5;

/// The JSON object of an answer. Fails with `LastFmRefusal` when the body names an error code, whatever the status;
/// with the `Status` `net::HttpError` for any other failed status; and with `LastFmUnreadable` when a successful
/// answer's body is no JSON object.
base::Json lastFmAnswerOf(const net::Response& response);

/// What a refusal means to a sign-in: the key turned down, the token expired, the service busy, or another refusal.
ScrobbleFailure lastFmFailureOf(int code);
/// What a refusal of a batch means: the session turned down, the service busy, or the batch itself refused.
BatchOutcome::Kind lastFmBatchKindOf(int code);

/// The request token of auth.getToken's answer; none when it is missing, empty or no text.
std::optional<std::string> lastFmTokenIn(const base::Json& answer);

struct LastFmSession {
  std::string key;
  std::optional<std::string> user;
  friend bool operator==(const LastFmSession&, const LastFmSession&) = default;
};
/// The session of auth.getSession's answer; none without a key.
std::optional<LastFmSession> lastFmSessionIn(const base::Json& answer);

/// For each of the `plays` of a track.scrobble batch, in order, the code the service ignored it with, or 0 for a
/// play it took or does not mention. The answer to a single play holds an object where others hold a list.
std::vector<int> lastFmIgnoredCodes(const base::Json& answer, std::size_t plays);

}  // namespace scrobble
