#include "app/app_state.hpp"

#include <algorithm>

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/local/local_backend.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/remote/message.hpp"
#include "backends/subsonic/subsonic_backend.hpp"
#include "base/async.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/redact.hpp"
#include "base/uri.hpp"
#include "kz_core/lan_host.hpp"
#include "net/http_error.hpp"

namespace app {

namespace {

base::Task<bool> letGoThrough(std::weak_ptr<playback::PlayerService> player, std::string key,
                              std::function<base::Task<>()> write) {
  auto held = player.lock();
  if (!held) co_return false;
  co_return co_await held->letGo(std::move(key), std::move(write));
}

base::Task<> signInThrough(std::weak_ptr<AppState> weak, std::string path) {
  auto self = weak.lock();
  if (!self) co_return;
  co_await self->signInToShare(std::move(path));
}

}  // namespace

std::string subsonicServerId(const base::Uri& address) {
  std::string host = address.host;
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string path = address.path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  return "subsonic:" + host + ":" + std::to_string(address.effectivePort()) + path;
}

std::optional<base::Uri> typedAddress(const std::string& text, const std::string& awayScheme) {
  if (text.find("://") != std::string::npos) return base::Uri::parse(text);
  auto plain = base::Uri::parse("http://" + text);
  if (plain && kz::isLanHost(plain->host)) return plain;
  return base::Uri::parse(awayScheme + "://" + text);
}

AppState::AppState(Services services) : services_(std::move(services)), combined_(services_.combined) {}

AppState::~AppState() = default;

std::string AppState::couldNot(const std::exception& error, const std::string& address) {
  const auto* http = dynamic_cast<const net::HttpError*>(&error);
  const bool unreached =
      dynamic_cast<const base::TimeoutError*>(&error) ||
      (http && http->kind() != net::HttpErrorKind::Status && http->kind() != net::HttpErrorKind::BadAnswer &&
       http->kind() != net::HttpErrorKind::TooLarge);
  if (unreached) {
    auto uri = base::Uri::parse(address);
    return "Can't reach " + (uri && !uri->host.empty() ? uri->host : address);
  }
  // The same plain sentence `remote::userMessage` gives: a source's own wording, never a runtime's.
  const bool plain = dynamic_cast<const base::UserError*>(&error) != nullptr;
  return "Could not connect: " + (plain ? base::redact(error.what()) : std::string("Something went wrong."));
}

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

std::shared_ptr<ServerSource> AppState::sourceOf(const kz::MusicBackend* backend) const {
  for (const auto& source : servers_)
    if (backend && source->backend().get() == backend) return source;
  return nullptr;
}

// ---- start ----

base::Task<> AppState::init() {
  if (!initTask_) initTask_ = initOnce();
  return *initTask_;
}

base::Task<> AppState::initOnce() {
  const auto weakSelf = std::weak_ptr(std::static_pointer_cast<AppState>(shared_from_this()));
  // Tags read from servers' files change what tracks show; a rebuilt artists index only needs a new look.
  combined_->setOnFileTagsChanged([weakSelf] {
    if (auto self = weakSelf.lock(); self && !self->disposed_) self->fileTagsChanged();
  });
  combined_->setOnIndexChanged([weakSelf] {
    if (auto self = weakSelf.lock(); self && !self->disposed_) self->notifyListeners();
  });
  if (services_.splits) {
    splitsListening_ =
        services_.splits->listen([weak = std::weak_ptr(std::static_pointer_cast<AppState>(shared_from_this()))] {
          if (auto self = weak.lock(); self && !self->disposed_) self->splitsChanged();
        });
  }
  combined_->setOnUnreachable([weak = std::weak_ptr(std::static_pointer_cast<AppState>(shared_from_this()))](
                                  std::shared_ptr<kz::MusicBackend> backend) {
    if (auto self = weak.lock()) self->unreachable(std::move(backend));
  });
  if (services_.player) {
    playerListening_ = services_.player->listen([weakSelf] {
      if (auto self = weakSelf.lock(); self && !self->disposed_) self->playerChanged();
    });
  }
  try {
    co_await start();
  } catch (const std::exception& failure) {
    base::log("launch failed: {}", failure.what());
    failedStart(backends::remote::userMessage(std::current_exception()));
  }
}

void AppState::failedStart(const std::string& failure) {
  // The saved list is read even when the start broke early, so that the next save keeps every server.
  makeSources();
  error_ = "Could not open your music: " + failure;
  compose();
  setStage(library_ ? AppStage::ready : AppStage::chooseSource);
}

void AppState::makeSources() {
  if (serversRead_) return;
  servers_.clear();
  for (const auto& saved : services_.settings->servers()) servers_.push_back(std::make_shared<ServerSource>(saved));
  serversRead_ = true;
}

base::Task<> AppState::start() {
  if (services_.onOwnHosts) {
    base::spawn([](std::function<void(std::vector<std::string>)> told) -> base::Task<> {
      auto computer = co_await kz::ThisComputer::load();
      auto hosts = computer.names();
      hosts.insert(hosts.end(), computer.addresses().begin(), computer.addresses().end());
      told(std::move(hosts));
    }(services_.onOwnHosts));
  }
  co_await plexReady();
  plexToken_ = co_await services_.secrets->read("plex.token");
  plexAccount_ = co_await services_.secrets->read("plex.account");
  try {
    co_await openLocal();
  } catch (const std::exception&) {
    error_ = "Could not open the folder library: " + backends::remote::userMessage(std::current_exception());
  }
  makeSources();
  co_await migrate();
  auto firstError = co_await connectAll();
  compose();
  if (library_) {
    setStage(AppStage::ready);
    co_return;
  }
  if (firstError) error_ = firstError;
  const bool savedPlex =
      std::any_of(servers_.begin(), servers_.end(), [](const auto& source) { return source->saved.kind == "plex"; });
  if (firstError && hasPlexToken() && !plexServers_.empty() && savedPlex) {
    setStage(AppStage::pickServer);
  } else {
    setStage(AppStage::chooseSource);
    if (!plexAccount_) base::spawn(refreshPlexAccount());
  }
}

base::Task<std::shared_ptr<backends::local::LocalBackend>> AppState::openLocal() {
  if (!localOpening_) {
    const std::filesystem::path folder = services_.dataFolder;
    localOpening_ = backends::local::LocalBackend::open((folder / "art").string(), (folder / "library.db").string());
  }
  auto opened = co_await *localOpening_;
  if (localSource_ == opened) co_return opened;
  localSource_ = opened;
  opened->setSignIn([weak = std::weak_ptr(std::static_pointer_cast<AppState>(shared_from_this()))](std::string path) {
    return signInThrough(weak, std::move(path));
  });
  if (services_.player) {
    opened->setLetGo([player = std::weak_ptr(services_.player)](std::string key, std::function<base::Task<>()> write) {
      return letGoThrough(player, std::move(key), std::move(write));
    });
  }
  localContent_ = opened->contentVersion();
  localRevision_ = opened->revision();
  localListening_ = opened->listen([weak = std::weak_ptr(std::static_pointer_cast<AppState>(shared_from_this()))] {
    auto self = weak.lock();
    if (!self || !self->localSource_) return;
    const auto content = self->localSource_->contentVersion();
    const auto revision = self->localSource_->revision();
    if (content != self->localContent_) {
      self->localContent_ = content;
      self->localRevision_ = revision;
      self->libraryChanged();
    } else if (revision != self->localRevision_) {
      self->localRevision_ = revision;
      self->notifyListeners();
    }
  });
  base::spawn(opened->resume());
  co_return opened;
}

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
    state::SavedServer server{.id = address && !address->host.empty() ? subsonicServerId(*address) : "subsonic:" + url,
                              .kind = "subsonic",
                              .tag = "s",
                              .url = url,
                              .user = user};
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
    if (secret) co_await services_.secrets->set(made->secretKey(), base::json::dump(*secret));
    servers_.push_back(std::make_shared<ServerSource>(*made));
  }
  co_await saveServers(static_cast<std::int64_t>(servers_.size()));
  for (const auto& key : kOldSecrets) co_await services_.secrets->remove(key);
  if (!mode.empty()) co_await services_.settings->setSourceMode();
}

