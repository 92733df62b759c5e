// The one failure of the own-server client: a refused answer of the server, or a fault of the connection that the
// client tells apart itself (a key that changed, a server without TLS). Its message is shown as it stands.
#pragma once

#include <optional>
#include <string>

#include "base/error.hpp"
#include "net/http_client.hpp"

namespace backends::kzserver {

/// What a call says when the server's answer is not of the shape this client reads.
inline constexpr const char* kKzUnreadable = "The KZ Server sent an answer this app can't read.";

class KzServerException : public base::UserError {
 public:
  KzServerException(std::optional<int> status, std::optional<std::string> code, const std::string& message)
      : base::UserError(message), status_(status), code_(std::move(code)) {}

  /// The answer's HTTP status; none for failures the client found itself.
  const std::optional<int>& status() const { return status_; }
  /// The answer's error code ("auth.wrong"), or a code of the client's own ("server.key-changed").
  const std::optional<std::string>& code() const { return code_; }
  /// The saved token no longer works: a 401 that is not a wrong password or setup code.
  bool signedOut() const;
  bool hasCode(std::string_view code) const { return code_ && *code_ == code; }

  /// The failure an unsuccessful answer stands for: its "code" and "title", and its "retry-after" header.
  static KzServerException of(const net::Response& answer);
  /// The sentence for a refusal.
  static std::string messageFor(int status, const std::optional<std::string>& code,
                                const std::optional<std::string>& title, std::optional<long long> retryAfter = {});
  /// "a minute", or a whole number of minutes rounded up followed by " minutes".
  static std::string minutes(long long seconds);

  /// The failures the client makes itself.
  static KzServerException keyChanged();
  static KzServerException noTls();
  static KzServerException notKzServer();

 private:
  std::optional<int> status_;
  std::optional<std::string> code_;
};

}  // namespace backends::kzserver
