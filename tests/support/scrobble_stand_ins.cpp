/*
 * Plays two listening services over loopback HTTP, each with its own threaded server and its state
 * behind one mutex. A request first meets a hang check, which on most routes also records it and
 * decides whether it stays unanswered; then a second function checks it and builds the answer.
 * Tests steer the answers with setters and read copies of what was stored, under the same mutex,
 * while the server's thread goes on working.
 */
#include "support/scrobble_stand_ins.hpp"

#include <map>

#include "base/digest.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "base/uri.hpp"
#include "base/uuid.hpp"

namespace support {

namespace {

// The earliest `listened_at` that submit takes; this value itself still passes.
constexpr std::int64_t kEarliestListen = 1033430400;

SeenRequest seen(const net::ServerRequest& request) {
  return {request.method, request.path, request.headers, request.body, request.query};
}

/// The answer of a failure mode, or none for a normal answer.
std::optional<net::ServerResponse> failureAnswer(StandInMode mode) {
  // Two of these failures come with status 200, so a client finds them only by reading the body.
  // The modes left to the default, such as `hang` and `tooMany`, are handled where each service
  // answers.
  switch (mode) {
    case StandInMode::error500:
      return net::ServerResponse::text(500, "Internal Server Error");
    case StandInMode::html:
      return net::ServerResponse::text(200, "<html><body>Sign in to the network</body></html>", "text/html");
    case StandInMode::badJson:
      return net::ServerResponse::json(200, "{\"status\": ");
    default:
      return std::nullopt;
  }
}

/// Routes every request to `make`, or holds it unanswered while `hang` says so. The held replies are the route's,
/// destroyed on the server's thread when it stops.
net::ThreadedRoute route(std::string prefix, std::function<bool(const net::ServerRequest&)> hang,
                         std::function<net::ServerResponse(const net::ServerRequest&)> make) {
  // Shared, so that copies of the handler's closure keep adding to one list.
  auto held = std::make_shared<std::vector<net::Reply>>();
  return {.prefix = std::move(prefix),
          .handler =
              [held, hang = std::move(hang), make = std::move(make)](net::ServerRequest request, net::Reply reply) {
                // A test waiting on its loop for what the stand-in saw looks again once the request is handled.
                struct Wake {
                  // As a destructor this runs on both ways out, after the reply is held or sent.
                  // The empty task only gives the loop a reason to turn.
                  ~Wake() {
                    base::post([] {});
                  }
                } wake;
                if (hang(request)) {
                  held->push_back(std::move(reply));
                  return;
                }
                reply.send(make(request));
              },
          .maxBodyBytes = 16 * 1024 * 1024};
}

}  // namespace

// ---- ListenBrainz ----

ListenBrainzStandIn::ListenBrainzStandIn(std::string token, std::string user)
    : token_(std::move(token)), user_(std::move(user)) {
  std::vector<net::ThreadedRoute> routes;
  // This route never hangs and validate ignores the mode, so a token can be checked while
  // submissions fail. validate also records the request itself, which the other routes do in their
  // hang check.
  routes.push_back(route(
      "/1/validate-token", [](const net::ServerRequest&) { return false; },
      [this](const net::ServerRequest& request) { return validate(request); }));
  routes.push_back(route(
      "/1/submit-listens",
      [this](const net::ServerRequest& request) {
        StandInMode mode;
        {
          std::lock_guard lock(mutex_);
          requests_.push_back(seen(request));
          ++submissions_;
          mode = mode_;
        }
        // The listens are stored and the answer dropped, as when a connection is lost after the
        // service has done its work; a client that sends them again then shows up in
        // `duplicates_`. submit locks the mutex itself, so the scope above has to close first.
        if (mode == StandInMode::keepThenHang) (void)submit(request);
        return mode == StandInMode::hang || mode == StandInMode::keepThenHang;
      },
      [this](const net::ServerRequest& request) { return submit(request); }));
  // The lookups suggestions use need no token; the costly per-artist figures do, as on the service.
  const auto hangs = [this](const net::ServerRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(seen(request));
    return mode_ == StandInMode::hang;
  };
  routes.push_back(
      route("/1/lb-radio/artist", hangs, [this](const net::ServerRequest& request) { return radio(request); }));
  routes.push_back(route("/1/popularity/release-group", hangs,
                         [this](const net::ServerRequest& request) { return popularity(request); }));
  // This prefix also covers "/1/popularity/release-group", which has its own route listed ahead of
  // it.
  routes.push_back(route("/1/popularity", hangs, [](const net::ServerRequest&) {
    return net::ServerResponse::json(401, R"({"code":401,"error":"You need to provide an Authorization header."})");
  }));
  // The handlers capture `this` and use the members, so the server is made after the token and
  // user are in place.
  server_ = std::make_unique<net::ThreadedServer>(net::ThreadedServerOptions{.name = "lb stand-in"}, std::move(routes));
}

// Stopped before any member is destroyed, since the handlers use the mutex and the records.
ListenBrainzStandIn::~ListenBrainzStandIn() { server_->stop(); }

std::string ListenBrainzStandIn::address() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }

