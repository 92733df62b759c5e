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

std::string plexIdOf(const PlexServer& server) { return "plex:" + server.clientId; }

std::string failureText() { return backends::remote::userMessage(std::current_exception()); }

}  // namespace

// ---- the account's services ----

base::Task<> PlexAccount::plexReady() {
  if (!plexPreparing_) plexPreparing_ = preparePlex();
  return *plexPreparing_;
}

base::Task<> PlexAccount::preparePlex() {
  auto identity = co_await backends::plex::PlexIdentity::load(base::make<PlexSecrets>(state_.services_.secrets));
  plexIdentity_ = identity;
  // Each service has its own HTTP client, so a slow listing never holds up a PIN check.
  plexAuth_ = base::make<backends::plex::PlexAuth>(identity, state_.services_.plexHosts, state_.services_.plexHttp);
  plexResources_ =
      base::make<backends::plex::PlexResources>(identity, state_.services_.plexHosts, state_.services_.plexHttp);
}

base::Task<> PlexAccount::load() {
  // The client identifier is made at the first sign-in (plexReady): a start without Plex writes no secret, so a
  // desktop without a keyring is not asked to make one.
  plexToken_ = co_await state_.services_.secrets->read(kTokenKey);
  plexAccount_ = co_await state_.services_.secrets->read(kAccountKey);
}

void PlexAccount::setPlexAccount(const std::string& name) {
  if (plexAccount_ == name) return;
  plexAccount_ = name;
  base::spawn(state_.services_.secrets->set(kAccountKey, name));
  state_.notifyListeners();
}

base::Task<> PlexAccount::refreshPlexAccount() {
  if (!hasPlexToken()) co_return;
  const auto token = *plexToken_;
  try {
    co_await plexReady();
    auto check = co_await plexAuth_->validateToken(token);
    if (check.valid == true && check.account && plexToken_ == token) setPlexAccount(*check.account);
  } catch (const std::exception& failure) {
    base::log("the Plex account name is not known: {}", failure.what());
  }
}

void PlexAccount::forgetPlexToken() {
  plexToken_.reset();
  plexAccount_.reset();
  base::spawn(state_.services_.secrets->remove(kTokenKey));
  base::spawn(state_.services_.secrets->remove(kAccountKey));
}

// ---- the PIN sign-in ----

base::Task<> PlexAccount::startSignIn() {
  state_.error_.reset();
  state_.addError_.reset();
  pin_.reset();
  authUrl_.reset();
  state_.setStage(AppStage::awaitingPin);
  try {
    co_await plexReady();
    auto pin = co_await plexAuth_->createPin();
    if (state_.stage_ != AppStage::awaitingPin) co_return;
    pin_ = pin;
    authUrl_ = plexAuth_->authUrl(pin);
    state_.notifyListeners();
    // The screen shows the code before the browser takes the focus.
    co_await base::yieldToLoop();
    if (state_.stage_ != AppStage::awaitingPin) co_return;
    base::spawn(pollPin(pin));
    if (state_.services_.openInBrowser) state_.services_.openInBrowser(*authUrl_);
  } catch (const std::exception&) {
    signInFailed(failureText());
  }
}

base::Task<> PlexAccount::pollPin(backends::plex::PlexPin pin) {
  polling_ = true;
  const auto deadline = base::now() + kPinWait;
  while (polling_) {
    if (base::now() >= deadline) break;
    co_await base::sleepFor(kPinPoll);
    if (!polling_ || state_.disposed_ || !pin_ || pin_->id != pin.id) co_return;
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
    if (!token) continue;
    if (!polling_ || !pin_ || pin_->id != pin.id) co_return;
    polling_ = false;
    plexToken_ = token;
    co_await state_.services_.secrets->set(kTokenKey, token);
    plexAccount_.reset();
    co_await state_.services_.secrets->remove(kAccountKey);
    base::spawn(refreshPlexAccount());
    pin_.reset();
    authUrl_.reset();
    co_await loadServers(true);
    co_return;
  }
  if (polling_ && pin_ && pin_->id == pin.id) {
    polling_ = false;
    signInFailed("Sign-in timed out");
  }
}

void PlexAccount::cancelSignIn() { leaveSetup(); }

void PlexAccount::leaveSetup() {
  polling_ = false;
  pin_.reset();
  authUrl_.reset();
  state_.settleStage();
}

void PlexAccount::signInFailed(std::string failure) {
  // With a library open the sign-in was started from the sources, which show the add error; the sign-in screen
  // that shows `error` is gone once the stage settles, and the settings window it came from was closed for it, so
  // the failure is also said where the library shows it.
  if (state_.library_) {
    if (state_.services_.notices) state_.services_.notices->say("Could not sign in to Plex: " + failure);
    state_.addError_ = std::move(failure);
  } else {
    state_.error_ = std::move(failure);
  }
  leaveSetup();
}

// ---- the account's servers ----

