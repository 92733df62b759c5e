// The one failure type of HTTP and web-socket exchanges, sorted by kind so that callers can decide what to do
// (retry, go offline, ask for a new sign-in) without reading the message.
#pragma once

#include <string>

#include "base/error.hpp"

namespace net {

enum class HttpErrorKind {
  Network,    // the server could not be reached, or the connection broke
  Timeout,    // no answer, or no further bytes, in the time allowed
  Tls,        // the secure connection failed, for example an untrusted certificate
  Status,     // the server answered with an unsuccessful status (see `status()`)
  TooLarge,   // the answer is larger than the caller allows
  Cancelled,  // the caller cancelled the exchange
  BadAnswer,  // the answer breaks HTTP or cannot be decoded
};

/// A failed exchange. The message is a plain sentence that names the host at most: never a path, query or key.
class HttpError : public base::UserError {
 public:
  HttpError(HttpErrorKind kind, const std::string& message, int status = 0)
      : base::UserError(message), kind_(kind), status_(status) {}

  HttpErrorKind kind() const { return kind_; }
  /// The HTTP status of a `Status` failure, else 0.
  int status() const { return status_; }

 private:
  HttpErrorKind kind_;
  int status_;
};

/// The server of a URL as a message names it: "the server at music.example.org:8096", without user, path or query;
/// "the server" when the URL has no host.
std::string serverForMessage(const std::string& url);

/// The failure for an unsuccessful status: "The server at music.example.org answered 404 (Not Found)." The reason
/// is the standard one for the status, never the server's own text.
HttpError statusError(const std::string& url, int status);

/// The text with its first letter in upper case, to begin a sentence with `serverForMessage`.
std::string sentence(std::string text);

}  // namespace net
