// The user's folders of favourite visualizer presets: the folders (which may nest) and the folder each filed preset
// sits in. An immutable value, kept by the settings as the JSON text of its stored form.
#pragma once

#include <optional>
#include <string>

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

struct PresetFolders {
  base::OrderedMap<std::string, PresetFolder> folders;
  /// Preset key to folder id.
  base::OrderedMap<std::string, std::string> placed;

  base::Json toJson() const;
  /// The value of a stored form; anything that is not one gives the empty value.
  static PresetFolders fromJson(const base::Json& value);

  friend bool operator==(const PresetFolders&, const PresetFolders&) = default;
};

}  // namespace state
