/*
 * Signs in to Plex with a PIN, lists the account's servers and turns them into connected sources.
 * A PIN is polled in the background until it yields a token; the token is stored and the listing
 * follows, which adds a sole server at once or shows the picker. Saved servers are reopened from
 * one shared listing instead of one request each. Nearly every step can be overtaken while it
 * waits, so the code checks the stage, the PIN id, the token or disposal again after a wait before
 * it acts. Calls that use the Plex services wait for `plexReady` first.
 */
#include "app/plex_account.hpp"

#include <algorithm>

#include "app/plex_secrets.hpp"
#include "app/server_connections.hpp"
#include "app/server_reopening.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/remote/message.hpp"
#include "base/async.hpp"
#include "base/log.hpp"
#include "base/uri.hpp"

namespace app {

namespace {

using backends::plex::PlexServer;

constexpr const char* kTokenKey = "plex.token";
constexpr const char* kAccountKey = "plex.account";

// Saved sources carry this id, so a listed server is matched to its source by it: client id "abc"
// gives "plex:abc".
std::string plexIdOf(const PlexServer& server) { return "plex:" + server.clientId; }

// Call only inside a catch block: it reads the exception being handled.
std::string failureText() { return backends::remote::userMessage(std::current_exception()); }

}  // namespace

// ---- the account's services ----

base::Task<> PlexAccount::plexReady() {
  // The first call starts the preparation and later ones get the same task, so the identity and
  // services are made once even when callers overlap.
  if (!plexPreparing_) plexPreparing_ = preparePlex();
  return *plexPreparing_;
}

base::Task<> PlexAccount::preparePlex() {
  auto identity = co_await backends::plex::PlexIdentity::load(base::make<PlexSecrets>(host_.services().secrets));
  plexIdentity_ = identity;
  // Each service has its own HTTP client, so a slow listing never holds up a PIN check.
  plexAuth_ = base::make<backends::plex::PlexAuth>(identity, host_.services().plexHosts, host_.services().plexHttp);
  plexResources_ =
      base::make<backends::plex::PlexResources>(identity, host_.services().plexHosts, host_.services().plexHttp);
}

base::Task<> PlexAccount::load() {
  // The client identifier is made at the first sign-in (plexReady): a start without Plex writes no secret, so a
  // desktop without a keyring is not asked to make one.
  plexToken_ = co_await host_.services().secrets->read(kTokenKey);
  plexAccount_ = co_await host_.services().secrets->read(kAccountKey);
}

void PlexAccount::setPlexAccount(const std::string& name) {
  // An unchanged name causes neither a write to the secrets nor a notification.
  if (plexAccount_ == name) return;
  plexAccount_ = name;
  base::spawn(host_.services().secrets->set(kAccountKey, name));
  host_.changed();
}

base::Task<> PlexAccount::refreshPlexAccount() {
  if (!hasPlexToken()) co_return;
  // Compared again after the check, so a sign-out or a new sign-in made meanwhile does not get the
  // old token's account name.
  const auto token = *plexToken_;
  try {
    co_await plexReady();
    auto check = co_await plexAuth_->validateToken(token);
    if (check.valid == true && check.account && plexToken_ == token) setPlexAccount(*check.account);
  } catch (const std::exception& failure) {
    base::log("the Plex account name is not known: {}", failure.what());
  }
}

// The members are cleared at once, so `hasPlexToken` is false on return, while the secrets are
// removed in the background.
void PlexAccount::forgetPlexToken() {
  plexToken_.reset();
  plexAccount_.reset();
  base::spawn(host_.services().secrets->remove(kTokenKey));
  base::spawn(host_.services().secrets->remove(kAccountKey));
}

// ---- the PIN sign-in ----

base::Task<> PlexAccount::startSignIn() {
  host_.setError(std::nullopt);
  host_.setAddError(std::nullopt);
  pin_.reset();
  authUrl_.reset();
  host_.setStage(AppStage::awaitingPin);
  try {
    co_await plexReady();
    auto pin = co_await plexAuth_->createPin();
    // The user may have left the sign-in while the PIN was being made; it is then dropped without
    // being shown or polled.
    if (state_.stage() != AppStage::awaitingPin) co_return;
    pin_ = pin;
    authUrl_ = plexAuth_->authUrl(pin);
    host_.changed();
    // The screen shows the code before the browser takes the focus.
    co_await base::yieldToLoop();
    if (state_.stage() != AppStage::awaitingPin) co_return;
    base::spawn(pollPin(pin));
    if (host_.services().openInBrowser) host_.services().openInBrowser(*authUrl_);
  } catch (const std::exception&) {
    signInFailed(failureText());
  }
}

// Polls for one PIN, known by its id. When `pin_` has been cleared or holds another id, this poll
// returns without touching `polling_`, which may by then belong to a newer poll.
base::Task<> PlexAccount::pollPin(backends::plex::PlexPin pin) {
  polling_ = true;
  const auto deadline = base::now() + kPinWait;
  while (polling_) {
    // With a wait of 300 seconds and a pause of 2, there are at most about 150 checks. The
    // deadline is tested before the pause, so the last check can come shortly after it.
    if (base::now() >= deadline) break;
    co_await base::sleepFor(kPinPoll);
    if (!polling_ || host_.disposed() || !pin_ || pin_->id != pin.id) co_return;
    std::optional<std::string> token;
    try {
      token = co_await plexAuth_->checkPin(pin);
    } catch (const backends::plex::PlexAuthException&) {
      if (!pin_ || pin_->id != pin.id) co_return;
      polling_ = false;
      signInFailed(failureText());
      co_return;
    } catch (const std::exception& failure) {
      base::log("plex: the PIN could not be checked: {}", failure.what());
      continue;
    }
    // No token yet means the user has not approved the PIN.
    if (!token) continue;
    // Checked again because the user may have cancelled, or started another sign-in, while the
    // request was under way; its token must not be taken then.
    if (!polling_ || !pin_ || pin_->id != pin.id) co_return;
    polling_ = false;
    plexToken_ = token;
    co_await host_.services().secrets->set(kTokenKey, token);
    // The kept name may belong to an earlier account, so it goes before the new one is asked for.
    // That request runs in the background and does not hold up the server listing.
    plexAccount_.reset();
    co_await host_.services().secrets->remove(kAccountKey);
    base::spawn(refreshPlexAccount());
    pin_.reset();
    authUrl_.reset();
    co_await loadServers(true);
    co_return;
  }
  // Only the deadline leads here with `polling_` still true. A cancelled sign-in has cleared it
  // and so reports no timeout.
  if (polling_ && pin_ && pin_->id == pin.id) {
    polling_ = false;
    signInFailed("Sign-in timed out");
  }
}

void PlexAccount::cancelSignIn() { leaveSetup(); }

void PlexAccount::leaveSetup() {
  // A running poll sees this when it next wakes and ends by itself.
  polling_ = false;
  pin_.reset();
  authUrl_.reset();
  host_.settleStage();
}

void PlexAccount::signInFailed(std::string failure) {
  // With a library open the sign-in was started from the sources, which show the add error; the sign-in screen
  // that shows `error` is gone once the stage settles, and the settings window it came from was closed for it, so
  // the failure is also said where the library shows it.
  if (state_.library()) {
    if (host_.services().notices) host_.services().notices->say("Could not sign in to Plex: " + failure);
    host_.setAddError(std::move(failure));
  } else {
    host_.setError(std::move(failure));
  }
  leaveSetup();
}

// ---- the account's servers ----

base::Task<> PlexAccount::loadServers(bool signedIn) {
  // `signedIn` is true right after a PIN sign-in, when the account may be a different one and the
  // saved sources have to be matched to it; with the kept token they are left as they are.
  host_.setError(std::nullopt);
  host_.setAddError(std::nullopt);
  host_.setStage(AppStage::connecting);
  std::optional<std::string> failure;
  try {
    co_await plexReady();
    plexServers_ = co_await plexResources_->servers(plexToken_.value_or(""));
  } catch (const std::exception&) {
    plexServers_.clear();
    failure = failureText();
  }
  if (host_.disposed()) co_return;
  if (failure) {
    host_.setError("Could not list servers: " + *failure);
  } else if (signedIn) {
    // Saved Plex sources missing from the new listing are removed: with "plex:a" and "plex:b"
    // listed, a saved "plex:c" goes and "plex:a" stays. A failed listing never gets here, so it
    // removes nothing.
    std::set<std::string> listed;
    for (const auto& server : plexServers_) listed.insert(plexIdOf(server));
    for (const auto& source : state_.servers())
      if (source->saved.kind == "plex" && !listed.contains(source->saved.id)) state_.connections().remove(source);
    std::vector<std::shared_ptr<ServerSource>> offline;
    std::vector<base::Task<OpenedServer>> opening;
    for (const auto& source : state_.servers()) {
      if (source->saved.kind != "plex" || source->backend()) continue;
      offline.push_back(source);
      opening.push_back(connectPlexSource(source, true));
    }
    // The outcomes come in the order of `offline`, so index i belongs to the same source in both.
    // A source removed during the wait is passed over.
    auto outcomes = co_await base::allOf(std::move(opening));
    for (std::size_t i = 0; i < offline.size(); ++i)
      if (!host_.disposed() && host_.inList(offline[i])) host_.connected(offline[i], std::move(outcomes[i]));
    co_await host_.saveServers();
    host_.compose();
  }
  if (!failure && plexServers_.size() == 1) {
    // Copied, because `plexServers_` can be replaced while the server is being added.
    const auto only = plexServers_.front();
    if (!hasPlexServer(only)) co_await addPlexServer(only);
    // Asked again to learn whether adding worked; if not, the picker is shown.
    if (hasPlexServer(only)) {
      leaveSetup();
      co_return;
    }
  }
  host_.setStage(AppStage::pickServer);
}

base::Task<> PlexAccount::continueWithPlex() {
  if (!hasPlexToken()) {
    co_await startSignIn();
  } else {
    co_await loadServers(false);
  }
}

base::Task<> PlexAccount::refreshPlexServers() {
  // One listing at a time: a second call during a refresh returns at once. On failure the earlier
  // list stays, unlike in `loadServers`, which clears it.
  if (!hasPlexToken() || refreshing_) co_return;
  refreshing_ = true;
  host_.setAddError(std::nullopt);
  host_.setError(std::nullopt);
  host_.changed();
  try {
    co_await plexReady();
    plexServers_ = co_await plexResources_->servers(*plexToken_);
  } catch (const std::exception&) {
    host_.setAddError("Could not list servers: " + failureText());
  }
  refreshing_ = false;
  host_.changed();
}

std::shared_ptr<ServerSource> PlexAccount::plexSource(const PlexServer& server) const {
  const auto id = plexIdOf(server);
  for (const auto& source : state_.servers())
    if (source->saved.kind == "plex" && source->saved.id == id) return source;
  return nullptr;
}

bool PlexAccount::hasPlexServer(const PlexServer& server) const {
  auto source = plexSource(server);
  // A saved source that is offline does not count, so its server can be added again to connect it.
  return source && source->backend();
}

bool PlexAccount::everyPlexServerConnected() const {
  // Also true for an empty list.
  return std::all_of(plexServers_.begin(), plexServers_.end(),
                     [this](const PlexServer& server) { return hasPlexServer(server); });
}

// Gives either a backend or an error text. A server that cannot be reached, whose libraries cannot
// be read, or that has no music libraries comes back as an error for the caller to show.
base::Task<OpenedServer> PlexAccount::openPlex(PlexServer server) {
  co_await plexReady();
  auto connection = co_await plexResources_->pickConnection(server);
  if (!connection) co_return OpenedServer{nullptr, "Can't reach " + server.name};
  auto backend =
      base::make<backends::plex::PlexBackend>(connection->address, *plexIdentity_, connection->local, server.owned,
                                              server.name, server.accessToken, host_.services().plexHttp);
  try {
    co_await backend->load();
  } catch (const std::exception&) {
    co_return OpenedServer{nullptr, "Could not read libraries on " + server.name + ": " + failureText()};
  }
  if (backend->libraries().empty()) co_return OpenedServer{nullptr, server.name + " has no music libraries"};
  co_return OpenedServer{backend, std::nullopt};
}

base::Task<> PlexAccount::addPlexServer(PlexServer server) {
  // Only one server is opened at a time; a call made meanwhile does nothing.
  if (openingPlexId_ || hasPlexServer(server)) co_return;
  openingPlexId_ = server.clientId;
  host_.setAddError(std::nullopt);
  host_.setError(std::nullopt);
  host_.changed();
  auto opened = co_await openPlex(server);
  std::optional<std::string> error = opened.error;
  if (opened.backend && !host_.disposed())
    error = co_await state_.connections().addServer(opened, "plex", plexIdOf(server), nullptr, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt);
  openingPlexId_.reset();
  host_.setAddError(error);
  // The picker closes itself only when nothing is left to pick: with three servers listed and two
  // connected it stays open.
  if (!error && state_.stage() == AppStage::pickServer && everyPlexServerConnected()) {
    leaveSetup();
  } else {
    host_.changed();
  }
}

base::Task<> PlexAccount::addPlexServers(std::vector<PlexServer> servers) {
  // Each is awaited before the next, since `addPlexServer` ignores a call made while another
  // server is opening.
  for (const auto& server : servers) {
    co_await addPlexServer(server);
    if (state_.addError()) co_return;
  }
  if (state_.stage() == AppStage::pickServer) leaveSetup();
}

base::Task<> PlexAccount::signOut() {
  polling_ = false;
  forgetPlexToken();
  plexServers_.clear();
  // Without a Plex source there is nothing to save and no library change to announce.
  bool removed = false;
  for (const auto& source : state_.servers()) {
    if (source->saved.kind != "plex") continue;
    state_.connections().remove(source);
    removed = true;
  }
  if (removed) co_await host_.saveServers();
  host_.compose();
  leaveSetup();
  if (removed) state_.libraryChanged();
}

// ---- reopening saved Plex servers ----

base::Task<> PlexAccount::reconnectPlex(std::vector<std::shared_ptr<ServerSource>> group) {
  // Settles the whole group with one error, so no source is left waiting when the sign-in itself
  // is the problem.
  auto everyone = [&](const std::string& error) {
    for (const auto& source : group) state_.reopening().settle(source, OpenedServer{nullptr, error});
  };
  co_await plexReady();
  if (!hasPlexToken()) {
    everyone("Not signed in to Plex. Sign in again to reach it.");
    co_return;
  }
  const auto token = *plexToken_;
  auto listing = plexResources_->servers(token);
  backends::plex::TokenCheck check;
  try {
    check = co_await plexAuth_->validateToken(token);
  } catch (const std::exception& failure) {
    base::log("plex: the sign-in could not be checked: {}", failure.what());
  }
  // Only an answer that the token is invalid forgets it. A check that threw is just logged above,
  // so being offline does not sign the user out.
  if (check.valid == false) {
    forgetPlexToken();
    everyone("Your Plex sign-in expired. Sign in again.");
    try {
      co_await listing;
    } catch (const std::exception&) {
      // The listing with a refused token is of no use either way.
    }
    co_return;
  }
  if (check.account) setPlexAccount(*check.account);
  // Stays false when the listing fails. `plexServers_` then still holds the last listing, if there
  // was one, and sources found in it are tried all the same.
  bool complete = false;
  try {
    plexServers_ = co_await listing;
    complete = true;
  } catch (const std::exception& failure) {
    base::log("plex: the account's servers could not be listed: {}", failure.what());
  }
  std::vector<base::Task<OpenedServer>> opening;
  opening.reserve(group.size());
  for (const auto& source : group) opening.push_back(connectPlexSource(source, complete));
  auto outcomes = co_await base::allOf(std::move(opening));
  for (std::size_t i = 0; i < group.size(); ++i) state_.reopening().settle(group[i], std::move(outcomes[i]));
}

// `complete` tells whether `plexServers_` is a full, fresh listing. Only then does a missing
// server mean that it left the account; otherwise the error says that the account's host could not
// be reached.
base::Task<OpenedServer> PlexAccount::connectPlexSource(std::shared_ptr<ServerSource> source, bool complete) {
  for (const auto& server : plexServers_) {
    if (plexIdOf(server) == source->saved.id) co_return co_await openPlex(server);
  }
  if (complete) co_return OpenedServer{nullptr, source->name() + " is not on this Plex account any more"};
  auto account = base::Uri::parse(host_.services().plexHosts.account);
  // Falls back to the configured text when it does not parse as an address.
  const std::string host = account ? account->host : host_.services().plexHosts.account;
  co_return OpenedServer{nullptr, "Can't reach " + host + " to find " + source->name()};
}

}  // namespace app
