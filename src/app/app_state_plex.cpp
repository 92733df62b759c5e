// The Plex account: the PIN sign-in, the account's servers, adding them, and reopening saved Plex servers through
// the account's server list.
#include <algorithm>

#include "app/app_state.hpp"
#include "app/plex_secrets.hpp"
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

// This text is the saved id of a Plex server: clientId "abc" gives "plex:abc". Matching listed
// servers with saved sources rests on it, so changing the form would orphan the saved ones.
std::string plexIdOf(const PlexServer& server) { return "plex:" + server.clientId; }

// Call it only inside a catch block, since it words the exception being handled at that moment.
std::string failureText() { return backends::remote::userMessage(std::current_exception()); }

}  // namespace

// ---- the account's services ----

base::Task<> AppState::plexReady() {
  // The first caller starts the preparation and later ones await the same task, so concurrent
  // callers share one identity and one pair of services.
  if (!plexPreparing_) plexPreparing_ = preparePlex();
  return *plexPreparing_;
}

base::Task<> AppState::preparePlex() {
  auto identity = co_await backends::plex::PlexIdentity::load(base::make<PlexSecrets>(services_.secrets));
  plexIdentity_ = identity;
  // Each service has its own HTTP client, so a slow listing never holds up a PIN check.
  plexAuth_ = base::make<backends::plex::PlexAuth>(identity, services_.plexHosts, services_.plexHttp);
  plexResources_ = base::make<backends::plex::PlexResources>(identity, services_.plexHosts, services_.plexHttp);
}

// The name is written in the background; an unchanged name causes neither a write nor a
// notification.
void AppState::setPlexAccount(const std::string& name) {
  if (plexAccount_ == name) return;
  plexAccount_ = name;
  base::spawn(services_.secrets->set(kAccountKey, name));
  notifyListeners();
}

base::Task<> AppState::refreshPlexAccount() {
  if (!hasPlexToken()) co_return;
  const auto token = *plexToken_;
  try {
    co_await plexReady();
    auto check = co_await plexAuth_->validateToken(token);
    // The token is compared again because a sign-out or a new sign-in may have replaced it during
    // the check, and the old account's name must not land on the new token.
    if (check.valid == true && check.account && plexToken_ == token) setPlexAccount(*check.account);
  } catch (const std::exception& failure) {
    base::log("the Plex account name is not known: {}", failure.what());
  }
}

// Memory is cleared at once while the stored copies are removed in the background, so callers see
// the signed-out state as soon as this returns.
void AppState::forgetPlexToken() {
  plexToken_.reset();
  plexAccount_.reset();
  base::spawn(services_.secrets->remove(kTokenKey));
  base::spawn(services_.secrets->remove(kAccountKey));
}

// ---- the PIN sign-in ----

base::Task<> AppState::startSignIn() {
  error_.reset();
  addError_.reset();
  pin_.reset();
  authUrl_.reset();
  setStage(AppStage::awaitingPin);
  try {
    co_await plexReady();
    auto pin = co_await plexAuth_->createPin();
    // Cancelling while the PIN was being made moves the stage on; the late PIN is then dropped.
    // The same test follows the yield below, before polling starts and the browser opens.
    if (stage_ != AppStage::awaitingPin) co_return;
    pin_ = pin;
    authUrl_ = plexAuth_->authUrl(pin);
    notifyListeners();
    // The screen shows the code before the browser takes the focus.
    co_await base::yieldToLoop();
    if (stage_ != AppStage::awaitingPin) co_return;
    base::spawn(pollPin(pin));
    if (services_.openInBrowser) services_.openInBrowser(*authUrl_);
  } catch (const std::exception&) {
    signInFailed(failureText());
  }
}

// Sleeps, checks the PIN, and repeats until a token arrives, Plex refuses, the time runs out or
// the sign-in is given up. The token is stored before the server list is loaded with it.
base::Task<> AppState::pollPin(backends::plex::PlexPin pin) {
  polling_ = true;
  const auto deadline = base::now() + kPinWait;
  while (polling_) {
    // The deadline is tested before the sleep, so a round begun just ahead of it still gets its
    // check.
    if (base::now() >= deadline) break;
    co_await base::sleepFor(kPinPoll);
    // The id is compared as well as the flag: a newer sign-in sets polling_ again, and without the
    // id an older loop would carry on beside the new one.
    if (!polling_ || disposed_ || !pin_ || pin_->id != pin.id) co_return;
    std::optional<std::string> token;
    try {
      token = co_await plexAuth_->checkPin(pin);
    } catch (const backends::plex::PlexAuthException&) {
      if (!pin_ || pin_->id != pin.id) co_return;
      polling_ = false;
      signInFailed(failureText());
      co_return;
    } catch (const std::exception& failure) {
      // Anything other than a PlexAuthException counts as passing trouble, such as a lost
      // connection, and the next round tries again until the deadline.
      base::log("plex: the PIN could not be checked: {}", failure.what());
      continue;
    }
    if (!token) continue;
    if (!polling_ || !pin_ || pin_->id != pin.id) co_return;
    polling_ = false;
    plexToken_ = token;
    co_await services_.secrets->set(kTokenKey, *token);
    // The old name belonged to the previous token. It is cleared before refreshPlexAccount asks
    // for the new one.
    plexAccount_.reset();
    co_await services_.secrets->remove(kAccountKey);
    base::spawn(refreshPlexAccount());
    pin_.reset();
    authUrl_.reset();
    co_await loadServers(true);
    co_return;
  }
  // Only a timeout for this very PIN reports an error; a cancelled or replaced sign-in ends
  // silently.
  if (polling_ && pin_ && pin_->id == pin.id) {
    polling_ = false;
    signInFailed("Sign-in timed out");
  }
}

