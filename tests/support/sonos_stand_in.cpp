/*
 * Plays a household of Sonos players on this machine, each with an HTTP server and a UDP reply
 * socket on its own address. One more socket in the SSDP multicast group hears searches, and its
 * GLib watch replies with the location of each player's description. HTTP requests pass through
 * the route handler to State::answer, which records actions and serves the description, topology,
 * group volume and transport. All players share one State, so a command sent to one shows in the
 * answers of the others. Searches are heard only while the default GLib main context runs.
 */
#include "support/sonos_stand_in.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtest/gtest.h>

#include "base/text.hpp"

namespace support {
namespace {

constexpr const char* kGroup = "239.255.255.250";
constexpr int kSsdpPort = 1900;
// The servers all use this port, so players can differ only by address and each needs one of its
// own.
constexpr int kPort = 1400;
constexpr const char* kZonePlayer = "urn:schemas-upnp-org:device:ZonePlayer:1";

std::string escaped(std::string_view text) {
  gchar* out = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string value(out);
  g_free(out);
  return value;
}

std::string unescaped(std::string_view text) {
  using base::text::replaceAll;
  auto out = replaceAll(text, "&lt;", "<");
  out = replaceAll(out, "&gt;", ">");
  out = replaceAll(out, "&quot;", "\"");
  out = replaceAll(out, "&apos;", "'");
  // The ampersand comes last so that only one level of escaping is undone: `&amp;lt;` becomes
  // `&lt;`. Replaced first, it would go on to become `<`.
  return replaceAll(out, "&amp;", "&");
}

/// The arguments of the action in a SOAP body: each `<Name>text</Name>` inside its element, in order.
std::vector<std::pair<std::string, std::string>> argumentsOf(std::string_view body, std::string_view action) {
  std::vector<std::pair<std::string, std::string>> out;
  // The space after the name is part of the match, so `<u:Play xmlns:u=...>` is found by `:Play `
  // while a longer name that begins alike is not. An element without attributes yields no
  // arguments.
  const auto open = body.find(fmt::format(":{} ", action));
  if (open == std::string_view::npos) return out;
  auto at = body.find('>', open);
  const auto end = body.find(fmt::format(":{}>", action), at);
  while (at != std::string_view::npos && at < end) {
    const auto start = body.find('<', at);
    if (start == std::string_view::npos || start >= end || body[start + 1] == '/') break;
    const auto nameEnd = body.find('>', start);
    const auto name = body.substr(start + 1, nameEnd - start - 1);
    const auto close = body.find(fmt::format("</{}>", name), nameEnd);
    if (close == std::string_view::npos) break;
    // Markup inside a value arrives escaped, so the first `</Name>` is the argument's own end;
    // unescaping has to wait until the value is cut out.
    out.emplace_back(std::string(name), unescaped(body.substr(nameEnd + 1, close - nameEnd - 1)));
    // Steps over the closing tag, which is the name plus the three characters `</` and `>`: for
    // `</Speed>` that is 5 + 3 = 8.
    at = close + name.size() + 3;
  }
  return out;
}

// Gives H:MM:SS with the hours unpadded and fractions of a second dropped: 3725 s is 1:02:05.
std::string clock(base::Duration duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Wraps an answer that is already known in a completed task, because route handlers return tasks
// even when there is nothing to wait for.
base::Task<net::ServerResponse> ready(net::ServerResponse response) {
  base::Completer<net::ServerResponse> done;
  auto task = done.task();
  done.complete(std::move(response));
  return task;
}

// `values` goes in as markup, so a caller must escape any text it puts there, as GetPositionInfo
// does with the URI.
net::ServerResponse soapAnswer(std::string_view action, const std::string& values) {
  return net::ServerResponse::text(
      200,
      fmt::format("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                  "<u:{0}Response xmlns:u=\"urn:schemas-upnp-org:service:x:1\">{1}</u:{0}Response></s:Body>"
                  "</s:Envelope>",
                  action, values),
      "text/xml; charset=\"utf-8\"");
}

// An empty address binds to every interface and port 0 takes a free port. A failed bind is
// recorded as a test failure, yet the descriptor is still returned.
int udpSocket(const std::string& address, int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at{.sin_family = AF_INET, .sin_port = htons(static_cast<std::uint16_t>(port)), .sin_addr = {}};
  if (!address.empty()) ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << "no UDP socket on " << address;
  return fd;
}

}  // namespace

std::string SonosStandIn::Action::argument(const std::string& key) const {
  for (const auto& [name, value] : arguments)
    if (name == key) return value;
  // A missing argument and an empty one look the same to the caller.
  return {};
}

struct SonosStandIn::State {
  Options options;
  std::vector<std::shared_ptr<net::HttpServer>> servers;
  std::vector<Action> actions;
  std::map<std::string, int> requests;
  int searches = 0;
  bool stalled = false;
  // Completers of requests left without an answer; keeping them here leaves those requests pending
  // until the destructor clears the list.
  std::vector<base::Completer<net::ServerResponse>> held;

