/*
 * Makes the calls that need no token as coroutines over one HTTP client. Each request passes
 * through sendJson, which turns failure statuses into exceptions, and signedIn reads the token and
 * person from an answer. signedWith adds a code to the body, as a proof where prove yields one and
 * as typed otherwise. prove fetches the facts if they are not known yet and keeps proofs in
 * proofs_, so that checking a code and then using it takes one exchange.
 */
#include "backends/kzserver/door.hpp"

#include <glib.h>

#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/people.hpp"
#include "backends/kzserver/requests.hpp"
#include "backends/kzserver/spake2.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/loose.hpp"
#include "base/text.hpp"

namespace backends::kzserver {
namespace {

using remote::FormatError;

base::Json withFirst(std::string key, base::Json value, const base::Json& rest) {
  base::Json out = base::Json::object();
  out[key] = std::move(value);
  // The members of `rest` are written last, so one named like `key` would replace `value`; the
  // bodies built below have neither "code" nor "proof".
  for (const auto& [name, item] : rest.items()) out[name] = item;
  return out;
}

Bytes unb64(const base::Json* value) {
  // A missing member, a wrong type and bad text all throw the same error, which prove reports as a
  // wrong code.
  if (value == nullptr || !value->is_string()) throw Spake2FormatError("not base64");
  auto bytes = fromBase64Url(base::text::trim(value->get_ref<const std::string&>()));
  if (!bytes) throw Spake2FormatError("not base64");
  return *bytes;
}

std::string text(const base::Json& object, std::string_view key) {
  auto value = base::json::str(object, key);
  if (!value) throw FormatError(kKzUnreadable);
  return *value;
}

}  // namespace

base::Json kzThisDevice() {
  const char* host = g_get_host_name();
  std::string name = host != nullptr ? base::text::trimmed(host) : "";
  if (name.empty()) name = "Kestrune";
  return base::Json{{"name", name}, {"platform", "linux"}};
}

std::string kzKeptCode(std::string_view code) {
  // Case and steps go by UTF-8 character, not by byte; "ab-c d" becomes "ABCD". The result is also
  // the key of proofs_, so the same code typed with other dashes or case finds the same proof.
  gchar* upper = g_utf8_strup(code.data(), static_cast<gssize>(code.size()));
  std::string out;
  for (const gchar* at = upper; *at != '\0'; at = g_utf8_next_char(at)) {
    const gunichar ch = g_utf8_get_char(at);
    if (g_unichar_isspace(ch) || ch == '-') continue;
    out.append(at, static_cast<std::size_t>(g_utf8_next_char(at) - at));
  }
  g_free(upper);
  return out;
}

KzMe KzMe::fromJson(const base::Json& value) {
  const auto* user = base::json::object(value, "user");
  const auto* device = base::json::object(value, "device");
  // The user's id is required although it is not kept: an answer without it is treated as another
  // shape.
  if (user == nullptr || device == nullptr || !base::json::str(*user, "id")) throw FormatError(kKzUnreadable);
  KzMe me{
      .name = text(*user, "name"), .owner = base::json::str(*user, "role") == "owner", .deviceId = text(*device, "id")};
  const auto* access = base::json::find(value, "access");
  // Without stated access the role decides: an owner gets everything, anyone else, including a
  // person without a role, may only listen.
  if (access == nullptr || access->is_null())
    me.access = me.owner ? KzAccess::full() : KzAccess::listenOnly();
  else
    me.access = KzAccess::fromJson(*access);
  return me;
}

KzServerDoor::KzServerDoor(std::string base, std::shared_ptr<KzHttp> client, std::optional<std::string> key)
    : base_(kzNormalize(std::move(base))),
      key_(std::make_shared<KzServerKey>(std::move(key))),
      device_(kzThisDevice()) {
  ownClient_ = client == nullptr;
  // The door and its own client share one key object, so a key the client takes on at its first
  // connection is the one facts and prove read.
  http_ = ownClient_ ? base::make<KzPinnedClient>(key_) : std::move(client);
}

void KzServerDoor::close() {
  if (ownClient_) http_->close();
}

base::Task<std::optional<base::Json>> KzServerDoor::sendJson(std::string method, std::string path,
                                                             std::optional<base::Json> body) {
  net::Request request{.method = std::move(method), .url = kzUri(base_, path)};
  request.headers.set("accept", "application/json");
  if (body) {
    request.contentType = "application/json";
    request.body = base::json::dump(*body);
  }
  const auto answer = co_await http_->send(std::move(request));
  // Success without a body, hence the empty result. Callers that need an answer must check for it
  // before reading members.
  if (answer.status == 204) co_return std::nullopt;
  if (answer.status != 200 && answer.status != 201 && answer.status != 202) throw KzServerException::of(answer);
  // A success whose body is not JSON, such as a web page, ends in the FormatError below.
  try {
    co_return base::json::parse(answer.body);
  } catch (const base::JsonError&) {
  }
  throw FormatError(kKzUnreadable);
}

base::Task<KzServerFacts> KzServerDoor::facts() {
  std::optional<base::Json> answer;
  try {
    answer = co_await sendJson("GET", "capabilities");
  } catch (const FormatError&) {
    // Whatever answers here without readable JSON is reported as not being a KZ Server, rather
    // than as a broken answer.
    throw KzServerException::notKzServer();
  }
  const auto* versions = answer ? base::json::array(*answer, "apiVersions") : nullptr;
  bool v1 = false;
  if (versions != nullptr)
    for (const auto& version : *versions) v1 = v1 || version == "v1";
  // One "v1" in the list is enough: ["v1", "v2"] passes, while ["v2"], an empty list or no list
  // does not.
  if (!v1) throw KzServerException::notKzServer();
  KzServerFacts facts;
  if (const auto id = base::json::str(*answer, "serverId")) facts.serverId = base::text::asciiLower(*id);
  // The announced id must match the key already held; the check is skipped while either is
  // unknown.
  if (facts.serverId && key_->key() && *key_->key() != *facts.serverId) throw KzServerException::keyChanged();
  if (const auto name = base::json::str(*answer, "name"); name && !base::text::isBlank(*name)) facts.name = *name;
  // Only an explicit false means the server still has to be set up; a missing flag counts as set
  // up.
  facts.setUp = base::json::flag(*answer, "setUp") != false;
  for (auto& feature : base::json::strings(*answer, "features")) facts.features.insert(std::move(feature));
  // Stored after the checks, so facts_ having a value means that the server offered v1 and no key
  // mismatch was found.
  facts_ = facts;
  co_return facts;
}

base::Task<KzSignedIn> KzServerDoor::signedIn(std::string path, base::Json body) {
  const auto answer = co_await sendJson("POST", std::move(path), std::move(body));
  const auto* me = answer ? base::json::object(*answer, "me") : nullptr;
  const auto token = answer ? base::json::str(*answer, "token") : std::nullopt;
  if (me == nullptr || !token) throw FormatError(kKzUnreadable);
  co_return KzSignedIn{*token, KzMe::fromJson(*me)};
}

base::Task<KzSignedIn> KzServerDoor::signedWith(std::string code, std::string path, base::Json body) {
  auto proof = co_await prove(code);
  if (!proof) co_return co_await signedIn(path, withFirst("code", code, body));
  const auto kept = kzKeptCode(code);
  try {
    auto done = co_await signedIn(path, withFirst("proof", proof->proof, body));
    // The proof is forgotten only once it has worked; a sign-in refused for another reason leaves
    // it for the next try.
    proofs_.erase(kept);
    co_return done;
  } catch (const KzServerException& error) {
    // This handler only sorts out the error, since C++ does not allow co_await inside a catch
    // block; the retry follows after it.
    if (!error.hasCode("code.proof-unknown")) throw;
  }
  // The server forgot the proof (it restarted, or the proof ran out): one fresh exchange, once.
  proofs_.erase(kept);
  // The old proof has to be erased before this, or prove would return it again. A refusal of the
  // second attempt goes to the caller.
  proof = co_await prove(code);
  if (!proof) co_return co_await signedIn(path, withFirst("code", code, body));
  auto again = co_await signedIn(path, withFirst("proof", proof->proof, body));
  proofs_.erase(kept);
  co_return again;
}

base::Task<std::optional<KzServerDoor::Proof>> KzServerDoor::prove(std::string code) {
  if (!ownClient_) co_return std::nullopt;
  if (!facts_) co_await facts();
  // The exchange is bound to the server's key, so without a known key the code goes as typed, just
  // as when the server does not offer exchanges.
  if (!facts_->exchangesCodes() || !key_->key()) co_return std::nullopt;
  const auto kept = kzKeptCode(code);
  if (const auto stored = proofs_.find(kept); stored != proofs_.end()) co_return stored->second;

  // Built ahead because several checks below end in it. Whether the server is set up decides if
  // the code is called a wrong invite or a wrong setup code.
  const auto failure =
      facts_->setUp
          ? KzServerException(403, "invite.wrong", KzServerException::messageFor(403, "invite.wrong", {}))
          : KzServerException(403, "setup.code-wrong", KzServerException::messageFor(403, "setup.code-wrong", {}));
  // The first four characters travel openly, so a code of four or fewer would have nothing left to
  // prove. "ABCD" is refused before the exchange begins; "ABCD-E" keeps five and goes on.
  if (g_utf8_strlen(kept.c_str(), -1) <= 4) throw failure;

  // The whole kept code goes into the secret, including the four characters that are also sent.
  const auto exchange = Spake2::a(Spake2::wFrom(kept), kKzExchangeContext, kKzClientIdentity, *key_->key());
  // Counted in characters, so a multi-byte one is not cut; of "ABCDEFGH" the server is sent
  // "ABCD".
  const gchar* fifth = g_utf8_offset_to_pointer(kept.c_str(), 4);
  const auto first = co_await sendJson(
      "POST", "codes/exchange",
      base::Json{{"code", std::string(kept.c_str(), fifth)}, {"message", toBase64Url(exchange.message())}});
  if (!first || !first->is_object()) throw failure;
  Bytes confirmA;
  try {
    const auto keys = exchange.finish(unb64(base::json::find(*first, "message")));
    const auto confirm = unb64(base::json::find(*first, "confirm"));
    // The server has to show first that it knows the code; confirmA is sent only after its
    // confirmation matches.
    if (!sameBytes(confirm, keys.confirmB())) throw failure;
    confirmA = keys.confirmA();
  } catch (const Spake2FormatError&) {
    throw failure;
  }
  // The handle goes back just as it came, whatever its JSON type, or as null when there was none.
  const auto* handle = base::json::find(*first, "exchange");
  const auto said = co_await sendJson(
      "POST", "codes/exchange/confirm",
      base::Json{{"exchange", handle != nullptr ? *handle : base::Json()}, {"confirm", toBase64Url(confirmA)}});
  const auto proofText = said ? base::json::str(*said, "proof") : std::nullopt;
  if (!proofText) throw FormatError(kKzUnreadable);
  // The whole answer is kept beside the proof because checkCode reads what the code is for from
  // it.
  Proof proof{*proofText, *said};
  proofs_[kept] = proof;
  co_return proof;
}

base::Task<KzSignedIn> KzServerDoor::setUp(std::string code, std::string userName, std::string password) {
  // The user name is trimmed but the password is not, since spaces may be part of it.
  co_return co_await signedWith(
      std::move(code), "setup",
      base::Json{{"userName", base::text::trimmed(userName)}, {"password", password}, {"device", device_}});
}

base::Task<KzSignedIn> KzServerDoor::signIn(std::string userName, std::string password) {
  co_return co_await signedIn(
      "sign-in", base::Json{{"userName", base::text::trimmed(userName)}, {"password", password}, {"device", device_}});
}

base::Task<KzSignedIn> KzServerDoor::accept(std::string code, std::string userName, std::string password,
                                            bool historyHidden, std::int64_t rightsVersion) {
  co_return co_await signedWith(std::move(code), "invites/accept",
                                base::Json{{"userName", base::text::trimmed(userName)},
                                           {"password", password},
                                           {"historyHidden", historyHidden},
                                           {"rightsAgreed", rightsVersion},
                                           {"device", device_}});
}

base::Task<KzSignedIn> KzServerDoor::resetPassword(std::string code, std::string password, bool signOutOthers) {
  co_return co_await signedWith(
      std::move(code), "password-reset",
      base::Json{{"password", password}, {"signOutOthers", signOutOthers}, {"device", device_}});
}

// The secret goes in the body as given; pairing does not pass through prove and needs no facts
// first.
base::Task<KzSignedIn> KzServerDoor::pair(std::string secret) {
  co_return co_await signedIn("pair", base::Json{{"secret", secret}, {"device", device_}});
}

base::Task<KzCodeFor> KzServerDoor::checkCode(std::string code) {
  std::optional<base::Json> answer;
  // The proof stays in proofs_ afterwards, so checking "abcd-efgh" and then resetting with
  // "ABCDEFGH" needs no second exchange.
  if (const auto proof = co_await prove(code))
    answer = proof->said;
  else
    answer = co_await sendJson("POST", "codes/check", base::Json{{"code", code}});
  // A reset code without a user name falls through to the plain result, so `reset` being true
  // means that userName is set.
  if (answer && base::json::str(*answer, "kind") == "reset")
    if (const auto user = base::json::str(*answer, "userName"))
      co_return KzCodeFor{.reset = true, .userName = user, .owner = base::json::flag(*answer, "owner") == true};
  co_return KzCodeFor{};
}

base::Task<std::optional<std::chrono::system_clock::time_point>> KzServerDoor::askRecovery() {
  const auto answer = co_await sendJson("POST", "recovery", base::Json::object());
  const auto* expires = answer ? base::json::find(*answer, "expiresAt") : nullptr;
  if (expires == nullptr) co_return std::nullopt;
  // Held in a local because kzTimeOf takes a pointer to it.
  const base::Json text = remote::textForm(*expires);
  co_return kzTimeOf(&text);
}

base::Task<KzRights> KzServerDoor::rights() {
  const auto answer = co_await sendJson("GET", "rights-statement");
  const auto version = answer ? base::json::number(*answer, "version") : std::nullopt;
  const auto statement = answer ? base::json::str(*answer, "text") : std::nullopt;
  // The text and its version belong together, as accept sends a version number for the agreement;
  // either one missing makes the answer unreadable.
  if (!version || !statement) throw FormatError(kKzUnreadable);
  co_return KzRights{static_cast<std::int64_t>(*version), *statement};
}

}  // namespace backends::kzserver
