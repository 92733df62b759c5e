/*
 * Holds the saved servers as a list of sources, opens them at start and folds them, together with
 * the local folders, into one combined library that the screens read. init() hooks up the
 * listeners and then runs start(), which loads the account, opens the folders, reads the list,
 * moves old settings, connects and composes, in that order. Later changes pass through compose(),
 * which hands the combined library its sources, names and switches anew, and then through
 * libraryChanged() or setStage(), which notify the listeners. Callbacks given to services hold the
 * state weakly, so a late call finds nothing to change once the state is gone. saveServers()
 * writes the list back, and refuses until it has been read.
 */
#include "app/app_state.hpp"

#include <algorithm>

#include "app/local_folders.hpp"
#include "app/plex_account.hpp"
#include "app/server_connections.hpp"
#include "app/server_reopening.hpp"
#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "backends/local/local_backend.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/remote/message.hpp"
#include "backends/subsonic/subsonic_backend.hpp"
#include "base/async.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/lan_host.hpp"
#include "net/http_error.hpp"
#include "state/server_list.hpp"

namespace app {

std::optional<base::Uri> typedAddress(const std::string& text, const std::string& awayScheme) {
  if (text.find("://") != std::string::npos) return base::Uri::parse(text);
  // Parsed as http first just to learn the host. If that host is not on the local network, the
  // text is parsed again with the caller's scheme; a text that cannot be parsed falls through to
  // the same second attempt and gives none.
  auto plain = base::Uri::parse("http://" + text);
  if (plain && kz::isLanHost(plain->host)) return plain;
  return base::Uri::parse(awayScheme + "://" + text);
}

std::optional<base::Uri> kzServerUri(const std::string& typed) {
  auto address = typedAddress(typed, "http");
  if (!address || address->host.empty()) return std::nullopt;
  address->scheme = "https";
  if (address->port < 0) address->port = 3650;
  return address;
}

std::string kzServerId(const base::Uri& address) { return backends::kzserver::KzServerBackend::savedIdOf(address); }

std::optional<std::string> kzServerId(const std::string& typed) {
  auto address = kzServerUri(typed);
  if (!address) return std::nullopt;
  return kzServerId(*address);
}

// A part sits in a unique_ptr inside the state and has no shared owner of its own, so the state's
// reference count is the one a running task has to hold.
std::shared_ptr<const base::Object> StatePart::shared_from_this() const { return state_.shared_from_this(); }

// Members are built in the order the class declares them: `services_` takes the parameter first,
// and `combined_` then reads from the member because the parameter has been moved from. The parts
// receive references to a state still under construction. Listeners wait for init(), since
// weakSelf() needs a shared owner, which does not exist yet here.
AppState::AppState(Services services)
    : services_(std::move(services)),
      combined_(services_.combined),
      folders_(std::make_unique<LocalFolders>(*this, static_cast<StateHost&>(*this))),
      plex_(std::make_unique<PlexAccount>(*this, static_cast<StateHost&>(*this))),
      connections_(std::make_unique<ServerConnections>(*this, static_cast<StateHost&>(*this))),
      reopening_(std::make_unique<ServerReopening>(*this, static_cast<StateHost&>(*this))) {}

// Defined here because the header only forward-declares the parts, and destroying their
// unique_ptrs needs the complete types.
AppState::~AppState() = default;

std::weak_ptr<AppState> AppState::weakSelf() { return std::static_pointer_cast<AppState>(shared_from_this()); }

// ---- reading ----

std::vector<std::shared_ptr<kz::MusicBackend>> AppState::serverBackends() const {
  std::vector<std::shared_ptr<kz::MusicBackend>> out;
  for (const auto& source : servers_)
    if (source->backend()) out.push_back(source->backend());
  return out;
}

std::vector<std::shared_ptr<ServerSource>> AppState::offlineServers() const {
  std::vector<std::shared_ptr<ServerSource>> out;
  for (const auto& source : servers_)
    if (!source->backend() && !source->retrying) out.push_back(source);
  return out;
}

std::shared_ptr<kz::MusicBackend> AppState::local() const { return combined_->local(); }

std::shared_ptr<ServerSource> AppState::serverByTag(const std::string& tag) const {
  for (const auto& source : servers_)
    if (source->saved.tag == tag) return source;
  return nullptr;
}

std::string AppState::filterKey() const {
  if (servers_.empty()) return "folders";
  const auto& first = servers_.front()->saved;
  return first.sourceId.value_or(first.id);
}

bool AppState::inList(const std::shared_ptr<ServerSource>& source) const {
  return std::find(servers_.begin(), servers_.end(), source) != servers_.end();
}

// Offline sources have a null backend, so without the test of `backend` a null argument would
// match the first of them.
std::shared_ptr<ServerSource> AppState::sourceOf(const kz::MusicBackend* backend) const {
  for (const auto& source : servers_)
    if (backend && source->backend().get() == backend) return source;
  return nullptr;
}

void AppState::insertServer(std::size_t position, std::shared_ptr<ServerSource> source) {
  servers_.insert(servers_.begin() + static_cast<std::ptrdiff_t>(std::min(position, servers_.size())),
                  std::move(source));
}

void AppState::eraseServer(const std::shared_ptr<ServerSource>& source) {
  if (auto it = std::find(servers_.begin(), servers_.end(), source); it != servers_.end()) servers_.erase(it);
}

// ---- start ----

base::Task<> AppState::init() {
  // The task is kept, so a second caller awaits the same run; running initOnce() twice would
  // register the listeners again and repeat the start.
  if (!initTask_) initTask_ = initOnce();
  return *initTask_;
}

// The listeners are set before start() runs, so a change that arrives while the servers are still
// opening is heard. Subscriptions are stored in members because they must last as long as the
// state listens; dispose() resets them.
base::Task<> AppState::initOnce() {
  const auto weak = weakSelf();
  // Tags read from servers' files change what tracks show; a rebuilt artists index only needs a new look.
  combined_->setOnFileTagsChanged([weak] {
    if (auto self = weak.lock(); self && !self->disposed_) self->fileTagsChanged();
  });
  combined_->setOnIndexChanged([weak] {
    if (auto self = weak.lock(); self && !self->disposed_) self->notifyListeners();
  });
  if (services_.splits) {
    splitsListening_ = services_.splits->listen([weak] {
      if (auto self = weak.lock(); self && !self->disposed_) self->splitsChanged();
    });
  }
  combined_->setOnUnreachable([weak](std::shared_ptr<kz::MusicBackend> backend) {
    if (auto self = weak.lock()) self->reopening_->unreachable(std::move(backend));
  });
  serversListening_ = services_.settings->listenToServers([weak](const std::vector<state::SavedServer>& before) {
    if (auto self = weak.lock(); self && !self->disposed_) self->adoptStoredServers(before);
  });
  if (services_.player) {
    playerListening_ = services_.player->listen([weak] {
      if (auto self = weak.lock(); self && !self->disposed_) self->playerChanged();
    });
  }
  try {
    co_await start();
  } catch (const std::exception& failure) {
    base::log("launch failed: {}", failure.what());
    failedStart(backends::remote::userMessage(std::current_exception()));
  }
}

// Settles on whatever was opened before the failure: if the local folders already are, the stage
// becomes ready with the error beside it, otherwise the user chooses a source.
void AppState::failedStart(const std::string& failure) {
  // The saved list is read even when the start broke early, so that the next save keeps every server.
  makeSources();
  error_ = "Could not open your music: " + failure;
  compose();
  setStage(library_ ? AppStage::ready : AppStage::chooseSource);
}

void AppState::makeSources() {
  // Reading twice would replace the sources with new ones that have no backend, losing open
  // connections and a server that migrate() just added. failedStart() can therefore call this
  // whether or not start() got that far.
  if (serversRead_) return;
  servers_.clear();
  for (const auto& saved : services_.settings->servers()) servers_.push_back(std::make_shared<ServerSource>(saved));
  serversRead_ = true;
}

base::Task<> AppState::start() {
  if (services_.onOwnHosts) {
    // Runs beside the start without holding it up. The callback is passed as a parameter, not
    // captured: a coroutine copies its parameters into its frame, while the captures of this
    // temporary lambda would be gone after the first suspension.
    base::spawn([](std::function<void(std::vector<std::string>)> told) -> base::Task<> {
      auto computer = co_await kz::ThisComputer::load();
      auto hosts = computer.names();
      hosts.insert(hosts.end(), computer.addresses().begin(), computer.addresses().end());
      told(std::move(hosts));
    }(services_.onOwnHosts));
  }
  co_await plex_->load();
  try {
    // A failure here is noted and the start goes on, so a broken folder library does not keep the
    // servers from opening.
    co_await folders_->openLocal();
  } catch (const std::exception&) {
    error_ = "Could not open the folder library: " + backends::remote::userMessage(std::current_exception());
  }
  makeSources();
  // Must follow makeSources(), because migrate() appends to the list and saveServers() does
  // nothing before the list is read. It comes before connectAll() so that a server moved from the
  // old settings is opened in this same start.
  co_await migrate();
  auto firstError = co_await reopening_->connectAll();
  compose();
  // With a library open, the first server's error is not put in `error_`; the source that failed
  // carries its own. Without one, it replaces a folder error noted above.
  if (library_) {
    setStage(AppStage::ready);
    co_return;
  }
  if (firstError) error_ = firstError;
  const bool savedPlex =
      std::any_of(servers_.begin(), servers_.end(), [](const auto& source) { return source->saved.kind == "plex"; });
  // Picking a Plex server makes sense only if there is a token, a known server to pick and a saved
  // Plex entry that did not open. Otherwise the user starts from the list of sources.
  if (firstError && plex_->hasPlexToken() && !plex_->plexServers().empty() && savedPlex) {
    setStage(AppStage::pickServer);
  } else {
    setStage(AppStage::chooseSource);
    if (!plex_->plexAccount()) base::spawn(plex_->refreshPlexAccount());
  }
}

// A missing secret, text that is not JSON and JSON that is not an object all give an empty map.
// Values that are not strings are dropped: {"token": "a", "n": 3} yields the token alone.
base::Task<std::map<std::string, std::string>> AppState::secretOf(std::string key) {
  std::map<std::string, std::string> out;
  auto text = co_await services_.secrets->read(std::move(key));
  if (!text) co_return out;
  auto parsed = base::json::tryParse(*text);
  if (!parsed || !parsed->is_object()) co_return out;
  for (const auto& [name, value] : parsed->items())
    if (value.is_string()) out[name] = value.get<std::string>();
  co_return out;
}

// Turns the settings of the single-server time into the first saved list, and does nothing once a
// list has been saved. The old entries are removed last, after the new secret and the list are
// written, so a failure before the list is saved leaves them for the next start.
base::Task<> AppState::migrate() {
  const auto& settings = *services_.settings;
  if (settings.serversSaved()) co_return;
  static const std::vector<std::string> kOldSecrets = {"plex.lastServer", "subsonic.url",  "subsonic.user",
                                                       "subsonic.pass",   "jellyfin.url",  "jellyfin.user",
                                                       "jellyfin.userId", "jellyfin.token"};
  std::map<std::string, std::string> old;
  for (const auto& key : kOldSecrets) {
    auto found = co_await services_.secrets->lookup(key);
    // A secret service that cannot answer may well hold the old sign-in: try again at the next start rather
    // than save a list without it and delete what was never read.
    if (found.unavailable) {
      base::log("the old sign-in is not moved now: the secret service is unavailable");
      migrationPending_ = true;
      co_return;
    }
    if (found.value) old[key] = *found.value;
  }
  const std::string mode = settings.sourceMode();
  // An empty text counts as missing, so a half-filled old sign-in makes no server.
  auto value = [&](const std::string& key) -> std::optional<std::string> {
    auto it = old.find(key);
    if (it == old.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
  std::optional<state::SavedServer> made;
  std::optional<base::Json> secret;
  if (mode == "plex" && value("plex.lastServer")) {
    made = state::SavedServer{.id = "plex:" + *value("plex.lastServer"), .kind = "plex", .tag = "s"};
  } else if (mode == "subsonic" && value("subsonic.url") && value("subsonic.user") && value("subsonic.pass")) {
    const auto url = *value("subsonic.url");
    const auto user = *value("subsonic.user");
    auto address = base::Uri::parse(url);
    // The id comes from the parsed address, in the form the backend itself uses; a URL that cannot
    // be parsed still gets an id from its raw text.
    state::SavedServer server{.id = address && !address->host.empty()
                                        ? backends::subsonic::SubsonicBackend::savedIdOf(*address)
                                        : "subsonic:" + url,
                              .kind = "subsonic",
                              .tag = "s",
                              .url = url,
                              .user = user};
    // Gives filterKey() a source id before the server has answered; connected() later replaces it
    // with the backend's own. The user follows the port directly: host "nas", port 4533 and user
    // "me" give "subsonic:nas:4533me".
    if (address && !address->host.empty())
      server.sourceId = "subsonic:" + address->host + ":" + std::to_string(address->effectivePort()) + user;
    made = server;
    secret = base::Json{{"password", *value("subsonic.pass")}};
  } else if ((mode == "jellyfin" || mode == "emby") && value("jellyfin.url") && value("jellyfin.userId") &&
             value("jellyfin.token")) {
    made = state::SavedServer{.id = mode + ":" + *value("jellyfin.url"),
                              .kind = mode,
                              .tag = "s",
                              .url = value("jellyfin.url"),
                              .user = value("jellyfin.user"),
                              .userId = value("jellyfin.userId")};
    secret = base::Json{{"token", *value("jellyfin.token")}};
  }
  if (made) {
    // The secret is written before the list, so the list does not name a server whose sign-in
    // failed to be stored.
    if (secret) co_await services_.secrets->set(made->secretKey(), base::json::dump(*secret));
    servers_.push_back(std::make_shared<ServerSource>(*made));
  }
  // Saved even when no server was made: a stored empty list marks the move as done, and the next
  // start skips it.
  co_await saveServers(static_cast<std::int64_t>(servers_.size()));
  // Only what was there is deleted: a first start writes nothing to the secret service.
  for (const auto& [key, text] : old) co_await services_.secrets->remove(key);
  if (!mode.empty()) co_await services_.settings->setSourceMode();
}

// Takes the result of opening into the source. On failure the saved facts stay as they were, so
// the server keeps its name and ids while offline. On success the facts are changed in memory
// only; saving the list is left to the caller.
void AppState::connected(const std::shared_ptr<ServerSource>& source, OpenedServer outcome) {
  source->setBackend(outcome.backend, outcome.kzServer);
  if (outcome.backend) {
    source->setError(std::nullopt);
  } else {
    source->setError(outcome.error);
    source->signedOut = outcome.signedOut;
    return;
  }
  auto& saved = source->saved;
  auto& backend = *outcome.backend;
  saved.name = backend.displayName();
  saved.sourceId = backend.sourceId();
  backend.setLabel(saved.label);
  const auto facts = backend.savedFacts();
  if (facts.serverId) saved.serverId = facts.serverId;
  if (facts.user) {
    saved.user = facts.user;
    // Only a signed-in account's renewed token is kept: a server still being set up goes by its setup code.
    if (auto session = kz::sideOf<kz::ServerSession>(outcome.backend)) keepRenewedTokens(*session, saved.secretKey());
  }
  // A server may now report another id than the one saved. It is taken only if no other entry has
  // it, so that two entries never come to share an id here. The tag stays the same, and the
  // combined library's keys are built from the tag.
  const auto& currentId = facts.id;
  if (currentId && *currentId != saved.id) {
    const bool taken = std::any_of(servers_.begin(), servers_.end(),
                                   [&](const auto& other) { return other != source && other->saved.id == *currentId; });
    if (!taken) saved.id = *currentId;
  }
}

void AppState::keepRenewedTokens(kz::ServerSession& session, std::string secretKey) {
  // The session keeps this callback, so it holds the state weakly. The coroutine started inside
  // holds it strongly, which keeps the state alive until the renewed token is stored.
  session.followRenewedTokens([weak = weakSelf(), secretKey](const std::string& token) {
    auto self = weak.lock();
    if (!self || self->disposed_) return;
    // The rest of the secret (the pinned key) stays as it is.
    base::spawn([](std::shared_ptr<AppState> self, std::string key, std::string token) -> base::Task<> {
      auto secret = co_await self->secretOf(key);
      secret["token"] = token;
      co_await self->keepSecret(key, secret);
    }(self, secretKey, token));
  });
}

base::Task<> AppState::keepSecret(std::string key, std::map<std::string, std::string> secret) {
  base::Json object = base::Json::object();
  for (const auto& [name, value] : secret) object[name] = value;
  co_await services_.secrets->set(std::move(key), base::json::dump(object));
}

// ---- composing ----

void AppState::compose() {
  std::shared_ptr<kz::MusicBackend> local;
  // A folder store without any folder counts as no local source, otherwise an empty library would
  // look like an open one.
  if (auto folders = folders_->localFolders(); folders && !folders->libraries().empty()) local = std::move(folders);
  std::vector<core::SourceEntry> entries;
  std::map<std::string, std::string> offlineNames;
  std::set<std::string> signedOut;
  std::map<std::string, std::string> libraryNames;
  std::set<std::string> librariesOff;
  std::set<std::string> kinds;
  for (const auto& source : servers_) {
    const auto& saved = source->saved;
    kinds.insert(saved.kind);
    if (source->backend()) {
      entries.push_back({saved.tag, source->backend()});
    } else {
      // An offline server adds no source, but its name is passed on under its tag, as are its
      // library names and switches below.
      offlineNames[saved.tag] = source->name();
      if (source->signedOut) signedOut.insert(saved.tag);
    }
    // Library ids are unique only within a server, so the tag is put in front: library "3" of the
    // server tagged "s" becomes "s~3".
    for (const auto& [library, name] : saved.libraryNames) libraryNames[saved.tag + "~" + library] = name;
    for (const auto& library : saved.librariesOff) librariesOff.insert(saved.tag + "~" + library);
  }
  combined_->setSources(local, std::move(entries));
  combined_->setFilterKey(filterKey());
  combined_->setOfflineNames(std::move(offlineNames));
  combined_->setSignedOutTags(std::move(signedOut));
  combined_->setLibraryNames(std::move(libraryNames));
  combined_->setLibrariesOff(std::move(librariesOff));
  if (services_.splits) {
    std::map<std::string, std::string> sourceIds;
    // Read after setSources() above, since the ids asked for here are those of the sources just
    // set.
    for (const auto& [tag, sourceId] : combined_->sourceIds()) sourceIds[tag] = sourceId;
    services_.splits->useSources(sourceIds);
    combined_->setSplits(services_.splits->all());
  }
  std::set<std::string> reading;
  for (const auto& source : servers_)
    if (readsFileTags(*source)) reading.insert(source->saved.tag);
  combined_->setFileTagSources(std::move(reading), false);
  // `library_` is either null or the same object as `combined_`; a null pointer is how the rest of
  // the state tells that there is nothing to show.
  library_ = (combined_->servers().empty() && !combined_->local()) ? nullptr : combined_;
  watchServers();
  if (services_.onSourceKinds) {
    std::string joined;
    // The set has already sorted the kinds and removed repeats, so two Jellyfin servers and a
    // Subsonic one give "jellyfin+subsonic". Offline servers count too, and "local" stands for no
    // saved server at all.
    for (const auto& kind : kinds) joined += (joined.empty() ? "" : "+") + kind;
    services_.onSourceKinds(kinds.empty() ? "local" : joined);
  }
}

void AppState::watchServers() {
  for (const auto& source : servers_) {
    const auto& backend = source->backend();
    // Each composition comes through here, so a watcher is kept while its source still has the
    // same backend. `watched` is weak: once the old backend is freed it locks to null, and a new
    // one at the same memory address cannot be mistaken for it.
    if (source->watcher && backend && source->watched.lock() == backend) continue;
    if (source->watcher) source->watcher->dispose();
    source->watcher.reset();
    source->watched.reset();
    auto changes = kz::sideOf<kz::LibraryChangeSource>(backend);
    if (!changes) continue;
    const std::weak_ptr<kz::MusicBackend> weakBackend = backend;
    auto weak = weakSelf();
    // A source whose change connection goes down is looked after like a server that stopped answering.
    changes->setOnNoConnection([weak, weakBackend] {
      auto self = weak.lock();
      if (auto held = weakBackend.lock(); self && held) self->reopening_->unreachable(held);
    });
    source->watcher = base::make<kz::LibraryWatcher>(
        changes,
        [weak, weakBackend] {
          // The watcher lives in the source, which the state owns, so a strong pointer to the
          // state here would form a cycle and keep both alive.
          auto self = weak.lock();
          auto held = weakBackend.lock();
          if (!self || !held) return;
          self->combined_->serverChanged(held);
          self->libraryChanged();
        },
        [weak, weakBackend](std::exception_ptr error) {
          // Sorts failures by whether the server was reached. A bad status or an unreadable answer
          // still came from a server that responds, so it is ignored; a timeout or another kind of
          // HTTP error hands the backend to reopening. Anything else is ignored.
          try {
            std::rethrow_exception(error);
          } catch (const base::TimeoutError&) {
          } catch (const net::HttpError& failure) {
            if (failure.kind() == net::HttpErrorKind::Status || failure.kind() == net::HttpErrorKind::BadAnswer) return;
          } catch (...) {
            return;
          }
          auto self = weak.lock();
          if (auto held = weakBackend.lock(); self && held) self->reopening_->unreachable(held);
        });
    source->watched = backend;
    source->watcher->start();
    listenForResume();
  }
}

void AppState::listenForResume() {
  // Called for every new watcher but subscribes once. The callback walks the list as it is at
  // wake-up, so servers added later are checked as well.
  if (resumed_ || !services_.onResumed) return;
  resumed_ = services_.onResumed([weak = weakSelf()] {
    auto self = weak.lock();
    if (!self || self->disposed_) return;
    for (const auto& source : self->servers_)
      if (source->watcher) base::spawn(source->watcher->check(false));
  });
}

void AppState::setStage(AppStage stage) {
  stage_ = stage;
  // Notifies even when the stage is the same as before; callers that changed an error or the
  // sources rely on this to reach the screens.
  notifyListeners();
}

void AppState::settleStage() { setStage(library_ ? AppStage::ready : AppStage::chooseSource); }

void AppState::sourcesChanged() {
  compose();
  if (!library_) {
    setStage(AppStage::chooseSource);
    return;
  }
  // The pickServer stage is left alone, so a change of another source does not take the user out
  // of choosing a server. Every other stage gives way to ready once there is a library.
  if (stage_ != AppStage::ready && stage_ != AppStage::pickServer) setStage(AppStage::ready);
  libraryChanged();
}

base::Task<> AppState::saveServers(std::optional<std::int64_t> added) {
  // A list that was never read must not be saved over: it would erase every saved server.
  if (!serversRead_) co_return;
  // Nor is an empty list written while the old sign-in waits to be moved: that would end the move for good.
  if (migrationPending_ && servers_.empty()) co_return;
  // The entries are copied before the first suspension, so a change made while the settings are
  // being written does not alter the list being saved.
  std::vector<state::SavedServer> list;
  list.reserve(servers_.size());
  for (const auto& source : servers_) list.push_back(source->saved);
  co_await services_.settings->setServers(std::move(list), added);
}

// Merges three versions of each server: `before`, the stored list, and what this copy holds. If
// the other copy changed a label while this one just learned a server id, the result has both.
void AppState::adoptStoredServers(const std::vector<state::SavedServer>& before) {
  // Until the start has read the list, it takes the stored one as it reads it.
  if (!serversRead_) return;
  std::vector<std::shared_ptr<ServerSource>> next;
  std::vector<std::shared_ptr<ServerSource>> fresh;
  bool changed = false;
  for (const auto& saved : services_.settings->servers()) {
    // Matched by tag, because connected() may change a server's id while it runs.
    auto held = std::find_if(servers_.begin(), servers_.end(),
                             [&](const auto& source) { return source->saved.tag == saved.tag; });
    if (held == servers_.end()) {
      fresh.push_back(std::make_shared<ServerSource>(saved));
      next.push_back(fresh.back());
      changed = true;
      continue;
    }
    auto& source = *held;
    auto was = std::find_if(before.begin(), before.end(), [&](const auto& old) { return old.tag == saved.tag; });
    auto merged = source->saved;
    // What this copy changed and has not saved yet (a server that just answered) stays beside the other's change.
    if (was != before.end()) {
      state::takeChanges(*was, saved, merged);
    } else {
      // Without an earlier version there is nothing to compare with, so the stored entry is taken
      // whole.
      merged = saved;
    }
    // Entries that come out equal cause no change; if nothing else differs either, the function
    // returns below without composing or notifying.
    if (!(source->saved == merged)) {
      source->saved = merged;
      if (const auto& backend = source->backend()) backend->setLabel(merged.label);
      changed = true;
    }
    next.push_back(source);
  }
  for (const auto& source : servers_) {
    if (std::find(next.begin(), next.end(), source) != next.end()) continue;
    // A server this copy has not saved yet is not the other copy's to remove.
    if (std::none_of(before.begin(), before.end(), [&](const auto& old) { return old.tag == source->saved.tag; })) {
      next.push_back(source);
      continue;
    }
    // Its secret went with the other copy's removal; here only the connection ends.
    reopening_->forget(source.get());
    if (source->watcher) source->watcher->dispose();
    source->watcher.reset();
    source->setBackend(nullptr);
    ++serverGeneration_;
    changed = true;
  }
  if (!changed) return;
  // Replaced only after both loops, which still search and iterate over the old list.
  servers_ = std::move(next);
  // While the start runs, it settles the stage itself once it is done.
  if (stage_ == AppStage::loading) {
    compose();
  } else {
    sourcesChanged();
  }
  // Opened last, when the new sources are already in `servers_` and shown as offline until they
  // answer.
  for (const auto& source : fresh) base::spawn(reopening_->retryServer(source));
}

// ---- notifications ----

void AppState::libraryChanged() {
  // Screens can compare this counter with the value they last saw to tell that the contents
  // changed.
  ++revision_;
  combined_->forgetKept(true);
  notifyListeners();
}

void AppState::tracksEdited(std::optional<std::set<std::string>> ids) {
  ++revision_;
  // No set means all tracks, so everything kept is forgotten; a set, even an empty one, passes
  // false. An empty set thus differs from none: none gives forgetKept(true), {} gives
  // forgetKept(false).
  combined_->forgetKept(!ids.has_value());
  if (services_.player) base::spawn(services_.player->refreshTracks(std::move(ids)));
  notifyListeners();
}

void AppState::markShellReady() {
  if (shellReady_) return;
  shellReady_ = true;
  notifyListeners();
}

void AppState::useStores(std::shared_ptr<core::TagStore> tags, std::shared_ptr<core::FileTagReadingService> reading) {
  tagStore_ = std::move(tags);
  fileTagReading_ = std::move(reading);
  tagsListening_.reset();
  if (tagStore_) {
    tagsListening_ = tagStore_->changed.listen([weak = weakSelf()] {
      if (auto self = weak.lock(); self && !self->disposed_) self->tagsChanged();
    });
  }
  // The new reading service has not been told to pause, so the remembered state starts over;
  // playerChanged() then pauses it at once if the player is already loading.
  readingPaused_ = false;
  playerChanged();
}

// The empty set names no edited track: the revision rises and the listeners are told, without the
// full forgetting that an absent set would cause.
void AppState::fileTagsChanged() { tracksEdited(std::set<std::string>{}); }

void AppState::tagsChanged() { tracksEdited(std::set<std::string>{}); }

void AppState::splitsChanged() {
  combined_->setSplits(services_.splits->all());
  libraryChanged();
}

void AppState::playerChanged() {
  if (!fileTagReading_ || !services_.player) return;
  const auto state = services_.player->player().processingState();
  const bool busy = state == player::ProcessingState::loading || state == player::ProcessingState::buffering;
  // `readingPaused_` is what the service was last told, so going from loading to buffering makes
  // no second call.
  if (busy == readingPaused_) return;
  readingPaused_ = busy;
  fileTagReading_->setPaused(busy);
}

void AppState::dispose() {
  // Set first, so that callbacks and coroutines that check it change nothing while the rest is
  // taken down.
  disposed_ = true;
  for (const auto& source : servers_) {
    if (source->watcher) source->watcher->dispose();
    source->watcher.reset();
  }
  reopening_->dispose();
  resumed_.reset();
  splitsListening_.reset();
  serversListening_.reset();
  plex_->dispose();
  folders_->dispose();
  tagsListening_.reset();
  playerListening_.reset();
  // This callback does not test `disposed_` itself, and the combined library is shared and may
  // live on, so the callback is taken away.
  combined_->setOnUnreachable(nullptr);
  combined_->stopIndexing();
  if (fileTagReading_) base::spawn(fileTagReading_->close());
}

// ---- the servers' libraries ----

bool AppState::canTurnOffLibrary(const ServerSource& source, const kz::Library& library) const {
  // A library already off can be switched either way. One that is on may go off only while the
  // combined library lists more than one, so the last one stays.
  return source.saved.librariesOff.contains(library.id) || combined_->libraries().size() > 1;
}

base::Task<> AppState::setLibraryOn(std::shared_ptr<ServerSource> source, kz::Library library, bool on) {
  if (!on && !canTurnOffLibrary(*source, library)) co_return;
  auto& off = source->saved.librariesOff;
  // erase() and insert() both report whether the set really changed; a repeated choice ends here
  // without composing or saving.
  const bool changed = on ? off.erase(library.id) > 0 : off.insert(library.id).second;
  if (!changed) co_return;
  // The screens are updated before the save is awaited, so they do not wait for the settings to be
  // written.
  compose();
  libraryChanged();
  co_await saveServers();
}

base::Task<> AppState::renameLibrary(std::shared_ptr<ServerSource> source, kz::Library library, std::string name) {
  name = base::text::trimmed(name);
  auto& names = source->saved.libraryNames;
  // A name is kept only if it differs from the library's own: "  Jazz " is trimmed to "Jazz" and
  // stored unless the library is already called that. An empty name or the library's own removes
  // the stored one, and if none was stored there is nothing to do.
  if (!name.empty() && name != library.name) {
    if (auto kept = names.find(library.id); kept != names.end() && kept->second == name) co_return;
    names[library.id] = name;
  } else if (names.erase(library.id) == 0) {
    co_return;
  }
  compose();
  libraryChanged();
  co_await saveServers();
}

bool AppState::readsFileTags(const ServerSource& source) const {
  const auto& backend = source.backend();
  // The backend's ability comes before the saved choice: a source that cannot read file tags gives
  // false even if the user once chose true. A server without an address also gives false when no
  // choice is saved.
  if (!kz::sideOf<kz::ReadsFileTags>(backend)) return false;
  if (source.saved.readFileTags) return *source.saved.readFileTags;
  // Plex says which of its connections are local; other servers are judged by their address.
  if (source.saved.kind == "plex") return backend->isLocalConnection();
  const auto address = backend->serverAddress();
  return address && kz::isOnHomeNetwork(address->toString());
}

base::Task<> AppState::setReadsFileTags(std::shared_ptr<ServerSource> source, bool choice) {
  // Both the saved choice and its effect must already match. With nothing saved the first test
  // fails, so choosing true where the default is already true is still stored, and then holds if
  // the server later leaves the home network.
  if (source->saved.readFileTags == choice && readsFileTags(*source) == choice) co_return;
  source->saved.readFileTags = choice;
  std::set<std::string> reading;
  for (const auto& other : servers_)
    if (readsFileTags(*other)) reading.insert(other->saved.tag);
  // The combined library takes the whole set of tags rather than a single change, so the other
  // servers are gathered again too.
  combined_->setFileTagSources(std::move(reading), true);
  notifyListeners();
  co_await saveServers();
}

}  // namespace app
