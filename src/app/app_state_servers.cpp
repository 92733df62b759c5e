// Opening saved servers again, adding new ones, and following servers that stop and start answering.
#include <algorithm>

#include "app/app_state.hpp"
#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/jellyfin/jellyfin_errors.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/message.hpp"
#include "backends/subsonic/subsonic_backend.hpp"
#include "backends/subsonic/subsonic_errors.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/uri.hpp"
#include "base/uuid.hpp"
#include "playback/source_probe.hpp"

namespace app {

namespace {

using backends::jellyfin::JellyfinBackend;
using backends::jellyfin::JellyfinFlavor;
using backends::subsonic::SubsonicBackend;

/// How long to wait before each look for an offline server; the last one repeats.
constexpr std::array<base::Duration, 5> kRetryDelays = {std::chrono::seconds(3), std::chrono::seconds(5),
                                                        std::chrono::seconds(10), std::chrono::seconds(20),
                                                        std::chrono::seconds(30)};

constexpr const char* kNotAnAddress = "That does not look like a server address.";
constexpr const char* kWrongLogin = "Wrong username or password.";
/// The Subsonic API's answer to a user name or password it does not know, and the HTTP status some servers give.
constexpr int kSubsonicWrongLogin = 40;
/// What servers that only take the password itself answer to a token sign-in: a missing parameter (the password),
/// or token sign-in refused outright.
constexpr int kSubsonicMissingParameter = 10;
constexpr int kSubsonicNoTokens = 41;
constexpr const char* kNoTokenSignIn =
    "This server doesn't accept token sign-in, and Kestrune signs in with a token so that your password is never "
    "sent. Turn on token sign-in on the server, or use another server.";
constexpr int kUnauthorized = 401;

// Gives a flavor for the two kinds that JellyfinBackend serves and nothing for the rest; reopen
// and remove use it to tell those kinds apart.
std::optional<JellyfinFlavor> flavorNamed(const std::string& kind) {
  if (kind == "jellyfin") return JellyfinFlavor::jellyfin;
  if (kind == "emby") return JellyfinFlavor::emby;
  return std::nullopt;
}

std::string labelText(JellyfinFlavor flavor) { return std::string(backends::jellyfin::labelOf(flavor)); }

/// A Subsonic server's refusal in words: the one of a server that takes no token sign-in, else the connection wording.
std::string subsonicFailure(const backends::subsonic::SubsonicException& failure, const std::string& address) {
  if (failure.code() == kSubsonicMissingParameter || failure.code() == kSubsonicNoTokens) return kNoTokenSignIn;
  return AppState::couldNot(failure, address);
}

// Trims both ends and gives empty text for blank input, which renameServer turns into no label.
std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Failures are only logged, since callers spawn this and do not wait for the result. The shared
// pointer keeps the backend alive until the request is over, even after its source has let go of
// it.
base::Task<> signOutQuietly(std::shared_ptr<JellyfinBackend> backend) {
  try {
    co_await backend->signOut();
  } catch (const std::exception& failure) {
    base::log("the server session could not be ended: {}", failure.what());
  }
}

/// The address a server is probed at when it stops answering.
std::optional<std::string> probeAddressOf(const kz::MusicBackend& backend) {
  // A backend of another type yields no address, so unreachable leaves its source alone.
  if (auto* subsonic = dynamic_cast<const SubsonicBackend*>(&backend)) return subsonic->address().toString();
  if (auto* jellyfin = dynamic_cast<const JellyfinBackend*>(&backend)) return jellyfin->baseUri().toString();
  if (auto* plex = dynamic_cast<const backends::plex::PlexBackend*>(&backend)) return plex->baseUri().toString();
  return std::nullopt;
}

}  // namespace

// Looks in memory, then in the secret store, and makes a new id only when both have none. An empty
// stored value counts as none. Keeping the id lets the server see the same device on each run.
base::Task<std::string> AppState::jellyfinDevice() {
  if (jellyfinDevice_) co_return *jellyfinDevice_;
  auto kept = co_await services_.secrets->lookup("jellyfin.deviceId");
  if (kept.value && !kept.value->empty()) {
    jellyfinDevice_ = *kept.value;
  } else {
    jellyfinDevice_ = base::randomUuid();
    // While the secret service cannot answer, the kept id may still exist: the new one serves this run only.
    if (!kept.unavailable) co_await services_.secrets->set("jellyfin.deviceId", jellyfinDevice_);
  }
  co_return *jellyfinDevice_;
}

// ---- reopening ----

base::Task<AppState::Outcome> AppState::reopen(std::shared_ptr<ServerSource> source) {
  // A copy, because the source can be edited or removed during the awaits below.
  const auto saved = source->saved;
  auto secret = co_await secretOf(saved.secretKey());
  const std::string version = services_.version.empty() ? kFallbackVersion : services_.version;
  if (saved.kind == "subsonic") {
    // Missing details end here with an error instead of a request. The stored secret holds a
    // "password" entry for this kind and a "token" entry for the Jellyfin kinds, just as the
    // adding code wrote them.
    if (!saved.url || !saved.user || !secret.contains("password"))
      co_return Outcome{nullptr, "Navidrome is not set up"};
    auto address = typedAddress(*saved.url, "http");
    if (!address) co_return Outcome{nullptr, kNotAnAddress};
    auto backend = base::make<SubsonicBackend>(*address, *saved.user, secret["password"], saved.serverId);
    try {
      co_await backend->load();
    } catch (const backends::subsonic::SubsonicException& failure) {
      co_return Outcome{nullptr, subsonicFailure(failure, address->toString())};
    } catch (const std::exception& failure) {
      co_return Outcome{nullptr, couldNot(failure, address->toString())};
    }
    co_return Outcome{backend, std::nullopt};
  }
  if (auto flavor = flavorNamed(saved.kind)) {
    const auto label = labelText(*flavor);
    if (!saved.url || !saved.userId || !secret.contains("token")) co_return Outcome{nullptr, label + " is not set up"};
    auto address = typedAddress(*saved.url, "http");
    if (!address) co_return Outcome{nullptr, kNotAnAddress};
    const auto device = co_await jellyfinDevice();
    auto backend = base::make<JellyfinBackend>(version, device, *flavor, *address, secret["token"], *saved.userId);
    try {
      co_await backend->load();
    } catch (const backends::jellyfin::JellyfinHttpException& failure) {
      // A 401 means the server no longer takes the kept token, and trying again will not help, so
      // the user is asked to sign in. Other statuses get the general wording.
      if (failure.statusCode() == 401)
        co_return Outcome{nullptr, label + " signed you out. Edit the connection to sign in again."};
      co_return Outcome{nullptr, "Could not connect: " + backends::remote::userMessage(std::current_exception())};
    } catch (const std::exception& failure) {
      co_return Outcome{nullptr, couldNot(failure, address->toString())};
    }
    // A load can succeed and still leave nothing to show, for example after access to the music
    // was withdrawn; that counts as a failure.
    if (backend->libraries().empty()) co_return Outcome{nullptr, label + " has no music library for you any more."};
    co_return Outcome{backend, std::nullopt};
  }
  // Plex sources also end here if they are passed in; they are reopened as a group by
  // reconnectPlex.
  co_return Outcome{nullptr, "This version of Kestrune can't open this kind of server."};
}

// ---- servers that stop answering ----

void AppState::unreachable(std::shared_ptr<kz::MusicBackend> backend) {
  auto source = sourceOf(backend.get());
  if (!source) return;
  auto address = probeAddressOf(*backend);
  // Several failing requests can report the same server at once. probing_ lets one probe run per
  // source, and probeUnreachable takes the entry out again on success and on exception.
  if (!address || probing_.contains(source.get())) return;
  probing_.insert(source.get());
  base::spawn(probeUnreachable(source, backend, *address));
}

// A failed request alone does not take a server offline: it is probed first, and only silence
// drops the backend, sets the error, starts the search and shows the notice.
base::Task<> AppState::probeUnreachable(std::shared_ptr<ServerSource> source, std::shared_ptr<kz::MusicBackend> backend,
                                        std::string address) {
  bool answers = false;
  try {
    answers = co_await playback::sourceAnswers(address);
  } catch (...) {
    // Without this the source would stay marked as being probed and later reports about it would
    // be ignored.
    probing_.erase(source.get());
    throw;
  }
  probing_.erase(source.get());
  // The world may have changed during the probe. A source that was removed or has a different
  // backend by now must not be put offline by an old report.
  if (answers || disposed_ || source->backend() != backend || !inList(source)) co_return;
  source->setBackend(nullptr);
  auto uri = base::Uri::parse(address);
  source->setError("Can't reach " + (uri ? uri->host : address));
  lookFor(source, 0, address);
  sourcesChanged();
  if (services_.notices) services_.notices->say("Can\u2019t reach " + source->name() + ".");
}

void AppState::lookFor(std::shared_ptr<ServerSource> source, int attempt, std::string address) {
  // Attempts 0 to 4 wait 3, 5, 10, 20 and 30 seconds. The clamp maps attempt 5 and later to index
  // 4, so the search goes on every 30 seconds.
  const auto delay = kRetryDelays[static_cast<std::size_t>(std::clamp(attempt, 0, 4))];
  // One timer is kept per source, and storing a new one replaces the old. The callback holds the
  // app weakly, so a waiting timer does not keep it alive, and the source strongly, so it still
  // exists when the timer fires.
  retryTimers_[source.get()] = base::after(
      delay, [weak = std::weak_ptr(std::static_pointer_cast<AppState>(shared_from_this())), source, attempt, address] {
        if (auto self = weak.lock()) base::spawn(self->lookForNow(source, attempt, address));
      });
}

base::Task<> AppState::lookForNow(std::shared_ptr<ServerSource> source, int attempt, std::string address) {
  // The address is the one the source was reached at when it stopped answering: a Plex server has no saved one.
  if (!source->retrying) {
    // A probe that throws is logged and counts as no answer, so the search continues with the next
    // delay.
    bool answers = false;
    try {
      answers = co_await playback::sourceAnswers(address);
    } catch (const std::exception& failure) {
      base::log("the server could not be looked for: {}", failure.what());
    }
    // The source may have been reconnected or removed while the probe ran. An answer only proves
    // that something is listening, so the notice that it is back waits until retryServer has given
    // it a backend.
    if (answers && !disposed_ && inList(source) && !source->backend()) {
      co_await retryServer(source);
      if (source->backend() && inList(source) && services_.notices)
        services_.notices->say(source->name() + " is back.");
    }
  }
  // Also reached when another retry is under way: the probe is skipped but the timer is set again,
  // in case that retry fails. The entry is erased once the source is connected or gone.
  if (!disposed_ && inList(source) && !source->backend()) {
    lookFor(source, attempt + 1, address);
  } else {
    retryTimers_.erase(source.get());
  }
}

// ---- adding ----

void AppState::beginAdd(const std::string& address) {
  typed_.reset();
  // Decided once here and remembered, because endAdd must finish in the same mode. With a library
  // open, progress and errors stay beside the sources; otherwise the stage moves to connecting.
  addingInPlace_ = stage_ == AppStage::ready && library_;
  if (addingInPlace_) {
    adding_ = address;
    addError_.reset();
    notifyListeners();
  } else {
    error_.reset();
    setStage(AppStage::connecting);
  }
}

// In place, this also runs on success to clear adding_ and the old error. Outside that mode a
// success needs nothing here, and only a failure settles the stage.
void AppState::endAdd(std::optional<std::string> error) {
  if (addingInPlace_) {
    addingInPlace_ = false;
    adding_.reset();
    addError_ = std::move(error);
    notifyListeners();
  } else if (error) {
    error_ = std::move(error);
    settleStage();
  }
}

void AppState::clearAddError() {
  // While an add is running the error belongs to it, so it is left for endAdd to set.
  if (adding_) return;
  addError_.reset();
  typed_.reset();
  notifyListeners();
}

// An offline source with the same id is not a twin, as addServer takes it over. besides leaves out
// the source being edited, which would otherwise be reported as its own duplicate.
std::shared_ptr<ServerSource> AppState::connectedWithId(const std::string& id, const ServerSource* besides) const {
  for (const auto& source : servers_)
    if (source.get() != besides && source->backend() && source->saved.id == id) return source;
  return nullptr;
}

// Checks the address and looks for a twin before any request, then loads the backend to prove the
// login, and only then saves through addServer. Each way out after beginAdd goes through endAdd,
// or adding_ would stay set.
base::Task<> AppState::connectSubsonic(std::string address, std::string user, std::string password,
                                       std::shared_ptr<ServerSource> replaced) {
  beginAdd(address);
  auto uri = typedAddress(address, "http");
  const bool readable = uri && !uri->host.empty();
  const auto id = readable ? subsonicServerId(*uri) : std::string();
  if (readable) {
    if (auto twin = connectedWithId(id, replaced.get())) {
      endAdd(twin->name() + " is already in your collection.");
      co_return;
    }
  }
  std::optional<std::string> serverId;
  // An edited Subsonic source keeps its server id. A new one takes the id kept in the settings for
  // this address, if there is one, and otherwise a random one.
  if (replaced && replaced->saved.kind == "subsonic") {
    serverId = replaced->saved.serverId;
  } else {
    const auto& made = services_.settings->madeServerIds();
    auto kept = made.find(id);
    serverId = kept != made.end() ? kept->second : base::randomUuid();
  }
  if (!readable) {
    endAdd(kNotAnAddress);
    co_return;
  }
  auto backend = base::make<SubsonicBackend>(*uri, user, password, serverId);
  try {
    co_await backend->load();
  } catch (const backends::subsonic::SubsonicException& failure) {
    // A wrong login can arrive as API code 40 or, in the next handler, as HTTP status 401; both
    // give the same message.
    endAdd(failure.code() == kSubsonicWrongLogin ? std::string(kWrongLogin)
                                                 : subsonicFailure(failure, uri->toString()));
    co_return;
  } catch (const backends::subsonic::SubsonicHttpException& failure) {
    endAdd(failure.status() == kUnauthorized ? std::string(kWrongLogin) : couldNot(failure, uri->toString()));
    co_return;
  } catch (const std::exception& failure) {
    endAdd(couldNot(failure, uri->toString()));
    co_return;
  }
  // The id is worked out again from the backend's own address, while the address is saved as it
  // was typed. The password is passed separately, so it goes to the secret store and not into the
  // saved server.
  auto error =
      co_await addServer(backend, "subsonic", subsonicServerId(backend->address()), replaced,
                         std::map<std::string, std::string>{{"password", password}}, address, user, std::nullopt);
  endAdd(error);
}

base::Task<AppState::JellyfinProbe> AppState::probeJellyfin(std::string address,
                                                            std::shared_ptr<ServerSource> replaced) {
  auto uri = typedAddress(address, "https");
  if (!uri || uri->host.empty()) co_return JellyfinProbe{std::nullopt, kNotAnAddress};
  backends::jellyfin::JellyfinServerInfo info;
  try {
    // A reply that cannot be understood means another kind of server, so FormatError is caught
    // ahead of the general handler, which would speak of a connection problem.
    info = co_await JellyfinBackend::probe(*uri);
  } catch (const backends::remote::FormatError&) {
    co_return JellyfinProbe{std::nullopt, "That is not a Jellyfin or Emby server."};
  } catch (const std::exception& failure) {
    if (address.find("://") == std::string::npos && uri->scheme == "https")
      co_return JellyfinProbe{
          std::nullopt,
          "Could not connect over https. If the server only takes http, type http:// before its address."};
    co_return JellyfinProbe{std::nullopt, couldNot(failure, uri->toString())};
  }
  // Must have the same form as the id finishJellyfinAdd saves, flavor name, colon, server id, or
  // an already connected server would not be recognised.
  const auto id = std::string(kz::nameOf(info.flavor)) + ":" + info.id;
  if (auto twin = connectedWithId(id, replaced.get()))
    co_return JellyfinProbe{std::nullopt, twin->name() + " is already in your collection."};
  co_return JellyfinProbe{info, std::nullopt};
}

// Shared by the password and Quick Connect sign-ins, which differ in the task passed in, the words
// for who signs in and the text for a refusal. A 401 can surface as either of two exception types,
// so both are checked.
base::Task<AppState::Outcome> AppState::openJellyfin(
    JellyfinFlavor flavor, std::string who, std::string refused,
    base::Task<std::shared_ptr<backends::jellyfin::JellyfinBackend>> signingIn) {
  const auto label = labelText(flavor);
  std::shared_ptr<JellyfinBackend> backend;
  std::optional<std::string> error;
  try {
    backend = co_await signingIn;
    co_await backend->load();
    if (backend->libraries().empty()) error = label + " has no music library " + who + " can see.";
  } catch (const backends::jellyfin::JellyfinHttpException& failure) {
    error = failure.statusCode() == kUnauthorized
                ? refused
                : "Could not sign in: " + backends::remote::userMessage(std::current_exception());
  } catch (const net::HttpError& failure) {
    error = failure.kind() == net::HttpErrorKind::Status && failure.status() == kUnauthorized
                ? refused
                : "Could not sign in: " + backends::remote::userMessage(std::current_exception());
  } catch (const std::exception&) {
    error = "Could not sign in: " + backends::remote::userMessage(std::current_exception());
  }
  if (error) {
    // A backend here means the sign-in worked and a later step failed, so the server holds a
    // session nobody will use. After a failed sign-in the pointer is null and there is nothing to
    // end.
    if (backend) dropUnused(backend);
    co_return Outcome{nullptr, error};
  }
  co_return Outcome{backend, std::nullopt};
}

base::Task<> AppState::finishJellyfinAdd(Outcome opened, std::string typedUser,
                                         std::shared_ptr<ServerSource> replaced) {
  auto backend = std::dynamic_pointer_cast<JellyfinBackend>(opened.backend);
  // openJellyfin returns either a backend or an error, so a null cast means the error is the
  // result.
  if (!backend) {
    endAdd(opened.error);
    co_return;
  }
  const std::string kind(kz::nameOf(backend->flavor()));
  // The server's spelling of the user name is preferred. The typed one is the fallback, and it is
  // empty after Quick Connect.
  const auto shownUser = backend->userName().empty() ? typedUser : backend->userName();
  auto error = co_await addServer(backend, kind, kind + ":" + backend->serverId(), replaced,
                                  std::map<std::string, std::string>{{"token", backend->token()}},
                                  backend->baseUri().toString(), shownUser, backend->userId());
  // If addServer refuses, the new session has no owner and is ended.
  if (error) dropUnused(backend);
  endAdd(error);
}

// Probes first, because the flavor and base address needed for signing in come from the server's
// answer, not from what was typed.
base::Task<> AppState::connectJellyfin(std::string address, std::string user, std::string password,
                                       std::shared_ptr<ServerSource> replaced) {
  beginAdd(address);
  auto probed = co_await probeJellyfin(address, replaced);
  if (!probed.info) {
    endAdd(probed.error);
    co_return;
  }
  const auto& info = *probed.info;
  const std::string version = services_.version.empty() ? kFallbackVersion : services_.version;
  const auto device = co_await jellyfinDevice();
  auto opened =
      co_await openJellyfin(info.flavor, user, kWrongLogin,
                            JellyfinBackend::signIn(info.baseUri, info.flavor, user, password, version, device));
  co_await finishJellyfinAdd(std::move(opened), user, replaced);
}

// Reports problems in its return value and does not touch the add state, since the user has yet to
// approve the code. beginAdd follows in finishJellyfinQuickConnect.
base::Task<QuickConnectStart> AppState::startJellyfinQuickConnect(std::string address,
                                                                  std::shared_ptr<ServerSource> replaced) {
  auto probed = co_await probeJellyfin(address, replaced);
  if (!probed.info) co_return QuickConnectStart{nullptr, probed.error};
  const auto& info = *probed.info;
  // Tested before asking whether the feature is enabled, as that question only makes sense for a
  // Jellyfin server.
  if (info.flavor == JellyfinFlavor::emby)
    co_return QuickConnectStart{nullptr, "Emby has no Quick Connect. Sign in with your username and password."};
  try {
    if (!co_await JellyfinBackend::quickConnectEnabled(info.baseUri))
      co_return QuickConnectStart{nullptr,
                                  "Quick Connect is off on this server. An administrator turns it on in Jellyfin's "
                                  "dashboard; or sign in with your password."};
    const std::string version = services_.version.empty() ? kFallbackVersion : services_.version;
    const auto device = co_await jellyfinDevice();
    co_return QuickConnectStart{co_await JellyfinBackend::startQuickConnect(info.baseUri, version, device),
                                std::nullopt};
  } catch (const std::exception&) {
    co_return QuickConnectStart{
        nullptr, "Could not start Quick Connect: " + backends::remote::userMessage(std::current_exception())};
  }
}

base::Task<> AppState::finishJellyfinQuickConnect(
    std::shared_ptr<backends::jellyfin::JellyfinQuickConnect> quickConnect, std::shared_ptr<ServerSource> replaced) {
  beginAdd(quickConnect->baseUri().host);
  auto opened =
      co_await openJellyfin(JellyfinFlavor::jellyfin, "this account",
                            "Jellyfin did not take the Quick Connect code. Start again.", quickConnect->signIn());
  co_await finishJellyfinAdd(std::move(opened), "", replaced);
}

void AppState::cancelJellyfinQuickConnect(
    const std::shared_ptr<backends::jellyfin::JellyfinQuickConnect>& quickConnect) {
  if (quickConnect) quickConnect->close();
}

// Ends the session of a backend that will not be kept. If another source uses a different backend
// object with the same token, signing out would cut that one off too, so nothing is done.
void AppState::dropUnused(std::shared_ptr<kz::MusicBackend> backend) {
  auto jellyfin = std::dynamic_pointer_cast<JellyfinBackend>(backend);
  if (!jellyfin) return;
  for (const auto& source : servers_) {
    auto other = std::dynamic_pointer_cast<JellyfinBackend>(source->backend());
    if (other && other != jellyfin && other->token() == jellyfin->token()) return;
  }
  base::spawn(signOutQuietly(jellyfin));
}

// Takes a loaded backend and either updates an existing source or makes a new one. The result is
// an error text, or nothing on success; it is also nothing when the source being edited was
// removed meanwhile.
base::Task<std::optional<std::string>> AppState::addServer(std::shared_ptr<kz::MusicBackend> backend, std::string kind,
                                                           std::string id, std::shared_ptr<ServerSource> replaced,
                                                           std::optional<std::map<std::string, std::string>> secret,
                                                           std::optional<std::string> url,
                                                           std::optional<std::string> user,
                                                           std::optional<std::string> userId) {
  // Checked again although callers looked earlier, because another add may have connected the same
  // server during their requests.
  if (auto twin = connectedWithId(id, replaced.get())) co_return twin->name() + " is already in your collection.";
  if (replaced && !inList(replaced)) {
    dropUnused(backend);
    co_return std::nullopt;
  }
  // An offline source with this id is the same server. A plain add takes it over; an edit of
  // another source removes it, so that two entries do not end up with one id. The loop leaves
  // right after remove because its copy is then out of date.
  for (const auto& other : std::vector(servers_)) {
    if (other == replaced || other->backend() || other->saved.id != id) continue;
    if (!replaced) {
      replaced = other;
    } else {
      remove(other);
    }
    break;
  }
  // The existing source is reused if its id matches, or if it has no sourceId and is of the same
  // kind. An edit that points elsewhere otherwise gets a new source, so data kept under the old
  // tag is not mixed with another server's.
  const bool makeNew =
      !replaced || (replaced->saved.id != id && !(!replaced->saved.sourceId && replaced->saved.kind == kind));
  std::shared_ptr<ServerSource> source;
  if (makeNew) {
    // The place is noted before the removal, so the new server takes over the old one's position:
    // replacing index 1 of three leaves two, and the new one goes in at 1.
    auto position = replaced ? std::find(servers_.begin(), servers_.end(), replaced) - servers_.begin()
                             : static_cast<std::ptrdiff_t>(servers_.size());
    if (replaced) remove(replaced);
    // Tags are collected after the replaced source has left the list, so its tag is not among
    // those in use.
    std::set<std::string> inUse;
    for (const auto& other : servers_) inUse.insert(other->saved.tag);
    const auto& settings = *services_.settings;
    auto [added, tag] = state::SavedServer::tagForAdding(id, settings.serversAdded(), settings.serverTags(), inUse);
    source = std::make_shared<ServerSource>(
        state::SavedServer{.id = id, .kind = kind, .tag = tag, .url = url, .user = user, .userId = userId});
    position = std::min<std::ptrdiff_t>(position, static_cast<std::ptrdiff_t>(servers_.size()));
    servers_.insert(servers_.begin() + position, source);
    co_await saveServers(added);
  } else {
    source = replaced;
    auto old = std::dynamic_pointer_cast<JellyfinBackend>(source->backend());
    auto now = std::dynamic_pointer_cast<JellyfinBackend>(backend);
    // The old session ends only if it is really being given up. The same backend or the same token
    // means that it is still needed.
    if (old && old != now && !(now && now->token() == old->token())) base::spawn(signOutQuietly(old));
    source->saved.id = id;
    source->saved.url = url;
    source->saved.user = user;
    source->saved.userId = userId;
  }
  if (secret) {
    base::Json object = base::Json::object();
    for (const auto& [name, value] : *secret) object[name] = value;
    co_await services_.secrets->set(source->saved.secretKey(), base::json::dump(object));
  } else {
    // Clears what an earlier connection may have stored under this key, for a kind that keeps no
    // secret of its own.
    co_await services_.secrets->remove(source->saved.secretKey());
  }
  // The secret is stored before the source is marked connected, and the second save below writes
  // the details changed here.
  connected(source, Outcome{backend, std::nullopt});
  co_await saveServers();
  error_.reset();
  sourcesChanged();
  co_return std::nullopt;
}

// ---- removing and renaming ----

void AppState::remove(const std::shared_ptr<ServerSource>& source) {
  auto it = std::find(servers_.begin(), servers_.end(), source);
  // A second removal of the same source does nothing, so its session is not ended twice.
  if (it == servers_.end()) return;
  servers_.erase(it);
  retryTimers_.erase(source.get());
  // The watcher is disposed before the backend is cleared, so it is no longer active when the
  // source loses its connection.
  if (source->watcher) source->watcher->dispose();
  source->watcher.reset();
  if (auto jellyfin = std::dynamic_pointer_cast<JellyfinBackend>(source->backend())) {
    base::spawn(signOutQuietly(jellyfin));
  } else if (auto flavor = flavorNamed(source->saved.kind); flavor && !source->backend()) {
    // An offline server's session still ends on the server when enough of it is kept.
    base::spawn([](std::shared_ptr<AppState> self, state::SavedServer saved, JellyfinFlavor flavor) -> base::Task<> {
      // All values arrive as parameters, not captures: the closure object is gone once the task
      // first suspends, while parameters live on in the coroutine.
      auto secret = co_await self->secretOf(saved.secretKey());
      if (!saved.url || !saved.userId || !secret.contains("token")) co_return;
      auto address = typedAddress(*saved.url, "http");
      if (!address) co_return;
      const std::string version = self->services_.version.empty() ? kFallbackVersion : self->services_.version;
      auto device = co_await self->jellyfinDevice();
      co_await signOutQuietly(
          base::make<JellyfinBackend>(version, device, flavor, *address, secret["token"], *saved.userId));
    }(std::static_pointer_cast<AppState>(shared_from_this()), source->saved, *flavor));
  }
  // Comes after the branches above, which need the backend to choose between ending a live session
  // and ending one from the kept token.
  source->setBackend(nullptr);
  base::spawn(services_.secrets->remove(source->saved.secretKey()));
  ++serverGeneration_;
}

base::Task<> AppState::removeServer(std::shared_ptr<ServerSource> source) {
  // Fetched first, because remove clears it and the index is forgotten by backend at the end. An
  // offline server has none, and that step is skipped.
  auto backend = source->backend();
  remove(source);
  co_await saveServers();
  sourcesChanged();
  if (backend) co_await combined_->forgetIndexOf(backend);
}

base::Task<> AppState::renameServer(std::shared_ptr<ServerSource> source, std::string name) {
  name = trimmed(std::move(name));
  // A name equal to the server's own is stored as no label, so the source goes back to following
  // ownName.
  if (name.empty() || name == source->ownName()) {
    source->saved.label.reset();
  } else {
    source->saved.label = name;
  }
  // The connected backend carries the label too, so it is updated at once. Both casts give null
  // for an offline source, where only the saved label changes.
  if (auto* subsonic = dynamic_cast<SubsonicBackend*>(source->backend().get())) subsonic->setLabel(source->saved.label);
  if (auto* jellyfin = dynamic_cast<JellyfinBackend*>(source->backend().get())) jellyfin->setLabel(source->saved.label);
  co_await saveServers();
  notifyListeners();
}

}  // namespace app