net::ServerResponse ListenBrainzStandIn::validate(const net::ServerRequest& request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(seen(request));
  const auto authorization = request.headers.get("Authorization");
  if (!authorization)
    return net::ServerResponse::json(400, R"({"code":400,"error":"You need to provide an Authorization header."})");
  // A wrong token is answered with 200 and `valid` false, a missing header with 400, so the status
  // alone does not tell a client whether its token is good.
  if (*authorization != "Token " + token_) {
    return net::ServerResponse::json(200, R"({"code":200,"message":"Token invalid.","valid":false})");
  }
  return net::ServerResponse::json(
      200,
      base::json::dump(base::Json{{"code", 200}, {"message", "Token valid."}, {"valid", true}, {"user_name", user_}}));
}

net::ServerResponse ListenBrainzStandIn::submit(const net::ServerRequest& request) {
  std::lock_guard lock(mutex_);
  // The order decides which error wins: a failure mode comes before the rate limit, then the
  // token, then the body. With `tooMany` set, even a wrong token gets 429.
  if (auto failure = failureAnswer(mode_)) return *failure;
  // Only the 429 and the final 200 carry these; the other refusals leave without them.
  net::Headers rate{{"X-RateLimit-Limit", "100"},
                    {"X-RateLimit-Remaining", std::to_string(remaining_)},
                    {"X-RateLimit-Reset-In", std::to_string(resetIn_)}};
  if (mode_ == StandInMode::tooMany) {
    auto answer = net::ServerResponse::json(429, R"({"code":429,"error":"Too many requests."})");
    answer.headers = rate;
    return answer;
  }
  // A missing header compares unequal as well and gets the same 401.
  if (request.headers.get("Authorization") != "Token " + token_) {
    return net::ServerResponse::json(401, R"({"code":401,"error":"Invalid authorization token."})");
  }
  const auto body = base::json::tryParse(request.body);
  const auto* payload = body ? base::json::array(*body, "payload") : nullptr;
  // `*body` is read only once `payload` is non-null, which implies that the body parsed. A listen
  // type other than "import" is refused, as is an empty list.
  if (!payload || base::json::str(*body, "listen_type") != "import" || payload->empty()) {
    return net::ServerResponse::json(400, R"({"code":400,"error":"Invalid JSON document submitted."})");
  }
  // A batch is taken whole or not at all: the listens gather here and nothing is stored until the
  // last one has passed. One bad listen among fifty refuses all fifty and leaves `imports_` as it
  // was.
  std::vector<Listen> batch;
  for (const auto& item : *payload) {
    const auto at = base::json::integer(item, "listened_at");
    const auto* metadata = base::json::object(item, "track_metadata");
    const auto artist = metadata ? base::json::str(*metadata, "artist_name") : std::nullopt;
    const auto track = metadata ? base::json::str(*metadata, "track_name") : std::nullopt;
    // The size limit applies to the listen as written out again here, not to the bytes the client
    // sent: 10240 passes, 10241 does not.
    if (!at || *at < kEarliestListen || !artist || artist->empty() || !track || track->empty() ||
        refused_.contains(*track) || base::json::dump(item).size() > 10240) {
      return net::ServerResponse::json(400, R"({"code":400,"error":"Invalid listen."})");
    }
    batch.push_back({*at, *artist, *track, metadata ? base::json::str(*metadata, "release_name").value_or("") : ""});
  }
  // This counts the batch before duplicates are dropped. Three listens of which one is known add a
  // 3 here, two entries to `listens_` and one to `duplicates_`.
  imports_.push_back(batch.size());
  for (auto& listen : batch) {
    // Time, artist and track make the key, so the same play with another release name is still a
    // duplicate. The client is not told and gets the usual "ok".
    if (!seen_.insert({listen.listenedAt, listen.artist, listen.track}).second) {
      ++duplicates_;
      continue;
    }
    listens_.push_back(std::move(listen));
  }
  auto answer = net::ServerResponse::json(200, R"({"status":"ok"})");
  answer.headers = rate;
  return answer;
}

