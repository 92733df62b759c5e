/*
 * Sends HTTP requests through libsoup for two clients: one on the UI thread that answers with
 * tasks, and one bound to a thread of its own that answers through callbacks. Both go through
 * startExchange, which sets up an Exchange with its message, time-outs and cancellation links;
 * onSent then delivers the head, and the body is pulled piece by piece through readPiece and
 * onRead. The Exchange is the shared state, held by the pending operation and later by the body
 * reader. Time-outs, closing and cancelling all act through its one cancellable. Reads must follow
 * one another, never overlap.
 */
#include "net/http_client.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "base/completer.hpp"
#include "base/log.hpp"
#include "base/product.hpp"
#include "net/soup_glue.hpp"
#include "net/thread_client.hpp"

namespace net {
namespace {

// How much one read of a body asks for.
constexpr gsize kPieceBytes = 64 * 1024;

// Whole units, rounded down: 1536 bytes read "1 KB" and 1048575 read "1023 KB".
std::string sizeText(std::uint64_t bytes) {
  if (bytes >= 1024 * 1024) return fmt::format("{} MB", bytes / (1024 * 1024));
  if (bytes >= 1024) return fmt::format("{} KB", bytes / 1024);
  return fmt::format("{} bytes", bytes);
}

// Names the cap and not the real size, which is unknown when the body is cut off while still
// arriving.
HttpError tooLarge(const std::string& url, std::uint64_t cap) {
  return HttpError(HttpErrorKind::TooLarge,
                   fmt::format("The answer from {} is larger than {}.", serverForMessage(url), sizeText(cap)));
}

}  // namespace

/// A time-out of one exchange: on the program's clock for the UI thread's client, or a GLib timer on the context of a
/// client that runs on a thread of its own. Cancelled when destroyed.
class ExchangeTimer {
 public:
  ExchangeTimer() = default;
  // A copy would release the same source a second time.
  ExchangeTimer(const ExchangeTimer&) = delete;
  ExchangeTimer& operator=(const ExchangeTimer&) = delete;
  ~ExchangeTimer() { cancel(); }

  /// Calls `fn` once after `delay`: on the UI thread when `context` is null, else on `context`.
  void start(GMainContext* context, base::Duration delay, std::function<void()> fn) {
    // Starting again replaces the earlier time-out, so one timer has at most one pending.
    cancel();
    if (context == nullptr) {
      ui_ = base::after(delay, std::move(fn));
      return;
    }
    // A negative delay becomes 0 and an overlong one G_MAXUINT; the cast to guint below would wrap
    // them, turning -1 into the longest wait.
    const auto ms = std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count(), 0);
    source_ = g_timeout_source_new(static_cast<guint>(std::min<std::int64_t>(ms, G_MAXUINT)));
    // The source owns the heap copy of `fn`, and its destroy function deletes it whether the timer
    // fired or was cancelled.
    g_source_set_callback(
        source_,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source_, context);
  }

  // May be called at any point and repeatedly, also after the timer has fired, when destroying the
  // finished source does nothing more. The source is destroyed by pointer because g_source_remove
  // looks in the default context, and this one may be attached to another.
  void cancel() {
    ui_.cancel();
    if (source_ != nullptr) {
      g_source_destroy(source_);
      g_source_unref(std::exchange(source_, nullptr));
    }
  }

 private:
  base::Timer ui_;
  GSource* source_ = nullptr;
};

// One request and its answer. Owned by the operation that waits for the head and then by the body's reader; the
// GIO callbacks hold it, so it outlives the caller's interest until libsoup lets go.
struct BodyReader::Exchange {
  std::string url;
  bool quiet = false;
  glue::Ref<SoupSession> session;
  glue::Ref<SoupMessage> message;
  // Used by the send and by each read, so one cancel ends whichever is running.
  glue::Ref<GCancellable> cancellable{g_cancellable_new()};
  glue::Ref<GInputStream> body;
  // The outside cancellables this exchange follows, each kept referenced with its handler so that
  // the destructor can disconnect it.
  std::vector<std::pair<glue::Ref<GCancellable>, gulong>> links;
  // Null for the UI thread's client; else the context of the thread whose client made the exchange.
  GMainContext* context = nullptr;
  ExchangeTimer connecting;
  ExchangeTimer deadline;
  ExchangeTimer idle;
  base::Duration idleTimeout{0};
  // The largest body accepted, in bytes; none means no limit.
  std::optional<std::size_t> cap;
  std::uint64_t received = 0;
  // Tells a time-out from a caller's cancel, since GIO reports both as cancelled.
  bool timedOut = false;
  bool sent = false;  // the request's headers went out
  bool redirected = false;
  std::exception_ptr failure;  // what ended the body, given again to later reads
  bool reading = false;
  // Set at the end of the body and by stop(); after it, no read reaches the stream.
  bool ended = false;

