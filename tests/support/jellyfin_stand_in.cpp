/*
 * Answers HTTP requests as a small media server held in memory, with options_.emby choosing
 * between the Emby and the Jellyfin spelling of routes, headers and parameters. The add functions
 * fill the store; handle() then records a request, lets a planned fault take it, or splits its
 * path for answer(), which serves the public and sign-in routes and passes requests with a valid
 * token on to signedIn(). Items live in items_ by id and in order_ by age, and both must change
 * together, because listings look up each id of order_ with at(). User data is kept apart per user
 * and merged in by served().
 */
#include "support/jellyfin_stand_in.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "base/uri.hpp"

namespace support {
namespace {

using base::Json;
using net::ServerResponse;

ServerResponse json(const Json& value, int status = 200) { return ServerResponse::json(status, value.dump()); }
ServerResponse refuse(int status, std::string text) { return ServerResponse::text(status, std::move(text)); }
ServerResponse empty(int status = 204) { return ServerResponse::text(status, ""); }

// Wraps a finished response as a task that is already complete, so that handle() can return the
// same type for answers made at once and for those that wait on a completer.
base::Task<ServerResponse> ready(ServerResponse response) {
  base::Completer<ServerResponse> done;
  done.complete(std::move(response));
  return done.task();
}

// Empty parts are dropped and nothing is trimmed: "a,,b," gives a and b, and an empty text gives
// an empty list. Callers rely on that to tell a list without ids from a filled one.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> out;
  std::string part;
  for (const char c : text) {
    if (c == ',') {
      if (!part.empty()) out.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) out.push_back(part);
  return out;
}

std::string lower(std::string_view text) { return base::text::asciiLower(std::string(text)); }

/// The pairs of a `MediaBrowser Key="value", …` header; none when it is not one.
std::optional<std::map<std::string, std::string>> mediaBrowserPairs(const std::string& header) {
  // The scheme must match exactly, including its capitals and the space after it.
  constexpr std::string_view kScheme = "MediaBrowser ";
  if (!header.starts_with(kScheme)) return std::nullopt;
  std::map<std::string, std::string> out;
  std::size_t at = kScheme.size();
  // For `MediaBrowser Client="A", Token="t"` the scan starts at 13, finds =" at 19, takes the key
  // from 13 to 18 and the value between the quotes, then skips the comma and space to start again
  // at 25. A value is taken as it stands, without any unescaping, so it cannot hold a quote. One
  // pair without its quotes makes the whole header count as absent, and a repeated key keeps its
  // last value.
  while (at < header.size()) {
    const auto equals = header.find("=\"", at);
    if (equals == std::string::npos) return std::nullopt;
    const auto close = header.find('"', equals + 2);
    if (close == std::string::npos) return std::nullopt;
    out[std::string(base::text::trim(header.substr(at, equals - at)))] = header.substr(equals + 2, close - equals - 2);
    at = close + 1;
    while (at < header.size() && (header[at] == ',' || header[at] == ' ')) ++at;
  }
  return out;
}

// Whether one of the list's objects has this value under the key. A missing field reaches this as
// a null Json and simply does not match, so the filters of listItems() need no check of their own.
bool contains(const Json& list, const std::string& key, const std::string& value) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(),
                     [&](const Json& e) { return e.is_object() && e.value(key, std::string()) == value; });
}

}  // namespace

std::optional<std::string> JellyfinStandIn::Seen::param(std::string_view name) const {
  for (const auto& [key, value] : query)
    if (key == name) return value;
  return std::nullopt;
}

JellyfinStandIn::JellyfinStandIn(Options options) : options_(std::move(options)) { start(); }

// The socket server was built on *server_, so it goes before the server is closed. server_ itself
// is kept, as start() reads the port from it.
void JellyfinStandIn::stop() {
  socket_.reset();
  server_->close();
}

namespace {

// A free coroutine with parameters taken by value: both live in its frame until the answer
// arrives, long after the loop in releaseHeld() has ended.
base::Task<> answerHeld(base::Task<ServerResponse> answer, base::Completer<ServerResponse> to) {
  to.complete(co_await answer);
}

}  // namespace

// Answers the held requests as if they came in now. heal() has to run first, since handle() goes
// through faults_ again and a hold still standing there would put the request back into held_.
// Each replayed request is recorded in requests_ a second time.
std::size_t JellyfinStandIn::releaseHeld() {
  heal();
  // Taken out of the member before the loop, because handle() may add to held_ while it runs. The
  // loop moves only the completers out of the elements, so the size returned is still the number
  // released.
  auto held = std::move(held_);
  for (auto& [request, answer] : held) base::spawn(answerHeld(handle(request), std::move(answer)));
  return held.size();
}

void JellyfinStandIn::start() {
  // Port 0 lets the system choose on the first start. A later start asks for the port the earlier
  // server had, so url() stays the same for clients; that server must have been closed by then,
  // which stop() does.
  const int port = server_ ? server_->port() : 0;
  server_ = base::make<net::HttpServer>(net::HttpServerOptions{.port = port, .tlsPem = options_.tlsPem});
  // The handlers capture this, so the object has to stay where it is for as long as the server
  // runs.
  server_->route("", options_.basePath.empty() ? "/" : options_.basePath,
                 [this](net::ServerRequest request) { return handle(std::move(request)); });
  socket_ = std::make_unique<StandInSocketServer>(*server_,
                                                  options_.basePath + (options_.emby ? "/embywebsocket" : "/socket"));
  socket_->setEcho(false);
  // Decides on a socket connection from its query: 0 admits it, other values are the HTTP status
  // it is refused with. A missing deviceId is reported before a bad token, so a request lacking
  // both gets 400.
  socket_->setAdmission([this](const std::string& query) {
    const auto params = base::uri::parseQuery(query);
    std::optional<std::string> token;
    std::optional<std::string> device;
    for (const auto& [key, value] : params) {
      if (key == (options_.emby ? "api_key" : "ApiKey")) token = value;
      if (key == "deviceId") device = value;
    }
    if (!device) return 400;
    return token && tokens_.contains(*token) ? 0 : 401;
  });
}

