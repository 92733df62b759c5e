// Where the edited items' files lie: the location block (one file's name and folder; several files' common folder
// and their paths under it, or their full paths when they share none; or the folders alone), the list of an
// album's files, and the path helpers behind them. Both separators, "/" and "\", count everywhere, so paths of
// either form split the same way. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/task.hpp"
#include "kz_core/track.hpp"
#include "view/core.hpp"

namespace ui::info {

/// (folder, name) at the last separator; a folder that would be empty or a bare drive keeps the separator
/// ("/x.flac" gives "/", "C:\x.flac" gives "C:\"); without a separator the folder is empty.
std::pair<std::string, std::string> splitPath(const std::string& path);

/// The longest leading run of whole segments every folder shares; none when they share nothing, only the root or
/// only a drive. One folder is its own common folder.
std::optional<std::string> commonFolder(const std::vector<std::string>& folders);

/// `path` under `folder` as shown in a list: the folder cut from its start and the separator after it removed; a
/// path that does not lie under the folder is shown whole.
std::string underFolder(const std::string& path, const std::string& folder);

/// The folder `xdg-open` may be given for a path (its folder) or a folder: only an absolute path of a directory
/// that exists, so that nothing else (a file, a relative text that reads as an option or an address) is opened.
std::optional<std::string> revealTarget(const std::optional<std::string>& path,
                                        const std::optional<std::string>& folder);

/// Opens that folder in the desktop's file manager, detached; anything that fails is left silent.
base::Task<> reveal(std::optional<std::string> path, std::optional<std::string> folder);

/// The location block; the caller keys it by its paths so that other paths get a fresh state.
struct InfoLocation {
  std::vector<std::string> paths;
  /// Folders only, never file names.
  bool folderOnly = false;
  /// The rows without their labels.
  bool bare = false;
  std::shared_ptr<view::StateBase> createState() const;
};

struct InfoFile {
  std::string name;
  /// The track number's text; may be empty.
  std::string number;
  std::optional<kz::Track> track;
};

/// An album's files, one row each: number, name and, for tracks, the format and the duration.
struct InfoFileList {
  std::vector<InfoFile> files;
  view::View build(view::Context& context) const;
};

}  // namespace ui::info