  // The message handlers carry a bare pointer to this exchange and libsoup may keep the message
  // longer, so they must be gone before the memory is.
  ~Exchange() {
    for (auto& [other, handler] : links) g_cancellable_disconnect(other.get(), handler);
    if (message) g_signal_handlers_disconnect_by_data(message.get(), this);
  }

  // Cancelling `other` cancels this exchange too (at once when it is cancelled already).
  void link(GCancellable* other) {
    // The handler holds a reference to the cancellable, not to the exchange, so a long-lived
    // `other` does not keep finished exchanges alive.
    const gulong handler = g_cancellable_connect(
        other, G_CALLBACK(+[](GCancellable*, gpointer own) { g_cancellable_cancel(G_CANCELLABLE(own)); }),
        g_object_ref(cancellable.get()), g_object_unref);
    // Zero means `other` was cancelled already: the callback has run and there is nothing to
    // disconnect.
    if (handler != 0) links.emplace_back(glue::share(other), handler);
  }

  void expire() {
    // Set before cancelling, so that failureOf finds it whenever the cancelled operation reports
    // back.
    timedOut = true;
    g_cancellable_cancel(cancellable.get());
  }

  // Ends the exchange as timed out after `delay`, unless `timer` is cancelled first.
  static void expireAfter(const std::shared_ptr<Exchange>& exchange, ExchangeTimer& timer, base::Duration delay) {
    // The timer is a member of the exchange, so a strong pointer in its callback would keep the
    // exchange alive until the delay ran out.
    timer.start(exchange->context, delay, [weak = std::weak_ptr<Exchange>(exchange)] {
      if (auto alive = weak.lock()) alive->expire();
    });
  }

  // The time-out is looked at first because `error` then says no more than that the operation was
  // cancelled.
  HttpError failureOf(const GError* error, glue::Phase phase) const {
    if (timedOut)
      return HttpError(HttpErrorKind::Timeout,
                       sentence(fmt::format("{} took too long to answer.", serverForMessage(url))));
    return glue::errorOf(error, url, phase);
  }

  // Ends the exchange for good; a second call changes nothing. A read still running comes back to
  // onRead with an error, and its operation keeps the exchange alive until then.
  void stop() {
    ended = true;
    connecting.cancel();
    idle.cancel();
    deadline.cancel();
    g_cancellable_cancel(cancellable.get());
    body.reset();
  }
};

namespace {

using Exchange = BodyReader::Exchange;
// The head (with an empty body), or the failure.
using HeadDone = std::function<void(std::shared_ptr<Exchange>, Response, std::exception_ptr)>;
// A piece (empty at the end), or the failure.
using PieceDone = std::function<void(std::string, std::exception_ptr)>;

// Travels through libsoup as a bare pointer; onSent takes ownership back, so each one is answered
// once and freed.
struct HeadOperation {
  std::shared_ptr<Exchange> exchange;
  bool wholeExchange = false;
  HeadDone done;
};

struct ReadOperation {
  std::shared_ptr<Exchange> exchange;
  PieceDone done;
};

// Hands the peer's certificate in DER form and the host of the message's URI to the client's
// check, whose answer alone decides. The flags GLib worked out are not passed on. If the
// certificate has no DER data, the check still runs, with `der` empty.
gboolean onAcceptCertificate(SoupMessage* message, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer data) {
  const auto* check = static_cast<const CertificateCheck*>(data);
  GByteArray* der = nullptr;
  g_object_get(certificate, "certificate", &der, nullptr);
  PeerCertificate peer;
  if (der != nullptr) {
    peer.der.assign(reinterpret_cast<const char*>(der->data), der->len);
    g_byte_array_unref(der);
  }
  GUri* uri = soup_message_get_uri(message);
  if (uri != nullptr && g_uri_get_host(uri) != nullptr) peer.host = g_uri_get_host(uri);
  return (*check)(peer) ? TRUE : FALSE;
}

// Turns the outcome of a send into a head or a failure. The operation owns a share of the
// exchange, which keeps the reference below valid even if `done` drops its own.
void onSent(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<HeadOperation> operation(static_cast<HeadOperation*>(data));
  auto& exchange = *operation->exchange;
  GError* rawError = nullptr;
  GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &rawError);
  const glue::ErrorPtr error(rawError);
  if (stream == nullptr) {
    exchange.stop();
    // Once the headers are out, the failure counts as one of receiving, before that as one of
    // connecting.
    HttpError failure =
        exchange.failureOf(error.get(), exchange.sent ? glue::Phase::Receiving : glue::Phase::Connecting);
    if (failure.kind() != HttpErrorKind::Cancelled && !exchange.quiet)
      base::log("http: {} failed: {}", exchange.url, exchange.timedOut ? "timed out" : error->message);
    operation->done(operation->exchange, {}, std::make_exception_ptr(std::move(failure)));
    return;
  }
  exchange.body.reset(stream);
  exchange.connecting.cancel();
  // For a streamed body the overall time-out covers the way to the head, and the idle time-out of
  // each read takes over. A whole exchange keeps it running until onRead meets the end.
  if (!operation->wholeExchange) exchange.deadline.cancel();

