#include "net/threaded_server.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/log.hpp"
#include "base/loop.hpp"
#include "base/worker.hpp"
#include "net/ranged_response.hpp"
#include "net/server_parts.hpp"
#include "net/soup_glue.hpp"

namespace net {
namespace detail {

class KernelSend;

/// The work posted to the server's thread, run there by its context in the order it came. It outlives the thread:
/// once closed it refuses work, which is then destroyed where it was posted.
class ServerQueue {
 public:
  bool push(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    items_.push_back(std::move(work));
    schedule();
    return true;
  }

  /// Begins running work on `context`, from the server's thread, before anyone can post.
  void open(GMainContext* context, ServerCore* core) {
    std::lock_guard lock(mutex_);
    context_ = context;
    core_ = core;
    if (!items_.empty()) schedule();
  }

  /// Refuses work from now on and hands back what has not run, to be destroyed by the caller outside the lock.
  std::deque<std::function<void()>> close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    core_ = nullptr;
    return std::exchange(items_, {});
  }

  /// The server, for posted work: only while it runs on the server's thread, where the queue is run.
  ServerCore& core() const { return *core_; }

 private:
  void schedule() {
    if (scheduled_ || context_ == nullptr) return;
    scheduled_ = true;
    GSource* source = g_idle_source_new();
    // Before the connections' sources: work posted before a request was sent has run when its handler is called.
    g_source_set_priority(source, G_PRIORITY_HIGH);
    g_source_set_callback(source, &ServerQueue::dispatch, this, nullptr);
    g_source_attach(source, context_);
    g_source_unref(source);
  }

  static gboolean dispatch(gpointer data) {
    auto* self = static_cast<ServerQueue*>(data);
    while (true) {
      std::function<void()> work;
      {
        std::lock_guard lock(self->mutex_);
        if (self->items_.empty()) {
          self->scheduled_ = false;
          return G_SOURCE_REMOVE;
        }
        work = std::move(self->items_.front());
        self->items_.pop_front();
      }
      try {
        work();
      } catch (const std::exception& error) {
        base::log("http server: posted work failed: {}", error.what());
      }
    }
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> items_;
  GMainContext* context_ = nullptr;
  ServerCore* core_ = nullptr;
  bool scheduled_ = false;
  bool closed_ = false;
};

/// One request from its handler's call until its answer is written or the client has gone. Server thread only.
struct Exchange : std::enable_shared_from_this<Exchange> {
  Exchange(ServerCore* core, SoupServerMessage* message, bool head);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  bool wanted() const { return !over && !answered; }
  void send(ServerResponse response);
  void stream(const ServerResponse& head, std::unique_ptr<BodySource> source);
  void cut();
  /// Holds the message for an answer given after the handler has returned.
  void hold();
  void resume();
  void watchEnd();

  // The streamed body.
  void ask();
  void give(std::string piece);
  /// A piece that the body holds already, given as it is.
  void giveBytes(GBytes* piece);
  void end();
  void fail(std::string_view why);
  void written();
  void ended();

  ServerCore* core;
  glue::Ref<SoupServerMessage> message;
  bool head = false;      // a HEAD request: its answer never has a body
  bool over = false;      // the client left, the answer was all written, or the server stops
  bool answered = false;  // a whole answer was given, or a stream begun
  bool asking = false;    // a piece has been asked for and not given yet
  bool paused = false;    // held by us until a later answer
  bool watching = false;  // told when the message ends
  std::unique_ptr<BodySource> source;
};

/// The server on its thread: libsoup's server, the routes and the exchanges under way.
class ServerCore {
 public:
  ServerCore(ThreadedServerOptions options, std::shared_ptr<const std::vector<ThreadedRoute>> routes,
             std::shared_ptr<ServerQueue> queue)
      : options_(std::move(options)), queue_(std::move(queue)), routes_(std::move(routes)) {}
  ~ServerCore() { shutdown(); }
  ServerCore(const ServerCore&) = delete;
  ServerCore& operator=(const ServerCore&) = delete;

  /// Listens on the options' address and port, or on `shared`, one of the sockets that the server's threads share.
  int listen(GSocket* shared) {
    // Paths come raw, for `ServerRequest::rawPath`; they are decoded for routing.
    glue::Ref<GTlsCertificate> certificate;
    if (!options_.tlsPem.empty()) {
      GError* rawError = nullptr;
      certificate.reset(g_tls_certificate_new_from_pem(options_.tlsPem.c_str(), -1, &rawError));
      const glue::ErrorPtr error(rawError);
      if (!certificate)
        throw base::UserError(fmt::format("Can't listen on {}: the certificate is not valid.",
                                          parts::hostPortOf(options_.address, options_.port)));
    }
    const bool tls = certificate != nullptr;
    server_ =
        soup_server_new("server-header", nullptr, "raw-paths", TRUE, "tls-certificate", certificate.get(), nullptr);
    soup_server_add_early_handler(server_, nullptr, &ServerCore::onEarly, this, nullptr);
    soup_server_add_handler(server_, nullptr, &ServerCore::onRequest, this, nullptr);
    g_signal_connect(server_, "request-started", G_CALLBACK(&ServerCore::onRequestStarted), this);
    g_signal_connect(server_, "request-finished", G_CALLBACK(&ServerCore::onRequestFinished), this);
    if (shared == nullptr) return parts::listen(server_, options_.address, options_.port, tls);
    parts::listenOn(server_, shared, tls, parts::hostPortOf(options_.address, options_.port));
    return listeningPort(server_);
  }

