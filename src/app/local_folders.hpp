// The application state's local folders: opening the folder library on this computer, adding, removing, renaming and
// rescanning its folders, and signing in to the network share a folder lies on with the sign-in kept for it. Part of
// AppState, which owns it and whose listeners hear its changes. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"

namespace backends::local {
class LocalBackend;
}

namespace app {

class LocalFolders : public StatePart {
 public:
  using StatePart::StatePart;

  /// The local-folders source itself (its folders, scans and counts), once opened; null until then.
  std::shared_ptr<backends::local::LocalBackend> localFolders() const { return localSource_; }

  base::Task<> addFolder(std::string path);
  base::Task<> removeFolder(std::string libraryId);
  void renameFolder(std::string libraryId, std::string name);
  base::Task<> rescanFolder(std::string libraryId);
  base::Task<> rescanFolders();
  /// Connects the network share that holds the path with the user and password kept for it, when one is kept. The
  /// local folders ask it before they read a folder on a share; a kept sign-in that cannot be read fails it.
  base::Task<> signInToShare(std::string path);

 private:
  friend class AppState;

  /// Opens the folder library once; later calls give the same one.
  base::Task<std::shared_ptr<backends::local::LocalBackend>> openLocal();
  void dispose() { localListening_.reset(); }

  std::shared_ptr<backends::local::LocalBackend> localSource_;
  std::optional<base::Task<std::shared_ptr<backends::local::LocalBackend>>> localOpening_;
  std::int64_t localRevision_ = 0;
  std::int64_t localContent_ = 0;
  base::Subscription localListening_;
};

}  // namespace app
