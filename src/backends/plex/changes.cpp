/*
 * Finds out that the Plex library changed, in two ways. pushedChanges listens on the server's
 * notification socket and reports finished library activities, while changeMark builds a text to
 * compare between polls. Both also discard cached traits that may be out of date. tracksGone then
 * tells which tracks the server no longer knows.
 */
#include <fmt/format.h>

#include "backends/plex/mapping.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/remote/loose.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "core/server_socket_changes.hpp"

namespace backends::plex {
namespace {

using base::Json;
using remote::member;

}  // namespace

// Keeps the host and port of the base address. Only https becomes wss; any other scheme gives ws.
// The fragment is removed because WebSocket addresses may not carry one.
std::string plexNotificationsUri(const base::Uri& base) {
  base::Uri out = base;
  out.scheme = base.scheme == "https" ? "wss" : "ws";
  out.path = "/:/websockets/notifications";
  out.query = "filters=activity";
  out.fragment.reset();
  return out.toString();
}

// True once one entry is an ended activity whose type starts with "library." and which concerns a
// known section. With sectionIds {1, 3}, section 3 counts and section 7 is passed over. An
// activity that names no section counts too, since it might touch any of them. Malformed messages
// give false.
bool plexLibraryChanged(const Json* message, const std::set<std::string>& sectionIds) {
  if (message == nullptr || !message->is_object()) return false;
  const auto& container = member(*message, "NotificationContainer");
  if (!container.is_object() || member(container, "type") != Json("activity")) return false;
  const auto& entries = member(container, "ActivityNotification");
  if (!entries.is_array()) return false;
  for (const auto& entry : entries) {
    if (!entry.is_object() || member(entry, "event") != Json("ended")) continue;
    const auto& activity = member(entry, "Activity");
    const auto type = base::json::str(activity, "type");
    if (!activity.is_object() || !type || !type->starts_with("library.")) continue;
    const auto& context = member(activity, "Context");
    const auto section = context.is_object() ? remote::idText(member(context, "librarySectionID")) : std::nullopt;
    if (!section || sectionIds.contains(*section)) return true;
  }
  return false;
}

std::shared_ptr<core::ServerSocketChanges> plexLibraryChanges(std::shared_ptr<net::HttpClient> client,
                                                              const base::Uri& base, net::Headers headers,
                                                              std::function<void()> onDown,
                                                              std::function<std::set<std::string>()> sectionIds) {
  // sectionIds is called for each message rather than once, so libraries loaded after the socket
  // opened are taken into account.
  core::ChangeTest isChange = [sectionIds = std::move(sectionIds)](const Json* message) {
    return plexLibraryChanged(message, sectionIds());
  };
  core::SocketChangeOptions options;
  options.onDown = std::move(onDown);
  return core::serverSocketChanges(std::move(isChange), core::plainSocketConnect(std::move(client)), std::move(headers),
                                   plexNotificationsUri(base), std::move(options));
}

base::Subscription PlexBackend::pushedChanges(std::function<void()> onChange) {
  // The callbacks hold the backend weakly, so an open stream doesn't keep it alive. Once it has
  // gone, the section set is empty.
  std::weak_ptr<PlexBackend> weak = std::static_pointer_cast<PlexBackend>(shared_from_this());
  auto stream = plexLibraryChanges(
      http_, baseUri_, headers(),
      [weak] {
        if (const auto self = weak.lock()) self->noConnection();
      },
      [weak] {
        std::set<std::string> ids;
        if (const auto self = weak.lock())
          for (const auto& library : self->libraries_) ids.insert(library.id);
        return ids;
      });
  auto subscription = stream->listen([weak, onChange = std::move(onChange)] {
    // The traits are dropped before onChange runs, so a listener that reads again at once doesn't
    // get the old ones.
    if (const auto self = weak.lock()) self->dropTraits();
    onChange();
  });
  // The returned subscription owns the stream and the inner subscription; ending it ends the
  // listening.
  return base::Subscription([stream, held = std::make_shared<base::Subscription>(std::move(subscription))]() mutable {
    *held = base::Subscription();
  });
}

// Joins "key:stamp" for each music section, so stamps A and B on sections 1 and 2 give "1:A,2:B",
// and a new stamp changes the mark. While a section is refreshing it returns nullopt, as the
// stamps may not be final. It refreshes the deletion setting as well.
base::Task<std::optional<std::string>> PlexBackend::changeMark() {
  co_await readDeleting();
  const auto answer = co_await getJson("/library/sections");
  const auto& directory = member(member(answer, "MediaContainer"), "Directory");
  std::vector<std::string> items;
  bool refreshing = false;
  if (directory.is_array()) {
    for (const auto& section : directory) {
      if (member(section, "type") != Json("artist")) continue;
      const auto key = remote::idText(member(section, "key")).value_or("");
      const auto stamp = changeStampOf(section);
      const auto cached = traits_.find(key);
      // Only traits cached with a different stamp are dropped; an entry without a stamp has
      // nothing to compare and stays.
      if (cached != traits_.end() && cached->second->stamp && *cached->second->stamp != stamp) traits_.erase(cached);
      if (isOne(member(section, "refreshing"))) refreshing = true;
      items.push_back(fmt::format("{}:{}", key, stamp));
    }
  }
  if (refreshing) co_return std::nullopt;
  co_return base::text::join(items, ",");
}

// Only a 404 counts as gone. Any other failure leaves the track out of the result, so an
// unreachable server doesn't make the tracks look deleted.
base::Task<std::set<std::string>> PlexBackend::tracksGone(std::vector<std::string> trackIds) {
  std::set<std::string> out;
  for (const auto& id : trackIds) {
    try {
      co_await getJson("/library/metadata/" + base::uri::escape(id));
    } catch (const PlexNotFound&) {
      out.insert(id);
    } catch (...) {
    }
  }
  co_return out;
}

}  // namespace backends::plex