  /// Cuts every connection and drops every answer under way; nothing of the server's runs after it.
  void shutdown() {
    if (server_ == nullptr) return;
    // A reply kept past the server (against the rules) then finds nothing to answer or to leave.
    for (Exchange* exchange : std::exchange(live_, {})) {
      exchange->over = true;
      exchange->core = nullptr;
      exchange->source.reset();
    }
    lingering_.cancelAll();
    soup_server_disconnect(server_);
    posted_.clear();
    streaming_.clear();
    sending_.clear();
    g_object_unref(server_);
    server_ = nullptr;
  }

  bool lingering() const { return !lingering_.live.empty(); }

  /// Ends the thread's loop, from work posted to it.
  void runUntilQuit(GMainLoop* loop) {
    loop_ = loop;
    g_main_loop_run(loop);
    loop_ = nullptr;
  }
  void quit() {
    if (loop_ != nullptr) g_main_loop_quit(loop_);
  }

  const ThreadedServerOptions& options() const { return options_; }
  const std::shared_ptr<ServerQueue>& queue() const { return queue_; }
  void enter(Exchange* exchange) { live_.insert(exchange); }
  void leave(Exchange* exchange) { live_.erase(exchange); }
  void keepStreaming(std::shared_ptr<Exchange> exchange) { streaming_.insert(std::move(exchange)); }
  void keepSending(std::shared_ptr<KernelSend> send) { sending_.insert(std::move(send)); }
  void endSending(KernelSend* send) {
    const auto found =
        std::find_if(sending_.begin(), sending_.end(), [send](const auto& kept) { return kept.get() == send; });
    if (found != sending_.end()) sending_.erase(found);
  }

  /// The socket is no longer libsoup's: no deadline of a request cuts it any more.
  static void taken(GSocket* socket) {
    g_object_set_qdata(G_OBJECT(socket), takenKey(), GINT_TO_POINTER(1));
    g_object_set_qdata(G_OBJECT(socket), deadlineKey(), nullptr);
  }
  void endStreaming(Exchange* exchange) {
    const auto found = std::find_if(streaming_.begin(), streaming_.end(),
                                    [exchange](const auto& kept) { return kept.get() == exchange; });
    if (found != streaming_.end()) streaming_.erase(found);
  }

  std::uint64_t keepPosted(std::shared_ptr<Exchange> exchange) {
    const std::uint64_t id = ++lastPosted_;
    posted_.emplace(id, std::move(exchange));
    return id;
  }
  /// The reply handed out under `id`, taken back; an empty one once the server stops.
  Reply takePosted(std::uint64_t id) {
    auto found = posted_.find(id);
    if (found == posted_.end()) return Reply(nullptr);
    Reply reply(std::move(found->second));
    posted_.erase(found);
    return reply;
  }

 private:
  // Looked up once: finding a key's quark by its name takes a lock that every thread of the process shares.
  static GQuark bodyKey() {
    static const GQuark key = g_quark_from_static_string("kestrune-net-body");
    return key;
  }
  static GQuark deadlineKey() {
    static const GQuark key = g_quark_from_static_string("kestrune-net-deadline");
    return key;
  }
  static GQuark takenKey() {
    static const GQuark key = g_quark_from_static_string("kestrune-net-taken");
    return key;
  }

  // The request body as it arrives, counted against its route's cap; libsoup keeps none of it.
  struct Body {
    std::string bytes;
    std::size_t cap = 0;
    bool refused = false;
  };

  const ThreadedRoute* routeFor(SoupServerMessage* message, const char* path) const {
    const auto decoded = parts::decodedPath(path);
    if (!decoded) return nullptr;
    const auto found = parts::findRoute(*routes_, soup_server_message_get_method(message), *decoded);
    const auto* const* route = std::get_if<const ThreadedRoute*>(&found);
    return route != nullptr ? *route : nullptr;
  }

  // A connection's deadline lives on its socket, so that it also runs while the connection waits for its next
  // request with no message yet: libsoup makes that message only once the next request's first bytes arrive.
  // Shutting the socket down makes libsoup's pending read end, which drops the connection. One timer per
  // connection, made at its first request, goes with the socket.
  //
  // Setting a timer's time wakes its loop, a write to the loop's descriptor and one more turn of the loop, which
  // for each of several settings a request would cost more than the request's own work. So the deadline moves
  // without the timer: a timer that comes too early (the deadline has moved on, or was cleared) sets itself again
  // for the deadline, or for never, from its own call, which wakes nothing; a connection answering many requests
  // sets it about once for each limit that passes.
  struct Deadline {
    GSource source;
    GSocket* socket;  // not held: the timer goes with it
    gint64 at;        // when the connection is cut; -1 while nothing is waited for
  };

