/*
 * Holds the connection to one server and the request helpers on which the backend's other calls
 * are built. The constructor only stores its settings; load() must run before the admin flag,
 * server id, names and libraries are filled in. Requests go through get() or send(), which build
 * the address with uri(), add headers(), turn bad statuses into JellyfinHttpException and decode
 * the JSON. Where the Emby and Jellyfin paths differ, emby() picks between them.
 */
#include <fmt/format.h>

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/jellyfin/mapping.hpp"
#include "backends/jellyfin/pager.hpp"
#include "backends/remote/libraries.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/random.hpp"
#include "backends/remote/url.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/lan_host.hpp"

namespace backends::jellyfin {
namespace {

using base::Json;
using remote::member;

}  // namespace

JellyfinBackend::JellyfinBackend(std::string appVersion, std::string deviceId, JellyfinFlavor flavor, base::Uri address,
                                 std::string token, std::string userId, std::shared_ptr<net::HttpClient> client,
                                 std::optional<std::string> language)
    : appVersion_(std::move(appVersion)),
      deviceId_(std::move(deviceId)),
      flavor_(flavor),
      baseUri_(normalize(std::move(address))),
      token_(std::move(token)),
      userId_(std::move(userId)),
      client_(client ? std::move(client) : base::make<net::HttpClient>()),
      language_(std::move(language)),
      random_(remote::seededGenerator()) {}

// Strips every trailing slash, "/jf//" to "/jf" and "/" to nothing, so that uri() can add exactly
// one before the path.
base::Uri JellyfinBackend::normalize(base::Uri address) {
  while (!address.path.empty() && address.path.back() == '/') address.path.pop_back();
  return address;
}

// The path is appended as given, so callers must escape ids and other variable parts first.
std::string JellyfinBackend::uri(std::string_view path, const base::QueryParams& query) const {
  base::Uri out = baseUri_;
  out.path += "/";
  out.path += path;
  out.fragment.reset();
  if (query.empty()) return out.toString();
  return out.withQuery(query).toString();
}

net::Headers JellyfinBackend::headers() const {
  return headersFor(flavor_, authorization(appVersion_, deviceId_, token_), token_);
}

base::QueryParams JellyfinBackend::bare() const {
  return {{"UserId", userId_}, {"EnableImages", "false"}, {"EnableUserData", "false"}};
}

// Entries in extra win over the defaults with the same key, so passing Recursive as "false"
// replaces the "true" here instead of sending both. A key repeated within extra also ends up once,
// with its last value.
base::QueryParams JellyfinBackend::in(const kz::Library& library, std::string itemTypes,
                                      base::QueryParams extra) const {
  base::QueryParams out = {
      {"UserId", userId_}, {"ParentId", library.id}, {"IncludeItemTypes", std::move(itemTypes)}, {"Recursive", "true"}};
  for (auto& [key, value] : extra) {
    bool replaced = false;
    for (auto& [k, v] : out)
      if (k == key) {
        v = value;
        replaced = true;
      }
    if (!replaced) out.emplace_back(key, std::move(value));
  }
  return out;
}

base::Task<Json> JellyfinBackend::get(std::string path, base::QueryParams query) {
  net::Request request;
  request.url = uri(path, query);
  request.headers = headers();
  auto response = co_await client_->send(std::move(request));
  // Stricter than send(): any status but 200 throws, even another success code, because callers
  // need a body to read.
  if (response.status != 200) throw JellyfinHttpException(path, response.status, response.url);
  co_return co_await remote::decodeJson(std::move(response), kDecodeOffThreadFrom);
}

base::Task<Json> JellyfinBackend::send(std::string method, std::string path, std::optional<Json> json,
                                       base::QueryParams query) {
  net::Request request;
  request.method = std::move(method);
  request.url = uri(path, query);
  request.headers = headers();
  if (json) {
    request.body = base::json::dump(*json);
    request.contentType = "application/json";
  }
  auto response = co_await client_->send(std::move(request));
  if (!response.ok()) throw JellyfinHttpException(path, response.status, response.url);
  // Successful calls may answer with no body, which isn't valid JSON; they yield a null value
  // instead of a decoding error.
  if (base::text::trim(response.body).empty()) co_return Json();
  co_return co_await remote::decodeJson(std::move(response), kDecodeOffThreadFrom);
}

// Wrapping the value in an optional marks it as present, so even a null Json is sent as the body
// "null". The overload without a Json sends no body at all.
base::Task<Json> JellyfinBackend::send(std::string method, std::string path, Json json) {
  return send(std::move(method), std::move(path), std::optional<Json>(std::move(json)), {});
}

base::Task<Json> JellyfinBackend::send(std::string method, std::string path) {
  return send(std::move(method), std::move(path), std::nullopt, {});
}

// Guarantees an object, so editItem can change fields without checking. A missing item surfaces as
// the 404 exception that gone() looks for.
base::Task<Json> JellyfinBackend::item(std::string id) {
  const auto escaped = base::uri::escape(id);
  auto answer = emby() ? co_await get(fmt::format("Users/{}/Items/{}", base::uri::escape(userId_), escaped))
                       : co_await get("Items/" + escaped, userParam());
  if (!answer.is_object())
    throw remote::FormatError(fmt::format("{} sent an item that is not an object.", remote::serverName(uri(""))));
  co_return answer;
}

base::Task<std::vector<Json>> JellyfinBackend::items(std::string path, base::QueryParams query) {
  return itemsAs<Json>(std::move(path), std::move(query), [](const Json& item) { return item; });
}

// Fetches the user, then the server name, then the libraries. A failed user or library request
// throws; since libraries_ is replaced only after the last answer, the old list survives such a
// failure.
base::Task<> JellyfinBackend::load() {
  const auto user = co_await get("Users/" + base::uri::escape(userId_));
  const auto& policy = member(user, "Policy");
  // Compares with a real JSON true, so a missing or oddly typed value means no admin rights.
  isAdmin_ = member(policy, "IsAdministrator") == Json(true);
  userName_ = base::json::str(user, "Name").value_or("");
  if (const auto id = base::json::str(user, "ServerId")) {
    serverId_ = *id;
  } else {
    // Without a server id, the address serves as one. A default port is left out, so https with
    // 443 and https with no port give the same id, while port 8096 gives "host:8096".
    const auto port = baseUri_.port;
    const bool usual = port < 0 || port == (baseUri_.scheme == "https" ? 443 : 80);
    serverId_ = usual ? baseUri_.host : fmt::format("{}:{}", baseUri_.host, port);
  }
  // The name is only for display, so failing to get it doesn't fail the load; serverName_ keeps
  // what it had and displayName() can fall back to the flavor's label.
  try {
    const auto info = co_await get("System/Info/Public");
    serverName_ = base::json::str(info, "ServerName").value_or("");
  } catch (...) {
  }
  const auto views = emby() ? co_await get(fmt::format("Users/{}/Views", base::uri::escape(userId_)))
                            : co_await get("UserViews", userParam());
  std::vector<kz::Library> found;
  for (const auto& view : objectsOf(member(views, "Items"))) {
    // A view without a CollectionType is unequal to "music" too, and so is skipped.
    if (base::json::str(view, "CollectionType") != "music") continue;
    found.push_back({idOf(view), base::json::str(view, "Name").value_or("Music")});
  }
  libraries_ = std::move(found);
  reportedItem_.reset();
  playSession_.reset();
}

// Leaves out the user, unlike sourceId(), so two users of one server share this id but have
// different source ids.
std::string JellyfinBackend::savedIdOf(JellyfinFlavor flavor, const std::string& serverId) {
  return fmt::format("{}:{}", kz::nameOf(flavor), serverId);
}

// Meaningful only after load(), which sets serverId_.
std::string JellyfinBackend::sourceId() const {
  return fmt::format("{}:{}:{}", kz::nameOf(flavor_), serverId_, userId_);
}

std::string JellyfinBackend::displayName() const {
  if (label()) return *label();
  if (!serverName_.empty()) return serverName_;
  return std::string(labelOf(flavor_));
}

bool JellyfinBackend::isLocalConnection() const { return kz::isLanHost(baseUri_.host); }

std::vector<kz::StreamCodec> JellyfinBackend::transcodeCodecs() const {
  return {kz::StreamCodec::opus, kz::StreamCodec::mp3};
}

std::vector<kz::Library> JellyfinBackend::select(const kz::LibraryFilter& ids) const {
  return remote::selectLibraries(libraries_, ids);
}

}  // namespace backends::jellyfin
