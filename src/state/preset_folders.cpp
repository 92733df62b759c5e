/*
 * Answers where folders and presets show, and builds changed copies of the tree. Reads go through
 * effectiveParent and folderOf, which turn stored references that dangle or loop into the top
 * level. The change methods are const: they check the request, copy or rebuild the two maps and
 * hand back the result, so the caller must keep what is returned. toJson and fromJson carry the
 * stored references across as they are, and leave judging them to the reads.
 */
#include "state/preset_folders.hpp"

#include <algorithm>
#include <set>

#include "base/json.hpp"
#include "base/text.hpp"

namespace state {

namespace {

constexpr const char* kNewFolder = "New folder";

}  // namespace

// Climbs the stored parents, comparing before it looks an id up, so a folder counts as within
// itself. A parent that names no folder ends the climb with false.
bool PresetFolders::isWithin(const FolderSlot& folder, const std::string& other) const {
  if (!folder) return false;
  std::string current = *folder;
  // One step more than there are folders reaches the top from anywhere; a walk that has not is going round a loop.
  for (std::size_t steps = 0; steps <= folders.size(); ++steps) {
    if (current == other) return true;
    auto found = folders.find(current);
    if (found == folders.end() || !found->second.parent) return false;
    current = *found->second.parent;
  }
  return false;
}

// Only folders on a loop are cut loose: with f1 and f2 each other's parent, both read as top
// level, while f3 under f1 still reads as inside f1, since the climb from f1 never meets f3.
FolderSlot PresetFolders::effectiveParent(const std::string& id) const {
  auto found = folders.find(id);
  if (found == folders.end()) return std::nullopt;
  const auto& parent = found->second.parent;
  if (!parent || !folders.contains(*parent) || isWithin(parent, id)) return std::nullopt;
  return parent;
}

std::vector<PresetFolder> PresetFolders::foldersIn(const FolderSlot& parent) const {
  // Folders of one name keep the order in which they were made.
  std::vector<std::pair<std::size_t, const PresetFolder*>> shown;
  for (const auto& [id, folder] : folders)
    if (effectiveParent(id) == parent) shown.emplace_back(shown.size(), &folder);
  std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
    const auto byCase =
        base::text::compareUtf16(base::text::toLower(a.second->name), base::text::toLower(b.second->name));
    if (byCase != 0) return byCase < 0;
    if (const auto asIs = base::text::compareUtf16(a.second->name, b.second->name); asIs != 0) return asIs < 0;
    return a.first < b.first;
  });
  std::vector<PresetFolder> out;
  out.reserve(shown.size());
  for (const auto& [index, folder] : shown) out.push_back(*folder);
  return out;
}

FolderSlot PresetFolders::folderOf(const std::string& preset) const {
  auto found = placed.find(preset);
  if (found == placed.end() || !folders.contains(found->second)) return std::nullopt;
  return found->second;
}

bool PresetFolders::canMoveFolder(const std::string& id, const FolderSlot& target) const {
  // The comparison is with the effective parent: a folder whose stored parent is gone already
  // shows at the top level, so moving it there is refused.
  if (!folders.contains(id) || effectiveParent(id) == target) return false;
  if (!target) return true;
  return folders.contains(*target) && *target != id && !isWithin(target, id);
}

bool PresetFolders::canMovePreset(const std::string& preset, const FolderSlot& target) const {
  if (folderOf(preset) == target) return false;
  return !target || folders.contains(*target);
}

int PresetFolders::countIn(const std::string& id, const std::vector<std::string>& presets) const {
  return static_cast<int>(
      std::count_if(presets.begin(), presets.end(), [&](const std::string& p) { return isWithin(folderOf(p), id); }));
}