  Response head;
  head.status = static_cast<int>(soup_message_get_status(exchange.message.get()));
  head.headers = glue::readHeaders(soup_message_get_response_headers(exchange.message.get()));
  head.url = exchange.url;
  head.finalUrl = exchange.url;
  // Without a restart the caller's own text stays, as writing the parsed URI out again could spell
  // the same address differently.
  if (exchange.redirected) {
    gchar* final = g_uri_to_string(soup_message_get_uri(exchange.message.get()));
    head.finalUrl = final;
    g_free(final);
  }
  // Refuses by the announced length before reading anything: with a cap of 1000, a length of 1001
  // fails and 1000 passes. A body without a usable length is caught by the count in onRead.
  if (exchange.cap) {
    const auto length = head.contentLength();
    if (length && *length > *exchange.cap) {
      exchange.stop();
      operation->done(operation->exchange, {}, std::make_exception_ptr(tooLarge(exchange.url, *exchange.cap)));
      return;
    }
  }
  operation->done(operation->exchange, std::move(head), nullptr);
}

void onRead(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ReadOperation> operation(static_cast<ReadOperation*>(data));
  auto& exchange = *operation->exchange;
  // Cleared before `done` runs, so that the callback may ask for the next piece straight away.
  exchange.reading = false;
  exchange.idle.cancel();
  GError* rawError = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &rawError);
  const glue::ErrorPtr error(rawError);
  if (bytes == nullptr) {
    // Must be worked out before stop(), which sets `ended` itself.
    const bool closedByCaller = exchange.ended && !exchange.timedOut;
    exchange.stop();
    HttpError failure = exchange.failureOf(error.get(), glue::Phase::Receiving);
    if (!closedByCaller && failure.kind() != HttpErrorKind::Cancelled && !exchange.quiet)
      base::log("http: reading {} failed: {}", exchange.url, exchange.timedOut ? "timed out" : error->message);
    const auto thrown = std::make_exception_ptr(std::move(failure));
    // A read cut short by close() fails, but that failure is not kept: later reads just find the
    // end.
    if (!closedByCaller) exchange.failure = thrown;
    operation->done({}, thrown);
    return;
  }
  gsize size = 0;
  const auto* piece = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(piece != nullptr ? piece : "", size);
  g_bytes_unref(bytes);
  // GIO gives an empty piece at the end of the stream, and readers take it as the same sign.
  if (size == 0) {
    exchange.ended = true;
    exchange.deadline.cancel();
    exchange.body.reset();
  } else {
    // The new piece is counted before the comparison, so one that crosses the cap is dropped: with
    // a cap of 102400, a piece of 65536 passes, and 40960 more make 106496 and fail.
    exchange.received += size;
    if (exchange.cap && exchange.received > *exchange.cap) {
      exchange.stop();
      exchange.failure = std::make_exception_ptr(tooLarge(exchange.url, *exchange.cap));
      operation->done({}, exchange.failure);
      return;
    }
  }
  operation->done(std::move(text), nullptr);
}

