// The access templates and their calls: listed, made, overwritten and deleted on the server.
#include "backends/kzserver/access_template.hpp"

#include "backends/kzserver/kz_error.hpp"
#include "backends/kzserver/kz_server_backend.hpp"
#include "backends/remote/format_error.hpp"
#include "base/text.hpp"

namespace backends::kzserver {
namespace {

using base::Json;

/// The path of one template, its id escaped as one segment.
std::string templatePath(const std::string& id) { return "access-templates/" + base::uri::escape(id); }

// Making and updating a template both have to answer with the stored template; an empty answer is
// an error here, not a silent success.
KzAccessTemplate answered(const std::optional<Json>& answer) {
  if (!answer) throw remote::FormatError(kKzUnreadable);
  return KzAccessTemplate::fromJson(*answer);
}

}  // namespace

KzAccessTemplate KzAccessTemplate::fromJson(const Json& value) {
  if (!value.is_object()) throw remote::FormatError(kKzUnreadable);
  auto id = base::json::str(value, "id");
  auto name = base::json::str(value, "name");
  // Only presence is checked, so an empty id or name passes.
  if (!id || !name) throw remote::FormatError(kKzUnreadable);
  const auto* access = base::json::find(value, "access");
  // A template without an "access" entry reads as listen-only, the same result KzAccess::fromJson
  // gives for a value that is not an object.
  return {.id = std::move(*id),
          .name = std::move(*name),
          .access = access != nullptr ? KzAccess::fromJson(*access) : KzAccess::listenOnly()};
}

std::vector<KzAccessTemplate> kzAccessTemplatesOf(const Json& answer) {
  const auto* items = answer.is_object() ? base::json::array(answer, "items") : nullptr;
  if (items == nullptr) throw remote::FormatError(kKzUnreadable);
  std::vector<KzAccessTemplate> out;
  out.reserve(items->size());
  // One unreadable template fails the whole list, so the caller never gets a list with silent
  // gaps.
  for (const auto& item : *items) out.push_back(KzAccessTemplate::fromJson(item));
  return out;
}

base::Task<std::vector<KzAccessTemplate>> KzServerBackend::accessTemplates() {
  co_return kzAccessTemplatesOf(co_await requests_->getJson("access-templates"));
}

base::Task<KzAccessTemplate> KzServerBackend::makeAccessTemplate(std::string name, KzAccess access) {
  Json body = Json::object();
  // The name is trimmed before it is sent, and the returned template carries the name as the
  // server answers it.
  body["name"] = base::text::trimmed(name);
  body["access"] = access.toJson();
  co_return answered(co_await requests_->send("POST", "access-templates", std::move(body)));
}

base::Task<KzAccessTemplate> KzServerBackend::updateAccessTemplate(std::string id, KzAccess access) {
  Json body = Json::object();
  // The body holds the access alone, so this call sends no name. The access is sent whole, with
  // its unknown rules, not as a difference.
  body["access"] = access.toJson();
  co_return answered(co_await requests_->send("PATCH", templatePath(id), std::move(body)));
}

base::Task<> KzServerBackend::deleteAccessTemplate(std::string id) {
  // The answer's content is not looked at; a body, if there is one, is ignored.
  co_await requests_->send("DELETE", templatePath(id));
}

}  // namespace backends::kzserver