// Takes the same steps as stop(), so after an explicit stop() the server's close() runs a second
// time.
JellyfinStandIn::~JellyfinStandIn() {
  socket_.reset();
  server_->close();
}

std::string JellyfinStandIn::url() const { return server_->baseUrl() + options_.basePath; }

// Hashes the kind with a running number, so the same calls in the same order give the same ids.
// The number also feeds the made-up dates below, which means that adding an item shifts the
// default dates of the ones after it.
std::string JellyfinStandIn::newId(const std::string& kind) {
  // Ids shaped as the servers make them: 32 hexadecimal digits.
  return base::digestHex(base::DigestKind::md5, fmt::format("{}-{}", kind, nextId_++));
}

std::string JellyfinStandIn::addUser(const std::string& name, const std::string& password, bool admin) {
  users_.push_back({newId("user"), name, password, admin});
  return users_.back().id;
}

// Name and CollectionType are left out of the view when empty, so a client can be shown a library
// that lacks them.
std::string JellyfinStandIn::addLibrary(const std::string& name, const std::string& collectionType) {
  const auto id = newId("library");
  Json view = {{"Id", id}, {"Type", "CollectionFolder"}};
  if (!name.empty()) view["Name"] = name;
  if (!collectionType.empty()) view["CollectionType"] = collectionType;
  libraries_.push_back(std::move(view));
  return id;
}

// A Type given in the fields is kept, which is how entries of type Person get in; Id and Name are
// always overwritten.
std::string JellyfinStandIn::addArtist(const std::string& library, const std::string& name, Json fields) {
  const auto id = newId("artist");
  fields["Id"] = id;
  fields["Name"] = name;
  if (!fields.contains("Type")) fields["Type"] = "MusicArtist";
  items_[id] = std::move(fields);
  order_.push_back(id);
  libraryOf_[id] = library;
  return id;
}

std::string JellyfinStandIn::addAlbum(const std::string& library, const std::string& name, const std::string& artistId,
                                      Json fields) {
  const auto id = newId("album");
  fields["Id"] = id;
  fields["Name"] = name;
  fields["Type"] = "MusicAlbum";
  // An artist id that is unknown or empty leaves the album without AlbumArtist and AlbumArtists,
  // and addTrack() then gives its tracks none either.
  if (!artistId.empty() && items_.contains(artistId)) {
    const auto artist = items_[artistId]["Name"];
    fields["AlbumArtist"] = artist;
    fields["AlbumArtists"] = Json::array({{{"Name", artist}, {"Id", artistId}}});
  }
  fields["ImageTags"] = {{"Primary", "tag-" + id.substr(0, 6)}};
  // The remainder keeps the day between 01 and 28: a counter of 27 gives day 28 and a counter of
  // 28 gives day 01 again. Tests that depend on the order of dates over many items should pass
  // their own DateCreated.
  if (!fields.contains("DateCreated")) fields["DateCreated"] = fmt::format("2024-01-{:02}T10:00:00Z", nextId_ % 28 + 1);
  items_[id] = std::move(fields);
  order_.push_back(id);
  libraryOf_[id] = library;
  return id;
}

std::string JellyfinStandIn::addTrack(const std::string& albumId, const std::string& name, Json fields) {
  const auto id = newId("track");
  // The album must exist, or at() throws. It is read through a const reference, so its Name and
  // its ImageTags with a Primary must be present, as addAlbum() leaves them.
  const auto& album = items_.at(albumId);
  fields["Id"] = id;
  fields["Name"] = name;
  fields["Type"] = "Audio";
  fields["MediaType"] = "Audio";
  fields["AlbumId"] = albumId;
  fields["Album"] = album["Name"];
  if (album.contains("AlbumArtists")) {
    fields["AlbumArtists"] = album["AlbumArtists"];
    fields["AlbumArtist"] = album["AlbumArtist"];
    // Track artists passed by the caller win; otherwise the album's artists stand in for them.
    // AlbumArtists and AlbumArtist are taken from the album in either case.
    if (!fields.contains("ArtistItems")) {
      fields["ArtistItems"] = album["AlbumArtists"];
      fields["Artists"] = Json::array({album["AlbumArtist"]});
    }
  }
  fields["AlbumPrimaryImageTag"] = album["ImageTags"]["Primary"];
  if (!fields.contains("RunTimeTicks")) fields["RunTimeTicks"] = 2'000'000'000;
  // Default track dates fall in February and those of albums in January, so a default track sorts
  // after a default album.
  if (!fields.contains("DateCreated")) fields["DateCreated"] = fmt::format("2024-02-{:02}T10:00:00Z", nextId_ % 28 + 1);
  fields["Path"] = fmt::format("/music/{}/{}.flac", album["Name"].get<std::string>(), name);
  items_[id] = std::move(fields);
  order_.push_back(id);
  libraryOf_[id] = libraryOf_.at(albumId);
  return id;
}

// A playlist gets no entry in libraryOf_, so filtering by a library leaves it out. The track ids
// are not checked here; playlistItems() skips entries whose track is gone. Each entry has an id of
// its own, so the same track may stand in a list twice and still be told apart.
std::string JellyfinStandIn::addPlaylist(const std::string& name, const std::vector<std::string>& trackIds,
                                         const std::string& mediaType) {
  const auto id = newId("playlist");
  items_[id] = {{"Id", id}, {"Name", name}, {"Type", "Playlist"}, {"MediaType", mediaType}};
  order_.push_back(id);
  auto& entries = playlists_[id];
  for (const auto& track : trackIds) entries.push_back({newId("entry"), track});
  return id;
}

// Shows the item as the first user added would see it, with that user's UserData. Without users
// the stored fields are returned as they are.
Json JellyfinStandIn::item(const std::string& id) const {
  if (users_.empty()) return items_.at(id);
  return served(id, users_.front());
}