// Reads the next piece of `exchange`'s body into `done`: at once at its end or after a failure, else once it comes.
void readPiece(const std::shared_ptr<Exchange>& exchange, PieceDone done) {
  // A GInputStream takes one operation at a time, and `reading` guards that rule.
  if (exchange->reading) throw std::logic_error("a body read while another one is running");
  // Has to come before the test of `ended`: a failed exchange is ended too, and would otherwise
  // look like a body that finished normally.
  if (exchange->failure) {
    done({}, exchange->failure);
    return;
  }
  if (exchange->ended || !exchange->body) {
    done({}, nullptr);
    return;
  }
  exchange->reading = true;
  // Runs while a read is waiting and not between reads, so a caller slow to ask for more does not
  // use up the idle time.
  Exchange::expireAfter(exchange, exchange->idle, exchange->idleTimeout);
  auto* operation = new ReadOperation{exchange, std::move(done)};
  g_input_stream_read_bytes_async(exchange->body.get(), kPieceBytes, G_PRIORITY_DEFAULT, exchange->cancellable.get(),
                                  onRead, operation);
}

SoupSession* newSession(const HttpClientOptions& options) {
  const std::string agent =
      options.userAgent.empty() ? fmt::format("{}/{}", base::kProductName, base::productVersion()) : options.userAgent;
  // Every time-out is the client's own, on the program's clock; libsoup's would cut idle bodies short.
  SoupSession* session =
      soup_session_new_with_options("max-conns", options.maxConnections, "max-conns-per-host",
                                    options.maxConnectionsPerHost, "timeout", 0u, "user-agent", agent.c_str(), nullptr);
  // Without a database GLib can vouch for no certificate, so each new TLS connection raises
  // "accept-certificate" and the client's own check gets to decide.
  if (options.certificateCheck) soup_session_set_tls_database(session, nullptr);
  // No resolver means no proxy: connections go straight to the server.
  if (options.direct) soup_session_set_proxy_resolver(session, nullptr);
  return session;
}

void checkCertificatesOf(const HttpClientOptions& options, SoupMessage* message) {
  if (!options.certificateCheck) return;
  // The message owns its copy of the check, which lives as long as the connection might be set up.
  g_signal_connect_data(
      message, "accept-certificate", G_CALLBACK(onAcceptCertificate), new CertificateCheck(options.certificateCheck),
      [](gpointer check, GClosure*) { delete static_cast<CertificateCheck*>(check); }, static_cast<GConnectFlags>(0));
}

/// How a client sends: its session, options, the context its callbacks run on (null for the UI thread) and the
/// cancellable that ends all its exchanges.
struct Sender {
  SoupSession* session = nullptr;
  // A reference read while startExchange runs; what is needed later is copied into the exchange or
  // the message.
  const HttpClientOptions& options;
  GMainContext* context = nullptr;
  GCancellable* all = nullptr;
  // The client on a thread of its own passes answers on unchanged: no decoding, no redirects.
  bool passThrough = false;
};

