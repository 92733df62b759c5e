/*
 * Signs in to Last.fm and sends it queued plays. connect fetches a request token and starts a
 * timer; poll then asks for the session until the user has allowed it, the time is up or the
 * service refuses, and stores the keys it was given. bodyOf writes a play as JSON when it is
 * queued, and sendBatch later reads those bodies back into numbered parameters. Both paths go
 * through call, which signs and sends. `signIn_` exists only while a sign-in is open, and `key_`
 * and `session_` hold what the batches are sent with.
 */
#include "scrobble/lastfm_scrobbler.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "net/http_error.hpp"
#include "scrobble/lastfm_answer.hpp"

namespace scrobble {

namespace {

constexpr const char* kApiKeyKey = "lastfm.apiKey";
constexpr const char* kSecretKey = "lastfm.secret";
constexpr const char* kSessionKey = "lastfm.session";
constexpr const char* kUserKey = "lastfm.user";

// Rethrows the stored exception to sort it by type. An HTTP status failure counts as busy, since a
// real refusal would have come as a LastFmRefusal; other HTTP errors mean that the service was not
// reached.
ScrobbleFailure failureOfCall(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const LastFmRefusal& refusal) {
    return lastFmFailureOf(refusal.code());
  } catch (const net::HttpError& failure) {
    if (failure.kind() == net::HttpErrorKind::Status) return ScrobbleFailure::busy;
    return ScrobbleFailure::unreachable;
  } catch (...) {
    return ScrobbleFailure::refused;
  }
}

}  // namespace

LastFmScrobbler::LastFmScrobbler(std::shared_ptr<base::Preferences> preferences,
                                 std::shared_ptr<app::SecretStore> secrets, std::shared_ptr<ScrobbleQueue> queue,
                                 LastFmOptions options)
    : ScrobbleService("lastfm", std::move(preferences), std::move(secrets), std::move(queue),
                      scrobblerUserAgent(options.version)),
      options_(std::move(options)) {}

LastFmScrobbler::~LastFmScrobbler() = default;

base::Task<bool> LastFmScrobbler::readSecrets() {
  const auto apiKey = co_await secrets_->lookup(kApiKeyKey);
  const auto secret = co_await secrets_->lookup(kSecretKey);
  const auto session = co_await secrets_->lookup(kSessionKey);
  // Returns before anything is assigned, so a locked store leaves the key and session in memory as
  // they were.
  if (apiKey.unavailable || secret.unavailable || session.unavailable) co_return false;
  // The API key and its secret are of use only together, so one without the other counts as no
  // key.
  if (apiKey.value && secret.value) {
    key_ = LastFmKey{*apiKey.value, *secret.value};
  } else {
    key_.reset();
  }
  session_ = session.value;
  co_return true;
}

// A length of 0 means unknown and is let through; a play of exactly kShortest is not.
bool LastFmScrobbler::takes(const Play& play) const { return play.length.count() == 0 || play.length > kShortest; }

// Artist and title must stay the first two entries, because bodyOf checks them by position. The
// timestamp is cut to whole seconds: 1999 ms becomes "1".
LastFmParams LastFmScrobbler::paramsOf(const Play& play) {
  LastFmParams params = {{"artist", base::text::trimmed(play.artist)},
                         {"track", base::text::trimmed(play.title)},
                         {"timestamp", std::to_string(play.startedAtMs / 1000)}};
  if (auto album = base::text::trimmed(play.album); !album.empty()) params.emplace_back("album", album);
  if (auto artist = base::text::trimmed(play.albumArtist); !artist.empty()) params.emplace_back("albumArtist", artist);
  if (play.trackNumber) params.emplace_back("trackNumber", std::to_string(*play.trackNumber));
  if (play.length.count() > 0) {
    params.emplace_back("duration",
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(play.length).count()));
  }
  return params;
}

