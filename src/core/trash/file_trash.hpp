// Sends one file to the desktop's trash, from which the user can restore it, instead of deleting it for good.
#pragma once

#include <filesystem>

#include "base/task.hpp"

namespace core {

/// No state; one instance serves every caller. Each call runs on the worker pool.
class FileTrash {
 public:
  /// Completes when the trash took the file and nothing is left at its path. Fails with a
  /// std::filesystem::filesystem_error for `path` whose message is "The Recycle Bin did not take it (N)" and whose
  /// code is the system's error number N (ENOENT, EACCES, EPERM, EROFS, EBUSY ...); N is 0 when the move was reported
  /// done but the file is still there.
  base::Task<> trash(std::filesystem::path path) const;
};

/// The error number for a refusal of the trash, from GIO's error code.
int errnoOfTrashError(int gioErrorCode);

}  // namespace core
