#include "support/plex_stand_in.hpp"

#include <charconv>

#include <fmt/format.h>

namespace support {
namespace {

// The identifier must have content; for the product it is enough to be present.
bool hasClientHeaders(const net::ServerRequest& request) {
  auto id = request.headers.get("X-Plex-Client-Identifier");
  return id && !id->empty() && request.headers.get("X-Plex-Product").has_value();
}

std::optional<std::int64_t> numberOf(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

net::ServerResponse identityAnswer(const PlexStandIn::State& state, const net::ServerRequest& request) {
  // A fixed answer comes before the header and token checks, so it reaches even a request they
  // would refuse.
  auto fixed = state.overrides.find("/identity");
  if (fixed != state.overrides.end()) return fixed->second;
  const auto& wanted = state.serverToken.empty() ? state.accountToken : state.serverToken;
  if (!hasClientHeaders(request)) return net::ServerResponse::text(400, "missing client headers");
  // A missing header never equals the wanted token, so it gives 401 too.
  if (request.headers.get("X-Plex-Token") != wanted) return net::ServerResponse::text(401, "Unauthorized");
  return net::ServerResponse::json(
      200, fmt::format(R"({{"MediaContainer":{{"size":0,"machineIdentifier":"{}"}}}})", state.machineId));
}

}  // namespace

PlexStandIn::~PlexStandIn() {
  // The socket part was built on the server, so it goes before the server closes. Held requests
  // are dropped last, when no new one can join them.
  notifications_.reset();
  server_.server().close();
  state_->heldIdentity.clear();
}

std::size_t PlexStandIn::releaseIdentity() {
  // Moved out first, so a request that arrives while answers are completed joins the state's list
  // and not the one being walked. Answers are made now, from the state at release, not at arrival.
  auto held = std::move(state_->heldIdentity);
  state_->heldIdentity.clear();
  for (auto& [request, answer] : held) answer.complete(identityAnswer(*state_, request));
  return held.size();
}

void PlexStandIn::route(std::string prefix,
                        std::function<net::ServerResponse(State&, const net::ServerRequest&)> make) {
  server_.answer(prefix, [state = state_, prefix, make](const net::ServerRequest& request) {
    // Looked up on each request, and by the registered prefix: a fixed answer for "/api/v2/pins"
    // also covers "/api/v2/pins/7".
    auto fixed = state->overrides.find(prefix);
    if (fixed != state->overrides.end()) return fixed->second;
    return make(*state, request);
  });
}

PlexStandIn::PlexStandIn() : state_(std::make_shared<State>()) {
  route("/api/v2/pins", [](State& state, const net::ServerRequest& request) {
    if (!hasClientHeaders(request)) return net::ServerResponse::text(400, "missing client headers");
    if (request.headers.has("X-Plex-Token")) return net::ServerResponse::text(400, "no token here");
    if (request.method == "POST" && request.path == "/api/v2/pins") {
      if (request.queryValue("strong") != "true") return net::ServerResponse::text(400, "strong PINs only");
      auto id = state.nextPin++;
      // An empty token marks a PIN nobody has claimed; polling it gives a null authToken until a
      // test fills it in.
      state.pins[id] = "";
      return net::ServerResponse::json(201, fmt::format(R"({{"id":{},"code":"code{}","authToken":null}})", id, id));
    }
    auto id = numberOf(request.path.substr(std::string_view("/api/v2/pins/").size()));
    if (request.method != "GET" || !id) return net::ServerResponse::text(400, "bad request");
    auto pin = state.pins.find(*id);
    if (pin == state.pins.end()) return net::ServerResponse::json(404, R"({"errors":[]})");
    if (pin->second.empty()) return net::ServerResponse::json(200, fmt::format(R"({{"id":{},"authToken":null}})", *id));
    return net::ServerResponse::json(200, fmt::format(R"({{"id":{},"authToken":"{}"}})", *id, pin->second));
  });
  route("/api/v2/user", [](State& state, const net::ServerRequest& request) {
    if (!hasClientHeaders(request)) return net::ServerResponse::text(400, "missing client headers");
    // Takes the account's token even if the server has one of its own.
    if (request.headers.get("X-Plex-Token") != state.accountToken)
      return net::ServerResponse::json(401, R"({"errors":[]})");
    return net::ServerResponse::json(200, fmt::format(R"({{"username":"{}","title":"Title"}})", state.username));
  });
  route("/api/v2/resources", [](State& state, const net::ServerRequest& request) {
    if (!hasClientHeaders(request)) return net::ServerResponse::text(400, "missing client headers");
    if (request.headers.get("X-Plex-Token") != state.accountToken)
      return net::ServerResponse::json(401, R"({"errors":[]})");
    return net::ServerResponse::json(200, state.resourcesJson);
  });
  server_.server().route("", "/identity", [state = state_](net::ServerRequest request) {
    base::Completer<net::ServerResponse> answer;
    // The task is taken before the completer may be moved into the held list, since it is what the
    // server waits on.
    auto task = answer.task();
    if (state->holdIdentity) {
      state->heldIdentity.emplace_back(std::move(request), std::move(answer));
    } else {
      answer.complete(identityAnswer(*state, request));
    }
    return task;
  });
  routeMedia();
  notifications_ = std::make_unique<StandInSocketServer>(server_.server(), "/:/websockets/notifications");
}

}  // namespace support