  static void armDeadline(GSocket* socket, base::Duration limit) {
    if (socket == nullptr || g_object_get_qdata(G_OBJECT(socket), takenKey()) != nullptr) return;
    auto* deadline = static_cast<Deadline*>(g_object_get_qdata(G_OBJECT(socket), deadlineKey()));
    if (deadline == nullptr) {
      static GSourceFuncs funcs = {
          .prepare = nullptr,
          .check = nullptr,
          .dispatch = [](GSource* source, GSourceFunc, gpointer) -> gboolean {
            auto* self = reinterpret_cast<Deadline*>(source);
            if (self->at >= 0 && g_source_get_time(source) >= self->at) {
              self->at = -1;
              g_socket_shutdown(self->socket, TRUE, TRUE, nullptr);
            }
            g_source_set_ready_time(source, self->at);
            return G_SOURCE_CONTINUE;
          },
          .finalize = nullptr,
          .closure_callback = nullptr,
          .closure_marshal = nullptr,
      };
      deadline = reinterpret_cast<Deadline*>(g_source_new(&funcs, sizeof(Deadline)));
      deadline->socket = socket;
      deadline->at = -1;
      GMainContext* context = g_main_context_ref_thread_default();
      g_source_attach(&deadline->source, context);
      g_main_context_unref(context);
      g_object_set_qdata_full(G_OBJECT(socket), deadlineKey(), deadline, [](gpointer source) {
        g_source_destroy(static_cast<GSource*>(source));
        g_source_unref(static_cast<GSource*>(source));
      });
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
    deadline->at = g_get_monotonic_time() + std::max<std::int64_t>(us, 1000);
    // A timer set for a time before the deadline (or for the deadline itself) comes first and moves on by itself.
    const gint64 set = g_source_get_ready_time(&deadline->source);
    if (set < 0 || set > deadline->at) g_source_set_ready_time(&deadline->source, deadline->at);
  }

  static void onRequestStarted(SoupServer*, SoupServerMessage* message, gpointer data) {
    auto* self = static_cast<ServerCore*>(data);
    armDeadline(soup_server_message_get_socket(message), self->options_.requestLimit);
  }

  // An answer written whole leaves a kept connection waiting for the next request: the limit runs from here.
  static void onRequestFinished(SoupServer*, SoupServerMessage* message, gpointer data) {
    auto* self = static_cast<ServerCore*>(data);
    armDeadline(soup_server_message_get_socket(message), self->options_.requestLimit);
  }

  // The timer, still set, finds nothing to cut when it comes, and is then set for never.
  static void clearDeadline(SoupServerMessage* message) {
    GSocket* socket = soup_server_message_get_socket(message);
    if (socket == nullptr) return;
    if (auto* deadline = static_cast<Deadline*>(g_object_get_qdata(G_OBJECT(socket), deadlineKey()))) deadline->at = -1;
  }

  static void onEarly(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<ServerCore*>(data);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const std::uint64_t declared = parts::declaredLength(headers).value_or(0);
    // Most requests have no body, and are spared finding their route's cap and the watch on a body.
    const bool chunked = soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CHUNKED;
    if (!chunked && declared == 0) return;
    const ThreadedRoute* route = self->routeFor(message, path);
    const std::size_t cap =
        route != nullptr && route->maxBodyBytes ? *route->maxBodyBytes : self->options_.maxBodyBytes;
    if (declared > cap) {
      clearDeadline(message);
      parts::cutTooLarge(message, self->options_.jsonRefusals, self->options_.commonHeaders, &self->lingering_);
      return;
    }
    soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
    g_object_set_qdata_full(G_OBJECT(message), bodyKey(), new Body{.cap = cap},
                            [](gpointer state) { delete static_cast<Body*>(state); });
    g_signal_connect(message, "got-chunk", G_CALLBACK(&ServerCore::onGotChunk), self);
  }

  static void onGotChunk(SoupServerMessage* message, GBytes* chunk, gpointer data) {
    auto* self = static_cast<ServerCore*>(data);
    auto* body = static_cast<Body*>(g_object_get_qdata(G_OBJECT(message), bodyKey()));
    if (body == nullptr || body->refused) return;
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(chunk, &size));
    if (body->bytes.size() + size > body->cap) {
      body->refused = true;
      body->bytes = std::string();
      clearDeadline(message);
      parts::cutTooLarge(message, self->options_.jsonRefusals, self->options_.commonHeaders, &self->lingering_);
      return;
    }
    body->bytes.append(bytes, size);
  }

  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<ServerCore*>(data);
    clearDeadline(message);
    auto decoded = parts::decodedPath(path);
    if (!decoded) {
      parts::setWhole(message, parts::refusal(self->options_.jsonRefusals, 400, parts::kBadPath),
                      self->options_.commonHeaders);
      return;
    }
    const auto found = parts::findRoute(*self->routes_, soup_server_message_get_method(message), *decoded);
    if (const int* status = std::get_if<int>(&found)) {
      parts::refuseUnrouted(message, *status, self->options_.jsonRefusals, self->options_.commonHeaders);
      return;
    }
    std::string body;
    if (auto* state = static_cast<Body*>(g_object_get_qdata(G_OBJECT(message), bodyKey())); state != nullptr)
      body = std::move(state->bytes);
    const bool head = g_strcmp0(soup_server_message_get_method(message), "HEAD") == 0;
    auto exchange = std::make_shared<Exchange>(self, message, head);
    const std::weak_ptr<Exchange> watched = exchange;
    try {
      std::get<const ThreadedRoute*>(found)->handler(parts::requestOf(message, std::move(*decoded), std::move(body)),
                                                     Reply(std::move(exchange)));
    } catch (const std::exception& error) {
      // The reply went with the handler's frame and answered 500.
      base::log("http server: a handler failed: {}", error.what());
    }
    // Most answers are given before the handler returns, and libsoup writes them from here. One that is kept for
    // later holds the message until it comes.
    if (auto kept = watched.lock(); kept && !kept->answered && !kept->over) kept->hold();
  }