  int group = -1;
  /// One socket per player, then the decoy's, each answering from its own address.
  std::vector<int> replies;
  guint watch = 0;

  // The one transport every player shares: only the coordinator is sent commands.
  std::string transportState = "STOPPED";
  std::string uri;
  std::string next;
  // When set, GetPositionInfo gives this URI instead of `uri`; the next SetAVTransportURI clears
  // it.
  std::optional<std::string> reported;
  // The position up to the last change of state; `since` marks when the clock last started and
  // counts only while playing.
  base::Duration played{0};
  base::TimePoint since{};
  int volume = 20;

  // With 30 s in `played` and playback running for 5 s this gives 35 s; paused, it stays at
  // `played`.
  base::Duration position() const { return transportState == "PLAYING" ? played + (base::now() - since) : played; }

  void fetch(const std::string& from, const std::string& target) const {
    if (options.fetch && !target.empty() && target.starts_with("http")) options.fetch(from, target);
  }

  net::ServerResponse transport(const Action& action) {
    const auto& name = action.name;
    if (name == "SetAVTransportURI") {
      uri = action.argument("CurrentURI");
      played = base::Duration(0);
      reported.reset();
      // A new URI set during playback starts from zero at once; with the old `since`, the previous
      // track's time would be added to it.
      if (transportState == "PLAYING") since = base::now();
      fetch(action.address, uri);
    } else if (name == "SetNextAVTransportURI") {
      next = action.argument("NextURI");
      fetch(action.address, next);
    } else if (name == "Play") {
      // A repeated Play must not touch `since`, or the time run since the first one would be lost.
      if (transportState != "PLAYING") since = base::now();
      transportState = "PLAYING";
    } else if (name == "Pause" || name == "Stop") {
      // The position has to be taken before the state changes, because position() stops adding the
      // running time once the state is no longer PLAYING.
      played = name == "Stop" ? base::Duration(0) : position();
      transportState = name == "Stop" ? "STOPPED" : "PAUSED_PLAYBACK";
    } else if (name == "Seek") {
      const auto target = action.argument("Target");
      const auto parts = base::text::split(target, ":");
      // A target of 0:01:30 gives 0 + 60 + 30 = 90 s. `since` restarts below so that time played
      // before the seek is not added on top.
      if (parts.size() == 3)
        played = std::chrono::seconds(std::stoi(std::string(parts[0])) * 3600 + std::stoi(std::string(parts[1])) * 60 +
                                      std::stoi(std::string(parts[2])));
      since = base::now();
    } else if (name == "GetTransportInfo") {
      return soapAnswer(name, fmt::format("<CurrentTransportState>{}</CurrentTransportState>"
                                          "<CurrentTransportStatus>OK</CurrentTransportStatus>",
                                          transportState));
    } else if (name == "GetPositionInfo") {
      return soapAnswer(name, fmt::format("<Track>1</Track><TrackDuration>0:10:00</TrackDuration>"
                                          "<TrackURI>{}</TrackURI><RelTime>{}</RelTime>",
                                          escaped(reported.value_or(uri)), clock(position())));
    }
    // Commands without values end here, and so does an action name not handled above: it gets an
    // empty success.
    return soapAnswer(name, "");
  }

