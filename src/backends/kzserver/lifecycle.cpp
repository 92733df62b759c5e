// Making, loading, refreshing, signing out and closing the source, and what it is called.
#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/random.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "kz_core/lan_host.hpp"

namespace backends::kzserver {
namespace {

using base::Json;

bool isKeyId(std::string_view id) {
  // The length is compared before the digits, so exactly 9 + 64 = 73 characters pass. An id made
  // of host and port can't pass, since its second colon is no hex digit.
  constexpr std::string_view kPrefix = "kzserver:";
  if (!id.starts_with(kPrefix) || id.size() != kPrefix.size() + 64) return false;
  for (const char ch : id.substr(kPrefix.size()))
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
  return true;
}

// A base that can't be parsed is returned whole, so the names built from it are still not empty.
std::string hostAndPort(const std::string& base) {
  const auto uri = base::Uri::parse(base);
  if (!uri) return base;
  return uri->host + ":" + std::to_string(uri->effectivePort());
}

}  // namespace

KzServerBackend::KzServerBackend(std::optional<std::string> key, std::optional<std::string> serverId, std::string base,
                                 bool idByKey, std::string token, Options options)
    : serverId_(std::move(serverId)),
      idByKey_(idByKey),
      requests_(
          base::make<KzRequests>(std::move(base), std::move(token), std::make_shared<KzServerKey>(std::move(key)))),
      loopback_(options.loopback ? std::move(options.loopback) : KzLoopback::shared()),
      random_(remote::seededGenerator()) {
  // The requests are this source's alone, and their hooks are cleared when it goes.
  requests_->onTokenRenewed = [this](const std::string& renewed) {
    // The member is looked up at each renewal, so a follower set after construction is heard.
    // Calling an empty std::function would throw, hence the test.
    if (onTokenRenewed) onTokenRenewed(renewed);
  };
  requests_->onNoConnection = [this] { noConnection(); };
}

KzServerBackend::~KzServerBackend() {
  // Both hooks hold a bare `this`, and requests_ is shared and may outlive this object, so they
  // have to be emptied before the members go.
  requests_->onTokenRenewed = nullptr;
  requests_->onNoConnection = nullptr;
}

std::string KzServerBackend::sourceIdOf(const std::string& key) { return "kzserver:" + key; }

bool KzServerBackend::byKey(const std::optional<std::string>& sourceId) { return !sourceId || isKeyId(*sourceId); }

std::string KzServerBackend::savedIdOf(const base::Uri& address) {
  return "kzserver:" + base::text::asciiLower(address.host) + ":" + std::to_string(address.effectivePort());
}

kz::SavedServerFacts KzServerBackend::savedFacts() const {
  const auto uri = base::Uri::parse(baseUri());
  return {.id = uri ? std::optional(savedIdOf(*uri)) : std::nullopt,
          .serverId = serverId_,
          .user = me_ ? std::optional(me_->name) : std::nullopt};
}

std::string KzServerBackend::sourceId() const {
  // With idByKey_ set but no key learnt yet, the id falls back to the server id, or to host and
  // port. It can therefore change once the first handshake has supplied the key.
  if (key()->key() && idByKey_) return sourceIdOf(*key()->key());
  return "kzserver:" + (serverId_ ? *serverId_ : hostAndPort(baseUri()));
}

std::string KzServerBackend::filesName() const { return serverId_ ? *serverId_ : hostAndPort(baseUri()); }

std::string KzServerBackend::displayName() const { return label() ? *label() : name_; }

bool KzServerBackend::isLocalConnection() const {
  const auto uri = base::Uri::parse(baseUri());
  return uri && kz::isLanHost(uri->host);
}

// me_ is empty until load() has read the person, so this and editsTags() answer false before then.
bool KzServerBackend::deletesFiles() const { return features_.contains("delete-files") && me_ && me_->owner; }

bool KzServerBackend::editsTags() const {
  return features_.contains("tag-edits") && me_ && (me_->owner || me_->access.write != KzWrite::none);
}

base::Task<> KzServerBackend::load() {
  auto door = base::make<KzServerDoor>(baseUri(), requests_->client());
  // Through this source's pinned client: a source without a saved key learns it from this first handshake.
  const auto facts = co_await door->facts();
  // Compared only when both sides are known, and before any member is overwritten, so a mismatch
  // leaves the name, features and person as they were.
  if (facts.serverId && key()->key() && *facts.serverId != *key()->key()) throw KzServerException::keyChanged();
  name_ = facts.name;
  features_ = facts.features;
  setUp_ = facts.setUp;
  if (!facts.hasAccounts()) {
    try {
      co_await refreshLibraries();
    } catch (const KzServerException& error) {
      // Without accounts the token is the setup code, so a 401 on the libraries means the code was
      // refused. Rethrown with "setup.code-wrong", it no longer counts as signedOut().
      if (error.status() != 401) throw;
      throw KzServerException(401, "setup.code-wrong",
                              KzServerException::messageFor(401, std::string("setup.code-wrong"), std::nullopt));
    }
  } else {
    try {
      me_ = KzMe::fromJson(co_await requests_->getJson("me"));
      needsOwner_ = false;
    } catch (const KzServerException& error) {
      // A server still waiting for its owner is a state to record, not a failure: needsOwner_ is
      // set and loading goes on to the libraries. Other refusals end the load.
      if (!error.hasCode("auth.set-up-first")) throw;
      me_.reset();
      needsOwner_ = true;
    }
    // The person was asked for just above, so false spares a second "me" request.
    co_await refreshLibraries(false);
  }
  // Last, once the token has been taken: a replacement that fails to sign in must not take the live source's entry.
  co_await openRelayEntry();
}

base::Task<> KzServerBackend::openRelayEntry() {
  // A second load() keeps the entry it already has. Without a key there is nothing to pin the
  // relay to, so relayUri_ stays empty.
  if (relayUri_ || !key()->key()) co_return;
  const auto entry = co_await loopback_->open(filesName(), baseUri(), *key()->key());
  relayUri_ = entry.uri;
  relayTicket_ = entry.ticket;
}

base::Task<> KzServerBackend::refreshLibraries(bool askMe) {
  if (askMe && me_ && features_.contains("access")) {
    try {
      me_ = KzMe::fromJson(co_await requests_->getJson("me"));
    } catch (const KzServerException& error) {
      // Only a dead token stops the refresh here. After another refusal, such as a 500, the person
      // read earlier is kept and the libraries are still fetched.
      if (error.signedOut()) throw;
    }
  }
  const auto answer = co_await requests_->getJson("libraries");
  const auto* items = base::json::array(answer, "items");
  if (items == nullptr) throw remote::FormatError(kKzUnreadable);
  // Filled apart from the members and moved in after the loop, so one unreadable item throws with
  // the old libraries and counts intact. No co_await lies between the two moves, so they change
  // together.
  std::vector<kz::Library> libraries;
  std::map<std::string, std::int64_t> counts;
  for (const auto& item : *items) {
    const auto id = item.is_object() ? base::json::str(item, "id") : std::nullopt;
    const auto name = item.is_object() ? base::json::str(item, "name") : std::nullopt;
    if (!id || !name) throw remote::FormatError(kKzUnreadable);
    const auto* count = base::json::find(item, "trackCount");
    // A missing or null count is accepted and becomes 0 below; a count of another type, such as
    // "12" in quotes, fails the whole answer.
    if (count != nullptr && !count->is_null() && !count->is_number()) throw remote::FormatError(kKzUnreadable);
    libraries.push_back({*id, *name});
    counts[*id] = count != nullptr && count->is_number() ? static_cast<std::int64_t>(count->get<double>()) : 0;
  }
  libraries_ = std::move(libraries);
  trackCounts_ = std::move(counts);
}

base::Task<> KzServerBackend::signOut() {
  if (!me_) co_return;
  // Has to run before close(), after which nothing may be sent. The id is escaped because it
  // becomes one segment of the path.
  co_await requests_->send("DELETE", "devices/" + base::uri::escape(me_->deviceId));
}

void KzServerBackend::close() {
  // Spawned because close() can't await. The ticket is the one open() returned, and clearing it
  // afterwards keeps a second close() from releasing the entry again.
  if (relayTicket_) base::spawn(loopback_->close(filesName(), *relayTicket_));
  relayTicket_.reset();
  requests_->close();
}

}  // namespace backends::kzserver