base::Task<> PlexAccount::loadServers(bool signedIn) {
  state_.error_.reset();
  state_.addError_.reset();
  state_.setStage(AppStage::connecting);
  std::optional<std::string> failure;
  try {
    co_await plexReady();
    plexServers_ = co_await plexResources_->servers(plexToken_.value_or(""));
  } catch (const std::exception&) {
    plexServers_.clear();
    failure = failureText();
  }
  if (state_.disposed_) co_return;
  if (failure) {
    state_.error_ = "Could not list servers: " + *failure;
  } else if (signedIn) {
    std::set<std::string> listed;
    for (const auto& server : plexServers_) listed.insert(plexIdOf(server));
    for (const auto& source : std::vector(state_.servers_))
      if (source->saved.kind == "plex" && !listed.contains(source->saved.id)) state_.connections_->remove(source);
    std::vector<std::shared_ptr<ServerSource>> offline;
    std::vector<base::Task<OpenedServer>> opening;
    for (const auto& source : state_.servers_) {
      if (source->saved.kind != "plex" || source->backend()) continue;
      offline.push_back(source);
      opening.push_back(connectPlexSource(source, true));
    }
    auto outcomes = co_await base::allOf(std::move(opening));
    for (std::size_t i = 0; i < offline.size(); ++i)
      if (!state_.disposed_ && state_.inList(offline[i])) state_.connected(offline[i], std::move(outcomes[i]));
    co_await state_.saveServers();
    state_.compose();
  }
  if (!failure && plexServers_.size() == 1) {
    const auto only = plexServers_.front();
    if (!hasPlexServer(only)) co_await addPlexServer(only);
    if (hasPlexServer(only)) {
      leaveSetup();
      co_return;
    }
  }
  state_.setStage(AppStage::pickServer);
}

base::Task<> PlexAccount::continueWithPlex() {
  if (!hasPlexToken()) {
    co_await startSignIn();
  } else {
    co_await loadServers(false);
  }
}

base::Task<> PlexAccount::refreshPlexServers() {
  if (!hasPlexToken() || refreshing_) co_return;
  refreshing_ = true;
  state_.addError_.reset();
  state_.error_.reset();
  state_.notifyListeners();
  try {
    co_await plexReady();
    plexServers_ = co_await plexResources_->servers(*plexToken_);
  } catch (const std::exception&) {
    state_.addError_ = "Could not list servers: " + failureText();
  }
  refreshing_ = false;
  state_.notifyListeners();
}

std::shared_ptr<ServerSource> PlexAccount::plexSource(const PlexServer& server) const {
  const auto id = plexIdOf(server);
  for (const auto& source : state_.servers_)
    if (source->saved.kind == "plex" && source->saved.id == id) return source;
  return nullptr;
}

bool PlexAccount::hasPlexServer(const PlexServer& server) const {
  auto source = plexSource(server);
  return source && source->backend();
}

bool PlexAccount::everyPlexServerConnected() const {
  return std::all_of(plexServers_.begin(), plexServers_.end(),
                     [this](const PlexServer& server) { return hasPlexServer(server); });
}

base::Task<OpenedServer> PlexAccount::openPlex(PlexServer server) {
  co_await plexReady();
  auto connection = co_await plexResources_->pickConnection(server);
  if (!connection) co_return OpenedServer{nullptr, "Can't reach " + server.name};
  auto backend =
      base::make<backends::plex::PlexBackend>(connection->address, *plexIdentity_, connection->local, server.owned,
                                              server.name, server.accessToken, state_.services_.plexHttp);
  try {
    co_await backend->load();
  } catch (const std::exception&) {
    co_return OpenedServer{nullptr, "Could not read libraries on " + server.name + ": " + failureText()};
  }
  if (backend->libraries().empty()) co_return OpenedServer{nullptr, server.name + " has no music libraries"};
  co_return OpenedServer{backend, std::nullopt};
}

base::Task<> PlexAccount::addPlexServer(PlexServer server) {
  if (openingPlexId_ || hasPlexServer(server)) co_return;
  openingPlexId_ = server.clientId;
  state_.addError_.reset();
  state_.error_.reset();
  state_.notifyListeners();
  auto opened = co_await openPlex(server);
  std::optional<std::string> error = opened.error;
  if (opened.backend && !state_.disposed_)
    error = co_await state_.connections_->addServer(opened.backend, "plex", plexIdOf(server), nullptr, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt);
  openingPlexId_.reset();
  state_.addError_ = error;
  if (!error && state_.stage_ == AppStage::pickServer && everyPlexServerConnected()) {
    leaveSetup();
  } else {
    state_.notifyListeners();
  }
}

base::Task<> PlexAccount::addPlexServers(std::vector<PlexServer> servers) {
  for (const auto& server : servers) {
    co_await addPlexServer(server);
    if (state_.addError_) co_return;
  }
  if (state_.stage_ == AppStage::pickServer) leaveSetup();
}

base::Task<> PlexAccount::signOut() {
  polling_ = false;
  forgetPlexToken();
  plexServers_.clear();
  bool removed = false;
  for (const auto& source : std::vector(state_.servers_)) {
    if (source->saved.kind != "plex") continue;
    state_.connections_->remove(source);
    removed = true;
  }
  if (removed) co_await state_.saveServers();
  state_.compose();
  leaveSetup();
  if (removed) state_.libraryChanged();
}

// ---- reopening saved Plex servers ----

base::Task<> PlexAccount::reconnectPlex(std::vector<std::shared_ptr<ServerSource>> group) {
  auto everyone = [&](const std::string& error) {
    for (const auto& source : group) state_.reopening_->settle(source, OpenedServer{nullptr, error});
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
  for (std::size_t i = 0; i < group.size(); ++i) state_.reopening_->settle(group[i], std::move(outcomes[i]));
}

base::Task<OpenedServer> PlexAccount::connectPlexSource(std::shared_ptr<ServerSource> source, bool complete) {
  for (const auto& server : plexServers_) {
    if (plexIdOf(server) == source->saved.id) co_return co_await openPlex(server);
  }
  if (complete) co_return OpenedServer{nullptr, source->name() + " is not on this Plex account any more"};
  auto account = base::Uri::parse(state_.services_.plexHosts.account);
  const std::string host = account ? account->host : state_.services_.plexHosts.account;
  co_return OpenedServer{nullptr, "Can't reach " + host + " to find " + source->name()};
}

}  // namespace app
