/*
 * Pins a server's public key during the TLS handshake and explains the failures that follow from
 * it. The handshake's callback can only say yes or no, so a refusal reaches the caller as an
 * ordinary HTTP client error. `accepts` therefore records the refused key in the shared
 * `KzServerKey`, and `pinnedExchange` reads that record once the exchange has failed.
 */
#include "backends/kzserver/server_key.hpp"

#include "backends/kzserver/kz_error.hpp"
#include "base/object.hpp"
#include "net/certificate.hpp"
#include "net/http_error.hpp"

namespace backends::kzserver {

std::optional<std::string> KzServerKey::keyOfCertificate(std::string_view der) { return net::publicKeySha256(der); }

bool KzServerKey::accepts(std::string_view der) {
  const auto seen = keyOfCertificate(der);
  // An unreadable certificate changes neither the pinned key nor the refused one, so it does not
  // count as a changed key.
  if (!seen) return false;
  // Pinning comes before the comparison, so the first certificate then matches itself.
  if (!key_) key_ = *seen;
  if (*seen != *key_) {
    refused_ = *seen;
    return false;
  }
  refused_.reset();
  return true;
}

// `key_` is declared before `http_`, so it is already set when `pinned` reads it here.
KzPinnedClient::KzPinnedClient(std::shared_ptr<KzServerKey> key, net::HttpClientOptions options)
    : key_(std::move(key)), http_(pinned(key_, std::move(options))) {}

std::shared_ptr<net::HttpClient> KzPinnedClient::pinned(std::shared_ptr<KzServerKey> key,
                                                        net::HttpClientOptions options) {
  // The holder is held weakly: the client lives inside its owner, which holds the key too.
  options.certificateCheck = [weak = std::weak_ptr(key)](const net::PeerCertificate& peer) {
    // Once the holder is gone, every certificate is refused.
    const auto holder = weak.lock();
    return holder != nullptr && holder->accepts(peer.der);
  };
  return base::make<net::HttpClient>(std::move(options));
}

void KzPinnedClient::raiseMapped(std::exception_ptr failure, const KzServerKey& key) {
  try {
    std::rethrow_exception(failure);
  } catch (const net::HttpError& error) {
    if (error.kind() == net::HttpErrorKind::Tls)
      throw key.refused() ? KzServerException::keyChanged() : KzServerException::noTls();
    // A refused certificate can also surface as a network error; without a refusal that error
    // passes on unchanged.
    if (error.kind() == net::HttpErrorKind::Network && key.refused()) throw KzServerException::keyChanged();
    throw;
  }
}

namespace {

// The exchange's answer, or its failure in the own server's words. Holds the client until the exchange ends.
template <class T>
base::Task<T> pinnedExchange(std::shared_ptr<const KzPinnedClient> client, base::Task<T> exchange) {
  std::exception_ptr failure;
  try {
    co_return co_await std::move(exchange);
  } catch (...) {
    failure = std::current_exception();
  }
  KzPinnedClient::raiseMapped(failure, *client->key());
}

}  // namespace

base::Task<net::Response> KzPinnedClient::send(net::Request request) {
  return pinnedExchange(base::sharedFrom(this), http_->send(std::move(request)));
}

base::Task<net::Stream> KzPinnedClient::open(net::Request request) {
  return pinnedExchange(base::sharedFrom(this), http_->open(std::move(request)));
}

void KzPinnedClient::close() { http_->cancelAll(); }

}  // namespace backends::kzserver