  ThreadedServerOptions options_;
  std::shared_ptr<ServerQueue> queue_;
  SoupServer* server_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::set<Exchange*> live_;
  std::set<std::shared_ptr<Exchange>> streaming_;
  std::set<std::shared_ptr<KernelSend>> sending_;
  std::map<std::uint64_t, std::shared_ptr<Exchange>> posted_;
  std::uint64_t lastPosted_ = 0;
  parts::LingeringSet lingering_;
  // Last, so that it goes first: what the handlers hold (replies among it) leaves while the rest is still here. The
  // server's threads share them; the last thread to end destroys them.
  std::shared_ptr<const std::vector<ThreadedRoute>> routes_;
};

Exchange::Exchange(ServerCore* owner, SoupServerMessage* soupMessage, bool isHead)
    : core(owner), message(glue::share(soupMessage)), head(isHead) {
  core->enter(this);
}

Exchange::~Exchange() {
  if (watching) g_signal_handlers_disconnect_by_data(message.get(), this);
  if (core != nullptr) core->leave(this);
}

void Exchange::watchEnd() {
  if (watching) return;
  watching = true;
  for (const char* ending : {"disconnected", "finished"})
    g_signal_connect(message.get(), ending,
                     G_CALLBACK(+[](SoupServerMessage*, gpointer state) { static_cast<Exchange*>(state)->ended(); }),
                     this);
}

void Exchange::hold() {
  watchEnd();
  paused = true;
  soup_server_message_pause(message.get());
}

void Exchange::resume() {
  if (!std::exchange(paused, false)) return;
  soup_server_message_unpause(message.get());
}

void Exchange::ended() {
  if (over) return;
  over = true;
  asking = false;
  source.reset();
  // The last owner may be the set of streams; the exchange goes once this call is over.
  auto self = shared_from_this();
  if (core != nullptr) core->endStreaming(this);
}

void Exchange::send(ServerResponse response) {
  if (!wanted()) return;
  answered = true;
  parts::setWhole(message.get(), std::move(response), core->options().commonHeaders);
  resume();
}

void Exchange::stream(const ServerResponse& headOnly, std::unique_ptr<BodySource> body) {
  if (!wanted()) return;
  if (head || !body) {
    ServerResponse bare = headOnly;
    bare.body.clear();
    send(std::move(bare));
    return;
  }
  answered = true;
  parts::setStreamedHead(message.get(), headOnly, core->options().commonHeaders);
  source = std::move(body);
  g_signal_connect(message.get(), "wrote-chunk",
                   G_CALLBACK(+[](SoupServerMessage*, gpointer state) { static_cast<Exchange*>(state)->written(); }),
                   this);
  watchEnd();
  core->keepStreaming(shared_from_this());
  // The status and headers go out now; libsoup then waits for the pieces.
  resume();
  ask();
}

void Exchange::cut() {
  if (over) return;
  answered = true;
  // The stolen stream is ours to close and free.
  const glue::Ref<GIOStream> connection(soup_server_message_steal_connection(message.get()));
  if (connection) g_io_stream_close(connection.get(), nullptr, nullptr);
  ended();
}

void Exchange::ask() {
  if (over || asking || !source) return;
  asking = true;
  // Keeps the source while it runs, in case the client leaves meanwhile.
  auto self = shared_from_this();
  source->next(PieceSink(weak_from_this()));
}

void Exchange::give(std::string piece) {
  if (over || !asking) return;
  asking = false;
  if (piece.empty()) {
    fail("a streamed body gave an empty piece");
    return;
  }
  GBytes* bytes = glue::bytesTaking(std::move(piece));
  soup_message_body_append_bytes(soup_server_message_get_response_body(message.get()), bytes);
  g_bytes_unref(bytes);
  soup_server_message_unpause(message.get());
}

void Exchange::giveBytes(GBytes* piece) {
  if (over || !asking) return;
  asking = false;
  soup_message_body_append_bytes(soup_server_message_get_response_body(message.get()), piece);
  soup_server_message_unpause(message.get());
}

void Exchange::end() {
  if (over || !asking) return;
  asking = false;
  source.reset();
  soup_message_body_complete(soup_server_message_get_response_body(message.get()));
  soup_server_message_unpause(message.get());
}

void Exchange::fail(std::string_view why) {
  if (over) return;
  base::log("http server: a streamed answer failed: {}", why);
  // Cutting the connection is the only way to tell the client that the body is incomplete.
  cut();
}

void Exchange::written() {
  if (!over && source) ask();
}

}  // namespace detail

// ---- PieceSink ----

void PieceSink::give(std::string piece) {
  if (auto exchange = exchange_.lock()) exchange->give(std::move(piece));
}

void PieceSink::end() {
  if (auto exchange = exchange_.lock()) exchange->end();
}

void PieceSink::fail(std::string_view why) {
  if (auto exchange = exchange_.lock()) exchange->fail(why);
}

bool PieceSink::wanted() const {
  const auto exchange = exchange_.lock();
  return exchange && !exchange->over;
}

PostedPieceSink PieceSink::posted() && {
  const auto exchange = std::exchange(exchange_, {}).lock();
  if (!exchange || exchange->core == nullptr) return PostedPieceSink(nullptr, {});
  return PostedPieceSink(exchange->core->queue(), exchange);
}

// ---- PostedPieceSink ----

void PostedPieceSink::carry(std::function<void(detail::Exchange&)> act) {
  if (!queue_) return;
  // Dropped where it was posted once the server has stopped.
  queue_->push([exchange = exchange_, act = std::move(act)] {
    if (auto alive = exchange.lock()) act(*alive);
  });
}

void PostedPieceSink::give(std::string piece) {
  carry([piece = std::move(piece)](detail::Exchange& exchange) mutable { exchange.give(std::move(piece)); });
}

void PostedPieceSink::end() {
  carry([](detail::Exchange& exchange) { exchange.end(); });
}