std::vector<std::string> JellyfinStandIn::playlistTracks(const std::string& id) const {
  std::vector<std::string> out;
  for (const auto& entry : playlists_.at(id)) out.push_back(entry.trackId);
  return out;
}

// The id must leave order_ as well, because the listings would throw on an id that items_ no
// longer has. Playlist entries pointing to the item stay and are passed over when the playlist is
// read.
void JellyfinStandIn::remove(const std::string& id) {
  items_.erase(id);
  std::erase(order_, id);
}

void JellyfinStandIn::setLyrics(const std::string& trackId, Json answer) { lyrics_[trackId] = std::move(answer); }

// Builds the audio from the track's present name, so a test can compare what a client downloaded,
// and renaming the track changes its bytes.
std::string JellyfinStandIn::fileOf(const std::string& trackId) const {
  return fmt::format("fLaC audio of {}", items_.at(trackId)["Name"].get<std::string>());
}

// Returns the tags of uploaded pictures, oldest first unless they were reordered. The tag that
// addAlbum() invents is not among them. The shared empty list lets the function return a reference
// when there is nothing to show.
const std::vector<std::string>& JellyfinStandIn::images(const std::string& id, const std::string& kind) const {
  static const std::vector<std::string> none;
  const auto found = images_.find(id);
  if (found == images_.end()) return none;
  const auto ofKind = found->second.find(kind);
  return ofKind == found->second.end() ? none : ofKind->second;
}

// A prefix has at most one fault, so a second call for it replaces the first. The match is on
// plain text: "Items" also takes "Items/abc/Images".
void JellyfinStandIn::fail(const std::string& prefix, Fault fault) {
  // Paths are matched without their leading slash, so "/" is every path, as "" is.
  faults_[prefix.starts_with('/') ? prefix.substr(1) : prefix] = std::move(fault);
}

// Approves every code handed out so far, including those approved earlier for someone else; a code
// asked for afterwards waits for the next call. The user id is not checked here, but an unknown
// one is refused at sign-in.
void JellyfinStandIn::approveQuickConnect(const std::string& userId) {
  for (auto& [secret, user] : quickConnects_) user = userId;
}

// Needs socket_, which is null between stop() and start().
void JellyfinStandIn::announceLibraryChange(const std::vector<std::string>& folders) {
  Json message = {{"MessageType", "LibraryChanged"},
                  {"Data", {{"CollectionFolders", folders}, {"ItemsAdded", Json::array()}}}};
  socket_->sendToAll(message.dump());
}

// The path is compared whole, without base path, leading slash or query. Requests that a fault
// answered are included, since handle() records before it looks at faults.
std::vector<JellyfinStandIn::Seen> JellyfinStandIn::requestsTo(const std::string& method,
                                                               const std::string& path) const {
  std::vector<Seen> out;
  for (const auto& seen : requests_)
    if (seen.method == method && seen.path == path) out.push_back(seen);
  return out;
}

// Creates an empty object on first use, so callers can set keys at once. The reference leads into
// the store, and writing through it changes what later answers show.
Json& JellyfinStandIn::userData(const std::string& userId, const std::string& itemId) {
  auto& data = userData_[userId][itemId];
  if (data.is_null()) data = Json::object();
  return data;
}

// Builds the item for one user on a copy. Defaults come first and the user's own values are laid
// over them, so the listings can read IsFavorite and PlayCount without asking whether they exist.
// ChildCount is counted afresh each time: for a playlist all entries, for an album the items
// naming it as AlbumId.
Json JellyfinStandIn::served(const std::string& id, const User& user) const {
  Json out = items_.at(id);
  Json data = {{"IsFavorite", false}, {"PlayCount", 0}};
  if (const auto byUser = userData_.find(user.id); byUser != userData_.end())
    if (const auto found = byUser->second.find(id); found != byUser->second.end())
      for (const auto& [key, value] : found->second.items()) data[key] = value;
  out["UserData"] = data;
  if (const auto playlist = playlists_.find(id); playlist != playlists_.end())
    out["ChildCount"] = playlist->second.size();
  if (out["Type"] == "MusicAlbum") {
    int count = 0;
    for (const auto& [other, item] : items_)
      if (item.value("AlbumId", std::string()) == id) ++count;
    out["ChildCount"] = count;
  }
  return out;
}

// Looks in the authorization header first, then, for Emby, in X-Emby-Token, and last in the query.
// A Token in the header wins even when it is empty.
std::optional<std::string> JellyfinStandIn::tokenOf(const net::ServerRequest& request) const {
  const auto header = request.headers.get(options_.emby ? "X-Emby-Authorization" : "Authorization");
  if (header)
    if (const auto pairs = mediaBrowserPairs(*header))
      if (const auto token = pairs->find("Token"); token != pairs->end()) return token->second;
  if (options_.emby)
    if (const auto token = request.headers.get("X-Emby-Token")) return token;
  return request.queryValue(options_.emby ? "api_key" : "ApiKey");
}

// The token must be in tokens_ too: signing out removes it only there, and its line in tokenUsers_
// stays behind. The pointer leads into users_, so it should not be kept across an addUser().
const JellyfinStandIn::User* JellyfinStandIn::userOfToken(const std::string& token) const {
  const auto found = tokenUsers_.find(token);
  if (found == tokenUsers_.end() || !tokens_.contains(token)) return nullptr;
  for (const auto& user : users_)
    if (user.id == found->second) return &user;
  return nullptr;
}

// Each sign-in gets a new token and leaves the earlier ones valid, so one user can hold several
// sessions.
ServerResponse JellyfinStandIn::authAnswer(const User& user) {
  const auto token = newId("token");
  tokens_.insert(token);
  tokenUsers_[token] = user.id;
  return json({{"AccessToken", token},
               {"ServerId", options_.serverId},
               {"User", {{"Id", user.id}, {"Name", user.name}, {"ServerId", options_.serverId}}}});
}

