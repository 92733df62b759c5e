// The program's HTTP client: requests with time-outs, ranges, caps and cancellation, answers read whole or piece by
// piece, TLS always verified unless a caller checks certificates itself. One client per service, shared by its
// requests, so that connections are reused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "net/cancellation.hpp"
#include "net/headers.hpp"
#include "net/http_error.hpp"
#include "net/ranges.hpp"

struct _SoupSession;
struct _SoupMessage;

namespace net {

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;
  /// The Content-Type of `body`; sent only with a body.
  std::string contentType;
  /// Sends a Range header; the answer is then not decompressed, so that offsets are the file's own.
  std::optional<ByteRange> range;
  /// For `send` the time for the whole exchange, for `open` the time until the status and headers arrive; the
  /// client's default when none.
  std::optional<base::Duration> timeout;
  /// How long a body read waits for its next bytes; the client's default when none.
  std::optional<base::Duration> idleTimeout;
  /// For `send`: an answer with more bytes fails with `TooLarge` (the client's default when none). For `open`: the
  /// reader fails with `TooLarge` past this many bytes (no cap when none).
  std::optional<std::size_t> maxBodyBytes;
  bool followRedirects = true;
  std::optional<Cancellation> cancellation;
  /// For a caller that tells the user of a failure in its own words: the client then logs none of its own.
  bool quiet = false;
};

struct Response {
  int status = 0;
  Headers headers;
  std::string body;
  /// The URL that was asked for (it may carry secrets: never log or show it unredacted).
  std::string url;
  /// The URL that answered, after any redirects; `url` when there were none.
  std::string finalUrl;

  bool ok() const { return status >= 200 && status < 300; }
  /// The Content-Length header, when present and valid.
  std::optional<std::uint64_t> contentLength() const;
  /// The Content-Range header of a partial answer, when present and valid.
  std::optional<ContentRange> contentRange() const;
  /// Throws the `Status` HttpError unless the status is 2xx.
  const Response& requireOk() const;
};

/// The body of an answer, read piece by piece. Dropping it, or calling `close`, stops the transfer.
class BodyReader : public base::Object {
 public:
  struct Exchange;
  explicit BodyReader(std::shared_ptr<Exchange> exchange);
  ~BodyReader() override;

  /// The next piece of the body, or an empty text at its end. One read at a time. Fails with `Timeout` when no byte
  /// arrives within the idle time-out, with `TooLarge` past the request's cap, with `Network` when the connection
  /// breaks and with `Cancelled` after a cancellation; a read after such a failure fails the same way. A read after
  /// `close` answers the end.
  base::Task<std::string> read();
  /// Stops the transfer and releases the connection; later reads answer the end.
  void close();
  /// Bytes received so far.
  std::uint64_t received() const;

 private:
  std::shared_ptr<Exchange> exchange_;
};

/// An answer whose body has yet to be read: `head` carries the status and headers, its body is empty.
struct Stream {
  Response head;
  std::shared_ptr<BodyReader> body;
};

/// What a certificate check sees of a server's certificate.
struct PeerCertificate {
  std::string host;
  /// The certificate in DER form.
  std::string der;
};

/// Decides alone whether a server is trusted, for servers known by a public-key pin rather than a certificate
/// authority (compare `publicKeySha256(peer.der)` from net/certificate.hpp with the pin). True accepts.
using CertificateCheck = std::function<bool(const PeerCertificate&)>;

struct HttpClientOptions {
  int maxConnectionsPerHost = 6;
  int maxConnections = 32;
  /// How long finding the server, connecting and the TLS handshake may take together.
  base::Duration connectTimeout = std::chrono::seconds(30);
  /// The default of `Request::timeout`.
  base::Duration timeout = std::chrono::seconds(60);
  /// How long a body read waits for its next bytes.
  base::Duration idleTimeout = std::chrono::seconds(30);
  /// The default of `Request::maxBodyBytes` for `send`.
  std::size_t maxBodyBytes = 64 * 1024 * 1024;
  /// Empty for the program's name and version.
  std::string userAgent;
  /// When set, no certificate authority is trusted: every server certificate goes to this check instead.
  CertificateCheck certificateCheck;
  /// Connects straight to the server, never through the desktop's proxy: for peers on the local network.
  bool direct = false;
};

/// Lives on the UI thread and answers there. An exchange ends early by its Cancellation, `cancelAll`, a time-out,
/// dropping its body's reader, or dropping the client: the client's end cancels every exchange it started.
class HttpClient : public base::Object {
 public:
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient() override;

  /// Sends the request and reads the whole answer, whatever its status (see `Response::requireOk`).
  base::Task<Response> send(Request request);
  /// Sends the request and answers when the status and headers have arrived; the body is read from the stream.
  base::Task<Stream> open(Request request);
  /// Sends the request and hands each piece of the body to `onPiece` as it arrives, until the end or until
  /// `onPiece` answers false; answers the status and headers.
  base::Task<Response> receive(Request request, std::function<bool(std::string_view)> onPiece);

  /// Cancels every exchange of this client that is running now.
  void cancelAll();

  const HttpClientOptions& options() const { return options_; }
  /// The libsoup session, for net's own web-socket client.
  _SoupSession* session() const { return session_.get(); }
  /// Sends the certificates of `message`'s server to the certificate check, when there is one.
  void checkCertificates(_SoupMessage* message) const;

 private:
  base::Task<Stream> start(Request request, bool wholeExchange);

  HttpClientOptions options_;
  std::shared_ptr<_SoupSession> session_;
  Cancellation all_;
};

}  // namespace net
