#include "state/saved_server.hpp"

#include "base/json.hpp"

namespace state {

namespace {

/// Reads an optional text member; false when it is present with another type.
bool optionalText(const base::Json& object, const char* key, std::optional<std::string>& out) {
  const auto* value = base::json::find(object, key);
  if (!value) return true;
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

}  // namespace

std::string SavedServer::tagFor(std::int64_t n) { return n <= 1 ? std::string("s") : "s" + std::to_string(n); }

std::pair<std::int64_t, std::string> SavedServer::tagForAdding(const std::string& id, std::int64_t added,
                                                               const std::map<std::string, std::string>& remembered,
                                                               const std::set<std::string>& inUse) {
  if (auto kept = remembered.find(id); kept != remembered.end() && !inUse.contains(kept->second))
    return {added, kept->second};
  // The count can lag behind the tags saved (it reads as the number of servers when it was never stored), so a
  // count whose tag a current server holds is passed over.
  auto next = added + 1;
  while (inUse.contains(tagFor(next))) ++next;
  return {next, tagFor(next)};
}

base::Json SavedServer::toJson() const {
  base::Json out = base::Json::object();
  out["id"] = id;
  out["kind"] = kind;
  out["tag"] = tag;
  out["name"] = name;
  if (label) out["label"] = *label;
  if (url) out["url"] = *url;
  if (user) out["user"] = *user;
  if (userId) out["userId"] = *userId;
  if (sourceId) out["sourceId"] = *sourceId;
  if (serverId) out["serverId"] = *serverId;
  if (readFileTags) out["readFileTags"] = *readFileTags;
  if (!libraryNames.empty()) {
    base::Json names = base::Json::object();
    for (const auto& [library, text] : libraryNames) names[library] = text;
    out["libraryNames"] = std::move(names);
  }
  // A std::set keeps its ids in ascending byte order, the order they are written in.
  if (!librariesOff.empty()) out["librariesOff"] = librariesOff;
  return out;
}

std::optional<SavedServer> SavedServer::fromJson(const base::Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = base::json::str(value, "id");
  auto kind = base::json::str(value, "kind");
  auto tag = base::json::str(value, "tag");
  if (!id || !kind || !tag) return std::nullopt;
  SavedServer server{.id = *id, .kind = *kind, .tag = *tag};
  std::optional<std::string> name;
  if (!optionalText(value, "name", name) || !optionalText(value, "label", server.label) ||
      !optionalText(value, "url", server.url) || !optionalText(value, "user", server.user) ||
      !optionalText(value, "userId", server.userId) || !optionalText(value, "sourceId", server.sourceId) ||
      !optionalText(value, "serverId", server.serverId))
    return std::nullopt;
  server.name = name.value_or("");
  if (const auto* flag = base::json::find(value, "readFileTags")) {
    if (!flag->is_boolean()) return std::nullopt;
    server.readFileTags = flag->get<bool>();
  }
  if (const auto* names = base::json::object(value, "libraryNames")) {
    for (const auto& [library, text] : names->items())
      if (text.is_string()) server.libraryNames[library] = text.get<std::string>();
  }
  if (const auto* off = base::json::array(value, "librariesOff")) {
    for (const auto& library : *off)
      if (library.is_string()) server.librariesOff.insert(library.get<std::string>());
  }
  return server;
}

}  // namespace state