base::Task<ServerResponse> JellyfinStandIn::handle(net::ServerRequest request) {
  // Cuts off the base path by its length; the min keeps a shorter path from throwing. With base
  // path "/jf", "/jf/Items/a" is recorded and matched as "Items/a".
  std::string path = request.path.substr(std::min(request.path.size(), options_.basePath.size()));
  if (path.starts_with("/")) path.erase(0, 1);
  requests_.push_back({request.method, path, request.query, request.body, request.headers});
  // The first fault that fits by prefix and method and has uses left takes the request. One whose
  // count has reached 0 is stepped over, so another fault or the normal answer follows; a fault
  // without a count keeps working.
  for (auto& [prefix, fault] : faults_) {
    if (!path.starts_with(prefix)) continue;
    if (!fault.method.empty() && fault.method != request.method) continue;
    if (fault.times && *fault.times <= 0) continue;
    if (fault.times) --*fault.times;
    if (fault.hang) {
      // The completer stays in hung_ uncompleted, so the client gets no answer and the connection
      // waits. Were it a local, the task would outlive it.
      hung_.emplace_back();
      return hung_.back().task();
    }
    if (fault.hold) {
      held_.emplace_back(request, base::Completer<ServerResponse>());
      return held_.back().second.task();
    }
    if (fault.drop) {
      // Promises 4096 bytes and then throws as soon as the body is asked for, so the client sees a
      // good header followed by a broken transfer.
      ServerResponse cut;
      cut.headers.set("Content-Type", "application/json");
      cut.headers.set("Content-Length", "4096");
      cut.stream = []() -> base::Task<std::string> { throw std::runtime_error("connection cut"); };
      return ready(std::move(cut));
    }
    auto failed = ServerResponse::text(fault.status, fault.body, fault.contentType);
    if (!fault.location.empty()) failed.headers.set("Location", fault.location);
    return ready(std::move(failed));
  }
  std::vector<std::string> segments;
  std::string part;
  // Empty parts are kept, unlike in splitList(): "Items/" gives "Items" and "", which is two
  // segments and so not the item list.
  for (const char c : path) {
    if (c == '/') {
      segments.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  segments.push_back(part);
  return ready(answer(request, segments));
}

ServerResponse JellyfinStandIn::answer(const net::ServerRequest& request, const std::vector<std::string>& path) {
  const auto& method = request.method;
  // Gives an empty string past the end, so the route checks below can compare any position without
  // looking at the length first.
  const auto at = [&path](std::size_t i) { return i < path.size() ? path[i] : std::string(); };
  if (at(0) == "System" && at(1) == "Info" && at(2) == "Public") {
    if (redirect_) {
      ServerResponse moved = ServerResponse::text(redirect_->first, "Moved");
      moved.headers.set("Location", redirect_->second);
      return moved;
    }
    return json({{"LocalAddress", url()},
                 {"ServerName", options_.serverName},
                 {"Version", "10.9.0"},
                 {"ProductName", options_.emby ? "Emby Server" : "Jellyfin Server"},
                 {"Id", options_.serverId}});
  }
  if (at(0) == "QuickConnect" && at(1) == "Enabled") {
    if (options_.emby) return refuse(404, "Not found");
    return ServerResponse::text(200, quickConnect_ ? "true" : "false", "application/json");
  }
  if (at(0) == "QuickConnect" && at(1) == "Connect") {
    const auto secret = request.queryValue("Secret");
    // This only reports on the secret. The secret is not used up by asking or by signing in, so a
    // client may poll it as often as it likes.
    if (!secret || !quickConnects_.contains(*secret)) return refuse(404, "Unknown secret");
    return json({{"Authenticated", quickConnects_[*secret].has_value()}, {"Secret", *secret}});
  }

  // Pictures are public, as on the real servers.
  if (at(0) == "Items" && at(2) == "Images" && path.size() >= 4 && method == "GET") {
    if (!items_.contains(at(1))) return refuse(404, "Not found");
    return ServerResponse::text(200, "picture of " + at(1), "image/jpeg");
  }

  // Everything else says who asks.
  const auto header = request.headers.get(options_.emby ? "X-Emby-Authorization" : "Authorization");
  const auto pairs = header ? mediaBrowserPairs(*header) : std::nullopt;
  const bool described = pairs && pairs->contains("Client") && pairs->contains("Device") &&
                         pairs->contains("DeviceId") && pairs->contains("Version");
  // A stream request may come without the client's description and without the JSON Accept header,
  // but it still needs a valid token further down.
  const bool isStream = at(0) == "Audio" && at(2).starts_with("stream");
  if (!described && !isStream) return refuse(401, "Unauthorized");
  if (request.headers.get("Accept").value_or("") != "application/json" && !isStream)
    return refuse(400, "Accept application/json");

  if (at(0) == "Users" && at(1) == "AuthenticateByName" && method == "POST") {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so ends in the 400 below.
    const auto body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("Username") || !body.contains("Pw")) return refuse(400, "Bad request");
    for (const auto& user : users_)
      if (body["Username"] == user.name && body["Pw"] == user.password) return authAnswer(user);
    return refuse(401, "Invalid user name or password");
  }
  if (at(0) == "QuickConnect" && at(1) == "Initiate" && method == "POST") {
    if (!quickConnect_) return refuse(401, "Quick Connect is off");
    const auto secret = newId("secret");
    // An empty optional means asked for but not approved. The user id is filled in by
    // approveQuickConnect(), and until then the sign-in below answers 401.
    quickConnects_[secret] = std::nullopt;
    return json({{"Code", secret.substr(0, 6)}, {"Secret", secret}, {"Authenticated", false}});
  }
  if (at(0) == "Users" && at(1) == "AuthenticateWithQuickConnect" && method == "POST") {
    const auto body = Json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body["Secret"].is_string()) return refuse(400, "Bad request");
    const auto found = quickConnects_.find(body["Secret"].get<std::string>());
    if (found == quickConnects_.end() || !found->second) return refuse(401, "Not authorised");
    for (const auto& user : users_)
      if (user.id == *found->second) return authAnswer(user);
    return refuse(401, "Not authorised");
  }

  const auto token = tokenOf(request);
  const User* user = token ? userOfToken(*token) : nullptr;
  if (user == nullptr) return refuse(401, "Unauthorized");
  return signedIn(request, path, *user);
}

