// The update service for tests: a threaded HTTPS server on loopback with a certificate made for it, answering
// what a test sets for each path (the feed, its signature, the files, the changelog), with the signing key made by
// openssl at test time. It records the paths asked for.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.hpp"
#include "net/threaded_server.hpp"

namespace support {

/// A key pair of openssl's making.
class SigningKey {
 public:
  SigningKey();
  /// The public key as the build takes it: base64 of its DER form.
  const std::string& publicKey() const { return publicKey_; }
  /// openssl's Ed25519 signature of the bytes.
  std::string sign(const std::string& bytes) const;

 private:
  std::filesystem::path folder_;
  std::string publicKey_;
};

/// What the service answers for one path.
struct Answer {
  int status = 200;
  std::string body;
  net::Headers headers;
  /// Sent in pieces of this many bytes without a length (chunked); 0 sends it whole.
  std::size_t pieces = 0;
  /// Never answered.
  bool hang = false;
  /// With `pieces`: the body stops after this many bytes and the connection stays open.
  std::optional<std::size_t> stallAfter;
};

class UpdateService {
 public:
  UpdateService();
  ~UpdateService();

  /// "https://127.0.0.1:PORT".
  std::string origin() const { return server_->baseUrl(); }
  int port() const { return server_->port(); }
  /// Trusts only this service's certificate.
  net::HttpClientOptions clientOptions() const;

  void answer(const std::string& path, Answer answer);
  /// Offers the package "kestrune_VERSION_amd64.deb" holding `bytes` to copies running `running`, its feed signed by
  /// `key`; its body is sent in pieces of 1000 bytes.
  void offerPackage(const SigningKey& key, const std::string& running, const std::string& version,
                    const std::string& bytes, std::optional<std::size_t> stallAfter = std::nullopt);
  void remove(const std::string& path);
  /// The paths asked for so far, in order.
  std::vector<std::string> asked() const;

 private:
  struct Shared {
    std::mutex lock;
    std::map<std::string, Answer> answers;
    std::vector<std::string> asked;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::string pin_;
  std::unique_ptr<net::ThreadedServer> server_;
};

}  // namespace support
