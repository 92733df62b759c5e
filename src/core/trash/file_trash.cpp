/*
 * Moves a file to the trash through GIO on a worker and turns a refusal into a filesystem error.
 * `trash` hands the path to `moveToTrash`, which translates GIO's code with `errnoOfTrashError`
 * and, after a reported success, checks that nothing is left at the path.
 */
#include "core/trash/file_trash.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>
#include <gio/gio.h>

#include "base/worker.hpp"

namespace core {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void refused(const fs::path& path, int code) {
  throw fs::filesystem_error(fmt::format("The Recycle Bin did not take it ({})", code), path,
                             std::error_code(code, std::generic_category()));
}

/// Worker thread.
void moveToTrash(const fs::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  GError* error = nullptr;
  const bool done = g_file_trash(file, nullptr, &error);
  g_object_unref(file);
  if (!done) {
    // GIO error codes are numbered per domain, so one from another domain is not translated and
    // becomes EIO.
    const int code = error && error->domain == G_IO_ERROR ? errnoOfTrashError(error->code) : EIO;
    g_clear_error(&error);
    refused(path, code);
  }
  std::error_code ignored;
  // `symlink_status` does not follow links, so a link left behind counts even when its target is
  // gone.
  if (fs::symlink_status(path, ignored).type() != fs::file_type::not_found) refused(path, 0);
}

}  // namespace

int errnoOfTrashError(int gioErrorCode) {
  switch (gioErrorCode) {
    case G_IO_ERROR_NOT_FOUND:
      return ENOENT;
    case G_IO_ERROR_PERMISSION_DENIED:
      return EACCES;
    case G_IO_ERROR_READ_ONLY:
      return EROFS;
    case G_IO_ERROR_BUSY:
      return EBUSY;
    case G_IO_ERROR_NOT_SUPPORTED:
      return ENOTSUP;
    case G_IO_ERROR_NO_SPACE:
      return ENOSPC;
    case G_IO_ERROR_IS_DIRECTORY:
      return EISDIR;
    case G_IO_ERROR_FILENAME_TOO_LONG:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

base::Task<> FileTrash::trash(fs::path path) const {
  co_await base::runInWorker([path] { moveToTrash(path); });
}

}  // namespace core
