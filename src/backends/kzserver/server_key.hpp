// Trusting a KZ Server by its key alone: the SHA-256 of its certificate's public key, pinned from a saved server, a
// pairing link, an announcement or the first certificate seen. No certificate authority counts for these servers,
// and a client that meets another key turns the failed handshake into the "key changed" failure.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/object.hpp"
#include "base/task.hpp"
#include "net/http_client.hpp"

namespace backends::kzserver {

/// The key of one server, shared by its owner (a door or a source) and every client pinned to it, so that a key
/// adopted inside a handshake, or a certificate refused there, is seen by the owner at once. UI thread.
class KzServerKey {
 public:
  explicit KzServerKey(std::optional<std::string> key = std::nullopt) : key_(std::move(key)) {}

  /// The key of a certificate in DER form: 64 lower-case hex digits; none when the certificate cannot be read.
  static std::optional<std::string> keyOfCertificate(std::string_view der);
  /// Whether a server may use this certificate. With no key known, the first certificate's key is pinned; another
  /// key than the pinned one is refused and remembered as `refused`; an accepted certificate clears `refused`, so
  /// that a refusal long ago says nothing of later failures.
  bool accepts(std::string_view der);

  const std::optional<std::string>& key() const { return key_; }
  const std::optional<std::string>& refused() const { return refused_; }

 private:
  std::optional<std::string> key_;
  std::optional<std::string> refused_;
};

/// A request client of the own-server client: the pinned one, or the source's, which also takes renewed tokens.
class KzHttp : public base::Object {
 public:
  /// Sends the request and reads the whole answer, whatever its status.
  virtual base::Task<net::Response> send(net::Request request) = 0;
  /// Sends the request and answers once the status and headers are in.
  virtual base::Task<net::Stream> open(net::Request request) = 0;
  /// Ends every exchange; nothing may be sent afterwards.
  virtual void close() = 0;
};

/// An HTTPS client that trusts only its key, with the program's client's requests, time-outs and caps. Failures of
/// the secure connection come out as `KzServerException` "server.key-changed" (when a certificate was refused) or
/// "server.no-tls" (a server that does not speak TLS); other failures pass on as they are. UI thread.
class KzPinnedClient : public KzHttp {
 public:
  explicit KzPinnedClient(std::shared_ptr<KzServerKey> key, net::HttpClientOptions options = {});

  /// The program's client with no authority trusted and every certificate sent to `key`'s check.
  static std::shared_ptr<net::HttpClient> pinned(std::shared_ptr<KzServerKey> key, net::HttpClientOptions options = {});

  base::Task<net::Response> send(net::Request request) override;
  base::Task<net::Stream> open(net::Request request) override;
  void close() override;

  const std::shared_ptr<KzServerKey>& key() const { return key_; }
  const std::shared_ptr<net::HttpClient>& http() const { return http_; }

  /// The failure to raise for one of the inner client's; rethrows it unchanged when it is not about TLS.
  [[noreturn]] static void raiseMapped(std::exception_ptr failure, const KzServerKey& key);

 private:
  std::shared_ptr<KzServerKey> key_;
  std::shared_ptr<net::HttpClient> http_;
};

}  // namespace backends::kzserver
