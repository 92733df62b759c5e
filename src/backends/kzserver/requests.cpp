/*
 * Builds, sends and decodes the requests of one signed-in source. A call goes from `KzRequests`
 * through `KzRenewingClient` to the inner client; on the way back the renewing client reports a
 * new token or a lost connection before the caller sees the result. `KzRequests` keeps the current
 * token and writes it into each new request and into the socket headers, so a renewal affects
 * whatever is built after it.
 */
#include "backends/kzserver/requests.hpp"

#include <type_traits>

#include "backends/kzserver/kz_error.hpp"
#include "backends/remote/answer.hpp"
#include "backends/remote/format_error.hpp"
#include "base/json.hpp"
#include "core/json_answer.hpp"
#include "net/http_error.hpp"

namespace backends::kzserver {

std::string kzNormalize(std::string base) {
  auto uri = base::Uri::parse(base);
  // An address that does not parse is kept as text and only gets its slash, so this never fails.
  if (!uri) return base.ends_with('/') ? base : base + "/";
  if (!uri->path.ends_with('/')) uri->path += '/';
  return uri->toString();
}

std::string kzUri(const std::string& normalizedBase, std::string_view path, const base::QueryParams& query) {
  auto resolved = base::uri::resolve(normalizedBase, "v1/" + std::string(path))
                      .value_or(normalizedBase + "v1/" + std::string(path));
  // Returning here leaves alone a query that is already part of `path`.
  if (query.empty()) return resolved;
  auto uri = base::Uri::parse(resolved);
  return uri ? uri->withQuery(query).toString() : resolved;
}

KzRenewingClient::KzRenewingClient(std::shared_ptr<KzHttp> inner, std::function<void(const std::string&)> renewed,
                                   std::function<void()> noConnection)
    : inner_(std::move(inner)), renewed_(std::move(renewed)), noConnection_(std::move(noConnection)) {}

void KzRenewingClient::took(const net::Response& head) const {
  if (const auto token = head.headers.get("kz-token"); token && !token->empty() && renewed_) renewed_(*token);
}

// Only network failures and timeouts count as no connection; other errors are swallowed here
// because `renewing` rethrows the original to the caller.
void KzRenewingClient::failed(const std::exception_ptr& failure) const {
  try {
    std::rethrow_exception(failure);
  } catch (const net::HttpError& error) {
    if ((error.kind() == net::HttpErrorKind::Network || error.kind() == net::HttpErrorKind::Timeout) && noConnection_)
      noConnection_();
  } catch (...) {
  }
}

// Static, with `self` passed by value, so that the coroutine keeps the client alive while the
// exchange is suspended, even if its owner lets go of it.
template <class T>
base::Task<T> KzRenewingClient::renewing(std::shared_ptr<const KzRenewingClient> self, base::Task<T> exchange) {
  std::exception_ptr failure;
  try {
    auto answer = co_await std::move(exchange);
    // A stream carries its status and headers in `head`, so a token is taken as soon as the stream
    // opens, before its body is read.
    if constexpr (std::is_same_v<T, net::Stream>)
      self->took(answer.head);
    else
      self->took(answer);
    co_return answer;
  } catch (...) {
    failure = std::current_exception();
  }
  self->failed(failure);
  std::rethrow_exception(failure);
}

base::Task<net::Response> KzRenewingClient::send(net::Request request) {
  return renewing(base::sharedFrom(this), inner_->send(std::move(request)));
}

base::Task<net::Stream> KzRenewingClient::open(net::Request request) {
  return renewing(base::sharedFrom(this), inner_->open(std::move(request)));
}

void KzRenewingClient::close() { inner_->close(); }

// `inner_` is declared after `key_` and so initialised after it; the pinned client must take the
// member, since the parameter has been moved from.
KzRequests::KzRequests(std::string base, std::string token, std::shared_ptr<KzServerKey> key,
                       std::shared_ptr<KzHttp> http)
    : base_(kzNormalize(std::move(base))),
      token_(std::move(token)),
      key_(std::move(key)),
      inner_(http != nullptr ? std::move(http) : base::make<KzPinnedClient>(key_)) {}

const std::shared_ptr<KzRenewingClient>& KzRequests::client() {
  if (client_ == nullptr) {
    // Weak because this object owns the client: strong captures would form a cycle and neither
    // would be freed. Once the source is gone, late answers renew nothing.
    const auto weak = base::weakFrom(this);
    client_ = base::make<KzRenewingClient>(
        inner_,
        [weak](const std::string& token) {
          if (const auto self = weak.lock()) self->renewed(token);
        },
        [weak] {
          if (const auto self = weak.lock(); self && self->onNoConnection) self->onNoConnection();
        });
  }
  return client_;
}

std::string KzRequests::uri(std::string_view path, const base::QueryParams& query) const {
  return kzUri(base_, path, query);
}

// Reads the token at the moment of building, so a request already under way keeps the old one.
net::Request KzRequests::request(std::string method, std::string url) const {
  net::Request request{.method = std::move(method), .url = std::move(url)};
  request.headers.set("accept", "application/json");
  request.headers.set("authorization", "Bearer " + token_);
  return request;
}

base::Task<net::Response> KzRequests::exchange(net::Request request) {
  co_return co_await client()->send(std::move(request));
}

base::Task<std::optional<base::Json>> KzRequests::send(std::string method, std::string path,
                                                       std::optional<base::Json> body) {
  auto out = request(std::move(method), uri(path));
  if (body) {
    out.contentType = "application/json; charset=utf-8";
    out.body = base::json::dump(*body);
  }
  const auto answer = co_await exchange(std::move(out));
  // Checked before the body is looked at, so a refusal becomes a `KzServerException` whether or
  // not its body is JSON.
  if (!answer.ok()) throw KzServerException::of(answer);
  if (answer.body.empty()) co_return std::nullopt;
  try {
    co_return base::json::parse(answer.body);
  } catch (const base::JsonError&) {
  }
  throw remote::FormatError(remote::serverName(answer.url) + " sent an answer that isn't JSON.");
}

base::Task<net::Response> KzRequests::getAnswer(std::string path, base::QueryParams query) {
  auto answer = co_await exchange(request("GET", uri(path, query)));
  // Stricter than `send`: another success status, such as 204, is thrown as well.
  if (answer.status != 200) throw KzServerException::of(answer);
  co_return answer;
}

base::Task<base::Json> KzRequests::getJson(std::string path, base::QueryParams query) {
  auto answer = co_await getAnswer(std::move(path), std::move(query));
  co_return co_await remote::decodeJson(std::move(answer), kKzLargeAnswerBytes, core::AnswerGate::of(this));
}

base::Task<std::optional<base::Json>> KzRequests::getJsonOrNull(std::string path) {
  try {
    co_return co_await getJson(std::move(path));
  } catch (const KzServerException& error) {
    // Other refusals, and answers that cannot be decoded, still reach the caller.
    if (error.status() != 404) throw;
  }
  co_return std::nullopt;
}

// Built at the first call and kept; later calls return the same object, so a holder of the
// reference sees the renewed token.
net::Headers& KzRequests::socketHeaders() {
  if (!socketHeaders_) socketHeaders_ = net::Headers{{"authorization", "Bearer " + token_}};
  return *socketHeaders_;
}

void KzRequests::renewed(const std::string& token) {
  // A server may repeat the current token; stopping here avoids storing it again.
  if (token == token_) return;
  token_ = token;
  if (socketHeaders_) socketHeaders_->set("authorization", "Bearer " + token_);
  // Called last, so a callback that sends a request or reads the socket headers already finds the
  // new token.
  if (onTokenRenewed) onTokenRenewed(token_);
}

void KzRequests::close() {
  // Closing the renewing client closes `inner_` too; when no request was ever made there is no
  // such client, and `inner_` is closed directly.
  if (client_ != nullptr)
    client_->close();
  else
    inner_->close();
}

}  // namespace backends::kzserver
