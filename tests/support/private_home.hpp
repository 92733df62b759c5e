// A fresh home folder with its own XDG folders for one program run, so that tests and benchmarks never touch the
// user's files. Removed again when the object ends.
#pragma once

#include <filesystem>

namespace support {

class PrivateHome {
 public:
  /// Makes the folder and points HOME, the XDG variables and TMPDIR into it.
  PrivateHome();
  ~PrivateHome();
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

  const std::filesystem::path& path() const { return home_; }

 private:
  std::filesystem::path home_;
};

}  // namespace support
