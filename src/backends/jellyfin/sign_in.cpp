/*
 * Finds out whether an address belongs to a Jellyfin or Emby server, and signs in by password or
 * Quick Connect. Probing follows redirects by hand and reports the base address it ended on, which
 * password sign-in then needs, as that request follows none. Both ways of signing in go through
 * authenticate and signedIn, which build the backend and give it the HTTP client. Quick Connect
 * runs in order: startQuickConnect gets a code and a secret, approved asks whether the user has
 * confirmed, and signIn trades the secret for a session. Clients used for a single question are
 * closed when their scope ends.
 */
#include <fmt/format.h>

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/remote/answer.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/loose.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace backends::jellyfin {
namespace {

using base::Json;
using remote::member;

// The leading slash lets probeWith match and strip this as a whole path suffix; for building a
// request it is dropped, because below adds its own.
constexpr std::string_view kInfoPath = "/System/Info/Public";
// With three redirects allowed, a probe sends at most four requests.
constexpr int kMostRedirects = 3;
constexpr auto kApprovedWithin = std::chrono::seconds(10);

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Appends a path to the server's base path, so a server under "/media" gets
// "/media/System/Info/Public". The path must come without a leading slash, and any query or
// fragment of the base is dropped.
std::string below(const base::Uri& base, std::string_view path) {
  base::Uri out = base;
  out.path += "/";
  out.path += path;
  out.query.reset();
  out.fragment.reset();
  return out.toString();
}

remote::FormatError notAServer() { return remote::FormatError("Not a Jellyfin or Emby server"); }

/// A member under its capitalised key, else under the same key with a lower-case first letter.
const Json& either(const Json& object, std::string key) {
  // A key that is present but null also falls through to the lower-case form. The key must start
  // with a capital letter, as the shift turns "Id" into "id" by letter distance.
  const auto& upper = member(object, key);
  if (!upper.is_null()) return upper;
  key[0] = static_cast<char>(key[0] - 'A' + 'a');
  return member(object, key);
}

/// Closes the client when the scope ends, whatever the outcome.
struct ClosesClient {
  std::shared_ptr<net::HttpClient> client;
  ~ClosesClient() {
    // The pointer is empty once the client has been moved out, which is how startQuickConnect
    // keeps its client open on success.
    if (client) client->cancelAll();
  }
};

// Asks for the public server info and follows redirects itself, because each one changes the base
// address that later requests must use. It returns only with an answer that has an id; other
// endings throw.
base::Task<JellyfinServerInfo> probeWith(std::shared_ptr<net::HttpClient> client, base::Uri base) {
  for (int redirects = 0;; ++redirects) {
    net::Request request;
    request.url = below(base, kInfoPath.substr(1));
    request.headers = {{"Accept", "application/json"}};
    request.followRedirects = false;
    const auto response = co_await client->send(request);
    const auto location = response.headers.get("Location");
    // A fourth redirect, one without a usable location, or one that goes down from https falls
    // through to the status checks below and ends as an HTTP error.
    if (isRedirect(response.status) && location && redirects < kMostRedirects) {
      const auto resolved = base::uri::resolve(request.url, *location);
      const auto target = resolved ? base::Uri::parse(*resolved) : std::nullopt;
      // Never from https down to http: the password would follow in the clear. Such a redirect is not followed.
      const bool downgrade = target && base.scheme == "https" && target->scheme != "https";
      if (target && !downgrade) {
        // The target must still end in the info path, otherwise no base address can be worked out
        // from it; a redirect to a login page ends here.
        if (!target->path.ends_with(kInfoPath)) throw notAServer();
        base::Uri next = *target;
        // Cuts the 19 characters of the info path: "/media/System/Info/Public" has 25, and the
        // remaining 6 are "/media".
        next.path.resize(next.path.size() - kInfoPath.size());
        next.query.reset();
        next.fragment.reset();
        // User details in the redirect target are not taken over into the new base.
        next.userInfo.clear();
        base = JellyfinBackend::normalize(std::move(next));
        continue;
      }
    }
    if (response.status == 404) throw notAServer();
    if (response.status != 200) throw JellyfinHttpException("System/Info/Public", response.status, response.url);
    const auto answer = base::json::tryParse(remote::bodyText(response));
    // A 200 answer may come from any web server, so a JSON object with an id is required too.
    if (!answer || !answer->is_object() || either(*answer, "Id").is_null()) throw notAServer();
    const auto product = base::text::asciiLower(remote::textForm(either(*answer, "ProductName")));
    JellyfinServerInfo info;
    info.baseUri = base;
    // Any product name without "jellyfin" in it is taken as Emby.
    info.flavor = product.find("jellyfin") != std::string::npos ? JellyfinFlavor::jellyfin : JellyfinFlavor::emby;
    info.name = remote::textForm(either(*answer, "ServerName"));
    info.id = remote::textForm(either(*answer, "Id"));
    co_return info;
  }
}

// Posts the given credentials and returns the answer as a JSON object. Password and Quick Connect
// sign-in differ only in path and body. A redirect answer is not a 200 and so throws, which is why
// the base must be the server's final address.
base::Task<Json> authenticate(std::shared_ptr<net::HttpClient> client, base::Uri base, JellyfinFlavor flavor,
                              std::string path, Json body, std::string appVersion, std::string deviceId) {
  net::Request request;
  request.method = "POST";
  request.url = below(base, path);
  request.headers = headersFor(flavor, authorization(appVersion, deviceId), std::nullopt);
  request.body = base::json::dump(body);
  request.contentType = "application/json";
  // The password goes only where the probe found the server; a redirect of this request is not followed.
  request.followRedirects = false;
  auto response = co_await client->send(std::move(request));
  if (response.status != 200) throw JellyfinHttpException(path, response.status, response.url);
  auto answer = co_await remote::decodeJson(std::move(response), kDecodeOffThreadFrom);
  if (!answer.is_object()) throw remote::FormatError("The server did not sign you in");
  co_return answer;
}

// Builds the backend from a sign-in answer. Both the token and the user id are required, since a
// 200 answer may lack either. The client is shared with the backend, so it must not be cancelled
// afterwards.
std::shared_ptr<JellyfinBackend> signedIn(const Json& answer, base::Uri base, JellyfinFlavor flavor,
                                          std::shared_ptr<net::HttpClient> client, std::string appVersion,
                                          std::string deviceId, std::optional<std::string> language) {
  const auto token = base::json::str(answer, "AccessToken");
  const auto* user = base::json::object(answer, "User");
  const auto userId = user != nullptr ? base::json::str(*user, "Id") : std::nullopt;
  if (!token || !userId) throw remote::FormatError("The server did not sign you in");
  return base::make<JellyfinBackend>(std::move(appVersion), std::move(deviceId), flavor, std::move(base), *token,
                                     *userId, std::move(client), std::move(language));
}

}  // namespace

// The client serves this probe only; the guard cancels what is left on it, also when probing
// throws.
base::Task<JellyfinServerInfo> JellyfinBackend::probe(base::Uri address, net::HttpClientOptions clientOptions) {
  ClosesClient closes{base::make<net::HttpClient>(std::move(clientOptions))};
  co_return co_await probeWith(closes.client, normalize(std::move(address)));
}

base::Task<std::shared_ptr<JellyfinBackend>> JellyfinBackend::signIn(base::Uri address, JellyfinFlavor flavor,
                                                                     std::string userName, std::string password,
                                                                     std::string appVersion, std::string deviceId,
                                                                     net::HttpClientOptions clientOptions) {
  const auto base = normalize(std::move(address));
  // No closing guard here, unlike in probe, because the returned backend goes on using this
  // client.
  auto client = base::make<net::HttpClient>(std::move(clientOptions));
  const auto answer = co_await authenticate(client, base, flavor, "Users/AuthenticateByName",
                                            Json{{"Username", userName}, {"Pw", password}}, appVersion, deviceId);
  co_return signedIn(answer, base, flavor, client, appVersion, deviceId, std::nullopt);
}

base::Task<> JellyfinBackend::signOut() { co_await send("POST", "Sessions/Logout"); }

base::Task<bool> JellyfinBackend::quickConnectEnabled(base::Uri address, net::HttpClientOptions clientOptions) {
  ClosesClient closes{base::make<net::HttpClient>(std::move(clientOptions))};
  net::Request request;
  request.url = below(normalize(std::move(address)), "QuickConnect/Enabled");
  request.headers = {{"Accept", "application/json"}};
  const auto response = co_await closes.client->send(std::move(request));
  // Another status or another body counts as not enabled and is not an error.
  co_return response.status == 200 && base::text::trim(response.body) == "true";
}

// Starts an attempt and returns the object that carries it on. The user confirms the code on a
// signed-in device, while the secret stays with the object and identifies the attempt in later
// requests.
base::Task<std::shared_ptr<JellyfinQuickConnect>> JellyfinBackend::startQuickConnect(
    base::Uri address, std::string appVersion, std::string deviceId, net::HttpClientOptions clientOptions) {
  const auto base = normalize(std::move(address));
  ClosesClient closes{base::make<net::HttpClient>(std::move(clientOptions))};
  net::Request request;
  request.method = "POST";
  request.url = below(base, "QuickConnect/Initiate");
  request.headers = headersFor(JellyfinFlavor::jellyfin, authorization(appVersion, deviceId), std::nullopt);
  auto response = co_await closes.client->send(std::move(request));
  if (response.status != 200) throw JellyfinHttpException("QuickConnect/Initiate", response.status, response.url);
  const auto answer = co_await remote::decodeJson(std::move(response), kDecodeOffThreadFrom);
  const auto code = base::json::str(answer, "Code");
  const auto secret = base::json::str(answer, "Secret");
  if (!code || !secret) throw remote::FormatError("The server gave no Quick Connect code");
  // Moving the client out leaves the guard empty, so it stays open for the attempt. This comes
  // after the last check, so that the guard still closes it if the answer is unusable.
  auto client = std::move(closes.client);
  co_return base::make<JellyfinQuickConnect>(base, *code, *secret, std::move(deviceId), std::move(appVersion),
                                             std::move(client));
}

JellyfinQuickConnect::JellyfinQuickConnect(base::Uri baseUri, std::string code, std::string secret,
                                           std::string deviceId, std::string appVersion,
                                           std::shared_ptr<net::HttpClient> client)
    : baseUri_(std::move(baseUri)),
      code_(std::move(code)),
      secret_(std::move(secret)),
      deviceId_(std::move(deviceId)),
      appVersion_(std::move(appVersion)),
      client_(std::move(client)) {}

// Asks once whether the attempt has been confirmed, so the caller repeats it until it returns
// true. After signIn has succeeded or close was called there is no client, and it throws.
base::Task<bool> JellyfinQuickConnect::approved() {
  if (!client_) throw base::UserError("This Quick Connect attempt has ended.");
  net::Request request;
  request.url = base::Uri::parse(below(baseUri_, "QuickConnect/Connect"))->withQuery({{"Secret", secret_}}).toString();
  request.headers = {{"Accept", "application/json"}};
  request.timeout = kApprovedWithin;
  // The same ten seconds bound both the request and the wait for it.
  auto response = co_await base::withTimeout(client_->send(std::move(request)), kApprovedWithin);
  if (response.status != 200) throw JellyfinHttpException("QuickConnect/Connect", response.status, response.url);
  const auto answer = co_await remote::decodeJson(std::move(response), kDecodeOffThreadFrom);
  // Only the JSON value true counts; a missing member or the text "true" means not yet approved.
  co_return answer.is_object() && member(answer, "Authenticated") == Json(true);
}

// Trades the secret for a session, once approved has returned true. If this throws, the client is
// kept and the call can be repeated.
base::Task<std::shared_ptr<JellyfinBackend>> JellyfinQuickConnect::signIn(std::optional<std::string> language) {
  if (!client_) throw base::UserError("This Quick Connect attempt has ended.");
  const auto answer =
      co_await authenticate(client_, baseUri_, JellyfinFlavor::jellyfin, "Users/AuthenticateWithQuickConnect",
                            Json{{"Secret", secret_}}, appVersion_, deviceId_);
  auto source =
      signedIn(answer, baseUri_, JellyfinFlavor::jellyfin, client_, appVersion_, deviceId_, std::move(language));
  // Only lets go of the client, without cancelling, because the new backend now uses it. It also
  // ends this attempt, so further calls throw.
  client_.reset();
  co_return source;
}

// Cancels running requests and ends the attempt. After a successful signIn the pointer is already
// empty, so closing doesn't disturb the backend, and a second call does nothing.
void JellyfinQuickConnect::close() {
  if (client_) client_->cancelAll();
  client_.reset();
}

}  // namespace backends::jellyfin
