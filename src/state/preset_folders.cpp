#include "state/preset_folders.hpp"

#include "base/json.hpp"

namespace state {

base::Json PresetFolders::toJson() const {
  base::Json list = base::Json::array();
  for (const auto& [id, folder] : folders) {
    base::Json item = base::Json::object();
    item["id"] = folder.id;
    item["name"] = folder.name;
    if (folder.parent) item["parent"] = *folder.parent;
    if (!folder.open) item["open"] = false;
    list.push_back(std::move(item));
  }
  base::Json places = base::Json::object();
  for (const auto& [preset, folder] : placed) places[preset] = folder;
  base::Json out = base::Json::object();
  out["folders"] = std::move(list);
  out["placed"] = std::move(places);
  return out;
}

PresetFolders PresetFolders::fromJson(const base::Json& value) {
  PresetFolders out;
  if (!value.is_object()) return out;
  if (const auto* list = base::json::array(value, "folders")) {
    for (const auto& item : *list) {
      auto id = item.is_object() ? base::json::str(item, "id") : std::nullopt;
      auto name = item.is_object() ? base::json::str(item, "name") : std::nullopt;
      if (!id || !name) continue;
      const auto* open = base::json::find(item, "open");
      out.folders.insert_or_assign(*id, PresetFolder{.id = *id,
                                                     .name = *name,
                                                     .parent = base::json::str(item, "parent"),
                                                     .open = !(open && open->is_boolean() && !open->get<bool>())});
    }
  }
  if (const auto* places = base::json::object(value, "placed")) {
    for (const auto& [preset, folder] : places->items())
      if (folder.is_string()) out.placed.insert_or_assign(preset, folder.get<std::string>());
  }
  return out;
}

}  // namespace state