std::optional<std::string> LastFmScrobbler::bodyOf(const Play& play, std::string& whyNot) const {
  const auto params = paramsOf(play);
  if (params[0].second.empty() || params[1].second.empty()) {
    whyNot = "it has no artist or no title";
    return std::nullopt;
  }
  base::Json object = base::Json::object();
  // Each value is stored as text, even the numbers, which is what sendBatch expects when it reads
  // the body back.
  for (const auto& [name, value] : params) object[name] = value;
  return base::json::dump(object);
}

base::Task<base::Json> LastFmScrobbler::call(LastFmParams params, LastFmKey key, bool post, base::Duration timeout) {
  params.emplace_back("api_key", key.apiKey);
  // The order matters: the signature has to cover `api_key` and the parameters before it, but
  // neither itself nor `format`, which Last.fm leaves out of signatures.
  params.emplace_back("api_sig", lastFmSignature(params, key.secret));
  params.emplace_back("format", "json");
  net::Request request{.timeout = timeout, .quiet = true};
  const auto query = base::uri::buildQuery(params);
  if (post) {
    request.method = "POST";
    request.url = options_.address;
    request.body = query;
    request.contentType = "application/x-www-form-urlencoded";
  } else {
    // The address may already carry a query, and then the parameters are joined on with "&".
    request.url = options_.address + (options_.address.find('?') == std::string::npos ? "?" : "&") + query;
  }
  // The closure holds its own copy of the pointer, so it does not need this object when it runs.
  auto http = http_;
  const auto response = co_await pace_.run<net::Response>(
      [http, request = std::move(request)]() mutable { return http->send(std::move(request)); });
  co_return lastFmAnswerOf(response);
}

base::Task<std::string> LastFmScrobbler::connect(std::string apiKey, std::string secret) {
  // Drops a sign-in still open, and its timer, before a new one starts; the line after clears the
  // failure of an earlier attempt.
  endSignIn(std::nullopt);
  lastFailure_.reset();
  LastFmKey key{base::text::trimmed(apiKey), base::text::trimmed(secret)};
  if (key.apiKey.empty() || key.secret.empty()) throw ScrobbleError(ScrobbleFailure::badKey);
  std::optional<std::string> token;
  std::exception_ptr failure;
  try {
    const auto answer = co_await call({{"method", "auth.getToken"}}, key, false, kSignInTimeout);
    token = lastFmTokenIn(answer);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) throw ScrobbleError(failureOfCall(failure));
  if (!token) throw ScrobbleError(ScrobbleFailure::refused);
  signIn_ = LastFmSignIn{.key = key, .startedAt = base::now(), .token = *token};
  // The timer belongs to this object, so a strong pointer in its closure would keep the object
  // alive through its own member.
  auto weak = base::weakFrom(this);
  poller_ = base::every(kPollEvery, [weak] {
    if (auto self = weak.lock()) base::spawn(self->poll());
  });
  notify();
  co_return *allowPage();
}

std::optional<std::string> LastFmScrobbler::allowPage() const {
  if (!signIn_) return std::nullopt;
  return options_.webAddress + "/api/auth/?" +
         base::uri::buildQuery({{"api_key", signIn_->key.apiKey}, {"token", signIn_->token}});
}

