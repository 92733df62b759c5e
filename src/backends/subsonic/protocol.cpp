/*
 * Sends signed requests to a Subsonic server, unwraps the answers and keeps the session state that
 * other operations build on. A call runs from get() through requestUrl(), call() and respond() to
 * answerOf(), and each stage reports its own kind of failure. load() asks the server for its type,
 * libraries and OpenSubsonic support, and sets the songs-lyrics question going or settles it. The
 * record functions at the end map an object and note its kind, and for albums and artists its
 * library, under its id; rating and library lookups read those notes later.
 */
#include <fmt/format.h>

#include "backends/remote/answer.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/libraries.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/random.hpp"
#include "backends/remote/url.hpp"
#include "backends/subsonic/subsonic_backend.hpp"
#include "backends/subsonic/subsonic_errors.hpp"
#include "base/digest.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "kz_core/lan_host.hpp"

namespace backends::subsonic {
namespace {

using base::Json;
using remote::member;

constexpr int kSaltLength = 12;
// Bounds the extension probe only, not ordinary requests.
constexpr auto kProbeTimeout = std::chrono::seconds(5);

}  // namespace

// Builds the parameters every request carries. The password itself is not among them: "t" is the
// MD5 of the password followed by the salt, and "s" lets the server work out the same digest. The
// order of password and salt is fixed by the protocol.
base::QueryParams authFor(const std::string& user, const std::string& password, std::mt19937_64& random) {
  static constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Both bounds are inclusive, so 0 to 35 covers exactly the 36 characters of kDigits.
  std::uniform_int_distribution<int> digit(0, 35);
  std::string salt;
  for (int i = 0; i < kSaltLength; ++i) salt += kDigits[static_cast<std::size_t>(digit(random))];
  return {{"u", user},
          {"t", base::digestHex(base::DigestKind::md5, password + salt)},
          {"s", salt},
          {"v", std::string(kApiVersion)},
          {"c", std::string(kClientName)},
          {"f", "json"}};
}

// Members are initialised in the order the class declares them. `coverAuth_` reads the user, the
// password and the generator, and `mapper_` reads the address, so those must stay declared
// earlier.
SubsonicBackend::SubsonicBackend(base::Uri address, std::string user, std::string password,
                                 std::optional<std::string> serverId, net::HttpClientOptions clientOptions)
    : address_(remote::withoutTrailingSlash(std::move(address))),
      user_(std::move(user)),
      password_(std::move(password)),
      serverId_(std::move(serverId)),
      client_(base::make<net::HttpClient>(std::move(clientOptions))),
      random_(remote::seededGenerator()),
      coverAuth_(authFor(user_, password_, random_)),
      mapper_(remote::serverName(address_.toString())) {}

std::string SubsonicBackend::sourceIdFor(const std::string& serverId, const std::string& user) {
  return fmt::format("subsonic:{}:{}", serverId, user);
}

std::string SubsonicBackend::addressSourceId(const base::Uri& address, const std::string& user) {
  return fmt::format("subsonic:{}:{}{}", address.host, address.effectivePort(), user);
}

// The user takes no part, so two accounts at one address share this id. Host "Music.Local" with
// port 4533 and path "/sub/" gives "subsonic:music.local:4533/sub"; the case of the path is kept.
std::string SubsonicBackend::savedIdOf(const base::Uri& address) {
  std::string path = address.path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  return fmt::format("subsonic:{}:{}{}", base::text::asciiLower(address.host), address.effectivePort(), path);
}

kz::SavedServerFacts SubsonicBackend::savedFacts() const { return {.id = savedIdOf(address_), .serverId = serverId_}; }

std::string SubsonicBackend::sourceId() const {
  // With a server id the source id does not depend on the address, so it stays the same when the
  // server is reached another way.
  return serverId_ ? sourceIdFor(*serverId_, user_) : addressSourceId(address_, user_);
}

std::string SubsonicBackend::displayName() const { return label() ? *label() : serverType_; }

bool SubsonicBackend::isLocalConnection() const { return kz::isLanHost(address_.host); }

std::vector<kz::StreamCodec> SubsonicBackend::transcodeCodecs() const {
  if (navidrome_) return {kz::StreamCodec::opus, kz::StreamCodec::mp3};
  return {kz::StreamCodec::mp3};
}

std::string SubsonicBackend::requestUrl(std::string_view method, const base::QueryParams& params) const {
  // A fresh salt for each URL means that two URLs for the same request differ, so a URL cannot
  // serve as a cache key.
  auto all = authFor(user_, password_, random_);
  all.insert(all.end(), params.begin(), params.end());
  return remote::urlFor(address_, fmt::format("/rest/{}", method), all);
}

base::Task<Json> SubsonicBackend::get(std::string method, base::QueryParams params) {
  co_return co_await call(requestUrl(method, params), method);
}

// Returns the content of the "subsonic-response" envelope when its status is "ok". Subsonic
// reports failures inside the body, so an HTTP 200 alone proves nothing.
Json answerOf(const Json& body) {
  if (!body.is_object()) throw remote::FormatError("Not a Subsonic answer");
  const auto* found = base::json::object(body, "subsonic-response");
  // A missing envelope becomes an empty object, which has no "ok" status and so ends as code -1
  // with "unknown error".
  Json answer = found != nullptr ? *found : Json::object();
  if (answer.value("status", Json()) == "ok") return answer;
  const auto& error = member(answer, "error");
  const auto& code = member(error, "code");
  const auto& message = member(error, "message");
  throw SubsonicException(code.is_number_integer() ? static_cast<int>(code.get<std::int64_t>()) : -1,
                          message.is_string() ? message.get<std::string>() : "unknown error");
}

base::Task<net::Response> SubsonicBackend::respond(std::string url, std::string method) {
  net::Request request;
  request.url = std::move(url);
  auto response = co_await client_->send(std::move(request));
  // Any status but 200 is a failure, other 2xx ones included. The log names the method and not the
  // URL, because the URL carries the user name and token.
  if (response.status != 200) {
    base::log("subsonic: {} answered {}", method, response.status);
    throw SubsonicHttpException(method, response.status);
  }
  co_return response;
}

base::Task<Json> SubsonicBackend::call(std::string url, std::string method) {
  auto response = co_await respond(std::move(url), method);
  co_return answerOf(co_await remote::decodeJson(std::move(response), kDecodeOffThreadFrom));
}

base::Task<> SubsonicBackend::load() {
  const auto ping = co_await get("ping");
  const auto& type = member(ping, "type");
  serverType_ = type.is_string() ? base::text::asciiCapitalised(type.get<std::string>()) : "Subsonic";
  navidrome_ = type.is_string() && base::text::asciiLower(type.get<std::string>()) == "navidrome";
  const auto folders = co_await get("getMusicFolders");
  std::vector<kz::Library> found;
  const auto& list = member(member(folders, "musicFolders"), "musicFolder");
  for (const auto& folder : remote::objects(list)) {
    const auto& name = member(folder, "name");
    // A folder without a usable id gets "", which folderParam() reads as no restriction.
    found.push_back(
        {remote::idText(member(folder, "id")).value_or(""), name.is_string() ? name.get<std::string>() : "Music"});
  }
  // Keeps the list from being empty after a load, so there is a first library to fall back on.
  if (found.empty()) found.push_back({"", "Music"});
  // Replaced only once both requests have succeeded; a failed load leaves the former libraries in
  // place.
  libraries_ = std::move(found);
  getLyricsUnsupported_ = false;
  openSubsonic_ = member(ping, "openSubsonic").is_boolean() && member(ping, "openSubsonic").get<bool>();
  if (openSubsonic_) {
    (void)hasSongLyrics();
  } else {
    // An already completed task lets hasSongLyrics() answer without a request to a server that
    // lacks the extensions.
    base::Completer<bool> no;
    no.complete(false);
    songLyrics_ = no.task();
  }
}

// Callers share one stored task, so those who ask while the probe is under way wait for the same
// answer.
base::Task<bool> SubsonicBackend::hasSongLyrics() {
  if (!songLyrics_) songLyrics_ = askSongLyrics(++songLyricsAttempt_);
  return *songLyrics_;
}

// A probe that fails is forgotten, so that the next question asks again instead of repeating the
// old error.
base::Task<bool> SubsonicBackend::askSongLyrics(std::uint64_t attempt) {
  try {
    co_return co_await probeSongLyrics();
  } catch (...) {
    // Only the latest attempt may clear the slot; an older one that fails late would otherwise
    // discard its successor's task.
    if (songLyricsAttempt_ == attempt) songLyrics_.reset();
    throw;
  }
}

// Separates a lasting "no" from a passing failure. An error answer or an unreadable one counts as
// no support, while failures that may pass are thrown on and so are not remembered. A timeout is
// not caught here either.
base::Task<bool> SubsonicBackend::probeSongLyrics() {
  try {
    const auto answer = co_await base::withTimeout(get("getOpenSubsonicExtensions"), kProbeTimeout);
    const auto& list = member(answer, "openSubsonicExtensions");
    if (!list.is_array()) co_return false;
    for (const auto& extension : list)
      if (extension.is_object() && member(extension, "name") == "songLyrics") co_return true;
    co_return false;
  } catch (const SubsonicException&) {
    co_return false;
  } catch (const SubsonicHttpException& error) {
    const int status = error.status();
    // 408, 429 and server errors such as 503 may pass, so they are rethrown. 501 says the method
    // is not implemented, so like 404 it settles the answer as no.
    if (status == 408 || status == 429 || (status >= 500 && status != 501)) throw;
    co_return false;
  } catch (const remote::FormatError&) {
    co_return false;
  }
}

base::Subscription SubsonicBackend::pushedChanges(std::function<void()> onChange) {
  return noChanges_.listen([onChange = std::move(onChange)](const int&) { onChange(); });
}

// Makes a text that differs once a scan has changed the counts or the scan time; 1200 items in 3
// folders end it with ":1200:3".
base::Task<std::optional<std::string>> SubsonicBackend::changeMark() {
  const auto answer = co_await get("getScanStatus");
  const auto* status = base::json::object(answer, "scanStatus");
  // There is no mark during a scan, as the count is still moving and each reading would look like
  // a change.
  if (status == nullptr || member(*status, "scanning") == Json(true)) co_return std::nullopt;
  const auto& lastScan = member(*status, "lastScan");
  const auto& count = member(*status, "count");
  // With neither value the mark would be the same text forever and would wrongly say that nothing
  // changed.
  if (lastScan.is_null() && count.is_null()) co_return std::nullopt;
  co_return fmt::format("{}:{}:{}", lastScan.is_string() ? lastScan.get<std::string>() : base::json::dump(lastScan),
                        base::json::dump(count), base::json::dump(member(*status, "folderCount")));
}

std::vector<kz::Library> SubsonicBackend::select(const kz::LibraryFilter& ids) const {
  return remote::selectLibraries(libraries_, ids);
}

base::QueryParams SubsonicBackend::folderParam(const kz::Library& library) const {
  if (library.id.empty()) return {};
  return {{"musicFolderId", library.id}};
}

// Finds the library noted for an album or artist id. An unknown id, or one whose library is no
// longer listed, gets the first library.
kz::Library SubsonicBackend::libraryFor(const std::string& itemId) const {
  if (const auto found = itemLibraries_.find(itemId); found != itemLibraries_.end()) {
    for (const auto& library : libraries_)
      if (library.id == found->second) return library;
  }
  return libraries_.empty() ? kz::Library{"", "Music"} : libraries_.front();
}

kz::Library SubsonicBackend::libraryForItem(const Json& object, const std::string& albumId) const {
  // What the object says itself goes before what was noted for its album.
  if (auto named = namedLibrary(object, libraries_)) return *named;
  return libraryFor(albumId);
}

kz::Track SubsonicBackend::track(const Json& song, const kz::Library& library, const DiscTitles& titles) {
  auto out = mapper_.track(song, library, titles);
  // Only the kind is noted for a song; its library is found through its album id.
  itemKinds_[out->id] = kz::ItemKind::track;
  return out;
}

kz::Album SubsonicBackend::albumRecord(const Json& object, const kz::Library& library) {
  auto out = mapper_.album(object, library);
  itemKinds_[out->id] = kz::ItemKind::album;
  // A later mapping of the same id replaces the noted library.
  itemLibraries_[out->id] = library.id;
  return out;
}

kz::Artist SubsonicBackend::artistRecord(const Json& object, const kz::Library& library) {
  auto out = mapper_.artist(object, library);
  itemKinds_[out->id] = kz::ItemKind::artist;
  itemLibraries_[out->id] = library.id;
  return out;
}

}  // namespace backends::subsonic
