// The request convention of a signed-in KZ Server source: every address under "v1/" of the base, JSON with the
// bearer token, refusals turned into `KzServerException`, and tokens the server renews in any answer's "kz-token"
// header taken at once, for every later request, stream address and the events socket.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backends/kzserver/server_key.hpp"
#include "base/json.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "base/uri.hpp"
#include "net/headers.hpp"

namespace backends::kzserver {

/// The base address every request resolves against: with a "/" at the end of its path, so that "/music" keeps its
/// place ("https://nas:3650/music" and ".../music/" give the same base). Door and source both use it.
std::string kzNormalize(std::string base);

/// The base resolved with "v1/" and the path, with the query when one is given.
std::string kzUri(const std::string& normalizedBase, std::string_view path, const base::QueryParams& query = {});

/// Answers of this size and above are decoded off the UI thread.
inline constexpr std::size_t kKzLargeAnswerBytes = 256 * 1024;

/// The source's client: sends through its pinned client, calls `noConnection` when the server cannot be reached,
/// and hands every non-empty "kz-token" to `renewed` before the answer goes on, even an answer that then fails.
class KzRenewingClient : public KzHttp {
 public:
  KzRenewingClient(std::shared_ptr<KzHttp> inner, std::function<void(const std::string&)> renewed,
                   std::function<void()> noConnection);

  base::Task<net::Response> send(net::Request request) override;
  base::Task<net::Stream> open(net::Request request) override;
  void close() override;

 private:
  template <class T>
  static base::Task<T> renewing(std::shared_ptr<const KzRenewingClient> self, base::Task<T> exchange);
  void took(const net::Response& head) const;
  void failed(const std::exception_ptr& failure) const;

  std::shared_ptr<KzHttp> inner_;
  std::function<void(const std::string&)> renewed_;
  std::function<void()> noConnection_;
};

/// The requests of one signed-in source. UI thread; requests may overlap and share the token.
class KzRequests : public base::Object {
 public:
  /// `http` is the client the requests go through under the renewing client (for tests); a client pinned to `key`
  /// when none is given.
  KzRequests(std::string base, std::string token, std::shared_ptr<KzServerKey> key,
             std::shared_ptr<KzHttp> http = nullptr);

  const std::string& base() const { return base_; }
  const std::string& token() const { return token_; }
  const std::shared_ptr<KzServerKey>& key() const { return key_; }
  /// The client every request of the source goes through, for the door the source reads its capabilities with.
  /// Made at the first call (it holds the source weakly, which its constructor cannot hand out).
  const std::shared_ptr<KzRenewingClient>& client();

  std::string uri(std::string_view path, const base::QueryParams& query = {}) const;
  /// Any 2xx answer; none for an empty body. A body that is not JSON fails with a plain FormatError.
  base::Task<std::optional<base::Json>> send(std::string method, std::string path,
                                             std::optional<base::Json> body = std::nullopt);
  /// Only 200 counts; large answers are decoded off the UI thread, one at a time for this source.
  base::Task<base::Json> getJson(std::string path, base::QueryParams query = {});
  /// The 200 answer itself, for a caller that reads it off the UI thread.
  base::Task<net::Response> getAnswer(std::string path, base::QueryParams query = {});
  /// As `getJson`, with a 404 giving none.
  base::Task<std::optional<base::Json>> getJsonOrNull(std::string path);

  /// The headers the events socket opens with; renewal updates them in place.
  net::Headers& socketHeaders();

  /// Set by the application state: stores a renewed token, and marks the source unreachable.
  std::function<void(const std::string&)> onTokenRenewed;
  std::function<void()> onNoConnection;

  void close();

 private:
  void renewed(const std::string& token);
  net::Request request(std::string method, std::string url) const;
  base::Task<net::Response> exchange(net::Request request);

  std::string base_;
  std::string token_;
  std::shared_ptr<KzServerKey> key_;
  std::shared_ptr<KzHttp> inner_;
  std::shared_ptr<KzRenewingClient> client_;
  std::optional<net::Headers> socketHeaders_;
};

}  // namespace backends::kzserver