base::Task<> LastFmScrobbler::poll() {
  if (!signIn_) co_return;
  // Tested before `polling_`, so that the time limit also ends a sign-in whose last request is
  // still out.
  if (base::now() - signIn_->startedAt >= kSignInLimit) {
    endSignIn(ScrobbleFailure::expired);
    co_return;
  }
  // The timer keeps ticking while a request is out; this keeps it to one at a time.
  if (polling_) co_return;
  polling_ = true;
  // A copy, because cancelConnect or a new connect can reset `signIn_` during the wait below.
  const auto signIn = *signIn_;
  std::optional<base::Json> answer;
  std::exception_ptr failure;
  try {
    answer = co_await call({{"method", "auth.getSession"}, {"token", signIn.token}}, signIn.key, false, kSignInTimeout);
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared after success and failure alike and before the returns below, or no later tick would
  // ask again.
  polling_ = false;
  // The sign-in may have been cancelled or started again while the poll was out.
  if (!signIn_ || signIn_->token != signIn.token) co_return;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const LastFmRefusal& refusal) {
      // The user has not allowed access yet, which is the normal answer while the page is open.
      // Other errors leave this block and are sorted below.
      if (refusal.code() == kLastFmNotAuthorizedYet) co_return;
    } catch (...) {
    }
    const auto kind = failureOfCall(failure);
    // No answer, or a busy one, only waits for the next poll.
    if (kind == ScrobbleFailure::unreachable || kind == ScrobbleFailure::busy) co_return;
    // What arrives here is final: code 15 ends the sign-in as expired and code 4 as badKey,
    // whereas code 11 counted as busy and waits above.
    endSignIn(kind);
    co_return;
  }
  const auto session = lastFmSessionIn(*answer);
  if (!session) co_return;
  const auto& name = session->user;
  // The state in memory is complete and announced before the first write, so listeners need not
  // wait for the store. Ending the sign-in here also stops the timer, so no tick polls during the
  // writes.
  key_ = signIn.key;
  session_ = session->key;
  setUser(name);
  endSignIn(std::nullopt);
  startAfresh();
  notify();
  co_await secrets_->set(kApiKeyKey, signIn.key.apiKey);
  co_await secrets_->set(kSecretKey, signIn.key.secret);
  co_await secrets_->set(kSessionKey, session->key);
  if (name) {
    co_await preferences_->setText(kUserKey, *name);
  } else {
    // Removes a name left by an earlier account when this session came without one.
    co_await preferences_->remove(kUserKey);
  }
  sendNow();
}

void LastFmScrobbler::endSignIn(std::optional<ScrobbleFailure> failure) {
  poller_.cancel();
  const bool had = signIn_.has_value();
  signIn_.reset();
  if (failure) lastFailure_ = failure;
  // Stays silent when no sign-in was open and no failure is reported, as at the start of a first
  // connect.
  if (had || failure) notify();
}

void LastFmScrobbler::cancelConnect() { endSignIn(std::nullopt); }

base::Task<> LastFmScrobbler::disconnect() {
  endSignIn(std::nullopt);
  // Only the session is dropped here; `key_` stays as it is.
  session_.reset();
  co_await signOut(kSessionKey);
}

base::Task<BatchOutcome> LastFmScrobbler::sendBatch(std::vector<QueuedPlay> batch) {
  LastFmParams params = {{"method", "track.scrobble"}, {"sk", session_.value_or("")}};
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const auto object = base::json::tryParse(batch[i].body);
    if (!object || !object->is_object()) continue;
    for (const auto& [name, value] : object->items()) {
      // The index ties the fields of one play together: the second play's artist goes out as
      // "artist[1]". Values that are not text are left out.
      if (auto text = base::json::asStr(value)) params.emplace_back(name + "[" + std::to_string(i) + "]", *text);
    }
  }
  BatchOutcome outcome;
  std::optional<base::Json> answer;
  std::exception_ptr failure;
  try {
    answer = co_await call(std::move(params), key_.value_or(LastFmKey{}), true, kRequestTimeout);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const LastFmRefusal& refusal) {
      outcome.kind = lastFmBatchKindOf(refusal.code());
    } catch (const net::HttpError& error) {
      outcome.kind =
          error.kind() == net::HttpErrorKind::Status ? BatchOutcome::Kind::busy : BatchOutcome::Kind::unreachable;
    } catch (...) {
      // An unreadable answer says nothing about the plays, so it counts as busy here, while a
      // sign-in takes it as a refusal.
      outcome.kind = BatchOutcome::Kind::busy;
    }
    co_return outcome;
  }
  outcome.kind = BatchOutcome::Kind::accepted;
  const auto codes = lastFmIgnoredCodes(*answer, batch.size());
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // A play over the daily cap is left out of `done`, unlike one ignored for another reason.
    // Codes 0, 5 and 7 put the first and third ids in the list and leave out the second.
    if (codes[i] == kLastFmDailyCap) continue;
    if (codes[i] != 0) base::log("lastfm: a play was ignored by the service (code {}); it is dropped", codes[i]);
    outcome.done.push_back(batch[i].id);
  }
  co_return outcome;
}

}  // namespace scrobble
