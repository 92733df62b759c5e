// How talking to a scrobbling service can fail, as the account panels tell the user.
#pragma once

#include <stdexcept>
#include <string>

namespace scrobble {

enum class ScrobbleFailure {
  unreachable,  // no answer: no network, the host is down, a time-out
  badToken,     // the service does not know the ListenBrainz token
  badKey,       // the service turned the Last.fm API key, shared secret or request token down
  expired,      // the Last.fm sign-in was not allowed in time
  busy,         // the service answered that it cannot take requests now
  refused,      // the service answered with a refusal not listed above
};

class ScrobbleError : public std::runtime_error {
 public:
  explicit ScrobbleError(ScrobbleFailure failure);
  ScrobbleFailure failure() const { return failure_; }

 private:
  ScrobbleFailure failure_;
};

}  // namespace scrobble