void AppState::cancelSignIn() { leaveSetup(); }

// Clearing polling_ and pin_ is also what stops a running pollPin, which looks at both after each
// wait.
void AppState::leaveSetup() {
  polling_ = false;
  pin_.reset();
  authUrl_.reset();
  settleStage();
}

void AppState::signInFailed(std::string failure) {
  // With a library open the sign-in was started from the sources, which show the add error; the sign-in screen
  // that shows `error` is gone once the stage settles.
  if (library_) {
    addError_ = std::move(failure);
  } else {
    error_ = std::move(failure);
  }
  leaveSetup();
}

// ---- the account's servers ----

base::Task<> AppState::loadServers(bool signedIn) {
  error_.reset();
  addError_.reset();
  setStage(AppStage::connecting);
  // The failure is carried as text past the catch block, because the disposed_ check has to come
  // before error_ is touched.
  std::optional<std::string> failure;
  try {
    co_await plexReady();
    plexServers_ = co_await plexResources_->servers(plexToken_.value_or(""));
  } catch (const std::exception&) {
    plexServers_.clear();
    failure = failureText();
  }
  if (disposed_) co_return;
  if (failure) {
    error_ = "Could not list servers: " + *failure;
  } else if (signedIn) {
    // Right after a sign-in, saved Plex servers missing from the account's list are removed. With
    // plex:a and plex:b listed, a saved plex:c goes and a saved plex:a stays.
    std::set<std::string> listed;
    for (const auto& server : plexServers_) listed.insert(plexIdOf(server));
    // Loops over a copy, since remove erases from servers_ and would invalidate the iterators.
    for (const auto& source : std::vector(servers_))
      if (source->saved.kind == "plex" && !listed.contains(source->saved.id)) remove(source);
    // offline and opening grow together, so outcome i belongs to source i. Sources with a backend
    // are left as they are.
    std::vector<std::shared_ptr<ServerSource>> offline;
    std::vector<base::Task<Outcome>> opening;
    for (const auto& source : servers_) {
      if (source->saved.kind != "plex" || source->backend()) continue;
      offline.push_back(source);
      opening.push_back(connectPlexSource(source, true));
    }
    auto outcomes = co_await base::allOf(std::move(opening));
    // A source may have been removed while the connections were opening, so each is looked up
    // again before it takes its result.
    for (std::size_t i = 0; i < offline.size(); ++i)
      if (!disposed_ && inList(offline[i])) connected(offline[i], std::move(outcomes[i]));
    co_await saveServers();
    compose();
  }
  if (!failure && plexServers_.size() == 1) {
    // Copied because plexServers_ can be replaced during the await. A sole server is added without
    // asking; if that fails, the picker is shown.
    const auto only = plexServers_.front();
    if (!hasPlexServer(only)) co_await addPlexServer(only);
    if (hasPlexServer(only)) {
      leaveSetup();
      co_return;
    }
  }
  setStage(AppStage::pickServer);
}

base::Task<> AppState::continueWithPlex() {
  if (!hasPlexToken()) {
    co_await startSignIn();
  } else {
    co_await loadServers(false);
  }
}

base::Task<> AppState::refreshPlexServers() {
  // refreshing_ keeps two refreshes from overlapping. Unlike loadServers, a failed refresh leaves
  // the earlier list in place.
  if (!hasPlexToken() || refreshing_) co_return;
  refreshing_ = true;
  addError_.reset();
  error_.reset();
  notifyListeners();
  try {
    co_await plexReady();
    plexServers_ = co_await plexResources_->servers(*plexToken_);
  } catch (const std::exception&) {
    addError_ = "Could not list servers: " + failureText();
  }
  refreshing_ = false;
  notifyListeners();
}

std::shared_ptr<ServerSource> AppState::plexSource(const PlexServer& server) const {
  const auto id = plexIdOf(server);
  for (const auto& source : servers_)
    if (source->saved.kind == "plex" && source->saved.id == id) return source;
  return nullptr;
}

// A saved source without a backend counts as not connected, so an offline server can be added
// again.
bool AppState::hasPlexServer(const PlexServer& server) const {
  auto source = plexSource(server);
  return source && source->backend();
}

bool AppState::everyPlexServerConnected() const {
  return std::all_of(plexServers_.begin(), plexServers_.end(),
                     [this](const PlexServer& server) { return hasPlexServer(server); });
}

