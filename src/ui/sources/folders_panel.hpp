// The folders half of the sources page: each folder library with its path, track count or scan state, music or
// audiobooks, rescan and remove; the footer that adds folders and rescans them all; and the total of their
// tracks for the group's heading.
#pragma once

#include <functional>
#include <string>

#include "base/task.hpp"
#include "view/core.hpp"

namespace sources {

struct FoldersPanel {
  view::View build(view::Context& context) const;
};

/// The folders' tracks in all, small and dimmed; nothing without folders.
struct FoldersTotal {
  view::View build(view::Context& context) const;
};

struct FolderRow {
  std::string name;
  std::string path;
  std::int64_t tracks = 0;
  std::optional<std::string> problem;
  bool scanning = false;
  bool updating = false;
  bool books = false;
  view::Action onRescan;
  view::Action onRemove;
  std::function<void(std::string)> onRename;
  std::function<void(bool)> onKind;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Asks the desktop for a folder and adds it as a library; a cancelled chooser does nothing.
base::Task<> pickAndAddFolder(view::Context& context);

}  // namespace sources
