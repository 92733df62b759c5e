/*
 * Tells the app when the server's music may have changed, and whether single tracks are still
 * there. One path is pushed: pushedChanges opens a web socket and lets through the messages that
 * jellyfinLibraryChanged accepts. The other is polled: changeMark boils the library down to a
 * short string whose difference from an earlier one signals a change. tracksGone and fileSignature
 * then work track by track.
 */
#include <fmt/format.h>

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/jellyfin/mapping.hpp"
#include "backends/remote/loose.hpp"
#include "base/json.hpp"
#include "core/server_socket_changes.hpp"

namespace backends::jellyfin {
namespace {

using base::Json;
using remote::member;

constexpr std::string_view kKeepAlive = R"({"MessageType":"KeepAlive"})";

std::string textForm(const Json& value) {
  if (value.is_null()) return "null";
  if (value.is_string()) return value.get<std::string>();
  return base::json::dump(value);
}

}  // namespace

// Relies on a base path without trailing slashes, which normalize ensures: "/jf" becomes
// "/jf/socket", or "/jf/embywebsocket" on Emby.
std::string jellyfinSocketUri(const base::Uri& base, const std::string& deviceId, bool emby, const std::string& token) {
  base::Uri out = base;
  out.scheme = base.scheme == "https" ? "wss" : "ws";
  out.path += emby ? "/embywebsocket" : "/socket";
  out.fragment.reset();
  return out.withQuery({{emby ? "api_key" : "ApiKey", token}, {"deviceId", deviceId}}).toString();
}

bool jellyfinLibraryChanged(const Json* message, const std::set<std::string>& libraryIds) {
  if (message == nullptr || !message->is_object()) return false;
  if (member(*message, "MessageType") != Json("LibraryChanged")) return false;
  const auto& data = member(*message, "Data");
  const auto& folders = member(data, "CollectionFolders");
  // A change message that names no folders can't be narrowed down, so it counts as a change to our
  // libraries. Only a filled list that holds none of our ids is ignored.
  if (!data.is_object() || !folders.is_array() || folders.empty()) return true;
  for (const auto& folder : folders)
    if (folder.is_string() && libraryIds.contains(folder.get<std::string>())) return true;
  return false;
}

base::Subscription JellyfinBackend::pushedChanges(std::function<void()> onChange) {
  // Both callbacks hold a weak pointer, so an open socket doesn't keep the backend alive. The ids
  // are collected anew for each message, so libraries replaced by a later load() count at once.
  std::weak_ptr<JellyfinBackend> weak = std::static_pointer_cast<JellyfinBackend>(shared_from_this());
  core::ChangeTest isChange = [weak](const Json* message) {
    const auto self = weak.lock();
    if (!self) return false;
    std::set<std::string> ids;
    for (const auto& library : self->libraries_) ids.insert(library.id);
    return jellyfinLibraryChanged(message, ids);
  };
  core::SocketChangeOptions options;
  options.keepAlive = std::string(kKeepAlive);
  options.onDown = [weak] {
    if (const auto self = weak.lock()) self->noConnection();
  };
  auto stream = core::serverSocketChanges(std::move(isChange), core::plainSocketConnect(client_), headers(),
                                          jellyfinSocketUri(baseUri_, deviceId_, emby(), token_), std::move(options));
  auto subscription = stream->listen(std::move(onChange));
  return base::Subscription([stream, held = std::make_shared<base::Subscription>(std::move(subscription))]() mutable {
    *held = base::Subscription();
  });
}

// Joins track count, newest id and its date, as in "42:abc:2024-05-01". Removing an older track
// shows in the count; removing one and adding another shows in the id.
base::Task<std::optional<std::string>> JellyfinBackend::changeMark() {
  const auto answer = co_await get("Items", {{"UserId", userId_},
                                             {"IncludeItemTypes", "Audio"},
                                             {"Recursive", "true"},
                                             {"SortBy", "DateCreated"},
                                             {"SortOrder", "Descending"},
                                             {"Limit", "1"},
                                             {"Fields", "DateCreated"}});
  const auto items = objectsOf(member(answer, "Items"));
  static const Json none;
  const Json& first = items.empty() ? none : items.front();
  co_return fmt::format("{}:{}:{}", textForm(member(answer, "TotalRecordCount")), textForm(member(first, "Id")),
                        textForm(member(first, "DateCreated")));
}

std::string JellyfinBackend::fileTagUri(const kz::Track& track) const {
  return streamUri(track, kz::StreamQuality::original, std::nullopt);
}

// With a file the result is like "a.flac|180"; without one, the time added stands in, as in
// "|180|1700", or "|180|" if that is unknown too.
std::optional<std::string> JellyfinBackend::fileSignature(const kz::Track& track) const {
  auto out = fmt::format("{}|{}", track->file.value_or(""), track->duration.count());
  if (!track->file) out += "|" + (track->addedMs ? std::to_string(*track->addedMs) : std::string());
  return out;
}

base::Task<std::set<std::string>> JellyfinBackend::tracksGone(std::vector<std::string> trackIds) {
  std::set<std::string> out;
  for (const auto& id : trackIds)
    if (co_await gone(id)) out.insert(id);
  co_return out;
}

base::Task<bool> JellyfinBackend::gone(std::string id) {
  try {
    co_await item(id);
  } catch (const JellyfinHttpException& error) {
    // Only a 404 proves the track is gone. Other errors, such as a lost connection, give false, so
    // an outage doesn't make tracks look deleted.
    co_return error.statusCode() == 404;
  } catch (...) {
  }
  co_return false;
}

}  // namespace backends::jellyfin