ServerResponse JellyfinStandIn::signedIn(const net::ServerRequest& request, const std::vector<std::string>& path,
                                         const User& user) {
  const auto& method = request.method;
  const auto at = [&path](std::size_t i) { return i < path.size() ? path[i] : std::string(); };
  const auto userParam = request.queryValue("UserId");
  // An absent UserId compares unequal to any id, so leaving it out and naming someone else are
  // refused alike.
  const bool rightUser = userParam == user.id;
  const bool jsonBody = request.headers.get("Content-Type").value_or("").starts_with("application/json");
  // The body is parsed only when its Content-Type says JSON; an uploaded picture therefore passes
  // as null instead of failing here as malformed.
  const auto body = request.body.empty() || !jsonBody ? Json() : Json::parse(request.body, nullptr, false);
  if (body.is_discarded()) return refuse(400, "Malformed JSON");
  const auto itemAt = [&](std::size_t i) -> const std::string* {
    const auto found = items_.find(at(i));
    return found == items_.end() ? nullptr : &found->first;
  };

  if (at(0) == "Sessions" && at(1) == "Logout" && method == "POST") {
    // The token is there for certain, because answer() comes here only after tokenOf() has given
    // one.
    tokens_.erase(*tokenOf(request));
    return empty();
  }
  if (at(0) == "Sessions" && at(1) == "Playing" && method == "POST") {
    if (!body.is_object() || !body["ItemId"].is_string() || !body["PositionTicks"].is_number_integer())
      return refuse(400, "Bad report");
    const auto played = body["ItemId"].get<std::string>();
    if (!items_.contains(played)) return refuse(404, "Not found");
    // Only the Stopped report counts as a play; start and progress reports are checked and
    // otherwise leave no trace. The date takes its seconds from the id counter, which the
    // increment moves on so that successive plays differ; it starts over at :00 when the counter
    // reaches a multiple of 60.
    if (at(2) == "Stopped") {
      auto& data = userData(user.id, played);
      data["PlayCount"] = data.value("PlayCount", 0) + 1;
      data["LastPlayedDate"] = fmt::format("2026-01-01T00:00:{:02}.000Z", nextId_++ % 60);
    }
    return empty();
  }
  if (at(0) == "Users" && at(1) == user.id && path.size() == 2 && method == "GET")
    return json({{"Id", user.id},
                 {"Name", user.name},
                 {"ServerId", options_.serverId},
                 {"Policy", {{"IsAdministrator", user.admin}}}});
  // Stands before the Emby routes under Users, which can therefore take the id in their path to be
  // that of the signed-in user. A bare "Users" has an empty second segment and is refused here
  // too.
  if (at(0) == "Users" && at(1) != user.id) {
    if (at(1) == "AuthenticateByName") return refuse(405, "Method not allowed");
    return refuse(403, "Another user");
  }
  if ((options_.emby && at(0) == "Users" && at(2) == "Views") || (!options_.emby && at(0) == "UserViews")) {
    if (!options_.emby && !rightUser) return refuse(400, "UserId is required");
    return json({{"Items", libraries_}, {"TotalRecordCount", libraries_.size()}});
  }
  if (options_.emby && at(0) == "Users" && at(2) == "Items" && path.size() == 4) {
    if (!itemAt(3)) return refuse(404, "Not found");
    return json(served(at(3), user));
  }
  if (options_.emby && at(0) == "Users" && at(2) == "FavoriteItems" && path.size() == 4) {
    if (!itemAt(3)) return refuse(404, "Not found");
    // POST marks the item, and any other method, such as DELETE, clears the mark.
    userData(user.id, at(3))["IsFavorite"] = method == "POST";
    return json(userData(user.id, at(3)));
  }
  if (at(0) == "UserItems" && at(2) == "UserData" && method == "POST") {
    if (!rightUser) return refuse(400, "UserId is required");
    if (!itemAt(1)) return refuse(404, "Not found");
    if (!body.is_object()) return refuse(400, "Bad user data");
    // Merges key by key, so a body with only IsFavorite leaves PlayCount and LastPlayedDate as
    // they were.
    for (const auto& [key, value] : body.items()) userData(user.id, at(1))[key] = value;
    return json(userData(user.id, at(1)));
  }
  if (at(0) == "Items" && path.size() == 1 && method == "GET") {
    if (!rightUser) return refuse(400, "UserId is required");
    return listItems(request, user);
  }
  if (at(0) == "Artists" || at(0) == "Persons") {
    if (!rightUser) return refuse(400, "UserId is required");
    return listArtists(request, at(0) == "Persons" ? "Person" : "MusicArtist", user);
  }
  if (at(0) == "Genres") {
    if (!rightUser) return refuse(400, "UserId is required");
    const auto parent = request.queryValue("ParentId").value_or("");
    std::vector<std::string> names;
    // Collects the genres of the albums directly in the library named by ParentId, each once, in
    // order of first appearance. Genres found only on tracks do not count.
    for (const auto& id : order_) {
      const auto& item = items_.at(id);
      if (item["Type"] != "MusicAlbum" || libraryOf_[id] != parent || !item.contains("Genres")) continue;
      for (const auto& genre : item["Genres"])
        if (std::find(names.begin(), names.end(), genre.get<std::string>()) == names.end())
          names.push_back(genre.get<std::string>());
    }
    Json list = Json::array();
    for (const auto& name : names) list.push_back({{"Name", name}, {"Id", "genre-" + name}});
    return json({{"Items", list}, {"TotalRecordCount", list.size()}});
  }
  if (at(0) == "Items" && path.size() == 2) {
    if (!itemAt(1)) return refuse(404, "Not found");
    if (method == "GET") {
      if (!options_.emby && !rightUser) return refuse(400, "UserId is required");
      return json(served(at(1), user));
    }
    if (method == "DELETE") {
      // Three stores have to let go of the item: items_, playlists_ in case it is a playlist, and
      // order_, so that the listings do not look for it.
      items_.erase(at(1));
      playlists_.erase(at(1));
      std::erase(order_, at(1));
      return empty();
    }
    if (method == "POST") {
      if (!user.admin) return refuse(403, "Only administrators edit items");
      if (!body.is_object() || body.value("Id", std::string()) != at(1)) return refuse(400, "Bad item");
      // The body replaces the item as a whole, so a field the client leaves out is lost. UserData
      // is dropped because it belongs to a user and served() adds it on each reading.
      Json kept = body;
      kept.erase("UserData");
      items_[at(1)] = kept;
      return empty();
    }
  }
  if (at(0) == "Items" && at(2) == "InstantMix") {
    if (!itemAt(1)) return refuse(404, "Not found");
    Json list = Json::array();
    const auto limit = std::stoi(request.queryValue("Limit").value_or("100"));
    // The mix is simply the first tracks in the order they were added, whatever item it was asked
    // for. The total is the number returned after the limit, unlike in the paged lists, which
    // count all matches.
    for (const auto& id : order_)
      if (items_[id]["Type"] == "Audio" && static_cast<int>(list.size()) < limit) list.push_back(served(id, user));
    return json({{"Items", list}, {"TotalRecordCount", list.size()}});
  }
  if (at(0) == "Items" && at(2) == "Images") return images(request, path, user);
  // The Emby form has the track in the second segment and the words Subtitles and Stream.js in the
  // fourth and sixth. It serves the same stored answer as the Lyrics route below.
  if (at(0) == "Items" && at(3) == "Subtitles" && at(5) == "Stream.js") {
    const auto found = lyrics_.find(at(1));
    if (found == lyrics_.end()) return refuse(404, "Not found");
    return json(found->second);
  }
  if (at(0) == "Audio" && at(2) == "Lyrics") {
    const auto found = lyrics_.find(at(1));
    if (found == lyrics_.end()) return refuse(404, "Not found");
    return json(found->second);
  }
  if (at(0) == "Audio" && at(2).starts_with("stream")) {
    if (!itemAt(1)) return refuse(404, "Not found");
    // A plain "stream" is labelled FLAC and a longer name, such as "stream.ogg", is labelled Ogg;
    // the bytes are the same either way.
    return ServerResponse::text(200, fileOf(at(1)), at(2) == "stream" ? "audio/flac" : "audio/ogg");
  }
  if (at(0) == "Playlists" && path.size() == 1 && method == "POST") {
    std::string name;
    std::vector<std::string> ids;
    if (options_.emby) {
      name = request.queryValue("Name").value_or("");
      if (request.queryValue("UserId") != user.id) return refuse(400, "UserId is required");
    } else {
      if (!body.is_object() || !body["Name"].is_string() || body.value("UserId", std::string()) != user.id)
        return refuse(400, "Bad playlist");
      name = body["Name"].get<std::string>();
      if (body.contains("Ids"))
        for (const auto& id : body["Ids"]) ids.push_back(id.get<std::string>());
    }
    return json({{"Id", addPlaylist(name, ids)}});
  }
  if (at(0) == "Playlists" && path.size() == 2 && method == "POST") {
    if (!playlists_.contains(at(1))) return refuse(404, "Not found");
    if (!body.is_object() || !body["Name"].is_string()) return refuse(400, "Bad playlist");
    items_[at(1)]["Name"] = body["Name"];
    return empty();
  }
  if (at(0) == "Playlists" && at(2) == "Items") return playlistItems(request, at(1), user);
  return refuse(404, "Not found");
}