base::Task<std::optional<std::string>> AppState::connectAll() {
  auto group = servers_;
  auto reopening = reconnectEach(group);
  bool inTime = true;
  try {
    co_await base::withTimeout(reopening, kReopenCap);
  } catch (const base::TimeoutError&) {
    inTime = false;
  }
  if (!inTime) {
    base::spawn([](std::shared_ptr<AppState> self, base::Task<> late) -> base::Task<> {
      co_await late;
      if (!self->disposed_) co_await self->serversAnswered();
    }(std::static_pointer_cast<AppState>(shared_from_this()), reopening));
  }
  co_await saveServers();
  for (const auto& source : servers_)
    if (source->error()) co_return source->error();
  co_return std::nullopt;
}

base::Task<> AppState::reconnectEach(std::vector<std::shared_ptr<ServerSource>> group) {
  std::vector<base::Task<>> runs;
  std::vector<std::shared_ptr<ServerSource>> plex;
  for (const auto& source : group) {
    source->retrying = true;
    source->setError(std::nullopt);
  }
  // Plex servers are found again through one listing of the account's servers.
  for (const auto& source : group) {
    if (source->saved.kind == "plex") {
      plex.push_back(source);
    } else {
      runs.push_back(reconnect(source));
    }
  }
  if (!plex.empty()) runs.push_back(reconnectPlex(std::move(plex)));
  for (auto& run : runs) {
    try {
      co_await run;
    } catch (const std::exception& failure) {
      base::log("a server could not be reopened: {}", failure.what());
    }
  }
}

