// The user's folders of favourite visualizer presets: the folders (which may nest) and the folder each filed preset
// sits in. An immutable value, kept by the settings as the JSON text of its stored form: every change gives a new
// value, equal to the old one when it changes nothing, so that the settings then write nothing.
//
// Stored data may be damaged: a folder whose parent is gone, or whose parents form a loop, shows at the top level,
// and a preset filed in a folder that is gone sits at the top level. Nothing is repaired, only read so.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_fwd.hpp"
#include "base/ordered_map.hpp"

namespace state {

struct PresetFolder {
  /// "f" followed by a decimal number.
  std::string id;
  std::string name;
  std::optional<std::string> parent;
  bool open = true;
  friend bool operator==(const PresetFolder&, const PresetFolder&) = default;
};

/// A folder id, or none for the top level.
using FolderSlot = std::optional<std::string>;

struct PresetFolders {
  base::OrderedMap<std::string, PresetFolder> folders;
  /// Preset key (the preset's path in the preset library) to folder id.
  base::OrderedMap<std::string, std::string> placed;

  // ---- queries ----

  /// The folder's parent when that is a folder that does not lie inside it; else none (the top level).
  FolderSlot effectiveParent(const std::string& id) const;
  /// The folders shown in a folder (none: at the top level), by name without regard to case, then as written.
  std::vector<PresetFolder> foldersIn(const FolderSlot& parent) const;
  /// The folder the preset is filed in, when that folder exists.
  FolderSlot folderOf(const std::string& preset) const;
  /// Whether `folder` is `other` or lies inside it; false for none and for parents that loop.
  bool isWithin(const FolderSlot& folder, const std::string& other) const;
  /// Whether the folder can go into the target: not where it is, and never into itself or a folder inside it.
  bool canMoveFolder(const std::string& id, const FolderSlot& target) const;
  /// Whether the preset can go into the target: an existing folder or the top level, other than where it is.
  bool canMovePreset(const std::string& preset, const FolderSlot& target) const;
  /// How many of the presets count toward the folder: those filed in it or in a folder inside it.
  int countIn(const std::string& id, const std::vector<std::string>& presets) const;

  // ---- changes ----

  /// A new open folder, "New folder" (or "New folder (2)" and on, when a folder beside it has the name), in the
  /// parent when that exists, else at the top level; with its id.
  std::pair<PresetFolders, std::string> add(const FolderSlot& parent = std::nullopt) const;
  /// The name trimmed; a blank name, or the folder's own, changes nothing.
  PresetFolders rename(const std::string& id, const std::string& name) const;
  PresetFolders setOpen(const std::string& id, bool open) const;
  /// What the folder held (folders and presets) moves up to where the folder was.
  PresetFolders remove(const std::string& id) const;
  PresetFolders moveFolder(const std::string& id, const FolderSlot& target) const;
  /// Files the presets (each once) in the target, after the presets that stay; none unfiles them.
  PresetFolders movePresets(const std::vector<std::string>& presets, const FolderSlot& target) const;
  /// Unfiles the presets.
  PresetFolders forget(const std::vector<std::string>& presets) const;

  base::Json toJson() const;
  /// The value of a stored form; anything that is not one gives the empty value.
  static PresetFolders fromJson(const base::Json& value);

  friend bool operator==(const PresetFolders&, const PresetFolders&) = default;
};

}  // namespace state