  net::ServerResponse answer(const net::ServerRequest& request, const std::string& address) {
    // Counted per path over all players. Requests the route handler holds back never get here and
    // are not counted.
    ++requests[request.path];
    if (request.path == "/xml/device_description.xml") {
      std::string model;
      for (const auto& player : options.players)
        if (player.address == address) model = player.model;
      return net::ServerResponse::text(
          200,
          fmt::format("<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
                      "<deviceType>{}</deviceType><manufacturer>Sonos, Inc.</manufacturer>"
                      "<modelName>{}</modelName></device></root>",
                      kZonePlayer, escaped(model)),
          "text/xml");
    }
    const auto soapAction = request.headers.get("SOAPACTION").value_or("");
    const auto hash = soapAction.find('#');
    if (request.method != "POST" || hash == std::string::npos) return net::ServerResponse::text(404, "");
    // The header usually ends in a quote, as in `"urn:...#Play"`, so the part after the hash is
    // `Play"` and the quote is dropped.
    std::string name = soapAction.substr(hash + 1);
    if (!name.empty() && name.back() == '"') name.pop_back();
    Action action{.address = address, .path = request.path, .name = name, .arguments = argumentsOf(request.body, name)};
    // Recorded before it is served, so actions answered with the fault below are listed too.
    actions.push_back(action);
    // The topology is itself XML but travels as the text of one value, hence the escaping.
    if (request.path == "/ZoneGroupTopology/Control" && name == "GetZoneGroupState")
      return soapAnswer(name, "<ZoneGroupState>" + escaped(options.topology) + "</ZoneGroupState>");
    if (request.path == "/MediaRenderer/AVTransport/Control") return transport(action);
    if (request.path == "/MediaRenderer/GroupRenderingControl/Control") {
      if (name == "GetGroupVolume") return soapAnswer(name, fmt::format("<CurrentVolume>{}</CurrentVolume>", volume));
      if (name == "SetGroupVolume") volume = std::stoi(action.argument("DesiredVolume"));
      return soapAnswer(name, "");
    }
    return net::ServerResponse::text(
        500,
        "<s:Envelope><s:Body><s:Fault><detail><UPnPError><errorCode>401</errorCode></UPnPError></detail>"
        "</s:Fault></s:Body></s:Envelope>");
  }

  static gboolean readable(gint fd, GIOCondition, gpointer data) {
    auto* state = static_cast<State*>(data);
    char buffer[2048];
    sockaddr_in sender{};
    socklen_t size = sizeof sender;
    const auto length = ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sender), &size);
    // Each early return keeps the source alive; G_SOURCE_REMOVE would end discovery after one
    // stray datagram.
    if (length <= 0) return G_SOURCE_CONTINUE;
    const std::string_view datagram(buffer, static_cast<std::size_t>(length));
    if (!datagram.starts_with("M-SEARCH")) return G_SOURCE_CONTINUE;
    const auto reply = [&](int socket, const std::string& text) {
      ::sendto(socket, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&sender), size);
    };
    const auto& players = state->options.players;
    // The decoy answers any M-SEARCH, whatever it looks for, and does so ahead of the players, so
    // a client has to tell it apart by its ST. Its socket is the last in `replies`.
    if (!state->options.decoy.empty())
      reply(state->replies.back(),
            fmt::format("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=60\r\nLOCATION: http://{}:{}/d.xml\r\n"
                        "ST: urn:schemas-upnp-org:device:MediaServer:1\r\nUSN: uuid:decoy\r\n\r\n",
                        state->options.decoy, kPort));
    // Players answer, and `searches` counts, only when the datagram names the ZonePlayer type; a
    // general search gets the decoy at most.
    if (datagram.find(kZonePlayer) == std::string_view::npos) return G_SOURCE_CONTINUE;
    ++state->searches;
    // `replies` and `players` run in the same order, so each reply leaves from the address its
    // LOCATION names.
    for (std::size_t i = 0; i < players.size(); ++i)
      reply(state->replies[i], fmt::format("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\n"
                                           "LOCATION: http://{}:{}/xml/device_description.xml\r\nST: {}\r\n"
                                           "USN: uuid:RINCON_{}::{}\r\nX-RINCON-HOUSEHOLD: Sonos_test\r\n\r\n",
                                           players[i].address, kPort, kZonePlayer, i, kZonePlayer));
    return G_SOURCE_CONTINUE;
  }
};