void PostedPieceSink::fail(std::string why) {
  carry([why = std::move(why)](detail::Exchange& exchange) { exchange.fail(why); });
}

// ---- Reply ----

Reply::Reply(Reply&&) noexcept = default;

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    Reply dropped(std::move(*this));
    exchange_ = std::move(other.exchange_);
  }
  return *this;
}

Reply::~Reply() {
  if (exchange_ && exchange_->wanted())
    exchange_->send(parts::refusal(exchange_->core->options().jsonRefusals, 500, parts::kFailed));
}

void Reply::send(ServerResponse response) {
  if (!exchange_) return;
  if (response.stream) {
    base::log("http server: a handler gave a UI-loop stream; answering 500");
    response = parts::refusal(exchange_->core->options().jsonRefusals, 500, parts::kFailed);
  }
  if (exchange_->wanted()) exchange_->send(std::move(response));
  exchange_.reset();
}

void Reply::stream(ServerResponse head, std::unique_ptr<BodySource> body) {
  if (!exchange_) return;
  exchange_->stream(head, std::move(body));
  exchange_.reset();
}

void Reply::cut() {
  if (!exchange_) return;
  exchange_->cut();
  exchange_.reset();
}

bool Reply::wanted() const { return exchange_ && exchange_->wanted(); }

PostedReply Reply::posted() && {
  if (!exchange_ || exchange_->core == nullptr) return PostedReply(nullptr, 0);
  auto* core = exchange_->core;
  return PostedReply(core->queue(), core->keepPosted(std::move(exchange_)));
}

// ---- PostedReply ----

PostedReply::PostedReply(PostedReply&& other) noexcept
    : queue_(std::move(other.queue_)), id_(std::exchange(other.id_, 0)) {}

