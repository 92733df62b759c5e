// Sends counted plays to a ListenBrainz account as listens: the user's token (kept in the secret store as
// "listenbrainz.token") goes only in the Authorization header; plays are checked against the service's rules when
// queued and sent in imports of up to 1,000, at the pace its rate-limit headers set. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "scrobble/scrobble_error.hpp"
#include "scrobble/scrobble_service.hpp"

namespace scrobble {

struct ListenBrainzOptions {
  /// The API's scheme and host, without a path.
  std::string address = "https://api.listenbrainz.org";
  /// The program's version for the User-Agent; the build's own when empty.
  std::string version;
};

class ListenBrainzScrobbler : public ScrobbleService {
 public:
  /// The most listens in one import, and the largest a listen may be.
  static constexpr std::size_t kBatch = 1000;
  static constexpr std::size_t kMaxListenBytes = 10240;
  /// The service takes no listen before this time (seconds since the epoch).
  static constexpr std::int64_t kEarliestListen = 1033430400;

  ListenBrainzScrobbler(std::shared_ptr<base::Preferences> preferences, std::shared_ptr<app::SecretStore> secrets,
                        std::shared_ptr<ScrobbleQueue> queue, ListenBrainzOptions options = {});

  /// The saved token, or none.
  const std::optional<std::string>& token() const { return token_; }

  /// Validates the token (trimmed) with the service and keeps it; fails with `ScrobbleError`.
  base::Task<> connect(std::string token);
  /// Forgets the token, the user name and the queue.
  base::Task<> disconnect();

  /// The listen the service gets for a play, or none when it breaks the service's rules.
  static std::optional<std::string> listenOf(const Play& play, std::string_view version, std::string& whyNot);

 protected:
  bool connected() const override { return token_.has_value(); }
  base::Task<bool> readSecrets() override;
  std::optional<std::string> bodyOf(const Play& play, std::string& whyNot) const override;
  std::size_t batchLimit() const override { return kBatch; }
  base::Task<BatchOutcome> sendBatch(std::vector<QueuedPlay> batch) override;

 private:
  ListenBrainzOptions options_;
  std::optional<std::string> token_;
};

}  // namespace scrobble
