#include "support/private_home.hpp"

#include <stdexcept>
#include <stdlib.h>
#include <string>

namespace support {

PrivateHome::PrivateHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a private home folder");
  home_ = pattern;
  for (const char* sub : {"data", "config", "cache", "state", "runtime"})
    std::filesystem::create_directories(home_ / sub);
  std::filesystem::permissions(home_ / "runtime", std::filesystem::perms::owner_all);
  setenv("HOME", home_.c_str(), 1);
  setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (home_ / "state").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
  setenv("TMPDIR", home_.c_str(), 1);
}

PrivateHome::~PrivateHome() {
  std::error_code ignored;
  std::filesystem::remove_all(home_, ignored);
}

}  // namespace support
