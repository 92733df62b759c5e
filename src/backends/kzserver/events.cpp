// The server's change events over a web socket pinned to its key, and the change mark polled beside them.
#include <fmt/format.h>

#include "backends/kzserver/kz_server_backend.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/loose.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "core/server_socket_changes.hpp"
#include "net/web_socket.hpp"

namespace backends::kzserver {
namespace {

using base::Json;

// Connects with the headers the source holds at this moment, so that a token renewed since the last connection is
// the one sent; the pinned client lives as long as the connecting.
base::Task<std::shared_ptr<net::WebSocket>> connectEvents(std::weak_ptr<KzServerBackend> weak, std::string uri) {
  const auto self = weak.lock();
  if (!self) throw base::Cancelled();
  auto client = self->eventsClient();
  auto headers = self->socketHeaders();
  co_return co_await net::WebSocket::connect(client, std::move(uri), core::changeSocketOptions(std::move(headers)));
}

}  // namespace

bool kzLibraryEvent(const Json* message) {
  if (message == nullptr || !message->is_object()) return false;
  const auto kind = base::json::str(*message, "kind");
  return kind == "library.changed" || kind == "reset";
}

std::string kzChangeMarkOf(const Json& libraries) {
  const auto* items = base::json::array(libraries, "items");
  if (items == nullptr) throw remote::FormatError("The KZ Server's libraries can't be read.");
  std::vector<std::string> marks;
  for (const auto& item : *items) {
    if (!item.is_object()) throw remote::FormatError("The KZ Server's libraries can't be read.");
    marks.push_back(fmt::format("{}:{}", remote::textForm(remote::member(item, "id")),
                                remote::textForm(remote::member(item, "trackCount"))));
  }
  return base::text::join(marks, ",");
}

std::string KzServerBackend::eventsUri() const {
  auto uri = base::Uri::parse(kzUri(baseUri(), "events"));
  if (!uri) return kzUri(baseUri(), "events");
  uri->scheme = "wss";
  return uri->toString();
}

core::SocketConnect KzServerBackend::eventsConnect() const {
  const std::weak_ptr<KzServerBackend> weak =
      std::static_pointer_cast<KzServerBackend>(std::const_pointer_cast<base::Object>(shared_from_this()));
  return [weak](std::string uri, net::Headers) { return connectEvents(weak, std::move(uri)); };
}

base::Subscription KzServerBackend::pushedChanges(std::function<void()> onChange) {
  // Without events, a key to pin the socket to, or a signed-in person, the mark alone tells of changes.
  if (!features_.contains("events") || !key()->key() || !me_) return base::Subscription();
  const std::weak_ptr<KzServerBackend> weak = std::static_pointer_cast<KzServerBackend>(shared_from_this());
  core::SocketChangeOptions options;
  options.reopenIsChange = true;
  options.onDown = [weak] {
    if (const auto self = weak.lock()) self->noConnection();
  };
  auto stream =
      core::serverSocketChanges(kzLibraryEvent, eventsConnect(), socketHeaders(), eventsUri(), std::move(options));
  auto subscription = stream->listen(std::move(onChange));
  return base::Subscription([stream, held = std::make_shared<base::Subscription>(std::move(subscription))]() mutable {
    *held = base::Subscription();
  });
}

base::Task<std::optional<std::string>> KzServerBackend::changeMark() {
  try {
    co_return kzChangeMarkOf(co_await requests_->getJson("libraries"));
  } catch (const base::Cancelled&) {
    throw;
  } catch (const std::exception&) {
  }
  co_return std::nullopt;
}

}  // namespace backends::kzserver