ServerResponse JellyfinStandIn::playlistItems(const net::ServerRequest& request, const std::string& id,
                                              const User& user) {
  const auto found = playlists_.find(id);
  if (found == playlists_.end()) return refuse(404, "Not found");
  auto& entries = found->second;
  const auto& method = request.method;
  // Without entry ids of its own, the server knows an entry by its track's id.
  const auto shownEntry = [this](const Entry& e) { return options_.entryIds ? e.entryId : e.trackId; };
  const auto segments = request.pathSegments();
  if (method == "GET") {
    if (request.queryValue("UserId") != user.id) return refuse(400, "UserId is required");
    Json list = Json::array();
    for (const auto& entry : entries) {
      // Entries whose track has been removed are left out of both the page and the total, while
      // served() still counts them in the playlist's ChildCount.
      if (!items_.contains(entry.trackId)) continue;
      auto item = served(entry.trackId, user);
      if (options_.entryIds) item["PlaylistItemId"] = entry.entryId;
      list.push_back(std::move(item));
    }
    const auto start = std::stoul(request.queryValue("StartIndex").value_or("0"));
    // maxPage caps what the client asks for, so it has to go on by StartIndex until it has the
    // total. With five entries and a maxPage of 2, a start of 4 gives one item and a total of 5; a
    // start past the end gives an empty page.
    const auto limit =
        std::min<std::size_t>(options_.maxPage, std::stoul(request.queryValue("Limit").value_or("100000")));
    Json page = Json::array();
    for (std::size_t i = start; i < list.size() && page.size() < limit; ++i) page.push_back(list[i]);
    return json({{"Items", page}, {"TotalRecordCount", list.size()}});
  }
  if (method == "POST" && segments.size() > options_.basePath.empty() + 4 && segments.end()[-2] == "Move") {
    // Read from the end, so a base path in front does not matter: ".../Items/e7/Move/2" gives
    // entry e7 and index 2. The entry's own id is needed here even when entryIds is off.
    const auto entryId = segments.end()[-3];
    const auto index = std::stoul(segments.back());
    const auto moved =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.entryId == entryId; });
    if (moved == entries.end()) return refuse(404, "Not found");
    if (ignoreMoves_) return empty();
    // The entry is taken out before its place is counted, so the index is its position in the
    // finished list: moving a in [a, b, c] to 2 first leaves [b, c] and then gives [b, c, a]. An
    // index past the end puts it last. It must be moved into a local first, because the erase ends
    // the iterator.
    auto entry = std::move(*moved);
    entries.erase(moved);
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(index, entries.size())),
                   std::move(entry));
    return empty();
  }
  if (method == "POST") {
    if (request.queryValue("UserId") != user.id) return refuse(400, "UserId is required");
    // Counts add requests, not tracks: with 1 left, the next request may add several tracks and
    // the one after it gets 500. Without a value there is no bound.
    if (addsLeft_) {
      if (*addsLeft_ <= 0) return refuse(500, "Add failed");
      --*addsLeft_;
    }
    for (const auto& track : splitList(request.queryValue("Ids").value_or(""))) {
      // Stops at the first unknown id; the tracks before it in the list have already been added.
      if (!items_.contains(track)) return refuse(400, "Unknown item");
      entries.push_back({newId("entry"), track});
    }
    return empty();
  }
  if (method == "DELETE") {
    const auto ids = splitList(request.queryValue("EntryIds").value_or(""));
    if (ids.empty()) return refuse(400, "EntryIds is required");
    std::size_t kept = 0;
    // With entryIds off, a track id stands for every copy of the track, so deleting A from [A, B,
    // A] leaves [B]. The first keepOnDelete_ matches stay although the answer reports success,
    // which shows whether a client checks the result. The count is captured by reference because
    // the algorithm may copy the predicate.
    std::erase_if(entries, [&](const Entry& e) {
      if (std::find(ids.begin(), ids.end(), shownEntry(e)) == ids.end()) return false;
      if (kept < keepOnDelete_) {
        ++kept;
        return false;
      }
      return true;
    });
    return empty();
  }
  return refuse(405, "Method not allowed");
}

