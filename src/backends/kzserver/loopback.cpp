/*
 * Relays requests for "/kz/NAME/rest" to the server registered under NAME. On the UI thread,
 * `KzLoopback` starts the listener at the first `open`, numbers each entry with a ticket and posts
 * changes to the server's thread, waiting until they have run. There `Worker` looks the name up,
 * has `kzRelayTarget` work out and check the upstream address, and streams the answer back through
 * the entry's pinned client. The entries map has no lock because only that thread touches it.
 */
#include "backends/kzserver/loopback.hpp"

#include <map>
#include <vector>

#include <fmt/format.h>

#include "base/completer.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "net/certificate.hpp"
#include "net/http_error.hpp"
#include "net/threaded_server.hpp"

namespace backends::kzserver {
namespace {

constexpr std::string_view kPrefix = "/kz/";
/// The request headers a relayed request takes along: ranges, revalidation and what kind of answer is wanted.
constexpr std::string_view kPassedOn[] = {"range", "if-range", "if-none-match", "if-modified-since", "accept"};
constexpr auto kConnectWithin = std::chrono::seconds(20);

net::ServerResponse refusal(int status) { return net::ServerResponse{.status = status}; }

}  // namespace

// ---- the relay's side, on its thread ----

struct KzLoopback::Worker {
  struct Entry {
    std::string base;
    int ticket = 0;
    std::shared_ptr<net::ThreadHttpClient> client;
  };
  std::map<std::string, Entry> entries;

  void open(std::string name, std::string base, std::string key, int ticket) {
    net::HttpClientOptions options{.connectTimeout = kConnectWithin};
    // The entry's key is fixed, so the check compares with it alone; no authority counts.
    options.certificateCheck = [key](const net::PeerCertificate& peer) {
      // `key` is captured by copy because the check runs at connection time, after `open` has
      // returned.
      return net::publicKeySha256(peer.der) == key;
    };
    entries[name] = Entry{std::move(base), ticket, std::make_shared<net::ThreadHttpClient>(std::move(options))};
  }

  // Opening a name twice gives tickets 1 and 2, say; a late close with ticket 1 then finds 2 in
  // the map and leaves the newer entry alone.
  void close(const std::string& name, int ticket) {
    const auto found = entries.find(name);
    if (found != entries.end() && found->second.ticket == ticket) entries.erase(found);
  }

