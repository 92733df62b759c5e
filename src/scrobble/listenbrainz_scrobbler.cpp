/*
 * Builds the JSON listen for each play, joins such texts into import requests, and manages the
 * user's token. Rules on a play's content are applied in listenOf, which bodyOf calls with the
 * configured version; sendBatch only joins the finished texts and does not check them again.
 * token_ decides connected(), so connect sets it only after the service has named a user and the
 * store's write has finished, while disconnect clears it before anything else.
 */
#include "scrobble/listenbrainz_scrobbler.hpp"

#include "base/json.hpp"
#include "base/log.hpp"
#include "base/product.hpp"
#include "base/text.hpp"
#include "net/http_error.hpp"
#include "scrobble/listenbrainz_answer.hpp"

namespace scrobble {

namespace {

constexpr const char* kTokenKey = "listenbrainz.token";
constexpr const char* kUserKey = "listenbrainz.user";

}  // namespace

ListenBrainzScrobbler::ListenBrainzScrobbler(std::shared_ptr<base::Preferences> preferences,
                                             std::shared_ptr<app::SecretStore> secrets,
                                             std::shared_ptr<ScrobbleQueue> queue, ListenBrainzOptions options)
    : ScrobbleService("listenbrainz", std::move(preferences), std::move(secrets), std::move(queue),
                      scrobblerUserAgent(options.version)),
      options_(std::move(options)) {}

base::Task<bool> ListenBrainzScrobbler::readSecrets() {
  const auto found = co_await secrets_->lookup(kTokenKey);
  // An unavailable store answers false and leaves token_ as it was; a store that could be read
  // answers true, whatever value it held.
  if (found.unavailable) co_return false;
  token_ = found.value;
  co_return true;
}

std::optional<std::string> ListenBrainzScrobbler::listenOf(const Play& play, std::string_view version,
                                                           std::string& whyNot) {
  const auto artist = base::text::trimmed(play.artist);
  const auto title = base::text::trimmed(play.title);
  if (artist.empty() || title.empty()) {
    whyNot = "it has no artist or no title";
    return std::nullopt;
  }
  // Integer division drops the milliseconds, so a play begun at 1033430399999 becomes 1033430399,
  // one second below kEarliestListen, and is turned down.
  const std::int64_t listenedAt = play.startedAtMs / 1000;
  if (listenedAt < kEarliestListen) {
    whyNot = "its time lies before the service's earliest";
    return std::nullopt;
  }
  base::Json info = base::Json::object();
  info["media_player"] = "Kestrune";
  info["submission_client"] = "Kestrune";
  info["submission_client_version"] = std::string(version.empty() ? base::productVersion() : version);
  // An unknown length is zero and is left out, so the service is not told of a track lasting 0 ms.
  if (play.length.count() > 0) info["duration_ms"] = play.length.count();
  if (play.trackNumber) info["tracknumber"] = *play.trackNumber;
  base::Json metadata = {{"artist_name", artist}, {"track_name", title}};
  if (const auto album = base::text::trimmed(play.album); !album.empty()) metadata["release_name"] = album;
  metadata["additional_info"] = std::move(info);
  const base::Json listen = {{"listened_at", listenedAt}, {"track_metadata", std::move(metadata)}};
  auto body = base::json::dump(listen);
  // The limit is on the bytes of the finished JSON, not on characters: 10240 bytes still pass,
  // 10241 do not.
  if (body.size() > kMaxListenBytes) {
    whyNot = "it is larger than the service takes";
    return std::nullopt;
  }
  return body;
}

std::optional<std::string> ListenBrainzScrobbler::bodyOf(const Play& play, std::string& whyNot) const {
  return listenOf(play, options_.version, whyNot);
}

base::Task<> ListenBrainzScrobbler::connect(std::string token) {
  token = base::text::trimmed(token);
  if (token.empty()) throw ScrobbleError(ScrobbleFailure::badToken);
  net::Response response;
  try {
    response = co_await http_->send({.url = options_.address + "/1/validate-token",
                                     .headers = {{"Authorization", "Token " + token}},
                                     .timeout = kRequestTimeout,
                                     .quiet = true});
  } catch (const net::HttpError&) {
    throw ScrobbleError(ScrobbleFailure::unreachable);
  }
  // This throws for a token that is not accepted, before anything is stored, so an earlier token
  // and user name stay in place.
  const auto user = listenBrainzUserOf(response);
  co_await secrets_->set(kTokenKey, token);
  // From here connected() is true; the token and the user are both set before the calls below
  // restart the service's work and send.
  token_ = token;
  setUser(user);
  base::spawn(preferences_->setText(kUserKey, user));
  startAfresh();
  notify();
  sendNow();
}

base::Task<> ListenBrainzScrobbler::disconnect() {
  // Cleared before the wait, so connected() is already false while signOut runs.
  token_.reset();
  co_await signOut(kTokenKey);
}

base::Task<BatchOutcome> ListenBrainzScrobbler::sendBatch(std::vector<QueuedPlay> batch) {
  // The bodies are complete JSON objects from listenOf, so joining them with commas gives a valid
  // array without parsing them again.
  std::string body = R"({"listen_type":"import","payload":[)";
  for (std::size_t i = 0; i < batch.size(); ++i) {
    if (i > 0) body += ',';
    body += batch[i].body;
  }
  body += "]}";
  const auto response = co_await http_->send({.method = "POST",
                                              .url = options_.address + "/1/submit-listens",
                                              .headers = {{"Authorization", "Token " + token_.value_or("")}},
                                              .body = std::move(body),
                                              .contentType = "application/json",
                                              .timeout = kRequestTimeout,
                                              .quiet = true});
  // A spent allowance holds the next request until the window the service names has passed.
  if (const auto wait = listenBrainzHoldOf(response)) holdUntil(base::now() + *wait);
  // The hold above depends on the headers alone, so even an accepted import can delay the next
  // one.
  auto outcome = listenBrainzOutcomeOf(response);
  // An import is taken as a whole: either each play's id goes into done, or done stays empty.
  if (outcome.kind == BatchOutcome::Kind::accepted)
    for (const auto& play : batch) outcome.done.push_back(play.id);
  co_return outcome;
}

}  // namespace scrobble
