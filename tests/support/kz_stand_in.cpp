/*
 * Plays a KZ Server over HTTP inside the test process, keeping what it knows in one state object
 * that the handlers share and tests fill or inspect. Calls made before sign-in are registered
 * through a local helper that checks fixed overrides and then runs the handler; signed-in calls
 * pass a bearer check first and may have their token renewed. Codes for set-up, invites and resets
 * lead to accounts and tokens, either sent directly or proved by a SPAKE2 exchange that yields a
 * one-time proof. The catalogue is built from the top down, library, artist, album, track, because
 * each entry copies fields from the one above. Handlers throw BadRequest for bodies they cannot
 * read, and the two wrappers turn that into a 400.
 */
#include "support/kz_stand_in.hpp"

#include <algorithm>
#include <openssl/rand.h>

#include <fmt/format.h>
#include <glib.h>

#include "base/text.hpp"
#include "net/ranged_response.hpp"
#include "support/spake2_party_b.hpp"

namespace support {
namespace {

using base::Json;
using net::ServerRequest;
using net::ServerResponse;

// Each byte becomes two hex digits, so randomHex(16) gives 32 characters. Callers count in bytes,
// not in characters.
std::string randomHex(std::size_t bytes) {
  Octets drawn(bytes);
  RAND_bytes(drawn.data(), static_cast<int>(drawn.size()));
  return hexOfOctets(drawn);
}

// The normal form of a code: white space and hyphens dropped, letters in upper case, so "ab-12 cd"
// becomes "AB12CD". Codes made here are stored in this form and typed ones are brought to it
// before a lookup, since the comparisons themselves are exact.
std::string kept(const std::string& code) {
  std::string out;
  for (const char ch : code)
    if (!g_ascii_isspace(ch) && ch != '-') out.push_back(g_ascii_toupper(ch));
  return out;
}

/// How the close lets waiting handshakes be answered: events are run until a few looks 2 ms apart find none, and at
/// most this many rounds.
constexpr int kCloseRounds = 500;
constexpr int kQuietRounds = 3;
constexpr gulong kQuietPollUs = 2'000;
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Base64 with the URL alphabet and no padding. Three bytes are packed into 24 bits and cut into
// groups of six from the top.
std::string b64(const Octets& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = bytes[i] << 16;
    if (i + 1 < bytes.size()) group |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    // The last group may be short: one byte left gives 1 * 4 / 3 + 1 = 2 characters, two bytes
    // give 3, and three or more would give at least 5, which the minimum holds at 4.
    const std::size_t chars = std::min<std::size_t>(4, (bytes.size() - i) * 4 / 3 + 1);
    for (std::size_t c = 0; c < chars; ++c) out.push_back(kAlphabet[(group >> (18 - 6 * c)) & 63]);
  }
  return out;
}

// Reverses b64 and also takes padded text, as reading stops at the first "=". A missing value, one
// that is no string or a character outside the alphabet gives nullopt, while an empty string
// decodes to no bytes at all.
std::optional<Octets> unb64(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  Octets out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char ch : value->get<std::string>()) {
    if (ch == '=') break;
    const auto at = kAlphabet.find(ch);
    if (at == std::string_view::npos) return std::nullopt;
    // At most 12 bits are ever waiting, so a 16-bit window is enough; the mask keeps bits already
    // written from piling up at the top.
    bits = ((bits << 6) | static_cast<std::uint32_t>(at)) & 0xFFFF;
    count += 6;
    if (count >= 8) {
      count -= 8;
      // The cast keeps the low eight bits, which drops older ones still in the window. Bits left
      // over at the end are ignored: "AQ" carries 12 bits, gives the single byte 1 and leaves
      // four.
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// Wraps an answer that is already known, so that a handler which must return a task can refuse at
// once. The response is taken by value and therefore lives in the coroutine's own frame.
base::Task<ServerResponse> ready(ServerResponse response) { co_return response; }

ServerResponse answer(const Json& value, int status = 200) {
  return ServerResponse::json(status, base::json::dump(value));
}

// A UTC time that many minutes from now, in whole seconds; 0 gives the present moment. GLib date
// times are immutable, so adding minutes makes a second object, and both must be released.
std::string isoIn(int minutes) {
  GDateTime* now = g_date_time_new_now_utc();
  GDateTime* later = g_date_time_add_minutes(now, minutes);
  gchar* text = g_date_time_format(later, "%Y-%m-%dT%H:%M:%SZ");
  std::string out(text);
  g_free(text);
  g_date_time_unref(later);
  g_date_time_unref(now);
  return out;
}

// A refusal for a request this server cannot read.
struct BadRequest {
  // Becomes the "code" field of the 400 answer. Helpers throw it from deep inside a handler, so
  // what the handler changed before the throw stays changed.
  std::string code;
};

// Some handlers call this and drop the result, just to have a body that is no JSON object refused.
Json bodyOf(const ServerRequest& request) {
  auto body = base::json::tryParse(request.body);
  if (!body || !body->is_object()) throw BadRequest{"request.malformed"};
  return *body;
}

std::string text(const Json& body, std::string_view key) {
  auto value = base::json::str(body, key);
  if (!value) throw BadRequest{"request.types"};
  return *value;
}

}  // namespace

ServerResponse kzRefusal(int status, const std::string& code, const std::string& title) {
  return answer(Json{{"code", code}, {"title", title}}, status);
}

// What must be remembered between the two calls of a code exchange. An empty keptCode marks an
// exchange that ran on a random code, and the confirming call then refuses it whatever the client
// sends.
struct KzStandIn::Exchange {
  std::string keptCode;
  Spake2PartyB::Keys keys;
};

KzStandIn::KzStandIn() : KzStandIn(Options{}) {}

// key_ and server_ read certificate_, and events_ attaches to server_. Members are initialized in
// the order the class declares them, not in the order written here, so the declarations must keep
// certificate_ before key_ and server_ before events_. A plain server has a certificate too,
// because key_ also serves as the server's id.
KzStandIn::KzStandIn(Options options)
    : certificate_(options.certificate ? *options.certificate : freshKzCertificate()),
      key_(opensslPin(certificate_.certificateFile)),
      basePath_(std::move(options.basePath)),
      exchanges_(std::make_shared<std::map<std::string, std::shared_ptr<Exchange>>>()),
      server_(std::make_unique<StandInServer>(net::HttpServerOptions{
          .port = options.port,
          .tlsPem = options.plain ? std::string() : certificate_.pem,
          .jsonRefusals = true,
          // A plain server cuts the handshake it cannot read, as real ones answer it.
          .requestLimit = options.plain ? std::optional<base::Duration>(std::chrono::seconds(1)) : std::nullopt})),
      events_(std::make_unique<StandInSocketServer>(server_->server(), v1("events"))) {
  events_->setEcho(false);
  // routes() ends by registering the catalogue, tag, file and people calls itself, so just the
  // state and access groups are left to add here.
  routes();
  stateRoutes();
  accessRoutes();
}

KzStandIn::~KzStandIn() {
  // A client of this process that is shaking hands with the server asks this thread whether it takes the server's
  // certificate, and the server's close waits for every handshake under way: answer what is waiting before closing.
  for (int round = 0, quiet = 0; round < kCloseRounds && quiet < kQuietRounds; ++round) {
    // FALSE keeps the iteration from blocking: it returns true if it dispatched something, and
    // that starts the count of quiet looks afresh. The loop has to stand in this body, because the
    // server member is destroyed, and so closed, after the body has ended.
    if (g_main_context_iteration(nullptr, FALSE)) {
      quiet = 0;
    } else {
      ++quiet;
      g_usleep(kQuietPollUs);
    }
  }
}

int KzStandIn::port() const { return server_->server().port(); }

std::string KzStandIn::base() const { return server_->url(basePath_); }

// Returns a bearer token that works at once, without the sign-in call. A name that exists already
// gets a fresh account in place of the old one; its earlier tokens go on working, since tokens
// point to names.
std::string KzStandIn::addAccount(const std::string& name, const std::string& password, bool owner) {
  state_->accounts[name] = {password, owner};
  const auto token = randomHex(16);
  state_->tokens[token] = name;
  return token;
}

namespace {

using SignedInHandler = std::function<ServerResponse(const ServerRequest&, const std::string&)>;

// The scheme must be written exactly "Bearer ", seven characters with the space. An absent header
// or another scheme gives an empty string, which the caller looks up like any token.
std::string bearerOf(const ServerRequest& request) {
  const auto bearer = request.headers.get("authorization").value_or("");
  return bearer.starts_with("Bearer ") ? bearer.substr(7) : std::string();
}

// A signed-in call: the bearer checked first (401), renewals handed out, unreadable bodies refused.
ServerResponse signedInAnswer(const std::shared_ptr<KzStandIn::State>& state, const std::string& path,
                              const ServerRequest& request, const SignedInHandler& handle) {
  const auto user = state->tokens.find(bearerOf(request));
  if (user == state->tokens.end()) return kzRefusal(401, "auth.token", "Signed out");
  // A fixed answer comes after the bearer check but before renewal, so an overridden call neither
  // runs the handler nor uses up a waiting renewTo.
  if (const auto fixed = state->overrides.find(path); fixed != state->overrides.end()) return fixed->second;
  // A copy, because erasing the token below ends the iterator's life and the name is needed after
  // that.
  const std::string name = user->second;
  std::optional<std::string> renewed;
  if (state->renewTo) {
    // The exchange empties renewTo, so one renewal is handed out once. The old token stops working
    // with this very request, though the handler still sees it in the request's headers.
    renewed = *std::exchange(state->renewTo, std::nullopt);
    state->tokens.erase(user);
    state->tokens[*renewed] = name;
  }
  ServerResponse response;
  try {
    response = handle(request, name);
  } catch (const BadRequest& bad) {
    response = kzRefusal(400, bad.code);
  }
  // Set on refusals too. The old token is already gone, so a client whose call failed would
  // otherwise have no way to go on.
  if (renewed) response.headers.set("kz-token", *renewed);
  return response;
}

}  // namespace

// Registers a signed-in call. The handlers pick ids out of the path segments, so calls below the
// path, such as users/ID, arrive at the same handler. Overrides are looked up by the registered
// path: one for "users" covers those longer calls as well.
void KzStandIn::route(const std::string& path,
                      std::function<ServerResponse(const ServerRequest&, const std::string&)> handle) {
  server_->answer(v1(path), [state = state_, path, handle](const ServerRequest& request) {
    return signedInAnswer(state, path, request, handle);
  });
}

void KzStandIn::routes() {
  const auto state = state_;
  const auto key = key_;
  const auto exchanges = exchanges_;
  // Calls before sign-in: overrides first, then the handler, with unreadable bodies refused.
  auto door = [this, state](const std::string& path, std::function<ServerResponse(const ServerRequest&)> handle) {
    server_->answer(v1(path), [state, path, handle](const ServerRequest& request) {
      if (const auto fixed = state->overrides.find(path); fixed != state->overrides.end()) return fixed->second;
      try {
        return handle(request);
      } catch (const BadRequest& bad) {
        return kzRefusal(400, bad.code);
      }
    });
  };
  // The user must name an existing account, as operator[] would add an empty one for an unknown
  // name. A user's id is "u-" and the name, so renaming an account changes its id too; userNamed
  // relies on the same rule.
  auto me = [state](const std::string& user, const std::string& device) {
    return Json{
        {"user", {{"id", "u-" + user}, {"name", user}, {"role", state->accounts[user].owner ? "owner" : "member"}}},
        {"device", {{"id", device}}}};
  };
  // Each sign-in makes a new token and with it a new device. The device id is "d-" and the token's
  // first eight characters: a token beginning 12345678 belongs to device d-12345678.
  auto signedIn = [state, me](const std::string& user) {
    const auto token = randomHex(16);
    state->tokens[token] = user;
    return answer(Json{{"token", token}, {"me", me(user, "d-" + token.substr(0, 8))}});
  };
  // The kept code a code-bearing body stands for: its "proof" (used up), or its "code".
  auto codeOf = [state](const Json& body) -> std::optional<std::string> {
    // A proof wins if both fields are sent. nullopt stands for an unknown proof, which callers
    // answer with 403, whereas a body with neither field ends in text() throwing, and so in a 400.
    if (const auto proof = base::json::str(body, "proof")) {
      const auto found = state->proofs.find(*proof);
      if (found == state->proofs.end()) return std::nullopt;
      auto code = found->second;
      // The proof is spent by this lookup, before the caller has checked the rest of the body. If
      // the call is then refused, for a short password for example, the client has to go through a
      // new exchange.
      state->proofs.erase(found);
      return code;
    }
    return kept(text(body, "code"));
  };

  door("capabilities", [state, key](const ServerRequest&) {
    // Starting from an explicit array makes an empty set of features come out as [] and not as
    // null.
    Json features = Json::array();
    for (const auto& feature : state->features) features.push_back(feature);
    return answer(Json{{"apiVersions", {"v1"}},
                       {"serverId", key},
                       {"name", state->name},
                       {"setUp", state->setUp},
                       {"features", features}});
  });
  door("setup", [state, codeOf, signedIn](const ServerRequest& request) {
    const auto body = bodyOf(request);
    // A server that is set up refuses before looking at the code, so a proof sent too late is not
    // used up.
    if (state->setUp) return kzRefusal(409, "setup.done");
    const auto code = codeOf(body);
    const auto user = text(body, "userName");
    const auto password = text(body, "password");
    if (!code) return kzRefusal(403, "code.proof-unknown");
    // Both sides are in kept form, so the set-up code may be written in the state with hyphens or
    // in lower case.
    if (*code != kept(state->setupCode)) return kzRefusal(401, "setup.code-wrong");
    state->accounts[user] = {password, true};
    state->setUp = true;
    return signedIn(user);
  });
  door("sign-in", [state, signedIn](const ServerRequest& request) {
    const auto body = bodyOf(request);
    const auto user = text(body, "userName");
    const auto password = text(body, "password");
    // Checked before the password, so past the limit even the right one gets 429. With
    // triesBeforeLimit at 3, three wrong tries get 401 and the fourth call is limited. The count
    // is shared by all names and goes back to zero on a successful sign-in, which the limit itself
    // prevents; a test has to change the state to lift it.
    if (state->wrongTries >= state->triesBeforeLimit) {
      auto refusal = kzRefusal(429, "auth.rate-limited");
      refusal.headers.set("retry-after", std::to_string(state->retryAfterSeconds));
      return refusal;
    }
    const auto account = state->accounts.find(user);
    // An unknown name and a wrong password get the same answer and count alike, so a client cannot
    // tell them apart.
    if (account == state->accounts.end() || account->second.password != password) {
      ++state->wrongTries;
      return kzRefusal(401, "auth.wrong");
    }
    state->wrongTries = 0;
    return signedIn(user);
  });
  door("invites/accept", [state, codeOf, signedIn](const ServerRequest& request) {
    const auto body = bodyOf(request);
    const auto code = codeOf(body);
    const auto user = text(body, "userName");
    const auto password = text(body, "password");
    const auto agreed = base::json::integer(body, "rightsAgreed");
    // Asks that both fields are present with the right type. A historyHidden of false passes here;
    // its value matters further down, where the account is made.
    if (!agreed || !base::json::flag(body, "historyHidden")) return kzRefusal(400, "request.types");
    if (!code) return kzRefusal(403, "code.proof-unknown");
    const auto invite = state->invites.find(*code);
    // A used invite stays in the list, so its mark has to be checked as well as its presence. The
    // refusal is the same for both cases.
    if (invite == state->invites.end() || invite->second.usedAt) return kzRefusal(403, "invite.wrong");
    if (state->accounts.contains(user)) return kzRefusal(409, "user.exists");
    // The length is counted in bytes: nine are refused, ten are accepted.
    if (password.size() < 10) return kzRefusal(400, "password.short");
    if (*agreed != state->rightsVersion) return kzRefusal(409, "rights.not-agreed");
    // From here on nothing can refuse. Marking the invite after the checks leaves it open when one
    // of them fails, so the person can try again with the same code.
    invite->second.usedAt = isoIn(0);
    invite->second.userId = "u-" + user;
    // The invite's access is copied into the account, so a later change to the invite does not
    // reach the person who accepted it.
    state->accounts[user] = {.password = password,
                             .historyHidden = base::json::flag(body, "historyHidden") == true,
                             .createdAt = isoIn(0),
                             .access = invite->second.access};
    return signedIn(user);
  });
  door("password-reset", [state, codeOf, signedIn](const ServerRequest& request) {
    const auto body = bodyOf(request);
    const auto code = codeOf(body);
    const auto password = text(body, "password");
    if (!code) return kzRefusal(403, "code.proof-unknown");
    const auto reset = state->resetCodes.find(*code);
    if (reset == state->resetCodes.end()) return kzRefusal(403, "invite.wrong");
    // Copied before the erase, which destroys the entry it comes from. Erasing makes the reset
    // code work once.
    const auto user = reset->second;
    state->resetCodes.erase(reset);
    state->accounts[user].password = password;
    // Has to come before signedIn: it drops the user's tokens without exception, and the one made
    // for this caller would go with them if the order were turned round.
    if (base::json::flag(body, "signOutOthers") == true)
      std::erase_if(state->tokens, [&](const auto& entry) { return entry.second == user; });
    return signedIn(user);
  });
  door("pair", [state, signedIn](const ServerRequest& request) {
    const auto body = bodyOf(request);
    const auto secret = text(body, "secret");
    // The secret is used up by the first try, even if that try is refused below.
    if (!state->pairingSecrets.erase(secret)) return kzRefusal(403, "pairing.secret-invalid");
    // A secret made by a pairing offer signs in the user who made the offer. One placed straight
    // into pairingSecrets has no offerer and falls through to the first owner found.
    if (const auto offered = state->offeredBy.find(secret); offered != state->offeredBy.end()) {
      const auto user = offered->second;
      state->offeredBy.erase(offered);
      // The account may be gone since the offer was made. Without this check signedIn would bring
      // the name back as an empty account.
      if (state->accounts.contains(user)) return signedIn(user);
      return kzRefusal(403, "pairing.secret-invalid");
    }
    const auto owner = std::find_if(state->accounts.begin(), state->accounts.end(),
                                    [](const auto& entry) { return entry.second.owner; });
    if (owner == state->accounts.end()) return kzRefusal(409, "auth.set-up-first");
    return signedIn(owner->first);
  });
  // What a kept code is for, as the check and the exchange's confirmation tell it.
  auto meaning = [state](const std::string& code) -> std::optional<Json> {
    // Expects a code in kept form and reads without using anything up. The set-up code counts
    // until set-up is done, invites until they are used, reset codes as long as they are stored;
    // anything else gives nullopt, which callers turn into "invite.wrong".
    if (!state->setUp && code == kept(state->setupCode)) return Json{{"kind", "setup"}};
    if (const auto invite = state->invites.find(code); invite != state->invites.end() && !invite->second.usedAt)
      return Json{{"kind", "invite"}};
    if (const auto reset = state->resetCodes.find(code); reset != state->resetCodes.end())
      return Json{{"kind", "reset"}, {"userName", reset->second}, {"owner", state->accounts[reset->second].owner}};
    return std::nullopt;
  };
  door("codes/check", [meaning](const ServerRequest& request) {
    // The code can be checked as often as a client likes, as it stays valid for the call that
    // really uses it.
    const auto found = meaning(kept(text(bodyOf(request), "code")));
    return found ? answer(*found) : kzRefusal(403, "invite.wrong");
  });
  // First half of a SPAKE2 exchange with the server as party B. The client sends just the first
  // four characters of its code along with its message; the rest is never sent but has to match
  // for the confirmations to agree.
  door("codes/exchange", [state, key, exchanges](const ServerRequest& request) {
    const auto body = bodyOf(request);
    // Compared as it comes, without kept(), so the client must send the four characters in upper
    // case and without hyphens.
    const auto prefix = text(body, "code");
    const auto pA = unb64(base::json::find(body, "message"));
    if (!pA) return kzRefusal(400, "request.types");
    // The candidates are those that meaning() would accept, so a used invite or a spent set-up
    // code cannot be picked.
    std::vector<std::string> codes;
    if (!state->setUp) codes.push_back(kept(state->setupCode));
    for (const auto& [code, invite] : state->invites)
      if (!invite.usedAt) codes.push_back(code);
    for (const auto& [code, user] : state->resetCodes) codes.push_back(code);
    std::string chosen;
    // A beginning of any other length matches nothing. If several codes share the four characters,
    // the last in the list is taken: a reset code before an invite, an invite before the set-up
    // code.
    for (const auto& code : codes)
      if (prefix.size() == 4 && code.starts_with(prefix)) chosen = code;
    // With no code of that beginning, the exchange runs on a random one, so that the answer says nothing.
    const auto w = Spake2PartyB::wOf(chosen.empty() ? randomHex(16) : chosen, kContext);
    // The context and both identities enter the SPAKE2 transcript, with the server's key as its
    // identity. A client that saw a different key therefore arrives at other confirmation values,
    // even with the right code.
    const Spake2PartyB party(w, std::string(kContext), std::string(kClientIdentity), key);
    const auto keys = party.finish(*pA);
    if (!keys) return kzRefusal(400, "exchange.point");
    const auto id = randomHex(8);
    (*exchanges)[id] = std::make_shared<Exchange>(Exchange{chosen, *keys});
    // The server shows its confirmation first, in this answer; the client's own comes with the
    // confirming call, which finds the stored keys by this id.
    Json out{{"exchange", id}, {"message", b64(party.message())}, {"confirm", b64(keys->confirmB)}};
    // The hook changes the outgoing answer after the exchange was stored, so the server goes on
    // with the true keys while the client sees altered values.
    if (state->alterExchange) state->alterExchange(out);
    return answer(out);
  });
  door("codes/exchange/confirm", [state, exchanges, meaning](const ServerRequest& request) {
    const auto body = bodyOf(request);
    const auto id = text(body, "exchange");
    const auto confirm = unb64(base::json::find(body, "confirm"));
    const auto found = exchanges->find(id);
    if (found == exchanges->end()) return kzRefusal(403, "invite.wrong");
    // The shared pointer is copied before the entry is erased. Erasing before the comparison gives
    // each exchange a single try: after a wrong confirmation the client must start a new one.
    const auto exchange = found->second;
    exchanges->erase(found);
    // The code's meaning is looked up again, because it may have been used or removed since the
    // exchange began.
    const auto said = exchange->keptCode.empty() ? std::nullopt : meaning(exchange->keptCode);
    // An unreadable confirmation, a wrong one and a code without meaning get one and the same
    // refusal, so the answer does not show which it was.
    if (!confirm || *confirm != exchange->keys.confirmA || !said) return kzRefusal(403, "invite.wrong");
    const auto proof = randomHex(16);
    // The proof stands in for the code in the next call, where codeOf trades it back. That way the
    // code itself never has to be sent.
    state->proofs[proof] = exchange->keptCode;
    Json out = *said;
    out["proof"] = proof;
    return answer(out);
  });
  door("recovery", [state](const ServerRequest& request) {
    bodyOf(request);
    const auto owner = std::find_if(state->accounts.begin(), state->accounts.end(),
                                    [](const auto& entry) { return entry.second.owner; });
    if (owner == state->accounts.end()) return kzRefusal(409, "recovery.no-owner");
    // The new code is stored but left out of the answer, so a test reads it from the state. It is
    // kept under the owner's name, and password-reset takes it like any other reset code.
    state->resetCodes[kept(randomHex(6))] = owner->first;
    return answer(Json{{"expiresAt", isoIn(15)}});
  });
  door("rights-statement", [state](const ServerRequest&) {
    return answer(Json{{"version", state->rightsVersion}, {"text", "Your music stays yours."}});
  });
  route("me", [state, me](const ServerRequest& request, const std::string& user) {
    if (request.method == "PATCH") {
      const auto name = base::text::trimmed(text(bodyOf(request), "name"));
      // The length is measured in bytes after trimming, and 64 is still allowed.
      if (name.empty() || name.size() > 64) return kzRefusal(400, "user.name");
      if (name != user && state->accounts.contains(name)) return kzRefusal(409, "user.exists");
      // The account is copied to the new name first and the old entry removed after. When the name
      // stays the same the copy changes nothing, and the erase must be skipped or the account
      // would be lost.
      state->accounts[name] = state->accounts[user];
      if (name != user) state->accounts.erase(user);
      // Tokens point to names, so each one of this user has to follow the rename; otherwise the
      // user's devices would be signed in to an account that no longer exists.
      for (auto& [token, owner] : state->tokens)
        if (owner == user) owner = name;
      return answer(me(name, deviceOf(bearerOf(request))));
    }
    return answer(me(user, deviceOf(bearerOf(request))));
  });
  route("devices", [state](const ServerRequest& request, const std::string&) {
    const auto segments = request.pathSegments();
    if (request.method != "DELETE" || segments.empty()) return kzRefusal(405, "request.method");
    const auto& device = segments.back();
    // Tokens are the sole record of devices, so signing one out means erasing the tokens whose
    // device id matches. A caller can name its own device this way. Nothing erased means there was
    // no such device.
    const auto gone = std::erase_if(state->tokens, [&](const auto& entry) { return deviceOf(entry.first) == device; });
    return gone > 0 ? ServerResponse{.status = 204} : kzRefusal(404, "device.missing");
  });
  catalogueRoutes();
  writeRoutes();
  fileRoutes();
  peopleRoutes();
}

void KzStandIn::sendEvent(const Json& event) { events_->sendToAll(base::json::dump(event)); }

// ---- the catalogue ----

namespace {

// An unknown id is no error: it gives an entry with that id and an empty name.
Json libraryJson(const KzStandIn::Catalogue& catalogue, const std::string& id) {
  for (const auto& [libraryId, name] : catalogue.libraries)
    if (libraryId == id) return Json{{"id", libraryId}, {"name", name}};
  return Json{{"id", id}, {"name", ""}};
}

// The pointer leads into the vector and is good until that vector grows or shrinks; nullptr means
// no item has the id.
const Json* findIn(const std::vector<Json>& items, const std::string& id) {
  for (const auto& item : items)
    if (item["id"] == id) return &item;
  return nullptr;
}

// Empty pieces and repeats vanish: "b,,a,b" gives a and b. Anything that counts the result
// therefore counts distinct values.
std::set<std::string> split(const std::string& joined) {
  std::set<std::string> out;
  for (const auto piece : base::text::split(joined, ","))
    if (!piece.empty()) out.emplace(piece);
  return out;
}

std::string lower(std::string_view text) { return base::text::asciiLower(text); }

// The items a read asks for: in the asked libraries, and passing `keep`. Pointers into the catalogue, which a long
// listing is not copied from for each page.
std::vector<const Json*> chosen(const std::vector<Json>& items, const ServerRequest& request,
                                const std::function<bool(const Json&)>& keep = {}) {
  // No library parameter means items from everywhere, while one that names no known library leaves
  // nothing. The pointers in the result hold until the catalogue changes, which is long enough for
  // a handler that answers at once.
  const auto library = request.queryValue("library");
  const auto libraries = library ? split(*library) : std::set<std::string>();
  std::vector<const Json*> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    if (library && !libraries.contains(item["library"]["id"].get_ref<const std::string&>())) continue;
    if (keep && !keep(item)) continue;
    out.push_back(&item);
  }
  return out;
}

std::size_t limitOf(const ServerRequest& request, std::size_t fallback) {
  const auto text = request.queryValue("limit");
  return text ? static_cast<std::size_t>(std::stoul(*text)) : fallback;
}

// A start past the end gives an empty array, so a stale cursor leads to an empty page.
Json listOf(const std::vector<const Json*>& items, std::size_t from, std::size_t limit) {
  Json out = Json::array();
  for (auto i = from; i < items.size() && i < from + limit; ++i) out.push_back(*items[i]);
  return out;
}

// One page of a list: the cursor is the offset of the page's first item.
ServerResponse paged(const std::vector<const Json*>& items, const ServerRequest& request) {
  const auto at = static_cast<std::size_t>(std::stoul(request.queryValue("cursor").value_or("0")));
  const auto limit = limitOf(request, 1000);
  Json out{{"items", listOf(items, at, limit)}};
  // With 2500 items and the default limit of 1000, the pages give "1000", then "2000", then null,
  // which tells the client to stop.
  out["next"] = at + limit < items.size() ? Json(std::to_string(at + limit)) : Json();
  return answer(out);
}

// Both sides are lowered first, so case does not matter. An empty query is found in any string, so
// it matches each item that has this field as text.
bool contains(const Json& item, std::string_view key, const std::string& query) {
  const auto* value = base::json::find(item, key);
  return value != nullptr && value->is_string() &&
         lower(value->get<std::string>()).find(lower(query)) != std::string::npos;
}

}  // namespace

std::string KzStandIn::addLibrary(const std::string& name) {
  // One counter numbers every kind of item, so a library lib-1 followed by an artist gives ar-2,
  // not ar-1. Tests should use the returned id and not work it out.
  const auto id = "lib-" + std::to_string(++made_);
  state_->catalogue.libraries.emplace_back(id, name);
  return id;
}

std::string KzStandIn::addPlaylist(const std::string& title, Json more) {
  const auto id = "pl-" + std::to_string(++made_);
  Json playlist{{"id", id}, {"title", title}, {"trackCount", 0}};
  // Given fields replace the defaults above, trackCount among them. An "id" in them would part the
  // stored item from the id this method returns.
  for (const auto& [key, value] : more.items()) playlist[key] = value;
  state_->catalogue.playlists.push_back(std::move(playlist));
  return id;
}

// The library's name is copied into the artist, so the library has to be added first; with an
// unknown id the name stays empty.
std::string KzStandIn::addArtist(const std::string& library, const std::string& name) {
  const auto id = "ar-" + std::to_string(++made_);
  state_->catalogue.artists.push_back(
      Json{{"id", id}, {"name", name}, {"library", libraryJson(state_->catalogue, library)}});
  return id;
}

std::string KzStandIn::addAlbum(const std::string& library, const std::string& title, const std::string& artist,
                                Json more) {
  const auto id = "al-" + std::to_string(++made_);
  // An unknown artist leaves artistName empty but keeps the given id, unlike addTrack, which
  // throws when it has no album to copy from.
  const auto* artistJson = findIn(state_->catalogue.artists, artist);
  Json album{
      {"id", id},           {"title", title},       {"artistName", artistJson ? (*artistJson)["name"] : Json("")},
      {"artistId", artist}, {"compilation", false}, {"library", libraryJson(state_->catalogue, library)}};
  for (const auto& [key, value] : more.items()) album[key] = value;
  state_->catalogue.albums.push_back(std::move(album));
  return id;
}

// A track takes its artist, album and library fields from the album as they are now; later changes
// to the album do not reach it. The values in more are laid over these, which is how a test gives
// one track another artist or length.
std::string KzStandIn::addTrack(const std::string& album, const std::string& title, Json more,
                                std::optional<std::filesystem::path> file) {
  const auto id = "tr-" + std::to_string(++made_);
  const auto* albumJson = findIn(state_->catalogue.albums, album);
  if (albumJson == nullptr) throw std::logic_error("no such album in the stand-in");
  Json track{{"id", id},
             {"title", title},
             {"artistName", (*albumJson)["artistName"]},
             {"artistId", (*albumJson)["artistId"]},
             {"albumTitle", (*albumJson)["title"]},
             {"albumId", album},
             {"albumArtist", (*albumJson)["artistName"]},
             {"durationMs", 1000},
             {"mediaKey", id},
             {"file", "/music/" + title + (file ? file->extension().string() : ".flac")},
             {"library", (*albumJson)["library"]}};
  for (const auto& [key, value] : more.items()) track[key] = value;
  state_->catalogue.tracks.push_back(std::move(track));
  // The track's "file" field is just a path to show. The bytes are served from this map, so a
  // track added without a file is listed, but reading its audio gives 404.
  if (file) state_->catalogue.files[id] = *file;
  return id;
}

void KzStandIn::catalogueRoutes() {
  const auto state = state_;
  route("libraries", [state](const ServerRequest& request, const std::string&) {
    const auto segments = request.pathSegments();
    // POST libraries/ID/scan. No scan takes place: the id, second from the end of the path, is
    // noted for the test to check, and 202 is the answer.
    if (request.method == "POST" && segments.size() >= 2 && segments.back() == "scan") {
      state->scans.push_back(segments[segments.size() - 2]);
      return answer(Json::object(), 202);
    }
    Json items = Json::array();
    for (const auto& [id, name] : state->catalogue.libraries) {
      // Counted afresh on each read, so the number follows tracks added later.
      const auto count = std::count_if(state->catalogue.tracks.begin(), state->catalogue.tracks.end(),
                                       [&](const Json& track) { return track["library"]["id"] == id; });
      items.push_back(Json{{"id", id}, {"name", name}, {"trackCount", count}});
    }
    return answer(Json{{"items", items}});
  });
  route("artists", [state](const ServerRequest& request, const std::string&) {
    return paged(chosen(state->catalogue.artists, request), request);
  });
  route("albums", [state](const ServerRequest& request, const std::string&) {
    const auto segments = request.pathSegments();
    // The last segment tells the two reads apart: "albums" itself asks for the list, anything else
    // is taken as an album's id.
    if (segments.back() != "albums") {
      const auto* album = findIn(state->catalogue.albums, segments.back());
      if (album == nullptr) return kzRefusal(404, "album.missing");
      Json tracks = Json::array();
      for (const auto& track : state->catalogue.tracks)
        if (track["albumId"] == segments.back()) tracks.push_back(track);
      return answer(Json{{"album", *album}, {"tracks", tracks}});
    }
    const auto genre = request.queryValue("genre");
    const auto artist = request.queryValue("artist");
    auto albums = chosen(state->catalogue.albums, request, [&](const Json& album) {
      // Both filters must pass. Artists are compared by exact id, genres by name without regard to
      // case, and one matching genre is enough.
      if (artist && album["artistId"] != *artist) return false;
      if (!genre) return true;
      for (const auto& name : base::json::strings(album, "genres"))
        if (lower(name) == lower(*genre)) return true;
      return false;
    });
    // Newest first, an album without addedMs counting as 0 and so coming last. This form gives a
    // single list without a cursor, 20 items long unless the request sets a limit.
    if (request.queryValue("sort") == "added") {
      std::sort(albums.begin(), albums.end(), [](const Json* a, const Json* b) {
        return base::json::integer(*a, "addedMs").value_or(0) > base::json::integer(*b, "addedMs").value_or(0);
      });
      return answer(Json{{"items", listOf(albums, 0, limitOf(request, 20))}});
    }
    return paged(albums, request);
  });
  route("genres", [state](const ServerRequest& request, const std::string&) {
    std::vector<std::string> order;
    // Maps the lowered genre name to the spelling first met and the libraries it occurs in. With
    // "Jazz" on an album and "jazz" on a track, one genre named "Jazz" results, as albums are gone
    // through first. The separate order list keeps the sequence of first meeting, which the map,
    // sorted by key, would lose.
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> found;
    for (const auto* list : {&state->catalogue.albums, &state->catalogue.tracks})
      for (const auto* item : chosen(*list, request))
        for (const auto& name : base::json::strings(*item, "genres")) {
          auto& entry = found[lower(name)];
          if (entry.first.empty()) {
            entry.first = name;
            order.push_back(lower(name));
          }
          const auto library = (*item)["library"]["id"].get<std::string>();
          if (std::find(entry.second.begin(), entry.second.end(), library) == entry.second.end())
            entry.second.push_back(library);
        }
    Json items = Json::array();
    for (const auto& key : order) {
      Json libraries = Json::array();
      for (const auto& id : found[key].second) libraries.push_back(libraryJson(state->catalogue, id));
      items.push_back(Json{{"name", found[key].first}, {"libraries", libraries}});
    }
    return answer(Json{{"items", items}});
  });
  route("playlists", [state](const ServerRequest&, const std::string&) {
    return answer(Json{{"items", state->catalogue.playlists}});
  });
  route("search", [state](const ServerRequest& request, const std::string&) {
    const auto query = request.queryValue("q").value_or("");
    const auto limit = limitOf(request, 20);
    const auto matching = [&](const std::vector<Json>& items, std::string_view key) {
      // The limit holds for each of the three lists separately, so a limit of 20 can bring 60
      // items. Albums and tracks are matched by title alone, not by artist.
      return listOf(chosen(items, request, [&](const Json& item) { return contains(item, key, query); }), 0, limit);
    };
    return answer(Json{{"artists", matching(state->catalogue.artists, "name")},
                       {"albums", matching(state->catalogue.albums, "title")},
                       {"tracks", matching(state->catalogue.tracks, "title")}});
  });
}

// ---- changes ----

void KzStandIn::writeRoutes() {
  const auto state = state_;
  route("tags", [state](const ServerRequest& request, const std::string&) {
    const auto body = bodyOf(request);
    const auto* edits = base::json::array(body, "edits");
    if (edits == nullptr || edits->size() > 500) throw BadRequest{"request.types"};
    // Noted before the single edits are read, so a test also finds requests that are refused
    // below.
    state->tagRequests.push_back(body);
    Json failed = Json::array();
    for (const auto& edit : *edits) {
      const auto track = text(edit, "track");
      const auto* changes = base::json::object(edit, "changes");
      if (changes == nullptr) throw BadRequest{"request.types"};
      if (const auto refused = state->refusedTracks.find(track); refused != state->refusedTracks.end()) {
        // A refused track does not stop the others: it is reported in the list while the remaining
        // edits are carried out, and the call as a whole still answers 200.
        failed.push_back(Json{{"track", track}, {"code", refused->second}});
        continue;
      }
      for (auto& item : state->catalogue.tracks)
        if (item["id"] == track) {
          // A field missing from the changes leaves the track's value as it was. A new album name
          // changes just the text on the track; its albumId stays the same.
          if (const auto title = base::json::str(*changes, "title")) item["title"] = *title;
          if (const auto album = base::json::str(*changes, "album")) item["albumTitle"] = *album;
          if (const auto artist = base::json::str(*changes, "artist")) item["artistName"] = *artist;
        }
    }
    return answer(Json{{"failed", failed}});
  });
}

// The "tracks" calls: reads and changes with the bearer, files with the token in the query, as players open them.
void KzStandIn::fileRoutes() {
  const auto state = state_;
  // Kept as a plain function and not given to route(), because the same path also serves audio,
  // which takes its token from the query. The handler registered below decides which of the two
  // applies.
  const auto tracks = [state](const ServerRequest& request, const std::string&) {
    const auto segments = request.pathSegments();
    const auto& catalogue = state->catalogue;
    if (segments.back() == "tracks") {
      if (const auto ids = request.queryValue("ids")) {
        // The set drops repeats, so the limit of 500 is on distinct ids. Tracks come back in
        // catalogue order, not in the order asked, and unknown ids are simply absent.
        const auto wanted = split(*ids);
        if (wanted.size() > 500) return kzRefusal(400, "request.types");
        Json items = Json::array();
        for (const auto& track : catalogue.tracks)
          if (wanted.contains(track["id"].get<std::string>())) items.push_back(track);
        return answer(Json{{"items", items}});
      }
      const auto artist = request.queryValue("artist");
      return paged(
          chosen(catalogue.tracks, request, [&](const Json& track) { return !artist || track["artistId"] == *artist; }),
          request);
    }
    // tracks/ID/file, tracks/ID/file/restore, tracks/ID/srt
    const auto at = std::find(segments.begin(), segments.end(), "tracks");
    // Makes sure that an id follows "tracks"; the next two lines step past it without looking
    // again.
    if (at == segments.end() || at + 1 == segments.end()) return kzRefusal(404, "request.path");
    const auto id = *(at + 1);
    const std::vector<std::string> rest(at + 2, segments.end());
    if (findIn(catalogue.tracks, id) == nullptr) return kzRefusal(404, "file.missing");
    const auto refused = state->refusedTracks.find(id);
    if (rest == std::vector<std::string>{"file"} && request.method == "DELETE") {
      if (refused != state->refusedTracks.end()) return kzRefusal(409, refused->second);
      // The insert reports whether the id was new, so deleting twice gives 404. The track stays in
      // the catalogue and its file in the map; the mark alone hides the audio, and this is what
      // lets a restore bring it back.
      if (!state->deleted.insert(id).second) return kzRefusal(404, "file.missing");
      return ServerResponse{.status = 204};
    }
    if (rest == std::vector<std::string>{"file", "restore"} && request.method == "POST") {
      if (!state->deleted.erase(id)) return kzRefusal(404, "deleted.missing");
      return ServerResponse{.status = 204};
    }
    if (rest == std::vector<std::string>{"srt"} && request.method == "PUT") {
      if (!request.headers.get("content-type").value_or("").starts_with("application/x-subrip"))
        return kzRefusal(400, "request.types");
      const auto name = (*findIn(catalogue.tracks, id))["title"].get<std::string>() + ".srt";
      // The first subtitle is kept and a second one refused, with the file name in "detail". The
      // answer is built directly because kzRefusal has no such field.
      if (state->srt.contains(id)) return answer(Json{{"code", "srt.exists"}, {"detail", name}}, 409);
      state->srt[id] = request.body;
      return answer(Json{{"name", name}}, 201);
    }
    return kzRefusal(405, "request.method");
  };
  // Audio and pictures: the token of a device in the query, as the player and the picture loader send it.
  server_->answerLater(v1("tracks"), [state, tracks](ServerRequest request) -> base::Task<ServerResponse> {
    const auto segments = request.pathSegments();
    // GET or HEAD of tracks/ID/file. A DELETE on the same path is not a file read and goes through
    // the bearer check with the rest.
    const bool file =
        (request.method == "GET" || request.method == "HEAD") && segments.size() >= 2 && segments.back() == "file";
    // An override set for "tracks" acts inside this call, so it does not touch the file reads
    // below, and neither does token renewal.
    if (!file) return ready(signedInAnswer(state, "tracks", request, tracks));
    if (!state->tokens.contains(request.queryValue("token").value_or("")))
      return ready(kzRefusal(401, "auth.token", "Signed out"));
    const auto& id = segments[segments.size() - 2];
    const auto found = state->catalogue.files.find(id);
    // A track marked as deleted answers like one that never had a file, until it is restored.
    if (found == state->catalogue.files.end() || state->deleted.contains(id))
      return ready(kzRefusal(404, "file.missing"));
    // The audio type is made from the file's extension, ".flac" giving audio/flac; MP3 is the
    // exception, its registered type being audio/mpeg. The file must therefore have an extension.
    const auto extension = found->second.extension().string();
    return net::fileResponse(std::move(request), found->second.string(),
                             extension == ".mp3" ? "audio/mpeg" : "audio/" + extension.substr(1));
  });
  server_->answer(v1("artwork"), [state](const ServerRequest& request) {
    if (!state->tokens.contains(request.queryValue("token").value_or("")))
      return kzRefusal(401, "auth.token", "Signed out");
    // The last segment is the key of the picture, whose bytes are held in the state. They are sent
    // as PNG whatever they contain.
    const auto found = state->catalogue.artwork.find(request.pathSegments().back());
    if (found == state->catalogue.artwork.end()) return kzRefusal(404, "artwork.missing");
    return net::rangedResponse(request, found->second, "image/png");
  });
}

// ---- the shared state ----

void KzStandIn::stateRoutes() {
  const auto state = state_;
  route("state/turned-off", [state](const ServerRequest& request, const std::string&) {
    if (request.method != "GET") return kzRefusal(405, "request.method");
    ++state->stateReads;
    // The revision up to which the client already knows the list. Without it the read starts at 0.
    const auto since = std::stoll(request.queryValue("since").value_or("0"));
    std::vector<std::pair<std::int64_t, std::string>> newer;
    // Collected as pairs with the revision first, so that the sort below goes by age. Pages have
    // to come oldest first, because the client carries on from the last revision it got.
    for (const auto& [key, item] : state->turnedOff)
      if (item.rev > since) newer.emplace_back(item.rev, key);
    std::sort(newer.begin(), newer.end());
    Json items = Json::array();
    std::int64_t rev = since;
    for (std::size_t i = 0; i < newer.size() && i < state->statePage; ++i) {
      const auto& item = state->turnedOff[newer[i].second];
      Json out{{"key", newer[i].second}, {"rev", item.rev}};
      // A deleted key stays in the map with a null value, so that clients reading later learn it
      // was removed.
      if (item.value.is_null()) {
        out["removed"] = true;
      } else {
        out["value"] = item.value;
      }
      items.push_back(std::move(out));
      rev = item.rev;
    }
    const bool more = newer.size() > state->statePage;
    // With pages of 2 and revisions 5, 6 and 9 newer than 4, the first answer carries 5 and 6,
    // more as true and rev 6; the next, from 6, carries 9. The last page gives the overall
    // stateRev as the point to read from next time.
    return answer(Json{{"items", std::move(items)}, {"more", more}, {"rev", more ? rev : state->stateRev}});
  });
  route("state/batch", [this, state](const ServerRequest& request, const std::string&) {
    if (request.method != "POST") return kzRefusal(405, "request.method");
    const auto body = bodyOf(request);
    const auto* operations = base::json::array(body, "operations");
    if (operations == nullptr) throw BadRequest{"request.types"};
    // Noted before any check, so refused batches can be seen by a test too.
    state->stateBatches.emplace_back(operations->begin(), operations->end());
    // This pass just checks and the next one applies, so a batch with one bad operation changes
    // nothing at all. The refusal gives the index of the first operation that failed.
    for (std::size_t i = 0; i < operations->size(); ++i) {
      const auto& operation = (*operations)[i];
      if (!operation.is_object()) throw BadRequest{"request.types"};
      const auto op = text(operation, "op");
      // Called for its check alone: an operation without a text id is refused as unreadable.
      text(operation, "id");
      if (text(operation, "family") != "turned-off" || (op != "put" && op != "delete") ||
          (op == "put" && !base::json::object(operation, "value")) ||
          state->refusedStateKeys.contains(text(operation, "key")))
        return kzRefusal(400, "state.operation", fmt::format("Operation {} can't be taken.", i));
    }
    for (const auto& operation : *operations) {
      // operator[] creates the entry if the key is new, so deleting an unknown key also leaves a
      // removal for others to read.
      auto& item = state->turnedOff[operation["key"].get<std::string>()];
      item.value = operation["op"] == "put" ? operation["value"] : Json();
      // Each operation gets a revision of its own. Two puts to one key, starting from stateRev 7,
      // leave the second value at revision 9, and nothing is listed at 8.
      item.rev = ++state->stateRev;
    }
    // Sent after the whole batch is in place, so a client that reads on hearing it finds the new
    // state. The event goes to the sender as well, and the device id lets it recognise its own
    // change.
    sendEvent(Json{{"kind", "state.changed"}, {"family", "turned-off"}, {"device", deviceOf(bearerOf(request))}});
    return answer(Json{{"rev", state->stateRev}});
  });
}

// ---- access templates ----

std::string KzStandIn::addAccessTemplate(const std::string& name, const Json& access) {
  const auto id = "tpl-" + std::to_string(++made_);
  state_->accessTemplates.push_back(Json{{"id", id}, {"name", name}, {"access", access}});
  return id;
}

// Only the owner keeps templates; an access is kept exactly as it was sent, rules this server does not know included.
void KzStandIn::accessRoutes() {
  const auto state = state_;
  route("access-templates", [this, state](const ServerRequest& request, const std::string& user) {
    // Comes before the method and the path are looked at, so a member gets 403 for reads too.
    if (!state->accounts[user].owner) return kzRefusal(403, "auth.owner-only");
    const auto segments = request.pathSegments();
    auto& templates = state->accessTemplates;
    if (segments.back() == "access-templates") {
      if (request.method == "GET") return answer(Json{{"items", templates}});
      if (request.method != "POST") return kzRefusal(405, "request.method");
      const auto body = bodyOf(request);
      const auto name = base::text::trimmed(text(body, "name"));
      const auto* access = base::json::object(body, "access");
      if (access == nullptr || name.empty()) throw BadRequest{"request.types"};
      addAccessTemplate(name, *access);
      // The method above appends to the very list that templates refers to, so the last entry is
      // the one just made.
      return answer(templates.back(), 201);
    }
    const auto& id = segments.back();
    const auto found =
        std::find_if(templates.begin(), templates.end(), [&](const Json& kept) { return kept["id"] == id; });
    if (found == templates.end()) return kzRefusal(404, "template.missing", "That template is gone.");
    if (request.method == "DELETE") {
      templates.erase(found);
      return ServerResponse{.status = 204};
    }
    if (request.method != "PATCH") return kzRefusal(405, "request.method");
    const auto body = bodyOf(request);
    // A PATCH replaces the access as a whole, with no merging of fields, and leaves the template's
    // name alone.
    const auto* access = base::json::object(body, "access");
    if (access == nullptr) throw BadRequest{"request.types"};
    (*found)["access"] = *access;
    return answer(*found);
  });
}

// ---- people, codes and pairing offers ----

namespace {

// Turns an id back into a name by building each account's id and comparing. A name is returned,
// not an account, because tokens and reset codes refer to users by name.
std::optional<std::string> userNamed(const KzStandIn::State& state, const std::string& id) {
  for (const auto& [name, account] : state.accounts)
    if ("u-" + name == id) return name;
  return std::nullopt;
}

// An invite that a test puts into the state without an id gets one made from its code, so it can
// still be addressed by path.
std::string inviteId(const std::string& code, const KzStandIn::Invite& invite) {
  return invite.id.empty() ? "i-" + code : invite.id;
}

Json inviteJson(const std::string& code, const KzStandIn::Invite& invite) {
  Json out{{"id", inviteId(code, invite)}, {"code", code}, {"madeAt", invite.madeAt}, {"access", invite.access}};
  // Fields that are not set are left out of the answer and not sent as null.
  if (invite.forName) out["forName"] = *invite.forName;
  if (invite.expiresAt) out["expiresAt"] = *invite.expiresAt;
  if (invite.usedAt) out["usedAt"] = *invite.usedAt;
  if (invite.userId) out["userId"] = *invite.userId;
  return out;
}

// How many minutes a "lasts" text stands for; none for "never", and a refusal for anything else.
std::optional<int> minutesOf(const std::string& lasts) {
  // Months are fixed numbers of days: "3m" is 91 days, or 131040 minutes. "never" gives nullopt,
  // and the invite then carries no expiry, while an unknown text is refused as a wrong type.
  static const std::map<std::string, int> kMinutes = {
      {"7d", 7 * 24 * 60}, {"1m", 30 * 24 * 60}, {"3m", 91 * 24 * 60}, {"6m", 182 * 24 * 60}, {"1y", 365 * 24 * 60}};
  if (lasts == "never") return std::nullopt;
  const auto found = kMinutes.find(lasts);
  if (found == kMinutes.end()) throw BadRequest{"request.types"};
  return found->second;
}

}  // namespace

void KzStandIn::peopleRoutes() {
  const auto state = state_;
  const auto key = key_;
  const auto owner = [state](const std::string& user) { return state->accounts[user].owner; };
  route("users", [state, owner](const ServerRequest& request, const std::string& user) {
    if (!owner(user)) return kzRefusal(403, "auth.owner-only");
    const auto segments = request.pathSegments();
    if (segments.back() == "users") {
      if (request.method != "GET") return kzRefusal(405, "request.method");
      Json items = Json::array();
      for (const auto& [name, account] : state->accounts) {
        Json item{{"id", "u-" + name}, {"name", name}, {"role", account.owner ? "owner" : "member"}};
        if (account.createdAt) item["createdAt"] = *account.createdAt;
        if (account.resetExpiresAt) item["resetExpiresAt"] = *account.resetExpiresAt;
        // Left out for accounts that were never given an access, such as those made by set-up.
        if (!account.access.is_null()) item["access"] = account.access;
        items.push_back(std::move(item));
      }
      return answer(Json{{"items", items}});
    }
    // users/ID, users/ID/access, users/ID/reset-code
    const auto at = std::find(segments.begin(), segments.end(), "users");
    // The path does not end in "users" at this point, so a segment holding the id follows it.
    const auto name = userNamed(*state, *(at + 1));
    if (!name) return kzRefusal(404, "user.missing");
    const std::vector<std::string> rest(at + 2, segments.end());
    auto& account = state->accounts[*name];
    if (rest.empty() && request.method == "DELETE") {
      // The owner's account cannot be removed, not even by the owner.
      if (account.owner) return kzRefusal(409, "user.owner");
      state->accounts.erase(*name);
      // Tokens and reset codes hold the name, so they go with the account. A token left behind
      // would still pass the bearer check for a user who is gone.
      std::erase_if(state->tokens, [&](const auto& entry) { return entry.second == *name; });
      std::erase_if(state->resetCodes, [&](const auto& entry) { return entry.second == *name; });
      return ServerResponse{.status = 204};
    }
    if (rest == std::vector<std::string>{"access"} && request.method == "PUT") {
      account.access = bodyOf(request);
      return answer(account.access);
    }
    if (rest == std::vector<std::string>{"reset-code"} && request.method == "POST") {
      bodyOf(request);
      // A user has at most one reset code from here: making a new one ends the earlier one.
      std::erase_if(state->resetCodes, [&](const auto& entry) { return entry.second == *name; });
      // Ten hex digits brought into kept form at once, because the map is searched with kept codes
      // and hexadecimal letters in lower case would never be found.
      const auto code = kept(randomHex(5));
      state->resetCodes[code] = *name;
      account.resetExpiresAt = isoIn(state->offerMinutes);
      return answer(Json{{"code", code}, {"expiresAt", *account.resetExpiresAt}}, 201);
    }
    return kzRefusal(405, "request.method");
  });
  route("invites", [state, owner](const ServerRequest& request, const std::string& user) {
    if (!owner(user)) return kzRefusal(403, "auth.owner-only");
    const auto segments = request.pathSegments();
    if (segments.back() == "invites") {
      if (request.method == "GET") {
        Json items = Json::array();
        for (const auto& [code, invite] : state->invites) items.push_back(inviteJson(code, invite));
        return answer(Json{{"items", items}});
      }
      if (request.method != "POST") return kzRefusal(405, "request.method");
      const auto body = bodyOf(request);
      // Noted before the fields are checked, so a test can also look at a request that was
      // refused.
      state->inviteRequests.push_back(body);
      const auto lasts = minutesOf(text(body, "lasts"));
      const auto agreed = base::json::integer(body, "rightsAgreed");
      if (!agreed) throw BadRequest{"request.types"};
      // The owner must have agreed to the version of the rights statement now in force; raising
      // rightsVersion in the state makes a client show the text again.
      if (*agreed != state->rightsVersion) return kzRefusal(409, "rights.not-agreed");
      // The access may be missing, which gives an empty object, but if it is there it has to be an
      // object.
      const auto* access = base::json::find(body, "access");
      if (access != nullptr && !access->is_object()) throw BadRequest{"request.types"};
      Invite invite{.access = access ? *access : Json::object(),
                    .id = "i-" + randomHex(4),
                    .forName = base::json::str(body, "forName"),
                    .madeAt = isoIn(0)};
      if (lasts) invite.expiresAt = isoIn(*lasts);
      // Eight hex digits. The first four are what a client sends to codes/exchange, so the other
      // four remain unsent.
      const auto code = kept(randomHex(4));
      state->invites[code] = invite;
      return answer(inviteJson(code, invite), 201);
    }
    // invites/ID, invites/ID/access
    const auto at = std::find(segments.begin(), segments.end(), "invites");
    // The path carries the invite's id, while the map is keyed by code, hence the search through
    // the entries.
    const auto found = std::find_if(state->invites.begin(), state->invites.end(), [&](const auto& entry) {
      return inviteId(entry.first, entry.second) == *(at + 1);
    });
    if (found == state->invites.end()) return kzRefusal(404, "invite.missing");
    const std::vector<std::string> rest(at + 2, segments.end());
    if (rest.empty() && request.method == "DELETE") {
      state->invites.erase(found);
      return ServerResponse{.status = 204};
    }
    if (rest == std::vector<std::string>{"access"} && request.method == "PUT") {
      // Takes effect if the invite is accepted afterwards; an account that already came from it
      // keeps the access it was given.
      found->second.access = bodyOf(request);
      return answer(found->second.access);
    }
    return kzRefusal(405, "request.method");
  });
  route("pairing-offers", [this, state, key](const ServerRequest& request, const std::string& user) {
    if (request.method != "POST") return kzRefusal(405, "request.method");
    bodyOf(request);
    const auto secret = randomHex(12);
    // The secret is entered in two places: pairingSecrets makes it valid for one use, offeredBy
    // tells whom it signs in. Any signed-in user can make an offer, not just the owner.
    state->pairingSecrets.insert(secret);
    state->offeredBy[secret] = user;
    // The link gives the other device the server's key, the secret and the address to call. The
    // port is asked for at this moment, when the server is running and its real port is known.
    const auto link = fmt::format("kestrune:pair?id={}&s={}&a=127.0.0.1:{}", key, secret, port());
    return answer(Json{{"link", link}, {"expires", isoIn(state->offerMinutes)}}, 201);
  });
}

}  // namespace support
