// Deleting audio files with undo: a deleted file takes a held name in its own folder and leaves the library at
// once; when its hold ends it goes to the desktop's trash, and undo puts it and its rows back as they were. The held
// names are listed beside the database, so that a start after a crash finishes what the last run left held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backends/local/source_part.hpp"
#include "base/task.hpp"
#include "kz_core/backend_sides.hpp"

namespace backends::local {

struct HeldFile;

class Deletions : public SourcePart {
 public:
  /// Sends a file to the desktop's trash; fails with a file-system error when the trash refuses it.
  using Trash = std::function<base::Task<>(std::filesystem::path)>;

  explicit Deletions(LocalBackend& source);
  ~Deletions() override;

  /// Holds each track's file for `kHoldTime`, its rows gone from the library meanwhile.
  base::Task<kz::FilesDeleted> deleteFiles(std::vector<std::string> trackIds);
  base::Task<kz::FilesRestored> restoreFiles(std::vector<std::string> trackIds);
  /// Trashes the files the last run left held, or gives them their names back when the trash refuses them.
  base::Task<> finishFromLastTime();
  /// Ends every hold's timer: the source is closing, and the held files are finished at the next start.
  void stop();
  void setTrash(Trash trash) { trash_ = std::move(trash); }

 private:
  std::shared_ptr<HeldFile> take(std::int64_t row);
  base::Task<> trashHeld(std::string path, std::string held);
  /// The end of a file's hold: to the trash, or back to the library when the trash refuses it.
  base::Task<> finish(std::int64_t row);
  void rowBack(const HeldFile& file);
  void saveList();

  // In the order of deletion; files a refused trash left under their held name.
  std::vector<std::pair<std::int64_t, std::shared_ptr<HeldFile>>> held_;
  std::vector<std::pair<std::string, std::string>> leftOver_;  // own path, held path
  Trash trash_;
};

}  // namespace backends::local