// Calls `done` once: for an address libsoup cannot parse at once, before returning and with a null
// exchange, otherwise from onSent.
void startExchange(const Sender& sender, Request request, bool wholeExchange, HeadDone done) {
  SoupMessage* message = soup_message_new(request.method.c_str(), request.url.c_str());
  if (message == nullptr) {
    done(nullptr, {},
         std::make_exception_ptr(HttpError(HttpErrorKind::Network, "The address is not a valid web address.")));
    return;
  }
  const auto& options = sender.options;
  auto exchange = std::make_shared<Exchange>();
  exchange->url = request.url;
  exchange->quiet = request.quiet;
  exchange->message.reset(message);
  exchange->session = glue::share(sender.session);
  exchange->context = sender.context;
  exchange->idleTimeout = request.idleTimeout.value_or(options.idleTimeout);
  // A body collected in memory always has a cap, the request's or else the client's. A streamed
  // one is capped when the request asks for it.
  exchange->cap =
      wholeExchange ? std::optional(request.maxBodyBytes.value_or(options.maxBodyBytes)) : request.maxBodyBytes;

  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  glue::writeHeaders(headers, request.headers);
  // Without a last byte, -1 asks for everything to the end: first 500 gives "bytes=500-". Ranges
  // count bytes as they are sent, and a slice of compressed data cannot be decoded alone, so
  // decoding is turned off.
  if (request.range) {
    soup_message_headers_set_range(headers, static_cast<goffset>(request.range->first),
                                   request.range->last ? static_cast<goffset>(*request.range->last) : -1);
    soup_message_disable_feature(message, SOUP_TYPE_CONTENT_DECODER);
  }
  if (sender.passThrough) soup_message_disable_feature(message, SOUP_TYPE_CONTENT_DECODER);
  if (!request.body.empty()) {
    GBytes* bytes = glue::bytesOf(request.body);
    soup_message_set_request_body_from_bytes(
        message, request.contentType.empty() ? nullptr : request.contentType.c_str(), bytes);
    g_bytes_unref(bytes);
  }
  if (!request.followRedirects || sender.passThrough) soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  checkCertificatesOf(options, message);

  // If either cancellable is cancelled already, the exchange is cancelled here, and the send below
  // then reports it through onSent like any other cancel.
  exchange->link(sender.all);
  if (request.cancellation) exchange->link(request.cancellation->native());
  // The request's headers go out once a connection is up, new or reused.
  Exchange::expireAfter(exchange, exchange->connecting, options.connectTimeout);
  // Stops the connect time-out and marks the point from which failures count as receiving. The
  // exchange goes in as a bare pointer, which its destructor disconnects.
  g_signal_connect(message, "wrote-headers", G_CALLBACK(+[](SoupMessage*, gpointer data) {
                     auto* exchange = static_cast<Exchange*>(data);
                     exchange->connecting.cancel();
                     exchange->sent = true;
                   }),
                   exchange.get());
  g_signal_connect(message, "restarted",
                   G_CALLBACK(+[](SoupMessage*, gpointer data) { static_cast<Exchange*>(data)->redirected = true; }),
                   exchange.get());
  // Counts from now, so it includes the time spent connecting.
  Exchange::expireAfter(exchange, exchange->deadline, request.timeout.value_or(options.timeout));

  auto* operation = new HeadOperation{exchange, wholeExchange, std::move(done)};
  soup_session_send_async(sender.session, message, G_PRIORITY_DEFAULT, exchange->cancellable.get(), onSent, operation);
}

// The reading coroutines hold the exchange, not the client, so that dropping the client cancels them.
base::Task<Response> readWhole(base::Task<Stream> started) {
  // A failed start is thrown here, out of the caller's task.
  Stream stream = co_await std::move(started);
  Response answer = std::move(stream.head);
  while (true) {
    // Throws on a time-out, a cancel or a body over the cap, so a partly read body is never
    // returned as an answer.
    std::string piece = co_await stream.body->read();
    if (piece.empty()) break;
    answer.body += piece;
  }
  co_return answer;
}

base::Task<Response> readPieces(base::Task<Stream> started, std::function<bool(std::string_view)> onPiece) {
  Stream stream = co_await std::move(started);
  while (true) {
    std::string piece = co_await stream.body->read();
    if (piece.empty()) break;
    // False from the callback is no failure: the rest of the body is cancelled and the head is
    // returned as usual.
    if (!onPiece(piece)) {
      stream.body->close();
      break;
    }
  }
  co_return stream.head;
}

}  // namespace

// The whole value must be a number that fits 64 bits: "123" gives 123, while "12, 12", "-1" and
// anything above 2^64 - 1 give none.
std::optional<std::uint64_t> Response::contentLength() const {
  const auto value = headers.get("Content-Length");
  if (!value || value->empty()) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return length;
}

std::optional<ContentRange> Response::contentRange() const {
  const auto value = headers.get("Content-Range");
  return value ? parseContentRange(*value) : std::nullopt;
}

// Returns the response itself so that calls can be chained; the reference lasts as long as the
// response.
const Response& Response::requireOk() const {
  if (!ok()) throw statusError(url, status);
  return *this;
}

BodyReader::BodyReader(std::shared_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}

BodyReader::~BodyReader() { close(); }

base::Task<std::string> BodyReader::read() {
  base::Completer<std::string> done;
  // Taken before readPiece, which completes it before returning when the body has ended or failed.
  auto task = done.task();
  readPiece(exchange_, [done](std::string piece, std::exception_ptr failure) mutable {
    if (failure)
      done.fail(failure);
    else
      done.complete(std::move(piece));
  });
  return task;
}

// Cancels what is still coming; after the end there is nothing to cancel.
void BodyReader::close() {
  if (!exchange_->ended) exchange_->stop();
}

std::uint64_t BodyReader::received() const { return exchange_->received; }

HttpClient::HttpClient(HttpClientOptions options) : options_(std::move(options)) {
  // Aborting before the last release closes the session's connections instead of leaving them to
  // whoever still holds a reference, as each exchange does.
  session_.reset(newSession(options_), [](SoupSession* s) {
    soup_session_abort(s);
    g_object_unref(s);
  });
}

