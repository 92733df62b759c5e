// The user's mimeapps.list for the audio types: taking the program out of the desktop's Open With lists and
// putting it back, and keeping the audio player that was the default before the program came. Only the lines the
// program owns change; the rest of the file stays as the user had it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "entries/shell_env.hpp"

namespace entries {

/// The audio types, in order.
const std::vector<std::string>& audioMimeTypes();

/// One mimeapps.list's three groups, each from a type to its desktop ids.
struct MimeApps {
  std::map<std::string, std::vector<std::string>> defaults, added, removed;
};

/// A default the program writes: this type opens with that id.
struct Pin {
  std::string type, id;
  friend bool operator==(const Pin&, const Pin&) = default;
};

MimeApps parseMimeApps(const std::string& text);

/// One change of a group: a key with its new value, or with none to remove it.
using GroupChange = std::pair<std::string, std::optional<std::string>>;

/// The text with the changes made in `group` (created when a change sets a value), every other line as it was.
std::string withGroup(const std::string& text, const std::string& group, const std::vector<GroupChange>& changes);

/// The text with the program taken out of (`listed` false) or put back in the audio types' Open With lists.
std::string withOpenWith(const std::string& text, bool listed);

/// The defaults to pin: for each audio type with no installed default, where the program would be the first
/// choice, the next choice. `caches` are the folders' MIME caches; `installed` tells a desktop id that exists.
std::vector<Pin> pinsFor(const std::vector<std::map<std::string, std::vector<std::string>>>& caches,
                         const std::function<bool(const std::string&)>& installed, const std::vector<MimeApps>& files);

std::string withDefaults(const std::string& text, const std::vector<Pin>& pins);

/// Whether a desktop id names a file in one of the folders, as ids name files: "vendor-player.desktop" is also
/// "vendor/player.desktop".
bool desktopIdInstalled(const std::string& id, const std::vector<std::filesystem::path>& applicationFolders);

/// Takes the program out of or puts it back in Open With for the audio types; true when the file changed.
bool applyLinuxOpenWith(const XdgDirs& dirs, bool listed);

/// Pins the audio defaults the program would otherwise take over; the pins written.
std::vector<Pin> keepAudioDefaults(const XdgDirs& dirs);

}  // namespace entries
