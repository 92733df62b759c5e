#include "support/kz_stand_in.hpp"

#include <openssl/rand.h>

#include <glib.h>

#include "support/spake2_party_b.hpp"

namespace support {
namespace {

using base::Json;
using net::ServerRequest;
using net::ServerResponse;

std::string randomHex(std::size_t bytes) {
  Octets drawn(bytes);
  RAND_bytes(drawn.data(), static_cast<int>(drawn.size()));
  return hexOfOctets(drawn);
}

std::string kept(const std::string& code) {
  std::string out;
  for (const char ch : code)
    if (!g_ascii_isspace(ch) && ch != '-') out.push_back(g_ascii_toupper(ch));
  return out;
}

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string b64(const Octets& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = bytes[i] << 16;
    if (i + 1 < bytes.size()) group |= bytes[i + 1] << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    const std::size_t chars = std::min<std::size_t>(4, (bytes.size() - i) * 4 / 3 + 1);
    for (std::size_t c = 0; c < chars; ++c) out.push_back(kAlphabet[(group >> (18 - 6 * c)) & 63]);
  }
  return out;
}

std::optional<Octets> unb64(const Json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  Octets out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char ch : value->get<std::string>()) {
    if (ch == '=') break;
    const auto at = kAlphabet.find(ch);
    if (at == std::string_view::npos) return std::nullopt;
    bits = ((bits << 6) | static_cast<std::uint32_t>(at)) & 0xFFFF;
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

ServerResponse answer(const Json& value, int status = 200) {
  return ServerResponse::json(status, base::json::dump(value));
}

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
  std::string code;
};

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

struct KzStandIn::Exchange {
  std::string keptCode;
  Spake2PartyB::Keys keys;
};

KzStandIn::KzStandIn() : KzStandIn(Options{}) {}

KzStandIn::KzStandIn(Options options)
    : certificate_(options.certificate ? *options.certificate : freshKzCertificate()),
      key_(opensslPin(certificate_.certificateFile)),
      basePath_(std::move(options.basePath)),
      exchanges_(std::make_shared<std::map<std::string, std::shared_ptr<Exchange>>>()),
      server_(std::make_unique<StandInServer>(net::HttpServerOptions{
          .tlsPem = options.plain ? std::string() : certificate_.pem,
          .jsonRefusals = true,
          // A plain server cuts the handshake it cannot read, as real ones answer it.
          .requestLimit = options.plain ? std::optional<base::Duration>(std::chrono::seconds(1)) : std::nullopt})) {
  routes();
}

KzStandIn::~KzStandIn() = default;

std::string KzStandIn::base() const { return server_->url(basePath_); }

std::string KzStandIn::addAccount(const std::string& name, const std::string& password, bool owner) {
  state_->accounts[name] = {password, owner};
  const auto token = randomHex(16);
  state_->tokens[token] = name;
  return token;
}

void KzStandIn::route(const std::string& path,
                      std::function<ServerResponse(const ServerRequest&, const std::string&)> handle) {
  server_->answer(v1(path), [state = state_, handle](const ServerRequest& request) {
    const auto bearer = request.headers.get("authorization").value_or("");
    const auto token = bearer.starts_with("Bearer ") ? bearer.substr(7) : std::string();
    const auto user = state->tokens.find(token);
    if (user == state->tokens.end()) return kzRefusal(401, "auth.token", "Signed out");
    const std::string name = user->second;
    std::optional<std::string> renewed;
    if (state->renewTo) {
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
    if (renewed) response.headers.set("kz-token", *renewed);
    return response;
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
  auto me = [state](const std::string& user, const std::string& device) {
    return Json{
        {"user", {{"id", "u-" + user}, {"name", user}, {"role", state->accounts[user].owner ? "owner" : "member"}}},
        {"device", {{"id", device}}}};
  };
  auto signedIn = [state, me](const std::string& user) {
    const auto token = randomHex(16);
    state->tokens[token] = user;
    return answer(Json{{"token", token}, {"me", me(user, "d-" + token.substr(0, 8))}});
  };
  // The kept code a code-bearing body stands for: its "proof" (used up), or its "code".
  auto codeOf = [state](const Json& body) -> std::optional<std::string> {
    if (const auto proof = base::json::str(body, "proof")) {
      const auto found = state->proofs.find(*proof);
      if (found == state->proofs.end()) return std::nullopt;
      auto code = found->second;
      state->proofs.erase(found);
      return code;
    }
    return kept(text(body, "code"));
  };

  door("capabilities", [state, key](const ServerRequest&) {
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
    if (state->setUp) return kzRefusal(409, "setup.done");
    const auto code = codeOf(body);
    const auto user = text(body, "userName");
    const auto password = text(body, "password");
    if (!code) return kzRefusal(403, "code.proof-unknown");
    if (*code != kept(state->setupCode)) return kzRefusal(401, "setup.code-wrong");
    state->accounts[user] = {password, true};
    state->setUp = true;
    return signedIn(user);
  });
  door("sign-in", [state, signedIn](const ServerRequest& request) {
    const auto body = bodyOf(request);
    const auto user = text(body, "userName");
    const auto password = text(body, "password");
    if (state->wrongTries >= state->triesBeforeLimit) {
      auto refusal = kzRefusal(429, "auth.rate-limited");
      refusal.headers.set("retry-after", std::to_string(state->retryAfterSeconds));
      return refusal;
    }
    const auto account = state->accounts.find(user);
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
    if (!agreed || !base::json::flag(body, "historyHidden")) return kzRefusal(400, "request.types");
    if (!code) return kzRefusal(403, "code.proof-unknown");
    if (!state->invites.contains(*code)) return kzRefusal(403, "invite.wrong");
    if (state->accounts.contains(user)) return kzRefusal(409, "user.exists");
    if (password.size() < 10) return kzRefusal(400, "password.short");
    if (*agreed != state->rightsVersion) return kzRefusal(409, "rights.not-agreed");
    state->invites.erase(*code);
    state->accounts[user] = {password, false};
    return signedIn(user);
  });
  door("password-reset", [state, codeOf, signedIn](const ServerRequest& request) {
    const auto body = bodyOf(request);
    const auto code = codeOf(body);
    const auto password = text(body, "password");
    if (!code) return kzRefusal(403, "code.proof-unknown");
    const auto reset = state->resetCodes.find(*code);
    if (reset == state->resetCodes.end()) return kzRefusal(403, "invite.wrong");
    const auto user = reset->second;
    state->resetCodes.erase(reset);
    state->accounts[user].password = password;
    if (base::json::flag(body, "signOutOthers") == true)
      std::erase_if(state->tokens, [&](const auto& entry) { return entry.second == user; });
    return signedIn(user);
  });
  door("pair", [state, signedIn](const ServerRequest& request) {
    const auto body = bodyOf(request);
    if (!state->pairingSecrets.erase(text(body, "secret"))) return kzRefusal(403, "pairing.secret-invalid");
    const auto owner = std::find_if(state->accounts.begin(), state->accounts.end(),
                                    [](const auto& entry) { return entry.second.owner; });
    if (owner == state->accounts.end()) return kzRefusal(409, "auth.set-up-first");
    return signedIn(owner->first);
  });
  // What a kept code is for, as the check and the exchange's confirmation tell it.
  auto meaning = [state](const std::string& code) -> std::optional<Json> {
    if (!state->setUp && code == kept(state->setupCode)) return Json{{"kind", "setup"}};
    if (state->invites.contains(code)) return Json{{"kind", "invite"}};
    if (const auto reset = state->resetCodes.find(code); reset != state->resetCodes.end())
      return Json{{"kind", "reset"}, {"userName", reset->second}, {"owner", state->accounts[reset->second].owner}};
    return std::nullopt;
  };
  door("codes/check", [meaning](const ServerRequest& request) {
    const auto found = meaning(kept(text(bodyOf(request), "code")));
    return found ? answer(*found) : kzRefusal(403, "invite.wrong");
  });
  door("codes/exchange", [state, key, exchanges](const ServerRequest& request) {
    const auto body = bodyOf(request);
    const auto prefix = text(body, "code");
    const auto pA = unb64(base::json::find(body, "message"));
    if (!pA) return kzRefusal(400, "request.types");
    std::vector<std::string> codes;
    if (!state->setUp) codes.push_back(kept(state->setupCode));
    for (const auto& [code, invite] : state->invites) codes.push_back(code);
    for (const auto& [code, user] : state->resetCodes) codes.push_back(code);
    std::string chosen;
    for (const auto& code : codes)
      if (prefix.size() == 4 && code.starts_with(prefix)) chosen = code;
    // With no code of that beginning, the exchange runs on a random one, so that the answer says nothing.
    const auto w = Spake2PartyB::wOf(chosen.empty() ? randomHex(16) : chosen, kContext);
    const Spake2PartyB party(w, std::string(kContext), std::string(kClientIdentity), key);
    const auto keys = party.finish(*pA);
    if (!keys) return kzRefusal(400, "exchange.point");
    const auto id = randomHex(8);
    (*exchanges)[id] = std::make_shared<Exchange>(Exchange{chosen, *keys});
    Json out{{"exchange", id}, {"message", b64(party.message())}, {"confirm", b64(keys->confirmB)}};
    if (state->alterExchange) state->alterExchange(out);
    return answer(out);
  });
  door("codes/exchange/confirm", [state, exchanges, meaning](const ServerRequest& request) {
    const auto body = bodyOf(request);
    const auto id = text(body, "exchange");
    const auto confirm = unb64(base::json::find(body, "confirm"));
    const auto found = exchanges->find(id);
    if (found == exchanges->end()) return kzRefusal(403, "invite.wrong");
    const auto exchange = found->second;
    exchanges->erase(found);
    const auto said = exchange->keptCode.empty() ? std::nullopt : meaning(exchange->keptCode);
    if (!confirm || *confirm != exchange->keys.confirmA || !said) return kzRefusal(403, "invite.wrong");
    const auto proof = randomHex(16);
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
    state->resetCodes[kept(randomHex(6))] = owner->first;
    return answer(Json{{"expiresAt", isoIn(15)}});
  });
  door("rights-statement", [state](const ServerRequest&) {
    return answer(Json{{"version", state->rightsVersion}, {"text", "Your music stays yours."}});
  });
  route("me", [me](const ServerRequest&, const std::string& user) { return answer(me(user, "d-this")); });
}

}  // namespace support