ServerResponse JellyfinStandIn::images(const net::ServerRequest& request, const std::vector<std::string>& path,
                                       const User& user) {
  // The caller has already found "Images" in the third segment, so path[1] exists.
  const auto& id = path[1];
  if (!items_.contains(id)) return refuse(404, "Not found");
  auto& pictures = images_[id];
  if (path.size() == 3 && request.method == "GET") {
    Json list = Json::array();
    for (const auto& [kind, tags] : pictures)
      for (std::size_t i = 0; i < tags.size(); ++i)
        list.push_back({{"ImageType", kind}, {"ImageIndex", i}, {"ImageTag", tags[i]}});
    return json(list);
  }
  if (path.size() < 4) return refuse(404, "Not found");
  const auto& kind = path[3];
  if (request.method == "GET") return ServerResponse::text(200, "picture of " + id, "image/jpeg");
  if (!user.admin) return refuse(403, "Only administrators set pictures");
  auto& tags = pictures[kind];
  if (request.method == "POST" && path.size() == 4) {
    const auto type = request.headers.get("Content-Type").value_or("");
    if (!type.starts_with("image/")) return refuse(400, "Not a picture");
    // The picture arrives as base64 text in the body. Text that does not decode, or decodes to
    // nothing, is refused before any tag is made.
    const auto bytes = base::fromBase64(request.body);
    if (!bytes || bytes->empty()) return refuse(400, "The picture is not base64");
    // The tag is made from the text as sent, so uploading the same picture again gives the same
    // tag. A Primary picture replaces the one before it, while other kinds pile up in order of
    // upload.
    tags.push_back(base::digestHex(base::DigestKind::md5, request.body).substr(0, 8));
    if (kind == "Primary") tags.erase(tags.begin(), tags.end() - 1);
    auto& item = items_[id];
    if (kind == "Primary") item["ImageTags"]["Primary"] = tags.back();
    if (kind == "Backdrop") item["BackdropImageTags"] = tags;
    return empty();
  }
  if (request.method == "POST" && path.size() == 6 && path[5] == "Index") {
    const auto from = std::stoul(path[4]);
    const auto to = std::stoul(request.queryValue("newIndex").value_or("0"));
    // Both positions must exist beforehand. After the erase the list is one shorter, so the
    // highest target is just its end, which insert accepts: moving 0 to 2 in [a, b, c] gives [b,
    // c, a].
    if (from >= tags.size() || to >= tags.size()) return refuse(400, "No such picture");
    const auto tag = tags[from];
    tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(from));
    tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(to), tag);
    items_[id]["BackdropImageTags"] = tags;
    return empty();
  }
  if (request.method == "DELETE") {
    // Without an index in the path the first picture of the kind is meant.
    const auto index = path.size() > 4 ? std::stoul(path[4]) : 0;
    if (index >= tags.size()) return refuse(404, "No such picture");
    tags.erase(tags.begin() + static_cast<std::ptrdiff_t>(index));
    auto& item = items_[id];
    if (kind == "Primary") item.erase("ImageTags");
    if (kind == "Backdrop") item["BackdropImageTags"] = tags;
    return empty();
  }
  return refuse(405, "Method not allowed");
}

