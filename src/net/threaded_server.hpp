// An HTTP server on a thread and a GLib main context of its own, for serving that must never hold the window: files
// to speakers, streams relayed between devices, callbacks of sign-ins, the remote control.
//
// Threading rules:
// - With one thread (the default), handlers, body sources and work given to `post` run on the server's thread, one
//   at a time, in the order they come. They hold values only, never anything of the UI thread's; to read or change
//   the UI's state they post work to the UI thread (`base::post`, or `answerOnUiThread` below), which answers back
//   through a `PostedReply`.
// - With several threads (`ThreadedServerOptions::threads`, for serving many clients at once), each thread has its
//   own context and libsoup server, and the kernel hands each new connection to one of them. All the requests of one
//   connection are handled on that connection's thread, in order; handlers of different connections run at the same
//   time on different threads, so what a route's handler shares between requests must be safe to use from several
//   threads at once. Work given to `post` runs on the first thread, in the order posted, and before any request
//   that the first thread takes afterwards, but not before those of the other threads.
// - `ThreadedServer` itself (made, `post`ed to from any thread, stopped and destroyed) belongs to one owner on any
//   one thread, usually the UI thread. `stop` cuts every open connection and waits for the server's threads to end:
//   when it returns, no handler, body source or posted work runs again, and all of them have been destroyed.
// - `Reply`, `PieceSink` and the request's objects belong to the thread whose handler got them; `PostedReply` may
//   travel anywhere, and its answer is carried back to that thread.
// - The server's threads run at a lower scheduling priority than the rest of the program, so that on a busy machine
//   the UI thread's frames come first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "net/headers.hpp"
#include "net/http_server.hpp"
#include "net/thread_client.hpp"

namespace net {

namespace detail {
struct Exchange;
class ServerQueue;
class ServerCore;
class FileBody;
struct FileServing;
}  // namespace detail

class PostedReply;
class PostedPieceSink;

/// Where a streamed body's next piece goes. Given once per piece asked for; the first call answers and later ones
/// are ignored, as is every call once the client has gone. Server thread only.
class PieceSink {
 public:
  /// The next piece; it must not be empty.
  void give(std::string piece);
  /// The body is complete.
  void end();
  /// The body cannot be completed: the connection is cut, the only way to tell the client that it is incomplete.
  void fail(std::string_view why);
  /// Whether the client is still there to take a piece.
  bool wanted() const;
  /// The sink as a value that any thread may answer through, for a piece made elsewhere (a read from a slow disk);
  /// this sink is then spent.
  PostedPieceSink posted() &&;

 private:
  friend struct detail::Exchange;
  friend class detail::FileBody;
  explicit PieceSink(std::weak_ptr<detail::Exchange> exchange) : exchange_(std::move(exchange)) {}
  std::weak_ptr<detail::Exchange> exchange_;
};

/// A piece's sink that may be answered from any thread: each call is carried to the server's thread, where it acts
/// as on the `PieceSink` it came from. After the server has stopped, or once the client has gone, it does nothing.
class PostedPieceSink {
 public:
  void give(std::string piece);
  void end();
  void fail(std::string why);

 private:
  friend class PieceSink;
  PostedPieceSink(std::shared_ptr<detail::ServerQueue> queue, std::weak_ptr<detail::Exchange> exchange)
      : queue_(std::move(queue)), exchange_(std::move(exchange)) {}
  void carry(std::function<void(detail::Exchange&)> act);
  std::shared_ptr<detail::ServerQueue> queue_;
  std::weak_ptr<detail::Exchange> exchange_;
};

/// A body given in pieces. The server asks for a piece only once the one before has been written to the client's
/// connection, so a slow or stalled reader makes the source wait and no more than one piece is kept for it. The
/// source is destroyed on the server's thread when the body ends, the client goes or the server stops.
class BodySource {
 public:
  virtual ~BodySource() = default;
  /// Answers through `sink`, now or later, on the server's thread.
  virtual void next(PieceSink sink) = 0;
};

/// The one answer to one request, on the server's thread. Answer with `send` or `stream`, at once or later (keep the
/// reply in what the handler starts), or hand it to another thread with `posted`. A reply dropped unanswered answers
/// 500; the client leaving first makes every answer a no-op.
class Reply {
 public:
  Reply(Reply&&) noexcept;
  Reply& operator=(Reply&&) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  /// A whole answer from `response.body`; a `response.stream` is not taken here (it is for the UI-loop server).
  void send(ServerResponse response);
  /// Status and headers from `head` (its body is ignored), then the body from `body`: sent with the Content-Length
  /// that `head` gives, else chunked. For HEAD send the head alone with `send`.
  void stream(ServerResponse head, std::unique_ptr<BodySource> body);
  /// Cuts the connection without an answer.
  void cut();
  /// Whether the client still waits for the answer.
  bool wanted() const;
  /// The reply as a value that any thread may answer through; this reply is then spent.
  PostedReply posted() &&;

 private:
  friend class detail::ServerCore;
  friend struct detail::FileServing;
  explicit Reply(std::shared_ptr<detail::Exchange> exchange) : exchange_(std::move(exchange)) {}
  std::shared_ptr<detail::Exchange> exchange_;
};

/// A reply that may be answered from any thread: the answer is carried to the server's thread. Dropped unanswered,
/// it answers 500 there; after the server has stopped, answering does nothing.
class PostedReply {
 public:
  PostedReply(PostedReply&&) noexcept;
  PostedReply& operator=(PostedReply&&) noexcept;
  PostedReply(const PostedReply&) = delete;
  PostedReply& operator=(const PostedReply&) = delete;
  ~PostedReply();

