// Sends counted plays to a Last.fm profile through the user's own API account: the API key and shared secret sign
// every request, and the session key comes from a sign-in the user allows in the browser. Plays go in
// `track.scrobble` requests of up to 50, at most five requests a second. UI thread only.
#pragma once

#include <optional>
#include <string>

#include "base/json_fwd.hpp"
#include "base/rate_limiter.hpp"
#include "scrobble/lastfm_signing.hpp"
#include "scrobble/scrobble_error.hpp"
#include "scrobble/scrobble_service.hpp"

namespace scrobble {

struct LastFmKey {
  std::string apiKey;
  std::string secret;
  friend bool operator==(const LastFmKey&, const LastFmKey&) = default;
};

/// A sign-in waiting for the user to allow access in the browser.
struct LastFmSignIn {
  LastFmKey key;
  base::TimePoint startedAt;
  std::string token;
};

struct LastFmOptions {
  /// The API's address.
  std::string address = "https://ws.audioscrobbler.com/2.0/";
  /// The web site, where the user allows access.
  std::string webAddress = "https://www.last.fm";
  /// The program's version for the User-Agent; the build's own when empty.
  std::string version;
};

class LastFmScrobbler : public ScrobbleService {
 public:
  static constexpr std::size_t kBatch = 50;
  /// The least time between two requests (the API's terms allow five a second).
  static constexpr base::Duration kGap{200};
  static constexpr base::Duration kPollEvery = std::chrono::seconds(3);
  static constexpr base::Duration kSignInLimit = std::chrono::seconds(600);
  static constexpr base::Duration kSignInTimeout = std::chrono::seconds(20);
  /// Plays of this length or shorter are not sent.
  static constexpr std::chrono::milliseconds kShortest = std::chrono::seconds(30);

  LastFmScrobbler(std::shared_ptr<base::Preferences> preferences, std::shared_ptr<app::SecretStore> secrets,
                  std::shared_ptr<ScrobbleQueue> queue, LastFmOptions options = {});
  ~LastFmScrobbler() override;

  const std::optional<LastFmKey>& key() const { return key_; }
  const std::optional<std::string>& session() const { return session_; }
  const std::optional<LastFmSignIn>& signIn() const { return signIn_; }
  const std::optional<ScrobbleFailure>& lastFailure() const { return lastFailure_; }

  /// Starts a sign-in with the key (both parts trimmed); answers the page where the user allows access. Fails with
  /// `ScrobbleError`.
  base::Task<std::string> connect(std::string apiKey, std::string secret);
  /// The allow page of the pending sign-in, or none.
  std::optional<std::string> allowPage() const;
  /// Ends the pending sign-in without a failure.
  void cancelConnect();
  /// Forgets the session, the user name and the queue; the key stays.
  base::Task<> disconnect();

  /// The parameters of one play as `track.scrobble` takes them, without their index.
  static LastFmParams paramsOf(const Play& play);

 protected:
  bool connected() const override { return key_ && session_; }
  base::Task<bool> readSecrets() override;
  bool takes(const Play& play) const override;
  std::optional<std::string> bodyOf(const Play& play, std::string& whyNot) const override;
  std::size_t batchLimit() const override { return kBatch; }
  base::Task<BatchOutcome> sendBatch(std::vector<QueuedPlay> batch) override;

 private:
  /// One signed request; answers its JSON, or fails with `LastFmRefusal` (the service's error code) or
  /// `net::HttpError`.
  base::Task<base::Json> call(LastFmParams params, LastFmKey key, bool post, base::Duration timeout);
  base::Task<> poll();
  void endSignIn(std::optional<ScrobbleFailure> failure);

  LastFmOptions options_;
  base::RateLimiter pace_{kGap};
  std::optional<LastFmKey> key_;
  std::optional<std::string> session_;
  std::optional<LastFmSignIn> signIn_;
  std::optional<ScrobbleFailure> lastFailure_;
  base::Timer poller_;
  bool polling_ = false;
};

}  // namespace scrobble