base::Task<> AppState::reconnect(std::shared_ptr<ServerSource> source) {
  if (source->saved.kind == "plex") {
    co_await reconnectPlex({source});
    co_return;
  }
  Outcome outcome;
  try {
    outcome = co_await reopen(source);
  } catch (const std::exception&) {
    outcome.error = "Could not connect: " + backends::remote::userMessage(std::current_exception());
  }
  settle(source, std::move(outcome));
}

void AppState::settle(const std::shared_ptr<ServerSource>& source, Outcome outcome) {
  source->retrying = false;
  if (!disposed_ && inList(source)) connected(source, std::move(outcome));
}

void AppState::connected(const std::shared_ptr<ServerSource>& source, Outcome outcome) {
  source->setBackend(outcome.backend);
  if (outcome.backend) {
    source->setError(std::nullopt);
  } else {
    source->setError(outcome.error);
    return;
  }
  auto& saved = source->saved;
  auto& backend = *outcome.backend;
  saved.name = backend.displayName();
  saved.sourceId = backend.sourceId();
  std::optional<std::string> currentId;
  if (auto* subsonic = dynamic_cast<backends::subsonic::SubsonicBackend*>(&backend)) {
    subsonic->setLabel(saved.label);
    if (subsonic->serverId()) saved.serverId = subsonic->serverId();
    currentId = subsonicServerId(subsonic->address());
  } else if (auto* jellyfin = dynamic_cast<backends::jellyfin::JellyfinBackend*>(&backend)) {
    jellyfin->setLabel(saved.label);
    currentId = std::string(kz::nameOf(jellyfin->flavor())) + ":" + jellyfin->serverId();
  }
  if (currentId && *currentId != saved.id) {
    const bool taken = std::any_of(servers_.begin(), servers_.end(),
                                   [&](const auto& other) { return other != source && other->saved.id == *currentId; });
    if (!taken) saved.id = *currentId;
  }
}

// ---- composing ----

void AppState::compose() {
  std::shared_ptr<kz::MusicBackend> local;
  if (localSource_ && !localSource_->libraries().empty()) local = localSource_;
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
      offlineNames[saved.tag] = source->name();
      if (source->signedOut) signedOut.insert(saved.tag);
    }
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
    for (const auto& [tag, sourceId] : combined_->sourceIds()) sourceIds[tag] = sourceId;
    services_.splits->useSources(sourceIds);
    combined_->setSplits(services_.splits->all());
  }
  std::set<std::string> reading;
  for (const auto& source : servers_)
    if (readsFileTags(*source)) reading.insert(source->saved.tag);
  combined_->setFileTagSources(std::move(reading), false);
  library_ = (combined_->servers().empty() && !combined_->local()) ? nullptr : combined_;
  watchServers();
  if (services_.onSourceKinds) {
    std::string joined;
    for (const auto& kind : kinds) joined += (joined.empty() ? "" : "+") + kind;
    services_.onSourceKinds(kinds.empty() ? "local" : joined);
  }
}

void AppState::watchServers() {
  for (const auto& source : servers_) {
    const auto& backend = source->backend();
    if (source->watcher && backend && source->watched.lock() == backend) continue;
    if (source->watcher) source->watcher->dispose();
    source->watcher.reset();
    source->watched.reset();
    auto changes = std::dynamic_pointer_cast<kz::LibraryChangeSource>(backend);
    if (!changes) continue;
    const std::weak_ptr<kz::MusicBackend> weakBackend = backend;
    auto weak = std::weak_ptr(std::static_pointer_cast<AppState>(shared_from_this()));
    if (dynamic_cast<backends::jellyfin::JellyfinBackend*>(backend.get()) ||
        dynamic_cast<backends::plex::PlexBackend*>(backend.get())) {
      changes->setOnNoConnection([weak, weakBackend] {
        auto self = weak.lock();
        if (auto held = weakBackend.lock(); self && held) self->unreachable(held);
      });
    }
    source->watcher = base::make<kz::LibraryWatcher>(
        changes,
        [weak, weakBackend] {
          auto self = weak.lock();
          auto held = weakBackend.lock();
          if (!self || !held) return;
          self->combined_->serverChanged(held);
          self->libraryChanged();
        },
        [weak, weakBackend](std::exception_ptr error) {
          try {
            std::rethrow_exception(error);
          } catch (const base::TimeoutError&) {
          } catch (const net::HttpError& failure) {
            if (failure.kind() == net::HttpErrorKind::Status || failure.kind() == net::HttpErrorKind::BadAnswer) return;
          } catch (...) {
            return;
          }
          auto self = weak.lock();
          if (auto held = weakBackend.lock(); self && held) self->unreachable(held);
        });
    source->watched = backend;
    source->watcher->start();
    listenForResume();
  }
}

