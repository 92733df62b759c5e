// What both scrobblers share: the switch that lets plays be queued and sent, the queue of unsent plays in
// "scrobbles.db", and the sending round with its back-off. Each service says how a play reads in its protocol, how
// many go in one request and how its answers read.
//
// Sending rules: a batch that gets no answer is unreachable, one the service is too busy for waits as told (else 30 s,
// doubling up to 30 min) and goes at once when the network comes back; a refusal of the saved credentials sets the
// refused flag and keeps the queue until the user connects again; a batch the service calls invalid is halved until
// the one play it refuses is found and dropped. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/secret_store.hpp"
#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "net/http_client.hpp"
#include "scrobble/play.hpp"
#include "scrobble/scrobble_queue.hpp"

namespace scrobble {

/// The first wait after a failed send, and the longest.
inline constexpr base::Duration kFirstBackoff = std::chrono::seconds(30);
inline constexpr base::Duration kLongestBackoff = std::chrono::minutes(30);
/// How often the secrets are asked again while the keyring is locked.
inline constexpr base::Duration kSecretsRetry = std::chrono::seconds(15);
/// How long one request to a service may take.
inline constexpr base::Duration kRequestTimeout = std::chrono::seconds(30);

/// "Kestrune/<version> (<home page>)", the User-Agent of every request to a scrobbling service.
std::string scrobblerUserAgent(std::string_view version = {});

/// How a service answered one batch.
struct BatchOutcome {
  enum class Kind {
    accepted,     // the service took the rows in `done`; the others (a daily cap) wait
    invalid,      // the service refused the batch as a whole for what it holds
    busy,         // the service cannot take it now
    unreachable,  // no answer
    refused,      // the saved credentials were turned down
  };
  Kind kind = Kind::accepted;
  /// The rows to delete: accepted, or dropped with a log line.
  std::vector<std::int64_t> done;
  /// How long the service asked us to wait.
  std::optional<base::Duration> wait;
};

class ScrobbleService : public base::Object, public base::ChangeNotifier {
 public:
  ScrobbleService(std::string id, std::shared_ptr<base::Preferences> preferences,
                  std::shared_ptr<app::SecretStore> secrets, std::shared_ptr<ScrobbleQueue> queue,
                  std::string userAgent);
  ~ScrobbleService() override;

  /// "listenbrainz" or "lastfm": the service's key in the preferences and in the queue.
  const std::string& id() const { return id_; }

  /// Reads the secrets (through `SecretStore::lookup`) and the queue's length, then sends what waits.
  base::Task<> load();

  /// Whether plays are queued and sent at all (the user's switch).
  bool sending() const { return sending_; }
  void setSending(bool on);

  /// The service turned the saved credentials down; nothing is sent until the user connects again.
  bool refused() const { return refused_; }
  /// How many plays wait to be sent.
  std::int64_t waiting() const { return waiting_; }
  /// The user name the service reported, or none.
  const std::optional<std::string>& user() const { return user_; }
  /// The keyring was locked when the secrets were read: plays are queued and sending waits until it opens.
  bool secretsLocked() const { return secretsLocked_; }

  /// Queues a counted play for the service (when it takes plays now) and sends what waits.
  virtual void played(const Play& play);
  /// The last write to the queue, which the quit hook awaits.
  base::Task<> lastSave() const { return lastSave_; }
  /// The network is back: a send waiting after a failure goes now.
  void networkBack();
  /// Sends what waits, unless sending is off, refused, waiting for a back-off or already under way.
  void sendNow();

  /// Until when the next send waits after a failure, or none.
  std::optional<base::TimePoint> retryAt() const { return retryAt_; }

 protected:
  /// The saved credentials are complete.
  virtual bool connected() const = 0;
  /// Reads the service's secrets; false while the keyring cannot answer.
  virtual base::Task<bool> readSecrets() = 0;
  /// Whether the service takes this play at all.
  virtual bool takes(const Play&) const { return true; }
  /// The play as the service gets it, or none (with the reason) when the service would refuse it.
  virtual std::optional<std::string> bodyOf(const Play& play, std::string& whyNot) const = 0;
  /// The most plays sent in one request.
  virtual std::size_t batchLimit() const = 0;
  /// Sends one batch and reads the answer; failures to reach the service may be thrown as `net::HttpError`.
  virtual base::Task<BatchOutcome> sendBatch(std::vector<QueuedPlay> batch) = 0;

  /// Clears the refused flag and any back-off, after a new sign-in.
  void startAfresh();
  /// Forgets the queue of unsent plays, the refused flag and the back-off, and removes the old "….pending"
  /// preference; answers when the queue is empty.
  base::Task<> forgetQueue();
  /// Forgets the user name (and its preference), the queue and the secret under `secretKey`, and notifies.
  base::Task<> signOut(std::string secretKey);
  void setUser(std::optional<std::string> user) { user_ = std::move(user); }
  /// Waits until `at` before the next request (the service's rate limit).
  void holdUntil(base::TimePoint at);
  void notify() { notifyListeners(); }

  std::shared_ptr<base::Preferences> preferences_;
  std::shared_ptr<app::SecretStore> secrets_;
  std::shared_ptr<ScrobbleQueue> queue_;
  std::shared_ptr<net::HttpClient> http_;
  std::string userAgent_;

 private:
  base::Task<> sendRound();
  bool maySend() const;
  void failed(const BatchOutcome& outcome);
  base::Task<> refreshCount();
  void retrySecrets();

  std::string id_;
  bool sending_ = true;
  bool refused_ = false;
  bool secretsLocked_ = false;
  bool loaded_ = false;
  bool inRound_ = false;
  bool roundAgain_ = false;
  std::int64_t waiting_ = 0;
  /// Counts this copy's own changes of the queue, so that a count overtaken by one is not taken.
  std::uint64_t changes_ = 0;
  std::optional<std::string> user_;
  /// The batch size while halving a batch the service called invalid; the full size otherwise.
  std::size_t limit_ = 0;
  base::Duration backoff_{0};
  std::optional<base::TimePoint> retryAt_;
  std::optional<base::TimePoint> notBefore_;
  base::Timer retry_;
  base::Timer secretsRetry_;
  base::Task<> lastSave_ = base::completed();
};

}  // namespace scrobble