  /// A whole answer, as `Reply::send`.
  void send(ServerResponse response);

 private:
  friend class Reply;
  PostedReply(std::shared_ptr<detail::ServerQueue> queue, std::uint64_t id) : queue_(std::move(queue)), id_(id) {}
  std::shared_ptr<detail::ServerQueue> queue_;
  std::uint64_t id_ = 0;
};

/// Called on the server's thread for each request its route takes; its request body has arrived whole.
using ThreadedHandler = std::function<void(ServerRequest request, Reply reply)>;

struct ThreadedRoute {
  /// The methods taken ({"GET", "HEAD"}); empty for any. Another method on the route's path gets 405.
  std::vector<std::string> methods;
  /// "/v1" takes "/v1" and "/v1/commands", not "/v10"; "/" takes every path. The longest matching prefix wins.
  std::string prefix;
  ThreadedHandler handler;
  /// A longer request body is refused with 413 before it is read; none takes the server's limit.
  std::optional<std::size_t> maxBodyBytes;

  bool takes(std::string_view method) const;
};

struct ThreadedServerOptions {
  /// The address to bind: the IPv4 loopback address unless the server serves a LAN.
  std::string address = "127.0.0.1";
  /// 0 picks a free port.
  int port = 0;
  /// The thread's name, for debuggers and the log (at most 15 characters are kept).
  std::string name = "http server";
  /// The request body limit of routes that set none.
  std::size_t maxBodyBytes = 1024 * 1024;
  /// A connection whose next request has not fully arrived this long after the server began to wait for it is cut:
  /// a client that sends nothing, or trickles, holds nothing for long. The handler's own time and the time the
  /// client takes to read the answer are not limited.
  base::Duration requestLimit = std::chrono::seconds(10);
  /// The server's own refusals (404, 405, 413, 500) as JSON, {"error": "Not found."}, instead of plain text.
  bool jsonRefusals = false;
  /// Header fields on every answer, the server's own refusals included.
  Headers commonHeaders;
  /// How many threads serve. One keeps every handler and posted work in one order (see the threading rules); a
  /// server of files to many devices at once takes several, since one thread's libsoup answers only so many requests
  /// a second. With more than one the port is shared between the threads' sockets.
  int threads = 1;
  /// A certificate and its private key in PEM form, to serve HTTPS instead of HTTP.
  std::string tlsPem;
};

class ThreadedServer {
 public:
  /// Starts the thread and listens there; returns once listening. Throws base::UserError ("Can't listen on
  /// 127.0.0.1:47812: the port is in use.") when it cannot bind, with no thread left behind.
  ThreadedServer(ThreadedServerOptions options, std::vector<ThreadedRoute> routes);
  /// Stops it, as `stop`.
  ~ThreadedServer();
  ThreadedServer(const ThreadedServer&) = delete;
  ThreadedServer& operator=(const ThreadedServer&) = delete;

  int port() const { return port_; }
  /// "http://127.0.0.1:PORT" ("https://" with a certificate), without a trailing slash.
  std::string baseUrl() const;

  /// Runs `work` on the server's (first) thread, after the work posted before it. Safe from any thread; work posted
  /// after `stop` is dropped where it was posted.
  void post(std::function<void()> work);

  /// Stops listening, cuts every open connection (answers being made are dropped) and ends the thread. When it
  /// returns nothing of the server's runs any more. Calling it again does nothing; calling it from the server's own
  /// thread (a handler, posted work) stops the program, since it would wait for itself.
  void stop();

 private:
  ThreadedServerOptions options_;
  // One queue and thread for each of the server's threads; the first runs what is posted.
  std::vector<std::shared_ptr<detail::ServerQueue>> queues_;
  std::vector<std::thread> threads_;
  int port_ = 0;
};

/// Answers `reply` with what `make` gives when it runs on the UI thread, after the work posted there before it: for
/// handlers whose answer needs the UI's state. `make` holds values only; it is destroyed on the UI thread. A `make`
/// that throws answers 500.
void answerOnUiThread(Reply reply, std::function<ServerResponse()> make);

/// Serves the file at `path` for a GET or HEAD request, read in pieces as the client takes them: 200 with all of
/// it, 206 with the part a Range header asks for, 416 when the range lies past the end, with "Accept-Ranges: bytes"
/// and the caller's own `headers` (a field of theirs replaces the server's of that name, but for the body's length
/// and range, which stay the server's); 404 when it cannot be opened. A piece is read on the server's thread only when
/// the system has it in memory already; one that would wait for the disk is read on a worker thread, and meanwhile the
/// server's thread serves its other clients. A body over 1 MiB goes from the system's memory to the client's socket
/// without passing through the program (its answer then says "Connection: close", and the connection ends with it).
void serveFile(const ServerRequest& request, Reply reply, const std::string& path, std::string contentType,
               const Headers& headers = {});

/// Answers `reply` with an answer from elsewhere, opened by a `ThreadHttpClient` on this server's thread, as it came:
/// its status, its end-to-end header fields (those of one connection, such as Connection and Transfer-Encoding, are
/// this server's own) with the caller's `headers` over them, and its body piece by piece, each read from `upstream`
/// only once the one before has been written to the client. A body that breaks off cuts the connection. For a HEAD
/// request (`head`), and for answers that have no body (204, 304), the head alone.
void relay(Reply reply, ThreadStream upstream, bool head = false, const Headers& headers = {});

}  // namespace net