  void serve(const net::ServerRequest& request, net::Reply reply) {
    std::string_view path = request.rawPath;
    // For "/kz/nas/v1/x" the search starts at index 4 and finds the slash at 7, so the name is
    // "nas" and the rest "v1/x". "/kz/nas" has no closing slash and gets 404.
    const auto slash = path.starts_with(kPrefix) ? path.find('/', kPrefix.size()) : std::string_view::npos;
    if (slash == std::string_view::npos) return reply.send(refusal(404));
    // Unescaped only after the split, so an escaped slash inside a name does not end it; this
    // undoes the escaping `KzLoopback::open` applies. The rest of the path stays escaped for
    // `kzRelayTarget`.
    const auto name = base::uri::unescape(path.substr(kPrefix.size(), slash - kPrefix.size()));
    const auto found = name ? entries.find(*name) : entries.end();
    if (found == entries.end()) return reply.send(refusal(404));
    if (request.method != "GET" && request.method != "HEAD") return reply.send(refusal(405));
    const auto target = kzRelayTarget(found->second.base, path.substr(slash + 1), request.query);
    if (!target) return reply.send(refusal(404));

    net::Request upstream{.method = request.method, .url = *target};
    // A followed redirect could lead to an address that `kzRelayTarget` never checked.
    upstream.followRedirects = false;
    upstream.quiet = true;
    // Headers outside the list, such as Cookie or Authorization, are not passed on.
    for (const auto name : kPassedOn)
      if (const auto value = request.headers.get(name)) upstream.headers.set(std::string(name), *value);
    // The callback needs to own the reply until the exchange is settled; through the shared
    // pointer it can still move the reply out, although its captures are const.
    auto held = std::make_shared<net::Reply>(std::move(reply));
    const bool head = request.method == "HEAD";
    found->second.client->open(std::move(upstream), [held, head](net::ThreadStream stream, std::exception_ptr failure) {
      if (!failure) return net::relay(std::move(*held), std::move(stream), head);
      // The server could not be reached, refused the key or broke off: the player is told at once, and a player
      // that went away meanwhile hears nothing.
      try {
        // Rethrown only to learn the type: a cancelled exchange is cut without a status, and
        // everything else falls through to the 502.
        std::rethrow_exception(failure);
      } catch (const net::HttpError& error) {
        if (error.kind() == net::HttpErrorKind::Cancelled) return held->cut();
      } catch (...) {
      }
      held->send(refusal(502));
    });
  }
};

// ---- the UI thread's side ----

KzLoopback::KzLoopback(KzLoopbackOptions options) : options_(std::move(options)) {}

KzLoopback::~KzLoopback() {
  if (server_) server_->stop();
}

std::shared_ptr<KzLoopback> KzLoopback::shared() {
  static const auto one = base::make<KzLoopback>();
  return one;
}

int KzLoopback::port() const { return server_ ? server_->port() : 0; }

// `server_` is set only once a listener was built, so a failure on both ports leaves it null and
// the next `open` tries again.
void KzLoopback::start() {
  auto worker = std::make_shared<Worker>();
  // A function rather than a value, since a second listener needs its own route list; both lists
  // would share the one worker.
  auto routes = [worker] {
    return std::vector<net::ThreadedRoute>{
        {.methods = {}, .prefix = "/", .handler = [worker](net::ServerRequest request, net::Reply reply) {
           worker->serve(request, std::move(reply));
         }}};
  };
  const auto at = [&](int port) {
    return std::make_unique<net::ThreadedServer>(
        net::ThreadedServerOptions{.address = options_.address, .port = port, .name = "kz loopback"}, routes());
  };
  try {
    server_ = at(options_.port);
  } catch (const base::UserError&) {
    // The usual port is held (by another copy of the program, say): any free one serves as well.
    try {
      // Port 0 lets the system choose, which is why addresses are built from `server_->port()` and
      // not from the options.
      server_ = at(0);
    } catch (const base::UserError& error) {
      throw base::UserError(fmt::format("The player can't reach KZ Servers: {}", error.what()));
    }
  }
  worker_ = std::move(worker);
}

base::Task<KzRelayEntry> KzLoopback::open(std::string name, std::string base, std::string key) {
  if (!server_) start();
  // Counted across all names and starting at 1, so the default ticket 0 of a `KzRelayEntry`
  // matches no entry.
  const int ticket = ++generation_;
  base::Completer<> done;
  // `name` is copied because the address below still needs it; the worker is held by the closure
  // itself.
  server_->post([worker = worker_, name, address = std::move(base), key = std::move(key), ticket, done]() mutable {
    worker->open(std::move(name), std::move(address), std::move(key), ticket);
    base::post([done] { done.complete(); });
  });
  // Waiting here means the entry is in the map before the caller gets an address to hand to a
  // player.
  co_await done.task();
  co_return KzRelayEntry{
      fmt::format("http://{}:{}{}{}/", options_.address, server_->port(), kPrefix, base::uri::escape(name)), ticket};
}

base::Task<> KzLoopback::close(std::string name, int ticket) {
  if (!server_) co_return;
  base::Completer<> done;
  server_->post([worker = worker_, name = std::move(name), ticket, done] {
    worker->close(name, ticket);
    base::post([done] { done.complete(); });
  });
  co_await done.task();
}

std::optional<std::string> kzRelayTarget(const std::string& base, std::string_view rest,
                                         const base::QueryParams& query) {
  const auto origin = base::Uri::parse(base);
  if (!origin || rest.empty()) return std::nullopt;
  const auto resolved = base::uri::resolve(base, rest);
  auto target = resolved ? base::Uri::parse(*resolved) : std::nullopt;
  // Resolving lets a rest such as "//other/v1/a" or a whole URL replace the host, so the result is
  // compared with the base part by part.
  if (!target || target->scheme != origin->scheme || target->host != origin->host ||
      target->effectivePort() != origin->effectivePort() || target->userInfo != origin->userInfo)
    return std::nullopt;
  const auto under = origin->path + "v1/";
  if (!target->path.starts_with(under) || target->path.size() == under.size()) return std::nullopt;
  // A server decodes its path: an escaped dot segment would climb there even though it did not climb here.
  std::string_view segments = target->path;
  // Takes one segment per turn, the last being the one with no slash after it. "%2e%2e" decodes to
  // ".." and is refused, as is a segment that cannot be decoded.
  while (!segments.empty()) {
    const auto end = segments.find('/');
    const auto decoded = base::uri::unescape(segments.substr(0, end));
    if (!decoded || *decoded == "." || *decoded == "..") return std::nullopt;
    if (end == std::string_view::npos) break;
    segments.remove_prefix(end + 1);
  }
  target->query = query.empty() ? std::nullopt : std::optional(base::uri::buildQuery(query));
  target->fragment.reset();
  return target->toString();
}

}  // namespace backends::kzserver