std::pair<PresetFolders, std::string> PresetFolders::add(const FolderSlot& parent) const {
  // Counting starts past the number of folders and goes up to a free id: with f1 and f3 there are
  // two, f3 is taken and f4 is given. The id of a removed folder can come back, which works
  // because remove leaves no parent or placement pointing at it.
  auto number = folders.size() + 1;
  while (folders.contains("f" + std::to_string(number))) ++number;
  const std::string id = "f" + std::to_string(number);

  std::set<std::string> taken;
  for (const auto& beside : foldersIn(parent)) taken.insert(base::text::toLower(beside.name));
  std::string name = kNewFolder;
  // Names are compared in lower case: beside "new folder" and "New folder (2)" the loop stops at
  // "New folder (3)".
  for (int n = 2; taken.contains(base::text::toLower(name)); ++n)
    name = std::string(kNewFolder) + " (" + std::to_string(n) + ")";

  PresetFolders out = *this;
  out.folders.insert_or_assign(
      id, PresetFolder{.id = id, .name = name, .parent = parent && folders.contains(*parent) ? parent : std::nullopt});
  return {std::move(out), id};
}

PresetFolders PresetFolders::rename(const std::string& id, const std::string& name) const {
  auto found = folders.find(id);
  const auto wanted = base::text::trimmed(name);
  if (found == folders.end() || wanted.empty() || wanted == found->second.name) return *this;
  PresetFolders out = *this;
  out.folders[id].name = wanted;
  return out;
}

PresetFolders PresetFolders::setOpen(const std::string& id, bool open) const {
  auto found = folders.find(id);
  if (found == folders.end() || found->second.open == open) return *this;
  PresetFolders out = *this;
  out.folders[id].open = open;
  return out;
}

PresetFolders PresetFolders::remove(const std::string& id) const {
  if (!folders.contains(id)) return *this;
  // Taken from effectiveParent, so that nothing is handed to a parent that is missing or lies
  // inside the folder being removed. With f3 in f2 in f1, removing f2 puts f3 and the presets of
  // f2 in f1.
  const auto up = effectiveParent(id);
  PresetFolders out;
  for (const auto& [key, folder] : folders) {
    if (key == id) continue;
    auto kept = folder;
    if (kept.parent == id) kept.parent = up;
    out.folders.insert_or_assign(key, std::move(kept));
  }
  // The top level has no entry in `placed`: with nowhere to move up to, the preset is left out.
  for (const auto& [preset, folder] : placed) {
    if (folder != id) {
      out.placed.insert_or_assign(preset, folder);
    } else if (up) {
      out.placed.insert_or_assign(preset, *up);
    }
  }
  return out;
}

PresetFolders PresetFolders::moveFolder(const std::string& id, const FolderSlot& target) const {
  if (!canMoveFolder(id, target)) return *this;
  PresetFolders out = *this;
  out.folders[id].parent = target;
  return out;
}

PresetFolders PresetFolders::movePresets(const std::vector<std::string>& presets, const FolderSlot& target) const {
  if (target && !folders.contains(*target)) return *this;
  std::vector<std::string> moving;
  std::set<std::string> seen;
  // folderOf decides what moves: a preset whose folder is gone already reads as top level, so
  // unfiling it here leaves its entry alone, whereas forget erases it.
  for (const auto& preset : presets)
    if (seen.insert(preset).second && folderOf(preset) != target) moving.push_back(preset);
  if (moving.empty()) return *this;
  const std::set<std::string> movingSet(moving.begin(), moving.end());
  PresetFolders out;
  out.folders = folders;
  for (const auto& [preset, folder] : placed)
    if (!movingSet.contains(preset)) out.placed.insert_or_assign(preset, folder);
  if (target)
    for (const auto& preset : moving) out.placed.insert_or_assign(preset, *target);
  return out;
}

PresetFolders PresetFolders::forget(const std::vector<std::string>& presets) const {
  PresetFolders out = *this;
  bool changed = false;
  // The erase must stand left of `||`; the other way round, the first success would skip the rest.
  for (const auto& preset : presets) changed = out.placed.erase(preset) || changed;
  return changed ? out : *this;
}

base::Json PresetFolders::toJson() const {
  base::Json list = base::Json::array();
  for (const auto& [id, folder] : folders) {
    base::Json item = base::Json::object();
    item["id"] = folder.id;
    item["name"] = folder.name;
    if (folder.parent) item["parent"] = *folder.parent;
    // Open is the default: only a closed folder is marked, and fromJson reads a missing or
    // non-boolean mark as open.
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
      // An item without a text id and name is skipped and the rest are still read.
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
