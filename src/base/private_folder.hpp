// Where the program's private temporary folder usually lies, and the test that a folder is the user's own, as a
// header alone: the render plug-in, which links no module of the program, keeps its working files there too.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/product.hpp"

namespace base {

/// "kestrune-<uid>" under $TMPDIR (when absolute) or /tmp. `privateTempDir` uses another one for the rest of the
/// run when someone else holds this one.
inline std::filesystem::path usualPrivateTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path root = tmp != nullptr && tmp[0] == '/' ? std::filesystem::path(tmp) : "/tmp";
  return root / (std::string(kFolderName) + "-" + std::to_string(::getuid()));
}

/// Whether a folder is the user's own and closed to others (closing it when it is the user's but open); a link is
/// never taken.
inline bool isPrivateFolder(const std::filesystem::path& folder) {
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0) return false;
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
  return true;
}

}  // namespace base