net::ServerResponse ListenBrainzStandIn::radio(const net::ServerRequest& request) {
  std::lock_guard lock(mutex_);
  if (auto failure = failureAnswer(mode_)) return *failure;
  const auto segments = request.pathSegments();
  // The id is the last path segment. A request for the bare prefix ends in "artist", which is no
  // UUID, and gets 400.
  const std::string id = segments.empty() ? "" : segments.back();
  if (!base::isUuid(id)) return net::ServerResponse::json(400, R"({"code":400,"error":"Invalid artist mbid."})");
  base::Json answer = base::Json::object();
  const auto found = similar_.find(id);
  // An artist without an entry is a normal, empty answer and not an error.
  if (found == similar_.end()) return net::ServerResponse::json(200, "{}");
  const auto most = std::stoul(request.queryValue("max_similar_artists").value_or("18"));
  for (std::size_t i = 0; i < found->second.size() && i < most; ++i) {
    const auto& [artistId, name] = found->second[i];
    // Each similar artist gets one recording under its own id. The listen count falls with the
    // position (1000, 999, 998), so the order given to addSimilar can be read from it whatever
    // order the keys come in.
    answer[artistId] = base::Json::array({{{"artist_mbid", artistId},
                                           {"recording_mbid", base::randomUuid()},
                                           {"similar_artist_mbid", artistId},
                                           {"similar_artist_name", name},
                                           {"total_listen_count", 1000 - static_cast<int>(i)}}});
  }
  return net::ServerResponse::json(200, base::json::dump(answer));
}

net::ServerResponse ListenBrainzStandIn::popularity(const net::ServerRequest& request) {
  std::lock_guard lock(mutex_);
  if (auto failure = failureAnswer(mode_)) return *failure;
  const auto body = base::json::tryParse(request.body);
  if (request.method != "POST" || !body)
    return net::ServerResponse::json(400, R"({"code":400,"error":"Invalid JSON document submitted."})");
  base::Json counts = base::Json::array();
  for (const auto& id : base::json::strings(*body, "release_group_mbids")) {
    const auto count = popularity_.find(id);
    // An id without a figure stays in the answer with a null count, so the answer has one entry
    // for each id asked, in the same order.
    counts.push_back({{"release_group_mbid", id},
                      {"total_listen_count", count == popularity_.end() ? base::Json() : base::Json(count->second)},
                      {"total_user_count", nullptr}});
  }
  return net::ServerResponse::json(200, base::json::dump(counts));
}

void ListenBrainzStandIn::addSimilar(std::string artistId, std::vector<std::pair<std::string, std::string>> similar) {
  std::lock_guard lock(mutex_);
  similar_[std::move(artistId)] = std::move(similar);
}

void ListenBrainzStandIn::setPopularity(std::string releaseGroupId, std::int64_t listens) {
  std::lock_guard lock(mutex_);
  popularity_[std::move(releaseGroupId)] = listens;
}

