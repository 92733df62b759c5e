/*
 * Opens, adds, edits, signs out, renames and removes the servers of the user's collection. A saved
 * entry becomes a source in reopen(), from its stored fields and its secret; a new or edited one
 * passes from beginAdd() through a sign-in and addServer() to endAdd(), which each way out must
 * reach so that the add does not stay marked as running. The entries live in state_ and are
 * changed through host_. The methods wait on the network and the secret store, so the list can
 * change during a call, which is why some checks are made again afterwards.
 */
#include "app/server_connections.hpp"

#include <algorithm>

#include "app/server_reopening.hpp"
#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/jellyfin/jellyfin_errors.hpp"
#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/message.hpp"
#include "backends/subsonic/subsonic_backend.hpp"
#include "backends/subsonic/subsonic_errors.hpp"
#include "base/async.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/redact.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"
#include "base/uuid.hpp"
#include "kz_core/backend_sides.hpp"
#include "net/http_error.hpp"

namespace app {

namespace {

using backends::jellyfin::JellyfinBackend;
using backends::jellyfin::JellyfinFlavor;
using backends::subsonic::SubsonicBackend;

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

// None for other kinds, so callers also use the result to test whether a saved entry belongs to
// the Jellyfin code at all.
std::optional<JellyfinFlavor> flavorNamed(const std::string& kind) {
  if (kind == "jellyfin") return JellyfinFlavor::jellyfin;
  if (kind == "emby") return JellyfinFlavor::emby;
  return std::nullopt;
}

std::string labelText(JellyfinFlavor flavor) { return std::string(backends::jellyfin::labelOf(flavor)); }

/// A Subsonic server's refusal in words: the one of a server that takes no token sign-in, else the connection wording.
std::string subsonicFailure(const backends::subsonic::SubsonicException& failure, const std::string& address) {
  if (failure.code() == kSubsonicMissingParameter || failure.code() == kSubsonicNoTokens) return kNoTokenSignIn;
  return couldNot(failure, address);
}

/// Keeps a server's secret object, or deletes the secret when it has none.
base::Task<> keepSecret(std::shared_ptr<SecretStore> secrets, std::string key,
                        std::optional<std::map<std::string, std::string>> secret) {
  if (!secret) {
    co_await secrets->remove(std::move(key));
    co_return;
  }
  // The texts of one server go under one key as a single JSON object, such as the token and the
  // pinned key of a KZ Server, so they are replaced together.
  base::Json object = base::Json::object();
  for (const auto& [name, value] : *secret) object[name] = value;
  co_await secrets->set(std::move(key), base::json::dump(object));
}

using backends::kzserver::KzServerBackend;
using backends::kzserver::KzServerException;

constexpr const char* kKzKeyChanged =
    "This isn't the KZ Server this app knows at that address: its key has changed. If the server was set up again, "
    "take it out here and add it again.";

/// Opens a KZ Server: the token trimmed, pinned to `key` when one is known. A refusal gives its own message and
/// whether the sign-in is gone; the source is closed again when it does not load.
base::Task<OpenedServer> openKzServer(std::string typed, std::string token, std::optional<std::string> key,
                                      std::optional<std::string> serverId, bool idByKey) {
  auto address = kzServerUri(typed);
  if (!address) co_return OpenedServer{nullptr, kNotAnAddress};
  auto backend = base::make<KzServerBackend>(std::move(key), std::move(serverId), address->toString(), idByKey,
                                             base::text::trimmed(token));
  try {
    co_await backend->load();
  } catch (const KzServerException& failure) {
    backend->close();
    co_return OpenedServer{nullptr, std::string(failure.what()), failure.signedOut()};
  } catch (const std::exception& failure) {
    backend->close();
    co_return OpenedServer{nullptr, couldNot(failure, address->toString())};
  }
  // The same object is given twice: as a general source for addServer(), and under its own type
  // for callers that need its key or account.
  co_return OpenedServer{.backend = backend, .kzServer = backend};
}

/// The key a saved KZ Server is pinned to: its secret's "key", else the key its source id is formed from.
std::optional<std::string> savedKzKey(const state::SavedServer& saved, std::map<std::string, std::string>& secret) {
  if (auto kept = secret.find("key"); kept != secret.end() && !kept->second.empty()) return kept->second;
  // An empty "key" counts as none. The source id is used only when it is formed from a key and
  // longer than 9 characters; what follows the first 9 is the key, so an id of 12 characters gives
  // its last 3.
  if (saved.sourceId && saved.sourceId->size() > 9 && KzServerBackend::byKey(saved.sourceId))
    return saved.sourceId->substr(9);
  return std::nullopt;
}

/// Ends a session on its server, whatever the server answers, and lets go of the source.
base::Task<> signOutQuietly(std::shared_ptr<kz::ServerSession> session) {
  // The coroutine holds its own shared pointer, so the source lives on while this runs detached,
  // after its server may have left the list. Failures stop here because callers that spawn this
  // have nobody waiting to catch them.
  try {
    co_await session->signOut();
  } catch (const std::exception& failure) {
    base::log("the server session could not be ended: {}", failure.what());
  }
  session->close();
}

}  // namespace

// Sorts failures by whether the server answered. A time-out, or an HTTP error other than a status,
// a bad answer or one too large, means it was not reached, and the sentence then names only the
// host, or the whole text when no host can be read from it. Anything else is a failed connection.
std::string couldNot(const std::exception& error, const std::string& address) {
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
  // Only a UserError carries wording meant for the user, and it still passes through redact(). The
  // text of other exceptions is replaced by a general sentence.
  return "Could not connect: " + (plain ? base::redact(error.what()) : std::string("Something went wrong."));
}

base::Task<std::string> ServerConnections::jellyfinDevice() {
  if (jellyfinDevice_) co_return *jellyfinDevice_;
  auto kept = co_await host_.services().secrets->lookup("jellyfin.deviceId");
  // An empty stored text counts as no id, so a new one is made in its place.
  if (kept.value && !kept.value->empty()) {
    jellyfinDevice_ = *kept.value;
  } else {
    // Set before the write is awaited, so a call that starts in the meantime already finds this id
    // and uses the same one.
    jellyfinDevice_ = base::randomUuid();
    // While the secret service cannot answer, the kept id may still exist: the new one serves this run only.
    if (!kept.unavailable) co_await host_.services().secrets->set("jellyfin.deviceId", jellyfinDevice_);
  }
  co_return *jellyfinDevice_;
}

// ---- opening saved servers ----

base::Task<OpenedServer> ServerConnections::reopen(std::shared_ptr<ServerSource> source) {
  // A copy, because the entry can be edited or removed while the steps below wait.
  const auto saved = source->saved;
  auto secret = co_await host_.secretOf(saved.secretKey());
  const std::string version = host_.services().version.empty() ? kFallbackVersion : host_.services().version;
  if (saved.kind == "subsonic") {
    // The stored facts are checked before a source is built, so an incomplete entry gives its
    // message without any request.
    if (!saved.url || !saved.user || !secret.contains("password"))
      co_return OpenedServer{nullptr, "Navidrome is not set up"};
    auto address = typedAddress(*saved.url, "http");
    if (!address) co_return OpenedServer{nullptr, kNotAnAddress};
    auto backend = base::make<SubsonicBackend>(*address, *saved.user, secret["password"], saved.serverId);
    try {
      co_await backend->load();
    } catch (const backends::subsonic::SubsonicException& failure) {
      co_return OpenedServer{nullptr, subsonicFailure(failure, address->toString())};
    } catch (const std::exception& failure) {
      co_return OpenedServer{nullptr, couldNot(failure, address->toString())};
    }
    co_return OpenedServer{backend, std::nullopt};
  }
  if (auto flavor = flavorNamed(saved.kind)) {
    const auto label = labelText(*flavor);
    if (!saved.url || !saved.userId || !secret.contains("token"))
      co_return OpenedServer{nullptr, label + " is not set up"};
    auto address = typedAddress(*saved.url, "http");
    if (!address) co_return OpenedServer{nullptr, kNotAnAddress};
    const auto device = co_await jellyfinDevice();
    auto backend = base::make<JellyfinBackend>(version, device, *flavor, *address, secret["token"], *saved.userId);
    try {
      co_await backend->load();
    } catch (const backends::jellyfin::JellyfinHttpException& failure) {
      // The server was reached and turned down the saved token, so the user is asked to sign in
      // again instead of being told about a connection problem.
      if (failure.statusCode() == 401)
        co_return OpenedServer{nullptr, label + " signed you out. Edit the connection to sign in again."};
      co_return OpenedServer{nullptr, "Could not connect: " + backends::remote::userMessage(std::current_exception())};
    } catch (const std::exception& failure) {
      co_return OpenedServer{nullptr, couldNot(failure, address->toString())};
    }
    // An account can load without error and still see no music library. This counts as a failure,
    // so the entry stays without a source and shows the reason.
    if (backend->libraries().empty())
      co_return OpenedServer{nullptr, label + " has no music library for you any more."};
    co_return OpenedServer{backend, std::nullopt};
  }
  if (saved.kind == "kzserver") {
    if (!saved.url) co_return OpenedServer{nullptr, "KZ Server is not set up"};
    // A stored token wins; a secret without one may still hold a setup code, which is then passed
    // to openKzServer() in the token's place.
    const auto kept = secret.find(secret.contains("token") ? "token" : "setupCode");
    const auto token = kept != secret.end() ? kept->second : std::string();
    // A missing token and one of spaces only are the same here: the entry is reported as signed
    // out without asking the server. The last field sets this apart from a server that could not
    // be opened.
    if (base::text::trimmed(token).empty()) co_return OpenedServer{nullptr, "Signed out.", true};
    const auto key = secret.contains("key") ? std::optional(secret["key"]) : std::nullopt;
    auto opened = co_await openKzServer(*saved.url, token, key, saved.serverId, KzServerBackend::byKey(saved.sourceId));
    // A server opened without a saved key pinned the one its first handshake showed: it is kept from now on.
    const auto& backend = opened.kzServer;
    if (backend && backend->key()->key() && !key) {
      secret["key"] = *backend->key()->key();
      co_await host_.keepSecret(saved.secretKey(), secret);
    }
    co_return opened;
  }
  // An unknown kind is only reported; the entry and its secret are left as they are.
  co_return OpenedServer{nullptr, "This version of Kestrune can't open this kind of server."};
}

// ---- adding ----

void ServerConnections::beginAdd(const std::string& address) {
  // With a library on show the add runs beside it and reports through the add error; otherwise the
  // whole app goes to the connecting stage. The choice is stored because endAdd() has to finish
  // the same way the add began, even if the stage has changed since.
  addingInPlace_ = state_.stage() == AppStage::ready && state_.library();
  if (addingInPlace_) {
    adding_ = address;
    host_.setAddError(std::nullopt);
    host_.changed();
  } else {
    host_.setError(std::nullopt);
    host_.setStage(AppStage::connecting);
  }
}

void ServerConnections::endAdd(std::optional<std::string> error) {
  // In place, the result is set even when it is none, which also clears an older message.
  // Otherwise only an error needs work here: it is shown and the stage is settled again.
  if (addingInPlace_) {
    addingInPlace_ = false;
    adding_.reset();
    host_.setAddError(std::move(error));
    host_.changed();
  } else if (error) {
    host_.setError(std::move(error));
    host_.settleStage();
  }
}

void ServerConnections::clearAddError() {
  // While an add is running there is nothing to clear: beginAdd() has emptied the error, and
  // endAdd() will set the result.
  if (adding_) return;
  host_.setAddError(std::nullopt);
  host_.changed();
}

// Only entries with an open source count. An offline entry with the same id does not block an add,
// because addServer() takes it over. `besides` is the entry being edited, which would otherwise be
// found as its own twin.
std::shared_ptr<ServerSource> ServerConnections::connectedWithId(const std::string& id,
                                                                 const ServerSource* besides) const {
  for (const auto& source : state_.servers())
    if (source.get() != besides && source->backend() && source->saved.id == id) return source;
  return nullptr;
}

base::Task<> ServerConnections::connectSubsonic(std::string address, std::string user, std::string password,
                                                std::shared_ptr<ServerSource> replaced) {
  beginAdd(address);
  auto uri = typedAddress(address, "http");
  const bool readable = uri && !uri->host.empty();
  const auto id = readable ? SubsonicBackend::savedIdOf(*uri) : std::string();
  if (readable) {
    // Asked before any request, so that a server already connected is not signed in to again.
    // addServer() repeats the check, since another add can finish while load() is awaited.
    if (auto twin = connectedWithId(id, replaced.get())) {
      endAdd(twin->name() + " is already in your collection.");
      co_return;
    }
  }
  std::optional<std::string> serverId;
  // An edited Subsonic entry keeps the server id it was saved with. For others, an id the settings
  // hold for the same saved id is used again, so adding a known server once more does not give it
  // a new identity; only without one is a random id made.
  if (replaced && replaced->saved.kind == "subsonic") {
    serverId = replaced->saved.serverId;
  } else {
    const auto& made = host_.services().settings->madeServerIds();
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
  // The entry's id is formed from the source's own address, while the address is saved as typed;
  // reopen() reads it with the same "http" default as this method.
  auto error =
      co_await addServer(OpenedServer{backend}, "subsonic", SubsonicBackend::savedIdOf(backend->address()), replaced,
                         std::map<std::string, std::string>{{"password", password}}, address, user, std::nullopt);
  endAdd(error);
}

base::Task<ServerConnections::JellyfinProbe> ServerConnections::probeJellyfin(std::string address,
                                                                              std::shared_ptr<ServerSource> replaced) {
  // An address typed without a scheme is tried over https, unlike in reopen(), which assumes http.
  auto uri = typedAddress(address, "https");
  if (!uri || uri->host.empty()) co_return JellyfinProbe{std::nullopt, kNotAnAddress};
  backends::jellyfin::JellyfinServerInfo info;
  try {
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
  const auto id = JellyfinBackend::savedIdOf(info.flavor, info.id);
  // This check has to wait for the probe: the id is formed from the flavor and the id the server
  // reports, not from its address, so a server already connected under another address is found
  // too.
  if (auto twin = connectedWithId(id, replaced.get()))
    co_return JellyfinProbe{std::nullopt, twin->name() + " is already in your collection."};
  co_return JellyfinProbe{info, std::nullopt};
}

// Shared by the password and Quick Connect sign-ins. The sign-in comes in as a task and is awaited
// inside the try block, so its failures and those of load() are put into words in one place; `who`
// and `refused` carry the wording that differs. The result holds either a loaded source or an
// error.
base::Task<ServerConnections::JellyfinOpened> ServerConnections::openJellyfin(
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
    // A 401 can arrive as either of two exception types, here and in the next handler, and means
    // the same in both: the sign-in was refused.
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
    // A source exists here when the sign-in worked but loading failed or showed no library. Its
    // session is already open on the server and would stay there unused.
    if (backend) dropUnused(backend);
    co_return JellyfinOpened{nullptr, error};
  }
  co_return JellyfinOpened{backend, std::nullopt};
}

base::Task<> ServerConnections::finishJellyfinAdd(JellyfinOpened opened, std::string typedUser,
                                                  std::shared_ptr<ServerSource> replaced) {
  const auto& backend = opened.backend;
  if (!backend) {
    endAdd(opened.error);
    co_return;
  }
  const std::string kind(kz::nameOf(backend->flavor()));
  // The name the server reports is preferred to the typed one. Quick Connect has no typed name and
  // passes an empty text.
  const auto shownUser = backend->userName().empty() ? typedUser : backend->userName();
  // The base address is saved in full, with its scheme, and not as typed: the probe assumes https
  // for a bare host name while reopen() assumes http, so the typed text could lead to a different
  // address at the next start.
  auto error = co_await addServer(OpenedServer{backend}, kind,
                                  JellyfinBackend::savedIdOf(backend->flavor(), backend->serverId()), replaced,
                                  std::map<std::string, std::string>{{"token", backend->token()}},
                                  backend->baseUri().toString(), shownUser, backend->userId());
  // An error from addServer() means the source was not taken into the list, so its new session is
  // ended. If the entry being replaced has vanished, addServer() ends the session itself and gives
  // no error.
  if (error) dropUnused(backend);
  endAdd(error);
}

base::Task<> ServerConnections::connectJellyfin(std::string address, std::string user, std::string password,
                                                std::shared_ptr<ServerSource> replaced) {
  beginAdd(address);
  auto probed = co_await probeJellyfin(address, replaced);
  if (!probed.info) {
    endAdd(probed.error);
    co_return;
  }
  const auto& info = *probed.info;
  const std::string version = host_.services().version.empty() ? kFallbackVersion : host_.services().version;
  const auto device = co_await jellyfinDevice();
  auto opened =
      co_await openJellyfin(info.flavor, user, kWrongLogin,
                            JellyfinBackend::signIn(info.baseUri, info.flavor, user, password, version, device));
  // Also called after a failed sign-in: without a source it only ends the add with the error.
  co_await finishJellyfinAdd(std::move(opened), user, replaced);
}

// Does not call beginAdd(), because nothing is added while the code still waits for approval. The
// caller keeps the returned object and hands it to finishJellyfinQuickConnect(), or to
// cancelJellyfinQuickConnect() to give up.
base::Task<QuickConnectStart> ServerConnections::startJellyfinQuickConnect(std::string address,
                                                                           std::shared_ptr<ServerSource> replaced) {
  auto probed = co_await probeJellyfin(address, replaced);
  if (!probed.info) co_return QuickConnectStart{nullptr, probed.error};
  const auto& info = *probed.info;
  if (info.flavor == JellyfinFlavor::emby)
    co_return QuickConnectStart{nullptr, "Emby has no Quick Connect. Sign in with your username and password."};
  try {
    // Asked first, so that a server with the feature turned off gets a sentence that says what to
    // do, and not a general failure to start.
    if (!co_await JellyfinBackend::quickConnectEnabled(info.baseUri))
      co_return QuickConnectStart{nullptr,
                                  "Quick Connect is off on this server. An administrator turns it on in Jellyfin's "
                                  "dashboard; or sign in with your password."};
    const std::string version = host_.services().version.empty() ? kFallbackVersion : host_.services().version;
    const auto device = co_await jellyfinDevice();
    co_return QuickConnectStart{co_await JellyfinBackend::startQuickConnect(info.baseUri, version, device),
                                std::nullopt};
  } catch (const std::exception&) {
    co_return QuickConnectStart{
        nullptr, "Could not start Quick Connect: " + backends::remote::userMessage(std::current_exception())};
  }
}

base::Task<> ServerConnections::finishJellyfinQuickConnect(
    std::shared_ptr<backends::jellyfin::JellyfinQuickConnect> quickConnect, std::shared_ptr<ServerSource> replaced) {
  // The object must be set here, unlike in cancelJellyfinQuickConnect(), which accepts none. Only
  // the host is known as the address being added.
  beginAdd(quickConnect->baseUri().host);
  // The flavor can be fixed because startJellyfinQuickConnect() turns Emby servers away.
  auto opened =
      co_await openJellyfin(JellyfinFlavor::jellyfin, "this account",
                            "Jellyfin did not take the Quick Connect code. Start again.", quickConnect->signIn());
  co_await finishJellyfinAdd(std::move(opened), "", replaced);
}

void ServerConnections::cancelJellyfinQuickConnect(
    const std::shared_ptr<backends::jellyfin::JellyfinQuickConnect>& quickConnect) {
  if (quickConnect) quickConnect->close();
}

// Ends the session of a source that was opened but not kept. Two sources can carry the same token,
// and signing one out would then end the other's session as well, so nothing is done while a
// listed server uses that token. The sign-out is spawned, so the caller does not wait for the
// server.
void ServerConnections::dropUnused(const std::shared_ptr<kz::MusicBackend>& backend) {
  auto session = kz::sideOf<kz::ServerSession>(backend);
  if (!session) return;
  for (const auto& source : state_.servers()) {
    auto other = kz::sideOf<kz::ServerSession>(source->backend());
    if (other && other != session && other->token() == session->token()) return;
  }
  base::spawn(signOutQuietly(session));
}

// Puts an opened source into the list, either in an existing entry or in a new one. A returned
// text means that nothing was changed; none means success, or that the entry to be replaced is
// gone and the add was dropped. `replaced` can be set along the way, when an offline entry turns
// out to have the same id.
base::Task<std::optional<std::string>> ServerConnections::addServer(
    OpenedServer opened, std::string kind, std::string id, std::shared_ptr<ServerSource> replaced,
    std::optional<std::map<std::string, std::string>> secret, std::optional<std::string> url,
    std::optional<std::string> user, std::optional<std::string> userId) {
  const auto& backend = opened.backend;
  if (auto twin = connectedWithId(id, replaced.get())) co_return twin->name() + " is already in your collection.";
  // The entry was removed while the sign-in was under way, so the edit has no target any more and
  // ends without a message.
  if (replaced && !host_.inList(replaced)) {
    dropUnused(backend);
    co_return std::nullopt;
  }
  // Looks for an offline entry with the same id, so that the server is not listed twice. A plain
  // add takes that entry over as if it were being edited; an edit that now points at the same
  // server removes it.
  for (const auto& other : state_.servers()) {
    if (other == replaced || other->backend() || other->saved.id != id) continue;
    if (!replaced) {
      replaced = other;
    } else {
      remove(other);
    }
    break;
  }
  // An edited entry is kept when its id stays the same, or when it has no source id yet and its
  // kind does not change. So an entry with id A edited to id B is updated in place while it has no
  // source id, and gives way to a new entry once it has one.
  const bool makeNew =
      !replaced || (replaced->saved.id != id && !(!replaced->saved.sourceId && replaced->saved.kind == kind));
  std::shared_ptr<ServerSource> source;
  const auto secrets = host_.services().secrets;
  if (makeNew) {
    std::set<std::string> inUse;
    for (const auto& other : state_.servers())
      if (other != replaced) inUse.insert(other->saved.tag);
    // Handed out against the stored count, so that a second running copy adding a server gets another tag.
    auto tag = co_await host_.services().settings->reserveTag(id, inUse);
    state::SavedServer saved{.id = id, .kind = kind, .tag = tag, .url = url, .user = user, .userId = userId};
    // The secret is kept before the server is listed: another running copy that finds it listed opens it.
    co_await keepSecret(secrets, saved.secretKey(), secret);
    // In the replaced server's place, else at the end.
    const auto servers = state_.servers();
    // When nothing is replaced the search runs to the end, so the position is the list's length: 3
    // for three servers. Replacing the second of them gives 1. It is worked out before remove()
    // takes the old entry out and the later ones move up.
    const auto position =
        static_cast<std::size_t>(std::find(servers.begin(), servers.end(), replaced) - servers.begin());
    if (replaced) remove(replaced);
    source = std::make_shared<ServerSource>(std::move(saved));
    host_.insertServer(position, source);
  } else {
    source = replaced;
    // The session the server had is ended unless the new source goes on with it.
    auto old = kz::sideOf<kz::ServerSession>(source->backend());
    auto now = kz::sideOf<kz::ServerSession>(backend);
    if (old && old != now && !(now && now->token() == old->token())) base::spawn(signOutQuietly(old));
    source->saved.id = id;
    source->saved.url = url;
    source->saved.user = user;
    source->saved.userId = userId;
    co_await keepSecret(secrets, source->saved.secretKey(), secret);
  }
  // Both branches meet here with the entry in the list and its secret already handed to the store;
  // the list is saved only after that.
  host_.connected(source, std::move(opened));
  co_await host_.saveServers();
  host_.setError(std::nullopt);
  host_.sourcesChanged();
  co_return std::nullopt;
}

// ---- the KZ Server ----

KzDoorFor ServerConnections::kzServerDoor(const std::string& address, std::optional<std::string> key) const {
  auto uri = kzServerUri(address);
  if (!uri) return KzDoorFor{nullptr, kNotAnAddress};
  if (!key) {
    // A saved server at that address is asked for nothing before it shows the key it was saved with.
    const auto id = kzServerId(*uri);
    for (const auto& source : state_.servers()) {
      if (source->saved.kind != "kzserver" || source->saved.id != id) continue;
      // The empty map stands for the secret, which can only be read by waiting, and this method
      // does not wait. So only a key contained in the source id is found here; savedKzServerKey()
      // also looks into the secret, and its result can be passed in as `key`.
      std::map<std::string, std::string> none;
      key = savedKzKey(source->saved, none);
      break;
    }
  }
  return KzDoorFor{base::make<backends::kzserver::KzServerDoor>(uri->toString(), nullptr, std::move(key)),
                   std::nullopt};
}

base::Task<std::optional<std::string>> ServerConnections::savedKzServerKey(std::shared_ptr<ServerSource> source) const {
  if (!source || source->saved.kind != "kzserver") co_return std::nullopt;
  auto secret = co_await host_.secretOf(source->saved.secretKey());
  co_return savedKzKey(source->saved, secret);
}

std::string ServerConnections::kzServerFailure(const std::exception& failure, const std::string& address) {
  // A KZ Server's own refusal already reads as a sentence, so it is passed on without the
  // connection wording.
  if (dynamic_cast<const KzServerException*>(&failure)) return failure.what();
  auto uri = kzServerUri(address);
  return couldNot(failure, uri ? uri->toString() : address);
}

base::Task<> ServerConnections::connectKzServer(std::string address, std::string token,
                                                std::shared_ptr<ServerSource> replaced, std::optional<std::string> key,
                                                std::optional<std::string> user) {
  beginAdd(address);
  // An address that cannot be read gives no id, and the checks that need one are skipped;
  // openKzServer() then reports the address.
  const auto id = kzServerId(address);
  if (id) {
    if (auto twin = connectedWithId(*id, replaced.get())) {
      endAdd(twin->name() + " is already in your collection.");
      co_return;
    }
  }
  std::optional<std::string> serverId;
  if (replaced && replaced->saved.kind == "kzserver") {
    // An edited entry that was saved without a server id gets one now.
    serverId = replaced->saved.serverId ? replaced->saved.serverId : base::randomUuid();
  } else {
    const auto& made = host_.services().settings->madeServerIds();
    auto kept = id ? made.find(*id) : made.end();
    serverId = kept != made.end() ? kept->second : base::randomUuid();
  }
  // The key this app knows for that server: the edited one's, or for a plain add the offline entry at that address
  // that the add would take over, so that its key is never overwritten by whoever answers there now.
  auto known = replaced && replaced->saved.kind == "kzserver" ? replaced : nullptr;
  if (!replaced && id) {
    for (const auto& other : state_.servers())
      if (!other->backend() && other->saved.kind == "kzserver" && other->saved.id == *id) known = other;
  }
  std::optional<std::string> savedKey;
  if (known) {
    auto secret = co_await host_.secretOf(known->saved.secretKey());
    savedKey = savedKzKey(known->saved, secret);
  }
  // Compared before the server is contacted. If only one of the two keys is known, that one is
  // pinned below; if neither is, openKzServer() starts without a pin.
  if (savedKey && key && *savedKey != *key) {
    endAdd(kKzKeyChanged);
    co_return;
  }
  // False only when a KZ Server entry is edited whose source id is not formed from the key, so
  // that such an entry keeps its form of id.
  const bool idByKey =
      !replaced || replaced->saved.kind != "kzserver" || KzServerBackend::byKey(replaced->saved.sourceId);
  auto opened = co_await openKzServer(address, token, key ? key : savedKey, serverId, idByKey);
  // Taken out now, because `opened` is moved into addServer() below while the source is still
  // needed after it.
  const auto backend = opened.kzServer;
  if (!backend) {
    endAdd(opened.error);
    co_return;
  }
  // Built anew and not merged with the old secret. The token is trimmed as openKzServer() trims
  // it, and the key goes beside it so that the next opening is pinned.
  std::map<std::string, std::string> secret{{"token", base::text::trimmed(token)}};
  if (backend->key()->key()) secret["key"] = *backend->key()->key();
  // A name given by the caller comes first, then the account name the server reported, else none.
  const auto shownUser = user ? user : backend->me() ? std::optional(backend->me()->name) : std::nullopt;
  // The id the loaded source reports comes first, then the one formed from the typed address, and
  // an empty text if there is neither.
  const auto savedId = backend->savedFacts().id.value_or(id.value_or(""));
  auto error =
      co_await addServer(std::move(opened), "kzserver", savedId, replaced, secret, address, shownUser, std::nullopt);
  if (error) backend->close();
  endAdd(error);
}

// A returned text means the server refused and the sign-in still stands, with the entry unchanged.
// Unlike remove(), success leaves the entry in the list, without a source and marked as signed
// out.
base::Task<std::optional<std::string>> ServerConnections::signOutKzServer(std::shared_ptr<ServerSource> source) {
  if (source->saved.kind != "kzserver") co_return std::nullopt;
  if (const auto backend = source->kzServer()) {
    try {
      co_await backend->signOut();
    } catch (const KzServerException& failure) {
      // A sign-in the server already let go still ends here; any other refusal keeps it.
      if (!failure.signedOut()) co_return std::string(failure.what());
    } catch (const std::exception& failure) {
      // A failure of another type, such as a server that cannot be reached, does not hold the user
      // back: it is logged and the sign-in ends on this side.
      base::log("the server session could not be ended: {}", failure.what());
    }
    backend->close();
  }
  // The entry can have been removed while the server was being asked; then there is nothing left
  // to mark or save.
  if (!host_.inList(source)) co_return std::nullopt;
  state_.reopening().forget(source.get());
  if (source->watcher) source->watcher->dispose();
  source->watcher.reset();
  source->watched.reset();
  source->setBackend(nullptr);
  source->signedOut = true;
  source->setError("Signed out.");
  // Without a stored token reopen() answers "Signed out." for this entry, so the state also holds
  // after the next start.
  co_await host_.services().secrets->remove(source->saved.secretKey());
  host_.serversReplaced();
  co_await host_.saveServers();
  host_.sourcesChanged();
  co_return std::nullopt;
}

base::Task<std::optional<std::string>> ServerConnections::renameKzAccount(std::shared_ptr<ServerSource> source,
                                                                          std::string name) {
  const auto backend = source->kzServer();
  // Without an open source or a known account there is nothing to rename, and the answer is none,
  // the same as after a success.
  if (!backend || !backend->me()) co_return std::nullopt;
  try {
    co_await backend->rename(std::move(name));
  } catch (const KzServerException& failure) {
    co_return std::string(failure.what());
  } catch (const std::exception& failure) {
    co_return couldNot(failure, backend->baseUri());
  }
  // The name is taken from the account as the source now holds it, not from the text passed in.
  if (backend->me()) source->saved.user = backend->me()->name;
  co_await host_.saveServers();
  host_.changed();
  co_return std::nullopt;
}

// ---- removing and renaming ----

void ServerConnections::remove(const std::shared_ptr<ServerSource>& source) {
  // An entry no longer in the list was already dealt with, so a second call does nothing. The list
  // is not saved here; removeServer() and addServer() do that afterwards.
  if (!host_.inList(source)) return;
  host_.eraseServer(source);
  state_.reopening().forget(source.get());
  if (source->watcher) source->watcher->dispose();
  source->watcher.reset();
  // An open source with a session is signed out, and an open one without a session is only let go.
  // The second branch is for Jellyfin and Emby entries that have no source at the moment.
  if (auto session = kz::sideOf<kz::ServerSession>(source->backend())) {
    base::spawn(signOutQuietly(session));
  } else if (auto flavor = flavorNamed(source->saved.kind); flavor && !source->backend()) {
    // An offline server's session still ends on the server when enough of it is kept.
    base::spawn(endOfflineSession(source->saved, *flavor));
  }
  source->setBackend(nullptr);
  // Comes after endOfflineSession() has been spawned, because that still has to read this secret.
  base::spawn(host_.services().secrets->remove(source->saved.secretKey()));
  host_.serversReplaced();
}

// Takes the entry by value, since it has already left the list. The source is built only to sign
// out and is never loaded; if the address, user id or token is missing, the session is left alone
// without a message.
base::Task<> ServerConnections::endOfflineSession(state::SavedServer saved, JellyfinFlavor flavor) {
  auto secret = co_await host_.secretOf(saved.secretKey());
  if (!saved.url || !saved.userId || !secret.contains("token")) co_return;
  auto address = typedAddress(*saved.url, "http");
  if (!address) co_return;
  const auto& given = host_.services().version;
  const std::string version = given.empty() ? kFallbackVersion : given;
  auto device = co_await jellyfinDevice();
  co_await signOutQuietly(
      base::make<JellyfinBackend>(version, device, flavor, *address, secret["token"], *saved.userId));
}

base::Task<> ServerConnections::removeServer(std::shared_ptr<ServerSource> source) {
  // Kept before remove(), which empties the entry's own pointer, because forgetIndexOf() needs the
  // source at the end.
  auto backend = source->backend();
  remove(source);
  co_await host_.saveServers();
  host_.sourcesChanged();
  if (backend) co_await state_.combined()->forgetIndexOf(backend);
}

base::Task<> ServerConnections::renameServer(std::shared_ptr<ServerSource> source, std::string name) {
  name = base::text::trimmed(name);
  // An empty name, or the server's own, clears the label, so the entry follows the server's name
  // again. "  Home " is saved as "Home", and a name of spaces only counts as empty.
  if (name.empty() || name == source->ownName()) {
    source->saved.label.reset();
  } else {
    source->saved.label = name;
  }
  // An open source gets the new label right away; an offline entry only has it saved.
  if (const auto& backend = source->backend()) backend->setLabel(source->saved.label);
  co_await host_.saveServers();
  host_.changed();
}

}  // namespace app