void AppState::listenForResume() {
  if (resumed_ || !services_.onResumed) return;
  resumed_ = services_.onResumed([weak = std::weak_ptr(std::static_pointer_cast<AppState>(shared_from_this()))] {
    auto self = weak.lock();
    if (!self || self->disposed_) return;
    for (const auto& source : self->servers_)
      if (source->watcher) base::spawn(source->watcher->check(false));
  });
}

void AppState::setStage(AppStage stage) {
  stage_ = stage;
  notifyListeners();
}

void AppState::settleStage() { setStage(library_ ? AppStage::ready : AppStage::chooseSource); }

void AppState::sourcesChanged() {
  compose();
  if (!library_) {
    setStage(AppStage::chooseSource);
    return;
  }
  if (stage_ != AppStage::ready && stage_ != AppStage::pickServer) setStage(AppStage::ready);
  libraryChanged();
}

base::Task<> AppState::serversAnswered() {
  co_await saveServers();
  compose();
  if (stage_ == AppStage::ready) {
    libraryChanged();
  } else if (stage_ == AppStage::chooseSource && library_) {
    error_.reset();
    setStage(AppStage::ready);
  } else {
    notifyListeners();
  }
}

base::Task<> AppState::saveServers(std::optional<std::int64_t> added) {
  // A list that was never read must not be saved over: it would erase every saved server.
  if (!serversRead_) co_return;
  // Nor is an empty list written while the old sign-in waits to be moved: that would end the move for good.
  if (migrationPending_ && servers_.empty()) co_return;
  std::vector<state::SavedServer> list;
  list.reserve(servers_.size());
  for (const auto& source : servers_) list.push_back(source->saved);
  co_await services_.settings->setServers(std::move(list), added);
}

// ---- retries and notifications ----

base::Task<> AppState::retryServer(std::shared_ptr<ServerSource> source) {
  if (source->retrying) co_return;
  source->retrying = true;
  source->setError(std::nullopt);
  notifyListeners();
  co_await reconnect(source);
  if (!inList(source)) co_return;
  co_await saveServers();
  if (!source->backend()) {
    notifyListeners();
  } else {
    sourcesChanged();
  }
}

base::Task<> AppState::retryOffline() {
  auto offline = offlineServers();
  if (offline.empty()) co_return;
  error_.reset();
  notifyListeners();
  co_await reconnectEach(offline);
  co_await serversAnswered();
  if (!library_) {
    for (const auto& source : offline) {
      if (source->error()) {
        error_ = source->error();
        break;
      }
    }
    notifyListeners();
  }
}

void AppState::libraryChanged() {
  ++revision_;
  combined_->forgetKept(true);
  notifyListeners();
}

void AppState::tracksEdited(std::optional<std::set<std::string>> ids) {
  ++revision_;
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
    tagsListening_ =
        tagStore_->changed.listen([weak = std::weak_ptr(std::static_pointer_cast<AppState>(shared_from_this()))] {
          if (auto self = weak.lock(); self && !self->disposed_) self->tagsChanged();
        });
  }
  readingPaused_ = false;
  playerChanged();
}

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
  if (busy == readingPaused_) return;
  readingPaused_ = busy;
  fileTagReading_->setPaused(busy);
}

void AppState::dispose() {
  disposed_ = true;
  typed_.reset();
  for (const auto& source : servers_) {
    if (source->watcher) source->watcher->dispose();
    source->watcher.reset();
  }
  retryTimers_.clear();
  resumed_.reset();
  splitsListening_.reset();
  polling_ = false;
  localListening_.reset();
  tagsListening_.reset();
  playerListening_.reset();
  combined_->setOnUnreachable(nullptr);
  combined_->stopIndexing();
  if (fileTagReading_) base::spawn(fileTagReading_->close());
}

}  // namespace app
