// The HTTP client for a thread with a GLib main context of its own (a server's thread, which relays answers from
// elsewhere): the same requests, time-outs, caps and errors as `HttpClient`, answered through callbacks on that
// thread's context instead of tasks on the UI thread. It passes answers on as they come: it never decodes a body
// and never follows a redirect, so that statuses, lengths and ranges can be handed on unchanged.
//
// Threading: a client belongs to the thread it is first used on (made anywhere, then used and destroyed there
// only), whose default context at that moment runs its callbacks. A server with several threads keeps one client
// per thread.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net/http_client.hpp"

struct _GCancellable;
struct _GMainContext;

namespace net {

/// The body of an answer, read piece by piece as the caller asks: nothing more is read from the server until the
/// next `read`, so a slow consumer holds the sender back instead of filling memory. Dropping it, or `close`, stops
/// the transfer.
class ThreadBodyReader {
 public:
  /// The next piece, an empty text at the end, or the failure (an HttpError, as `BodyReader::read` fails).
  using PieceDone = std::function<void(std::string piece, std::exception_ptr failure)>;

  explicit ThreadBodyReader(std::shared_ptr<BodyReader::Exchange> exchange);
  ~ThreadBodyReader();
  ThreadBodyReader(const ThreadBodyReader&) = delete;
  ThreadBodyReader& operator=(const ThreadBodyReader&) = delete;

  /// Calls `done` once, now (at the end, after a failure) or later on the client's thread. One read at a time.
  void read(PieceDone done);
  /// Stops the transfer and releases the connection; later reads answer the end.
  void close();
  /// Bytes received so far.
  std::uint64_t received() const;

 private:
  std::shared_ptr<BodyReader::Exchange> exchange_;
};

/// An answer whose body has yet to be read: `head` carries the status and headers, its body is empty.
struct ThreadStream {
  Response head;
  std::shared_ptr<ThreadBodyReader> body;
};

class ThreadHttpClient {
 public:
  /// The head, or the failure (an HttpError) with an empty stream.
  using Opened = std::function<void(ThreadStream stream, std::exception_ptr failure)>;

  explicit ThreadHttpClient(HttpClientOptions options = {});
  /// Cancels every exchange: their callbacks are called with `Cancelled` as the context runs next, and each body's
  /// reader answers the end.
  ~ThreadHttpClient();
  ThreadHttpClient(const ThreadHttpClient&) = delete;
  ThreadHttpClient& operator=(const ThreadHttpClient&) = delete;

  /// Sends the request and calls `done` on this thread once the status and headers have arrived (a 3xx among
  /// them, unfollowed: `Request::followRedirects` is not used); the body is read from the stream.
  void open(Request request, Opened done);
  /// Cancels every exchange of this client that is running now.
  void cancelAll();

 private:
  void bind();

  HttpClientOptions options_;
  std::thread::id thread_;
  std::shared_ptr<_GMainContext> context_;
  std::shared_ptr<_SoupSession> session_;
  std::shared_ptr<_GCancellable> all_;
};

}  // namespace net
