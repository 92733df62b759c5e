// Recursive change notices for one folder tree, from one inotify watch per folder, delivered on the UI thread.
// GIO's file monitors watch one folder only, so the tree is walked here and new folders are watched as they come.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"

namespace backends::local {

/// One change below a watched folder.
struct FolderChange {
  enum class Kind { created, modified, deleted, moved };
  Kind kind = Kind::modified;
  std::string path;
  bool isFolder = false;
  std::optional<std::string> destination;  ///< where a moved entry went
};

/// Watching starts in the constructor and ends with the object. UI thread only.
///
/// The root is watched at once; the folders below it are walked and watched in a worker, which hands what it
/// watched to the UI thread in slices, so that a large library never holds the window. Notices are read once a walk
/// has ended: the kernel keeps them meanwhile, and by then every folder they name is known.
class FolderWatch {
 public:
  using OnChange = std::function<void(const FolderChange&)>;
  /// Called once, when the kernel dropped notices (queue overflow), the root went away or reading failed; no
  /// notices follow it. The holder may destroy the watch from inside the call.
  using OnEnd = std::function<void(const std::string& why)>;

  /// Throws std::system_error when the root cannot be watched; its code is ENOSPC when the system's limit on
  /// watches (fs.inotify.max_user_watches) is reached.
  FolderWatch(const std::string& root, OnChange onChange, OnEnd onEnd);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  /// Ends when the first walk has watched every folder below the root that it could.
  base::Task<> ready() const;
  /// How many folders are watched now, as far as the walks have handed them over.
  std::size_t folders() const;

  /// The program's temporaries that the walks of the tree came upon, each taken once: whether a write cut short
  /// left them is for a worker to find out (see base::removeLeftover).
  std::vector<std::string> takeLeftovers();
  /// The folders that the system's limit on watches left unwatched, the outermost of each such part of the tree,
  /// each taken once. Changes inside them go unseen.
  std::vector<std::string> takeUnwatched();
  /// Called when a walk after the first (of a folder made or moved in while watching) has left folders unwatched,
  /// which `takeUnwatched` then gives.
  void onLaterUnwatched(std::function<void()> called);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

/// The system's limit on watches per user (fs.inotify.max_user_watches, or the lower limit of the user namespace);
/// none when it cannot be read.
std::optional<std::int64_t> watchLimit();

}  // namespace backends::local