ServerResponse JellyfinStandIn::listArtists(const net::ServerRequest& request, const std::string& type,
                                            const User& user) {
  const auto parent = request.queryValue("ParentId");
  const auto term = request.queryValue("SearchTerm");
  const bool favourites = request.queryValue("IsFavorite") == "true";
  // The mere presence of PersonTypes asks for composers, whatever its value.
  const bool composers = request.queryValue("ArtistType") == "Composer" || request.queryValue("PersonTypes");
  std::vector<Json> found;
  for (const auto& id : order_) {
    const auto& item = items_.at(id);
    const bool composer = item.value("Composer", false);
    // An artist marked Composer appears under Persons and under Artists with ArtistType=Composer,
    // but not in the plain artist list, which the next check limits to those without the mark.
    if (item["Type"] != type && !(type == "Person" && composer)) continue;
    if (composers != composer && type != "Person") continue;
    if (parent && libraryOf_[id] != *parent) continue;
    if (term && lower(item["Name"].get<std::string>()).find(lower(*term)) == std::string::npos) continue;
    auto out = served(id, user);
    // Checked after served(), since only its result carries this user's marks with the default
    // filled in.
    if (favourites && !out["UserData"]["IsFavorite"].get<bool>()) continue;
    found.push_back(std::move(out));
  }
  const auto start = std::stoul(request.queryValue("StartIndex").value_or("0"));
  const auto limit =
      std::min<std::size_t>(options_.maxPage, std::stoul(request.queryValue("Limit").value_or("100000")));
  Json page = Json::array();
  for (std::size_t i = start; i < found.size() && page.size() < limit; ++i) page.push_back(found[i]);
  return json({{"Items", page}, {"TotalRecordCount", found.size()}});
}

ServerResponse JellyfinStandIn::listItems(const net::ServerRequest& request, const User& user) {
  const auto parent = request.queryValue("ParentId");
  const auto types = splitList(request.queryValue("IncludeItemTypes").value_or(""));
  const auto ids = request.queryValue("Ids");
  const auto idList = splitList(ids.value_or(""));
  const auto term = request.queryValue("SearchTerm");
  const auto filters = request.queryValue("Filters").value_or("");
  const auto genres = request.queryValue("Genres");
  const auto albumArtist = request.queryValue("AlbumArtistIds");
  const auto artist = request.queryValue("ArtistIds");
  const auto person = request.queryValue("PersonIds");
  // An Ids parameter that is present but holds no id is an error; leaving the parameter out means
  // no filter by id.
  if (ids && idList.empty()) return refuse(400, "Ids is empty");
  std::vector<Json> found;
  for (const auto& id : order_) {
    const auto& item = items_.at(id);
    const auto type = item["Type"].get<std::string>();
    if (!types.empty() && std::find(types.begin(), types.end(), type) == types.end()) continue;
    // Artists are listed here only when IncludeItemTypes names them.
    if (types.empty() && type == "MusicArtist") continue;
    // The parent may be a library or an album, so one parameter serves both to list a library and
    // to list the tracks of an album.
    if (parent && libraryOf_[id] != *parent && item.value("AlbumId", std::string()) != *parent) continue;
    if (ids && std::find(idList.begin(), idList.end(), id) == idList.end()) continue;
    if (term && lower(item["Name"].get<std::string>()).find(lower(*term)) == std::string::npos) continue;
    // The parameter is compared as one genre name, letter for letter, and is not split at commas.
    if (genres && !(item.contains("Genres") &&
                    std::find(item["Genres"].begin(), item["Genres"].end(), *genres) != item["Genres"].end()))
      continue;
    if (albumArtist && !contains(item.value("AlbumArtists", Json()), "Id", *albumArtist)) continue;
    // ArtistIds also finds items that name the person among their Composers.
    if (artist && !contains(item.value("ArtistItems", Json()), "Id", *artist) &&
        !contains(item.value("Composers", Json()), "Id", *artist))
      continue;
    if (person && !contains(item.value("People", Json()), "Id", *person)) continue;
    auto out = served(id, user);
    if (filters.find("IsFavorite") != std::string::npos && !out["UserData"]["IsFavorite"].get<bool>()) continue;
    if (filters.find("IsPlayed") != std::string::npos && out["UserData"]["PlayCount"].get<int>() == 0) continue;
    found.push_back(std::move(out));
  }
  const auto sortBy = request.queryValue("SortBy").value_or("");
  const bool descending = request.queryValue("SortOrder") == "Descending";
  // Only the start of SortBy counts, so "SortName,DateCreated" sorts by name alone. Dates are
  // compared as text, which gives the order of time as long as they share one format. An item
  // never played has an empty key, so it comes last when DatePlayed is descending and first when
  // ascending.
  auto key = [&sortBy](const Json& item) -> std::string {
    if (sortBy.starts_with("DateCreated")) return item.value("DateCreated", std::string());
    if (sortBy.starts_with("DatePlayed")) return item["UserData"].value("LastPlayedDate", std::string());
    if (sortBy.starts_with("SortName")) return lower(item.value("SortName", item["Name"].get<std::string>()));
    return {};
  };
  if (!key(Json{{"Name", ""}, {"UserData", Json::object()}}).empty() || sortBy.starts_with("SortName") ||
      sortBy.starts_with("Date")) {
    // Sorts pairs of key and position, not the items themselves. Equal keys fall back to the
    // position in ascending order even when descending is set, so ties keep the order in which the
    // items were added and pages do not shift between requests.
    std::vector<std::pair<std::string, std::size_t>> order;
    for (std::size_t i = 0; i < found.size(); ++i) order.emplace_back(key(found[i]), i);
    std::sort(order.begin(), order.end(), [descending](const auto& a, const auto& b) {
      if (a.first != b.first) return descending ? a.first > b.first : a.first < b.first;
      return a.second < b.second;
    });
    std::vector<Json> sorted;
    for (const auto& [k, i] : order) sorted.push_back(found[i]);
    found = std::move(sorted);
  }
  const auto start = std::stoul(request.queryValue("StartIndex").value_or("0"));
  const auto limit =
      std::min<std::size_t>(options_.maxPage, std::stoul(request.queryValue("Limit").value_or("100000")));
  Json page = Json::array();
  // Paging comes after filtering and sorting, so the pages fit together and the total counts every
  // match.
  for (std::size_t i = start; i < found.size() && page.size() < limit; ++i) page.push_back(found[i]);
  return json({{"Items", page}, {"TotalRecordCount", found.size()}});
}

}  // namespace support
