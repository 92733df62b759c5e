// Recursive change notices for one folder tree, from one inotify watch per folder, delivered on the UI thread.
// GIO's file monitors watch one folder only, so the tree is walked here and new folders are watched as they come.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
class FolderWatch {
 public:
  using OnChange = std::function<void(const FolderChange&)>;
  /// Called once, when the kernel dropped notices (queue overflow), the root went away or reading failed; no
  /// notices follow it. The holder may destroy the watch from inside the call.
  using OnEnd = std::function<void(const std::string& why)>;

  /// Throws std::system_error when the root cannot be watched.
  FolderWatch(const std::string& root, OnChange onChange, OnEnd onEnd);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  /// How many folders are watched now.
  std::size_t folders() const;

  /// The program's temporaries that the walks of the tree came upon, each taken once: whether a write cut short
  /// left them is for a worker to find out (see base::removeLeftover).
  std::vector<std::string> takeLeftovers();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace backends::local