// Picks a reachable connection, then loads the libraries. No connection, a failed load and an
// empty library list each come back as an Outcome with an error and no backend.
base::Task<AppState::Outcome> AppState::openPlex(PlexServer server) {
  co_await plexReady();
  auto connection = co_await plexResources_->pickConnection(server);
  if (!connection) co_return Outcome{nullptr, "Can't reach " + server.name};
  auto backend =
      base::make<backends::plex::PlexBackend>(connection->address, *plexIdentity_, connection->local, server.owned,
                                              server.name, server.accessToken, services_.plexHttp);
  try {
    co_await backend->load();
  } catch (const std::exception&) {
    co_return Outcome{nullptr, "Could not read libraries on " + server.name + ": " + failureText()};
  }
  if (backend->libraries().empty()) co_return Outcome{nullptr, server.name + " has no music libraries"};
  co_return Outcome{backend, std::nullopt};
}

base::Task<> AppState::addPlexServer(PlexServer server) {
  // One Plex server is opened at a time: openingPlexId_ stays set across the awaits, and a second
  // call returns without doing anything.
  if (openingPlexId_ || hasPlexServer(server)) co_return;
  openingPlexId_ = server.clientId;
  addError_.reset();
  error_.reset();
  notifyListeners();
  auto opened = co_await openPlex(server);
  std::optional<std::string> error = opened.error;
  // A Plex source is saved without address, user or secret of its own, as it is found again
  // through the account's list.
  if (opened.backend && !disposed_)
    error = co_await addServer(opened.backend, "plex", plexIdOf(server), nullptr, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt);
  openingPlexId_.reset();
  addError_ = error;
  if (!error && stage_ == AppStage::pickServer && everyPlexServerConnected()) {
    leaveSetup();
  } else {
    notifyListeners();
  }
}

base::Task<> AppState::addPlexServers(std::vector<PlexServer> servers) {
  for (const auto& server : servers) {
    co_await addPlexServer(server);
    // Stops at the first failure, which keeps addError_ for the server that caused it.
    if (addError_) co_return;
  }
  if (stage_ == AppStage::pickServer) leaveSetup();
}

base::Task<> AppState::signOut() {
  polling_ = false;
  forgetPlexToken();
  plexServers_.clear();
  bool removed = false;
  // Loops over a copy because remove changes servers_.
  for (const auto& source : std::vector(servers_)) {
    if (source->saved.kind != "plex") continue;
    remove(source);
    removed = true;
  }
  if (removed) co_await saveServers();
  compose();
  leaveSetup();
  if (removed) libraryChanged();
}

// ---- reopening saved Plex servers ----

base::Task<> AppState::reconnectPlex(std::vector<std::shared_ptr<ServerSource>> group) {
  // Settles each waiting source with the same error, so none is left pending when the whole group
  // fails.
  auto everyone = [&](const std::string& error) {
    for (const auto& source : group) settle(source, Outcome{nullptr, error});
  };
  co_await plexReady();
  if (!hasPlexToken()) {
    everyone("Not signed in to Plex. Sign in again to reach it.");
    co_return;
  }
  const auto token = *plexToken_;
  // Both ways on from here await this task, so its failure is handled here even when the token
  // turns out to be refused.
  auto listing = plexResources_->servers(token);
  backends::plex::TokenCheck check;
  try {
    check = co_await plexAuth_->validateToken(token);
  } catch (const std::exception& failure) {
    base::log("plex: the sign-in could not be checked: {}", failure.what());
  }
  // Only a definite no drops the token. A check that threw leaves valid unset, and the saved
  // servers are still tried.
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
  // Stays false if the listing fails. connectPlexSource then works from the list already in memory
  // and does not take a missing server as gone from the account.
  bool complete = false;
  try {
    plexServers_ = co_await listing;
    complete = true;
  } catch (const std::exception& failure) {
    base::log("plex: the account's servers could not be listed: {}", failure.what());
  }
  std::vector<base::Task<Outcome>> opening;
  opening.reserve(group.size());
  for (const auto& source : group) opening.push_back(connectPlexSource(source, complete));
  auto outcomes = co_await base::allOf(std::move(opening));
  for (std::size_t i = 0; i < group.size(); ++i) settle(group[i], std::move(outcomes[i]));
}

base::Task<AppState::Outcome> AppState::connectPlexSource(std::shared_ptr<ServerSource> source, bool complete) {
  for (const auto& server : plexServers_) {
    if (plexIdOf(server) == source->saved.id) co_return co_await openPlex(server);
  }
  // After a full listing a missing server has left the account. After a failed one that cannot be
  // known, so the message blames the unreachable account host instead.
  if (complete) co_return Outcome{nullptr, source->name() + " is not on this Plex account any more"};
  auto account = base::Uri::parse(services_.plexHosts.account);
  const std::string host = account ? account->host : services_.plexHosts.account;
  co_return Outcome{nullptr, "Can't reach " + host + " to find " + source->name()};
}

}  // namespace app
