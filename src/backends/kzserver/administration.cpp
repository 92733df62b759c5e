// The owner's calls: the accounts and invite codes, what each may do and see, taking an account away, reset codes,
// the rights statement and new invite codes; and the pairing offers any signed-in person makes.
#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "backends/remote/format_error.hpp"
#include "base/text.hpp"

namespace backends::kzserver {
namespace {

using base::Json;

// Escapes an id as one path segment, so a slash inside it cannot lead to another path.
std::string component(const std::string& id) { return base::uri::escape(id); }

// Record needs a static fromJson that takes one element. The order of the answer is kept, and an
// element whose fromJson throws fails the whole list.
template <class Record>
std::vector<Record> itemsOf(const Json& answer) {
  const auto* items = answer.is_object() ? base::json::array(answer, "items") : nullptr;
  if (items == nullptr) throw remote::FormatError(kKzUnreadable);
  std::vector<Record> out;
  out.reserve(items->size());
  for (const auto& item : *items) out.push_back(Record::fromJson(item));
  return out;
}

// The result refers into the argument, so the caller must hold the answer in a variable for as
// long as it reads the object; the callers below keep it in a local.
const Json& objectIn(const std::optional<Json>& answer) {
  if (!answer || !answer->is_object()) throw remote::FormatError(kKzUnreadable);
  return *answer;
}

}  // namespace

base::Task<std::vector<KzUser>> KzServerBackend::users() {
  co_return itemsOf<KzUser>(co_await requests_->getJson("users"));
}

base::Task<std::vector<KzInvite>> KzServerBackend::invites() {
  co_return itemsOf<KzInvite>(co_await requests_->getJson("invites"));
}

base::Task<> KzServerBackend::deleteInvite(std::string inviteId) {
  co_await requests_->send("DELETE", "invites/" + component(inviteId));
}

base::Task<KzAccess> KzServerBackend::setInviteAccess(std::string inviteId, KzAccess access) {
  const auto answer = co_await requests_->send("PUT", "invites/" + component(inviteId) + "/access", access.toJson());
  // objectIn has to check first: KzAccess::fromJson reads a value that is not an object as
  // listen-only, so a broken answer would otherwise look like a real, reduced access. What is
  // returned is the server's answer, not the access that was sent.
  co_return KzAccess::fromJson(objectIn(answer));
}

base::Task<> KzServerBackend::removeUser(std::string userId) {
  co_await requests_->send("DELETE", "users/" + component(userId));
}

base::Task<KzAccess> KzServerBackend::setUserAccess(std::string userId, KzAccess access) {
  const auto answer = co_await requests_->send("PUT", "users/" + component(userId) + "/access", access.toJson());
  co_return KzAccess::fromJson(objectIn(answer));
}

base::Task<KzResetCode> KzServerBackend::makeResetCode(std::string userId) {
  const auto answer = co_await requests_->send("POST", "users/" + component(userId) + "/reset-code", Json::object());
  co_return KzResetCode::fromJson(objectIn(answer));
}

base::Task<KzRights> KzServerBackend::rights() {
  // The rights statement is read through a KzServerDoor made for this one call, on the same
  // address and HTTP client. The local holds the door until the awaited call has finished.
  auto door = base::make<KzServerDoor>(baseUri(), requests_->client());
  co_return co_await door->rights();
}

base::Task<KzInvite> KzServerBackend::makeInvite(KzAccess access, std::string forName, KzCodeLasts lasts,
                                                 std::int64_t rightsVersion) {
  Json body = Json::object();
  // A name of nothing but spaces is left out altogether instead of being sent as an empty text.
  if (auto name = base::text::trimmed(forName); !name.empty()) body["forName"] = std::move(name);
  body["lasts"] = std::string(wireOf(lasts));
  // The caller passes the version of the rights statement that was agreed to; it goes out
  // unchanged.
  body["rightsAgreed"] = rightsVersion;
  // The access is sent only to a server that lists the "access" feature. For any other server the
  // argument has no effect on the request.
  if (features_.contains("access")) body["access"] = access.toJson();
  const auto answer = co_await requests_->send("POST", "invites", std::move(body));
  co_return KzInvite::fromJson(objectIn(answer));
}

base::Task<KzPairingOffer> KzServerBackend::offerPairing() {
  const auto answer = co_await requests_->send("POST", "pairing-offers", Json::object());
  co_return KzPairingOffer::fromJson(objectIn(answer));
}

// Pairing needs both a known signed-in person and a server that lists the feature.
bool KzServerBackend::pairs() const { return me_.has_value() && features_.contains("pairing"); }

}  // namespace backends::kzserver