// Replies already held stay held; a new mode only affects requests handled after it.
void ListenBrainzStandIn::setMode(StandInMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

void ListenBrainzStandIn::setToken(std::string token) {
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
}

// One listen of this track makes submit refuse the whole batch it comes in.
void ListenBrainzStandIn::refuseTrack(std::string name) {
  std::lock_guard lock(mutex_);
  refused_.insert(std::move(name));
}

// These numbers are only reported in the headers. Submissions do not count `remaining_` down, and
// reaching 0 refuses nothing; that takes the `tooMany` mode.
void ListenBrainzStandIn::setRateLimit(int remaining, int resetIn) {
  std::lock_guard lock(mutex_);
  remaining_ = remaining;
  resetIn_ = resetIn;
}

std::vector<ListenBrainzStandIn::Listen> ListenBrainzStandIn::listens() const {
  std::lock_guard lock(mutex_);
  return listens_;
}

int ListenBrainzStandIn::duplicates() const {
  std::lock_guard lock(mutex_);
  return duplicates_;
}

std::vector<std::size_t> ListenBrainzStandIn::imports() const {
  std::lock_guard lock(mutex_);
  return imports_;
}

std::vector<SeenRequest> ListenBrainzStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Every request to the submit route counts, also those that were refused or left hanging, so this
// can be higher than the number of entries in `imports_`.
int ListenBrainzStandIn::submissions() const {
  std::lock_guard lock(mutex_);
  return submissions_;
}

// ---- Last.fm ----

LastFmStandIn::LastFmStandIn(std::string apiKey, std::string secret, std::string session, std::string user)
    : apiKey_(std::move(apiKey)), secret_(std::move(secret)), session_(std::move(session)), user_(std::move(user)) {
  std::vector<net::ThreadedRoute> routes;
  // Every call comes to this one path, and here a POST alone marks a scrobble, before the
  // parameters are parsed. Only `hang` holds a reply; `keepThenHang` has no effect on this
  // service.
  routes.push_back(route(
      "/2.0",
      [this](const net::ServerRequest& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(seen(request));
        const bool scrobble = request.method == "POST";
        if (scrobble) ++submissions_;
        return scrobble && mode_ == StandInMode::hang;
      },
      [this](const net::ServerRequest& request) { return handle(request); }));
  server_ =
      std::make_unique<net::ThreadedServer>(net::ThreadedServerOptions{.name = "lfm stand-in"}, std::move(routes));
}

LastFmStandIn::~LastFmStandIn() { server_->stop(); }

std::string LastFmStandIn::address() const { return "http://127.0.0.1:" + std::to_string(server_->port()) + "/2.0/"; }

net::ServerResponse LastFmStandIn::handle(const net::ServerRequest& request) {
  std::lock_guard lock(mutex_);
  const auto error = [](int code, std::string message) {
    // The status follows from the error code: 11 and 16 give 503, 29 gives 429 and the rest 403.
    // The body carries the code itself, so failWith(16) is seen as 503 with `error` 16.
    const int status = code == 11 || code == 16 ? 503 : code == 29 ? 429 : 403;
    return net::ServerResponse::json(status, base::json::dump(base::Json{{"error", code}, {"message", message}}));
  };
  // A signed call's parameters, from the query of a GET or the form body of a POST.
  std::map<std::string, std::string> params;
  // Both forms end in one map, so a name given twice keeps its last value.
  if (request.method == "POST") {
    for (auto& [name, value] : base::uri::parseQuery(request.body)) params[name] = value;
  } else {
    for (const auto& [name, value] : request.query) params[name] = value;
  }
  const bool scrobble = params["method"] == "track.scrobble";
  // The modes touch scrobbles only, so signing in still works while they are set. `failCode_`
  // below hits every call, ahead of the key and signature checks.
  if (scrobble) {
    if (auto failure = failureAnswer(mode_)) return *failure;
    if (mode_ == StandInMode::tooMany) return error(29, "Rate Limit Exceeded");
  }
  if (failCode_ != 0) return error(failCode_, "Failed.");
  if (params["api_key"] != apiKey_) return error(10, "Invalid API key - You must be granted a valid key by last.fm");
  // The signature, made here on its own: a std::map orders its names byte by byte.
  std::string signature;
  // Names and values are joined without separators and the secret goes last: `api_key` K and
  // `method` auth.getToken with secret S digest "api_keyKmethodauth.getTokenS". Byte order puts
  // "artist[10]" before "artist[1]", because "0" sorts before "]", and a client has to sort the
  // same way.
  for (const auto& [name, value] : params) {
    if (name != "api_sig" && name != "format" && name != "callback") signature += name + value;
  }
  if (params["api_sig"] != base::digestHex(base::DigestKind::md5, signature + secret_)) {
    ++badSignatures_;
    return error(13, "Invalid method signature supplied");
  }
  const auto& method = params["method"];
  if (method == "auth.getToken") {
    return net::ServerResponse::json(200,
                                     base::json::dump(base::Json{{"token", "token-" + std::to_string(++tokens_)}}));
  }
  if (method == "auth.getSession") {
    // Only the switch set by allow() counts here; which token the client sends is not compared.
    if (!allowed_) return error(14, "Unauthorized Token - This token has not been authorized");
    return net::ServerResponse::json(
        200, base::json::dump(base::Json{{"session", {{"name", user_}, {"key", session_}, {"subscriber", 0}}}}));
  }
  if (!scrobble) return error(3, "Invalid Method - No method with that name in this package");
  // The session key is checked this late because the sign-in calls above come before a client has
  // one.
  if (params["sk"] != session_) return error(9, "Invalid session key - Please re-authenticate");
  base::Json items = base::Json::array();
  int accepted = 0;
  int ignoredCount = 0;
  std::size_t count = 0;
  // Plays are numbered from 0 without gaps: with artist[0], artist[1] and artist[3] the loop ends
  // at 2 and the last one is not seen.
  for (std::size_t i = 0; params.contains("artist[" + std::to_string(i) + "]"); ++i) {
    const auto index = "[" + std::to_string(i) + "]";
    Scrobble play{params["artist" + index], params["track" + index], std::stoll(params["timestamp" + index])};
    const auto found = ignored_.find(play.track);
    // Code 0 means accepted. An ignored play is reported with its code and not stored, but still
    // counts in the batch: three plays with one ignored give accepted 2, ignored 1 and a batch of
    // 3.
    const int code = found == ignored_.end() ? 0 : found->second;
    if (code == 0) {
      ++accepted;
      scrobbles_.push_back(play);
    } else {
      ++ignoredCount;
    }
    items.push_back({{"track", {{"#text", play.track}, {"corrected", "0"}}},
                     {"artist", {{"#text", play.artist}, {"corrected", "0"}}},
                     {"timestamp", std::to_string(play.timestamp)},
                     {"ignoredMessage", {{"code", std::to_string(code)}, {"#text", ""}}}});
    ++count;
  }
  // A scrobble call without plays ends here, before it could enter `batches_`.
  if (count == 0) return error(6, "Invalid parameters");
  batches_.push_back(count);
  // A single play is answered as a bare object and several as an array, so a client must read both
  // forms.
  base::Json list = count == 1 ? items[0] : items;
  return net::ServerResponse::json(
      200, base::json::dump(base::Json{
               {"scrobbles", {{"scrobble", list}, {"@attr", {{"accepted", accepted}, {"ignored", ignoredCount}}}}}}));
}

void LastFmStandIn::setMode(StandInMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
}

// The code stays in force for all later calls until failWith(0) clears it.
void LastFmStandIn::failWith(int code) {
  std::lock_guard lock(mutex_);
  failCode_ = code;
}

void LastFmStandIn::allow() {
  std::lock_guard lock(mutex_);
  allowed_ = true;
}

// A second call for the same track replaces its code, and code 0 makes the track accepted again.
void LastFmStandIn::ignoreTrack(std::string name, int code) {
  std::lock_guard lock(mutex_);
  ignored_[std::move(name)] = code;
}

std::vector<LastFmStandIn::Scrobble> LastFmStandIn::scrobbles() const {
  std::lock_guard lock(mutex_);
  return scrobbles_;
}

std::vector<std::size_t> LastFmStandIn::batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

std::vector<SeenRequest> LastFmStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int LastFmStandIn::badSignatures() const {
  std::lock_guard lock(mutex_);
  return badSignatures_;
}

// Counts POSTs as they arrive, so one with a bad signature or one left hanging is included.
int LastFmStandIn::submissions() const {
  std::lock_guard lock(mutex_);
  return submissions_;
}

}  // namespace support