PostedReply& PostedReply::operator=(PostedReply&& other) noexcept {
  if (this != &other) {
    PostedReply dropped(std::move(*this));
    queue_ = std::move(other.queue_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

PostedReply::~PostedReply() {
  if (!queue_) return;
  // Taken back and dropped there, which answers 500.
  queue_->push([queue = queue_.get(), id = id_] { (void)queue->core().takePosted(id); });
}

void PostedReply::send(ServerResponse response) {
  if (!queue_) return;
  auto queue = std::move(queue_);
  queue->push([queue = queue.get(), id = id_, response = std::move(response)]() mutable {
    queue->core().takePosted(id).send(std::move(response));
  });
}

// ---- routes and the server ----

namespace {

// How much lower than the program's the server thread's scheduling priority is.
constexpr int kNicer = 5;

}  // namespace

bool ThreadedRoute::takes(std::string_view method) const {
  return methods.empty() || std::find(methods.begin(), methods.end(), method) != methods.end();
}

namespace {

// One of the server's threads: its context, its libsoup server and its queue, until `stop` posts the end. Listens on
// `shared` when the threads share the port (the thread takes that reference), else on the options' address.
void serveOnThread(ThreadedServerOptions options, std::shared_ptr<const std::vector<ThreadedRoute>> routes,
                   std::shared_ptr<detail::ServerQueue> queue, GSocket* shared, std::promise<int> listening) {
  const glue::Ref<GSocket> socket(shared);
  pthread_setname_np(pthread_self(), options.name.substr(0, 15).c_str());
  // Below the UI thread, so that on a busy machine the window's frames come first.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), ::getpriority(PRIO_PROCESS, 0) + kNicer);
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  {
    detail::ServerCore core(std::move(options), std::move(routes), queue);
    bool started = false;
    try {
      const int port = core.listen(socket.get());
      queue->open(context, &core);
      // The first work of the queue: from here on, `stop` can be posted.
      listening.set_value(port);
      started = true;
    } catch (...) {
      listening.set_exception(std::current_exception());
    }
    if (started) core.runUntilQuit(loop);
    core.shutdown();
    // What was still posted is dropped here, on this thread, where what it holds belongs.
    {
      auto dropped = queue->close();
    }
    // The refusals cut by the stop come back once more before they go.
    for (int turn = 0; turn < 1000 && core.lingering(); ++turn) g_main_context_iteration(context, TRUE);
  }
  // Whatever libsoup's closing connections left to run.
  for (int turn = 0; turn < 1000 && g_main_context_iteration(context, FALSE) != FALSE; ++turn) {
  }
  g_main_loop_unref(loop);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
}

}  // namespace

ThreadedServer::ThreadedServer(ThreadedServerOptions options, std::vector<ThreadedRoute> routes) : options_(options) {
  const int count = std::max(options.threads, 1);
  // One thread listens alone; several share the port, each with a socket of its own.
  std::vector<GSocket*> shared;
  if (count > 1) shared = parts::listenShared(options.address, options.port, count);
  auto sharedRoutes = std::make_shared<const std::vector<ThreadedRoute>>(std::move(routes));
  std::vector<std::future<int>> bound;
  for (int i = 0; i < count; ++i) {
    queues_.push_back(std::make_shared<detail::ServerQueue>());
    std::promise<int> listening;
    bound.push_back(listening.get_future());
    threads_.emplace_back(serveOnThread, options, sharedRoutes, queues_.back(),
                          shared.empty() ? nullptr : shared[static_cast<std::size_t>(i)], std::move(listening));
  }
  sharedRoutes.reset();
  try {
    for (auto& port : bound) port_ = port.get();
  } catch (...) {
    stop();
    throw;
  }
}

ThreadedServer::~ThreadedServer() { stop(); }

std::string ThreadedServer::baseUrl() const {
  return parts::baseUrlOf(options_.tlsPem.empty() ? "http" : "https", options_.address, port_);
}

void ThreadedServer::post(std::function<void()> work) { queues_.front()->push(std::move(work)); }

void ThreadedServer::stop() {
  if (threads_.empty()) return;
  for (const auto& thread : threads_)
    if (std::this_thread::get_id() == thread.get_id()) {
      // It would wait for itself.
      std::fprintf(stderr, "a threaded server cannot be stopped from its own thread\n");
      std::abort();
    }
  // A thread that failed to start has closed its queue, which then drops this.
  for (const auto& queue : queues_) queue->push([queue = queue.get()] { queue->core().quit(); });
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

// ---- answers from elsewhere ----

void answerOnUiThread(Reply reply, std::function<ServerResponse()> make) {
  auto later = std::make_shared<PostedReply>(std::move(reply).posted());
  base::post([later, make = std::move(make)] {
    ServerResponse response;
    try {
      response = make();
    } catch (const std::exception& error) {
      base::log("http server: an answer made on the UI thread failed: {}", error.what());
      return;  // dropped unanswered: 500
    }
    later->send(std::move(response));
  });
}

namespace {

// How much one read of a served file takes, and so how much a connection whose client does not read holds.
constexpr std::size_t kFilePieceBytes = 128 * 1024;

// The slow-disk stand-in of tests: while set, every read counts as one that would wait, and runs this first.
std::atomic<bool> slowReads = false;
std::mutex slowReadLock;
std::function<void()> beforeSlowRead;

// An open file shared by its body and the reads of it under way on workers: it is closed when the last goes.
struct OpenFile {
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  ~OpenFile() { ::close(fd); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  const int fd;
};

// Reads `length` bytes at `at`, waiting for the disk; fewer when the file ends first, none when it fails.
std::optional<std::string> readAt(int fd, std::uint64_t at, std::size_t length) {
  if (slowReads) {
    std::function<void()> before;
    {
      std::lock_guard lock(slowReadLock);
      before = beforeSlowRead;
    }
    if (before) before();
  }
  std::string piece(length, '\0');
  std::size_t got = 0;
  while (got < length) {
    const ssize_t read = ::pread(fd, piece.data() + got, length - got, static_cast<off_t>(at + got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return std::nullopt;
    if (read == 0) break;
    got += static_cast<std::size_t>(read);
  }
  piece.resize(got);
  return piece;
}

// What the system holds in memory of `length` bytes at `at`, read without waiting for the disk: maybe fewer bytes
// than asked for, none at the file's end; `wouldWait` when none are in memory (or the file system cannot tell).
struct CachedRead {
  std::string bytes;
  bool wouldWait = false;
  bool failed = false;
};

CachedRead readCached(int fd, std::uint64_t at, std::size_t length) {
  if (slowReads) return {.wouldWait = true};
  CachedRead result;
  result.bytes.resize(length);
  iovec into{.iov_base = result.bytes.data(), .iov_len = length};
  while (true) {
    const ssize_t read = ::preadv2(fd, &into, 1, static_cast<off_t>(at), RWF_NOWAIT);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      result.bytes.clear();
      (errno == EAGAIN || errno == EOPNOTSUPP ? result.wouldWait : result.failed) = true;
      return result;
    }
    result.bytes.resize(static_cast<std::size_t>(read));
    return result;
  }
}

}  // namespace

namespace detail {

// A part of an open file, read a piece at a time: on the server's thread what is in memory, on a worker what has to
// come from the disk, so that a slow disk holds only the client that waits for it.
class FileBody final : public BodySource {
 public:
  FileBody(std::shared_ptr<OpenFile> file, std::uint64_t first, std::uint64_t length)
      : file_(std::move(file)), at_(first), left_(length) {}

  void next(PieceSink sink) override {
    if (left_ == 0) {
      sink.end();
      return;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kFilePieceBytes));
    if (!slowReads) {
      // Read straight into the piece libsoup sends, which is neither copied again nor cleared first.
      auto* bytes = static_cast<char*>(g_malloc(want));
      iovec into{.iov_base = bytes, .iov_len = want};
      ssize_t read = 0;
      do {
        read = ::preadv2(file_->fd, &into, 1, static_cast<off_t>(at_), RWF_NOWAIT);
      } while (read < 0 && errno == EINTR);
      if (read > 0) {
        at_ += static_cast<std::uint64_t>(read);
        left_ -= static_cast<std::uint64_t>(read);
        GBytes* piece = g_bytes_new_take(bytes, static_cast<gsize>(read));
        if (auto exchange = sink.exchange_.lock()) exchange->giveBytes(piece);
        g_bytes_unref(piece);
        return;
      }
      g_free(bytes);
      // The file shrank or failed under us: the answer cannot be completed.
      if (read == 0 || (errno != EAGAIN && errno != EOPNOTSUPP)) {
        sink.fail("the served file ended early");
        return;
      }
    }
    const std::uint64_t at = at_;
    at_ += want;
    left_ -= want;
    base::detail::submitToPool([file = file_, at, want, sink = std::move(sink).posted()]() mutable {
      auto piece = readAt(file->fd, at, want);
      if (!piece || piece->size() != want)
        sink.fail("the served file ended early");
      else
        sink.give(std::move(*piece));
    });
  }

 private:
  std::shared_ptr<OpenFile> file_;
  std::uint64_t at_;
  std::uint64_t left_;
};

// A large part of a file written by the system from its memory straight into the client's socket, past libsoup,
// which would copy every byte into the program and out again. The connection is taken from libsoup once the
// request is read, and closed after the body, as the head says. What the system does not hold in memory yet is
// read on a worker first, so that the disk holds only this client. Server thread only.
class KernelSend : public std::enable_shared_from_this<KernelSend> {
 public:
  KernelSend(ServerCore* core, GIOStream* connection, GSocket* socket, std::shared_ptr<OpenFile> file, std::string head,
             std::uint64_t first, std::uint64_t length)
      : core_(core),
        connection_(connection),
        socket_(socket),
        file_(std::move(file)),
        head_(std::move(head)),
        at_(first),
        left_(length) {}
  ~KernelSend() {
    if (watch_ != nullptr) {
      g_source_destroy(watch_);
      g_source_unref(watch_);
    }
    g_io_stream_close(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_object_unref(socket_);
  }
  KernelSend(const KernelSend&) = delete;
  KernelSend& operator=(const KernelSend&) = delete;

  /// Writes what the socket takes now, then waits for room in it, or for the disk.
  void run() {
    const int out = g_socket_get_fd(socket_);
    while (true) {
      if (sentHead_ < head_.size()) {
        const auto sent =
            ::send(out, head_.data() + sentHead_, head_.size() - sentHead_, MSG_NOSIGNAL | MSG_DONTWAIT | MSG_MORE);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return waitForRoom();
        if (sent < 0) return finish();
        sentHead_ += static_cast<std::size_t>(sent);
        continue;
      }
      if (left_ == 0) return finish();
      if (ready_ == 0) {
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kChunk));
        if (!inMemory(file_->fd, at_, chunk)) return warm(chunk);
        ready_ = chunk;
      }
      auto offset = static_cast<off_t>(at_);
      const auto sent = ::sendfile(out, file_->fd, &offset, ready_);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return waitForRoom();
      // The client left, or the file shrank under us: cutting the connection tells that the body is incomplete.
      if (sent <= 0) {
        if (sent == 0) base::log("http server: a streamed answer failed: the served file ended early");
        return finish();
      }
      at_ += static_cast<std::uint64_t>(sent);
      left_ -= static_cast<std::uint64_t>(sent);
      ready_ -= static_cast<std::size_t>(sent);
    }
  }

 private:
  // How much is looked for in memory at a time.
  static constexpr std::size_t kChunk = 1024 * 1024;

  // Whether the system holds every page of the part in memory; a map of the part is only looked at, never read.
  static bool inMemory(int fd, std::uint64_t at, std::size_t length) {
    if (slowReads) return false;
    static const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    const std::uint64_t start = at / page * page;
    const auto mapped = static_cast<std::size_t>(at + length - start);
    void* map = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
    if (map == MAP_FAILED) return false;
    std::vector<unsigned char> pages((mapped + page - 1) / page);
    const bool all = ::mincore(map, mapped, pages.data()) == 0 &&
                     std::all_of(pages.begin(), pages.end(), [](unsigned char held) { return (held & 1) != 0; });
    ::munmap(map, mapped);
    return all;
  }

  void waitForRoom() {
    watch_ = g_socket_create_source(socket_, G_IO_OUT, nullptr);
    g_source_set_callback(watch_, G_SOURCE_FUNC(+[](GSocket*, GIOCondition, gpointer data) -> gboolean {
                            if (auto self = static_cast<std::weak_ptr<KernelSend>*>(data)->lock()) {
                              g_source_unref(std::exchange(self->watch_, nullptr));
                              self->run();
                            }
                            return G_SOURCE_REMOVE;
                          }),
                          new std::weak_ptr<KernelSend>(weak_from_this()),
                          [](gpointer data) { delete static_cast<std::weak_ptr<KernelSend>*>(data); });
    GMainContext* context = g_main_context_ref_thread_default();
    g_source_attach(watch_, context);
    g_main_context_unref(context);
  }

  // Reads the part on a worker, which leaves it in the system's memory, and goes on from the server's thread.
  void warm(std::size_t chunk) {
    base::detail::submitToPool(
        [file = file_, at = at_, chunk, queue = core_->queue(), weak = weak_from_this()]() mutable {
          const auto piece = readAt(file->fd, at, chunk);
          const bool read = piece && piece->size() == chunk;
          queue->push([weak = std::move(weak), read, chunk] {
            auto self = weak.lock();
            if (!self) return;
            if (!read) {
              base::log("http server: a streamed answer failed: the served file ended early");
              self->finish();
              return;
            }
            self->ready_ = chunk;
            self->run();
          });
        });
  }

  void finish() {
    const auto self = shared_from_this();
    core_->endSending(this);
  }

  ServerCore* core_;
  GIOStream* connection_;
  GSocket* socket_;
  std::shared_ptr<OpenFile> file_;
  std::string head_;
  std::size_t sentHead_ = 0;
  std::uint64_t at_;
  std::uint64_t left_;
  // Bytes from `at_` on known to be in memory.
  std::size_t ready_ = 0;
  GSource* watch_ = nullptr;
};

// The body of a file over this size goes by the system's own copy.
constexpr std::uint64_t kKernelSendBytes = 1024 * 1024;

struct FileServing {
  /// Takes the reply's connection from libsoup and sends the head and the file's part by the system; false when the
  /// connection cannot be taken, and the caller streams the answer as usual.
  static bool byKernel(Reply& reply, const ServerResponse& head, std::shared_ptr<OpenFile> file, std::uint64_t first,
                       std::uint64_t length) {
    const auto exchange = reply.exchange_;
    if (!exchange || !exchange->wanted() || exchange->core == nullptr || exchange->head) return false;
    SoupServerMessage* message = exchange->message.get();
    GSocket* socket = soup_server_message_get_socket(message);
    if (socket == nullptr) return false;
    Headers fields = exchange->core->options().commonHeaders;
    for (const auto& [name, value] : head.headers.fields()) fields.set(name, value);
    fields.set("Connection", "close");
    std::string text = fmt::format("HTTP/1.1 {} {}\r\n", head.status, soup_status_get_phrase(head.status));
    for (const auto& [name, value] : fields.fields()) {
      // A field that would end the head early is left out, as libsoup leaves it out.
      if (name.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) continue;
      text.append(name).append(": ").append(value).append("\r\n");
    }
    text += "\r\n";
    g_object_ref(socket);
    GIOStream* connection = soup_server_message_steal_connection(message);
    if (connection == nullptr) {
      g_object_unref(socket);
      return false;
    }
    ServerCore::taken(socket);
    exchange->answered = true;
    auto* core = exchange->core;
    auto send = std::make_shared<KernelSend>(core, connection, socket, std::move(file), std::move(text), first, length);
    core->keepSending(send);
    exchange->ended();
    send->run();
    return true;
  }
};

}  // namespace detail

namespace {

// Header fields of a served file that stay the server's whatever the caller adds.
bool keptByServer(std::string_view name) {
  for (const std::string_view own : {"Content-Length", "Content-Range", "Transfer-Encoding"})
    if (sameHeaderName(name, own)) return true;
  return false;
}

}  // namespace

namespace parts {

void setSlowFileReads(std::function<void()> before) {
  std::lock_guard lock(slowReadLock);
  slowReads = static_cast<bool>(before);
  beforeSlowRead = std::move(before);
}

}  // namespace parts

void serveFile(const ServerRequest& request, Reply reply, const std::string& path, std::string contentType,
               const Headers& headers) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info{};
  if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (fd >= 0) ::close(fd);
    reply.send(ServerResponse::text(404, "Not found."));
    return;
  }
  auto file = std::make_shared<OpenFile>(fd);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  auto [head, range] = rangedHead(request, size, std::move(contentType));
  for (const auto& [name, value] : headers.fields())
    if (!keptByServer(name)) head.headers.set(name, value);
  if (range.kind == ServedRange::Kind::Unsatisfiable) {
    reply.send(std::move(head));
    return;
  }
  head.headers.set("Content-Length", fmt::format("{}", range.length));
  if (range.length > detail::kKernelSendBytes && request.method != "HEAD" &&
      detail::FileServing::byKernel(reply, head, file, range.first, range.length))
    return;
  // A part that fits in one piece and is in memory goes whole, in one turn of the server's loop.
  if (range.length <= kFilePieceBytes && request.method != "HEAD") {
    CachedRead whole = readCached(fd, range.first, static_cast<std::size_t>(range.length));
    if (!whole.wouldWait && (whole.failed || whole.bytes.size() != range.length)) {
      reply.cut();
      return;
    }
    if (!whole.wouldWait) {
      head.body = std::move(whole.bytes);
      reply.send(std::move(head));
      return;
    }
  }
  reply.stream(std::move(head), std::make_unique<detail::FileBody>(std::move(file), range.first, range.length));
}

// ---- answers from elsewhere, passed on ----

namespace {

// An upstream body, a piece read for each piece asked for.
class RelayedBody final : public BodySource {
 public:
  explicit RelayedBody(std::shared_ptr<ThreadBodyReader> reader) : reader_(std::move(reader)) {}
  ~RelayedBody() override { reader_->close(); }
  RelayedBody(const RelayedBody&) = delete;
  RelayedBody& operator=(const RelayedBody&) = delete;

  void next(PieceSink sink) override {
    reader_->read([sink](std::string piece, std::exception_ptr failure) mutable {
      if (failure)
        sink.fail("the answer passed on broke off");
      else if (piece.empty())
        sink.end();
      else
        sink.give(std::move(piece));
    });
  }

 private:
  std::shared_ptr<ThreadBodyReader> reader_;
};

// The fields that belong to one connection, never passed from one to another.
bool hopByHop(std::string_view name, const std::vector<std::string>& named) {
  for (const std::string_view own : {"Connection", "Keep-Alive", "Proxy-Authenticate", "Proxy-Authorization", "TE",
                                     "Trailer", "Transfer-Encoding", "Upgrade"})
    if (sameHeaderName(name, own)) return true;
  return std::any_of(named.begin(), named.end(),
                     [name](const std::string& other) { return sameHeaderName(name, other); });
}

// The field names that a Connection field lists, which are of that connection alone.
std::vector<std::string> connectionFields(const Headers& headers) {
  std::vector<std::string> names;
  for (const auto& value : headers.all("Connection")) {
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      std::string_view name = rest.substr(0, comma);
      while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
      if (!name.empty()) names.emplace_back(name);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return names;
}

}  // namespace

void relay(Reply reply, ThreadStream upstream, bool head, const Headers& headers) {
  ServerResponse passed{.status = upstream.head.status};
  const auto named = connectionFields(upstream.head.headers);
  for (const auto& [name, value] : upstream.head.headers.fields())
    if (!hopByHop(name, named)) passed.headers.add(name, value);
  for (const auto& [name, value] : headers.fields()) passed.headers.set(name, value);
  if (head || passed.status == 204 || passed.status == 304 || !upstream.body) {
    if (upstream.body) upstream.body->close();
    reply.send(std::move(passed));
    return;
  }
  reply.stream(std::move(passed), std::make_unique<RelayedBody>(std::move(upstream.body)));
}

}  // namespace net
