/*
 * Signs a user in to the Plex account service with a PIN. createPin gets a PIN, authUrl makes the
 * page address where the user confirms it, and checkPin is called repeatedly until it yields a
 * token; validateToken tests a token already held. The requests hold a shared pointer to the
 * object, so it must be owned by a shared_ptr.
 */
#include "backends/plex/plex_auth.hpp"

#include <fmt/format.h>

#include "backends/remote/answer.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/strict.hpp"
#include "base/json.hpp"
#include "base/uri.hpp"
#include "core/json_answer.hpp"

namespace backends::plex {
namespace {

constexpr const char* kService = "The Plex account service";

}  // namespace

// The addresses are built from the hosts_ member, as the argument has been moved from; hosts_ must
// therefore be declared before them. The account address must end in "/".
PlexAuth::PlexAuth(PlexIdentity identity, PlexHosts hosts, net::HttpClientOptions options)
    : identity_(std::move(identity)),
      hosts_(std::move(hosts)),
      userUri_(hosts_.account + "api/v2/user"),
      pinsUri_(hosts_.account + "api/v2/pins"),
      http_(std::make_shared<net::HttpClient>(std::move(options))) {}

base::Task<PlexPin> PlexAuth::createPin() {
  // Keeps the object alive while the coroutine is suspended, even if the caller lets go of it.
  auto self = shared_from_this();
  auto response =
      co_await http_->send({.method = "POST", .url = pinsUri_ + "?strong=true", .headers = identity_.headers()});
  if (response.status != 200 && response.status != 201)
    throw PlexAuthException(fmt::format("PIN create failed ({})", response.status));
  auto body = co_await remote::decodeJson(std::move(response), core::json_answer::kReadMinBytes);
  const remote::ItemContext context{.item = "PIN", .server = kService};
  const auto& pin = remote::requireObject(body, context);
  auto id = remote::integer(pin, "id", context);
  if (!id) throw remote::FormatError(fmt::format("{} sent a PIN without its id.", kService));
  co_return PlexPin{.id = *id, .code = remote::requiredText(pin, "code", context)};
}

// The parameters follow "#", so a browser leaves them to the page's script and does not send them
// in its request.
std::string PlexAuth::authUrl(const PlexPin& pin) const {
  return fmt::format("{}#?clientID={}&code={}&{}={}", hosts_.signInPage, identity_.clientId(), pin.code,
                     base::uri::escape("context[device][product]"), base::uri::escape("Kestrune"));
}

base::Task<std::optional<std::string>> PlexAuth::checkPin(PlexPin pin) {
  auto self = shared_from_this();
  auto response = co_await http_->send({.url = fmt::format("{}/{}", pinsUri_, pin.id), .headers = identity_.headers()});
  if (response.status == 404) throw PlexAuthException("PIN expired");
  if (response.status != 200) throw PlexAuthException(fmt::format("PIN check failed ({})", response.status));
  auto body = co_await remote::decodeJson(std::move(response), core::json_answer::kReadMinBytes);
  const auto& answer = remote::requireObject(body, {.item = "PIN", .server = kService});
  auto token = base::json::str(answer, "authToken");
  // No token yet means the user has not confirmed the PIN; the caller may ask again. An expired
  // PIN throws instead.
  if (!token || token->empty()) co_return std::nullopt;
  co_return token;
}

base::Task<TokenCheck> PlexAuth::validateToken(std::string token) {
  auto self = shared_from_this();
  auto response = co_await http_->send({.url = userUri_, .headers = identity_.headers(token)});
  if (response.status == 401) co_return TokenCheck{.account = std::nullopt, .valid = false};
  // Only 401 marks the token as invalid. Another failure, such as a 503, says nothing about it, so
  // the default TokenCheck is returned.
  if (response.status != 200) co_return TokenCheck{};
  TokenCheck out{.account = std::nullopt, .valid = true};
  // The status has already proved the token, so an unreadable body only costs the account name.
  auto body = base::json::tryParse(remote::bodyText(response));
  if (body && body->is_object()) {
    out.account = base::json::str(*body, "username");
    if (!out.account) out.account = base::json::str(*body, "title");
  }
  co_return out;
}

}  // namespace backends::plex