SonosStandIn::SonosStandIn(Options options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  // The state owns the servers and the servers hold the handlers, so a shared pointer in a handler
  // would form a cycle that is never freed.
  const std::weak_ptr<State> weak = state_;
  for (const auto& player : state_->options.players) {
    auto server = base::make<net::HttpServer>(net::HttpServerOptions{.address = player.address, .port = kPort});
    server->route("", "/", [weak, address = player.address](net::ServerRequest request) {
      auto state = weak.lock();
      if (!state) return ready(net::ServerResponse::text(503, ""));
      // Only the description of such a player is held back; its other requests are answered as
      // usual.
      const bool silent =
          std::any_of(state->options.players.begin(), state->options.players.end(),
                      [&](const Player& player) { return player.address == address && !player.answersModel; }) &&
          request.path == "/xml/device_description.xml";
      if (state->stalled || silent) {
        // The handler returns a task that nothing completes, so the client sees an accepted
        // request without an answer.
        state->held.emplace_back();
        return state->held.back().task();
      }
      return ready(state->answer(request, address));
    });
    state_->servers.push_back(std::move(server));
    state_->replies.push_back(udpSocket(player.address, 0));
  }
  // Must follow the loop: the search reply takes the decoy's socket from the back and the players'
  // by index.
  if (!state_->options.decoy.empty()) state_->replies.push_back(udpSocket(state_->options.decoy, 0));
  state_->group = udpSocket("", kSsdpPort);
  for (const auto& player : state_->options.players) {
    ip_mreq join{};
    ::inet_pton(AF_INET, kGroup, &join.imr_multiaddr);
    ::inet_pton(AF_INET, player.address.c_str(), &join.imr_interface);
    // Every player may share one interface: joining it once is enough.
    ::setsockopt(state_->group, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join);
  }
  // The watch gets a raw pointer, so it must be removed before the state can go.
  state_->watch = g_unix_fd_add(state_->group, G_IO_IN, &State::readable, state_.get());
}

SonosStandIn::~SonosStandIn() {
  // Removed before its descriptor is closed, so that the main loop never polls a closed or reused
  // number.
  g_source_remove(state_->watch);
  ::close(state_->group);
  for (const int fd : state_->replies) ::close(fd);
  for (auto& server : state_->servers) server->close();
  state_->held.clear();
}

// Refers to the live list: a later request may grow it and invalidate references to its elements,
// so copy what must outlast the main loop's next run.
const std::vector<SonosStandIn::Action>& SonosStandIn::actions() const { return state_->actions; }

int SonosStandIn::searches() const { return state_->searches; }

int SonosStandIn::requestsTo(const std::string& path) const {
  const auto found = state_->requests.find(path);
  return found == state_->requests.end() ? 0 : found->second;
}

// Changes only what GetPositionInfo reports; `uri`, the position and the transport state stay as
// they were.
void SonosStandIn::switchSource(std::string uri) { state_->reported = std::move(uri); }

// Holds every later HTTP request on all players, with no way back; searches are still answered.
void SonosStandIn::stall() { state_->stalled = true; }

}  // namespace support