// Running exchanges are linked to this cancellable, so their pending tasks fail as cancelled.
HttpClient::~HttpClient() { all_.cancel(); }

void HttpClient::checkCertificates(_SoupMessage* message) const { checkCertificatesOf(options_, message); }

void HttpClient::cancelAll() {
  all_.cancel();
  // A fresh one for later requests, which would be cancelled at birth if linked to the old one.
  all_ = Cancellation();
}

base::Task<Stream> HttpClient::start(Request request, bool wholeExchange) {
  base::Completer<Stream> done;
  auto task = done.task();
  startExchange({.session = session_.get(), .options = options_, .context = nullptr, .all = all_.native()},
                std::move(request), wholeExchange,
                [done](std::shared_ptr<Exchange> exchange, Response head, std::exception_ptr failure) mutable {
                  if (failure) {
                    done.fail(failure);
                    return;
                  }
                  // From here the reader holds the exchange, and dropping the reader cancels the
                  // rest of the body.
                  done.complete(Stream{.head = std::move(head), .body = base::make<BodyReader>(std::move(exchange))});
                });
  return task;
}

// `true` makes the time-out and the default size cap cover the body as well as the head.
base::Task<Response> HttpClient::send(Request request) { return readWhole(start(std::move(request), true)); }

base::Task<Stream> HttpClient::open(Request request) { return start(std::move(request), false); }

// Time-outs and cap are those of a streamed body, so a long download may outlast the request's
// time-out as long as pieces keep coming.
base::Task<Response> HttpClient::receive(Request request, std::function<bool(std::string_view)> onPiece) {
  return readPieces(start(std::move(request), false), std::move(onPiece));
}

// ---- on a thread of its own ----

ThreadBodyReader::ThreadBodyReader(std::shared_ptr<BodyReader::Exchange> exchange) : exchange_(std::move(exchange)) {}

ThreadBodyReader::~ThreadBodyReader() { close(); }

// `done` may run before this returns, when the body has already ended or failed.
void ThreadBodyReader::read(PieceDone done) { readPiece(exchange_, std::move(done)); }

void ThreadBodyReader::close() {
  if (!exchange_->ended) exchange_->stop();
}

std::uint64_t ThreadBodyReader::received() const { return exchange_->received; }

ThreadHttpClient::ThreadHttpClient(HttpClientOptions options) : options_(std::move(options)) {}

ThreadHttpClient::~ThreadHttpClient() {
  // Null when nothing was ever opened.
  if (all_) g_cancellable_cancel(all_.get());
}

// Makes the session at the first request, not in the constructor, so the client belongs to the
// thread that first opens something and may be built on another. Later calls just confirm the
// thread.
void ThreadHttpClient::bind() {
  if (session_) {
    if (std::this_thread::get_id() != thread_) {
      // libsoup's session and its callbacks belong to one thread and its context.
      std::fprintf(stderr, "a thread's HTTP client was used from another thread\n");
      std::abort();
    }
    return;
  }
  thread_ = std::this_thread::get_id();
  // The thread's own context must be pushed before the first request; otherwise GLib answers with
  // the global default one. Timers and replies run when this context is iterated.
  context_.reset(g_main_context_ref_thread_default(), g_main_context_unref);
  session_.reset(newSession(options_), [](SoupSession* session) {
    soup_session_abort(session);
    g_object_unref(session);
  });
  all_.reset(g_cancellable_new(), g_object_unref);
}

// Like the other client's start, but `done` is called on the bound thread with either a stream or
// a failure. An invalid address is reported before this returns.
void ThreadHttpClient::open(Request request, Opened done) {
  bind();
  startExchange(
      {.session = session_.get(),
       .options = options_,
       .context = context_.get(),
       .all = all_.get(),
       .passThrough = true},
      std::move(request), false,
      [done = std::move(done)](std::shared_ptr<Exchange> exchange, Response head, std::exception_ptr failure) {
        if (failure) {
          done({}, failure);
          return;
        }
        done(ThreadStream{.head = std::move(head), .body = std::make_shared<ThreadBodyReader>(std::move(exchange))},
             nullptr);
      });
}

void ThreadHttpClient::cancelAll() {
  if (!all_) return;
  g_cancellable_cancel(all_.get());
  // As in the other client, later requests need one that is not cancelled yet.
  all_.reset(g_cancellable_new(), g_object_unref);
}

}  // namespace net
