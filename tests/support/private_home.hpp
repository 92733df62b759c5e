// A fresh home folder with its own XDG folders for one program run, so that tests and benchmarks never touch the
// user's files. Removed again when the object ends.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

/// A home of one test's own inside the program's private home: while it lives, HOME and the XDG data, config, cache
/// and state folders point into a fresh folder, so that nothing an earlier test saved is there; when it ends they
/// point back and the folder is removed. TMPDIR and XDG_RUNTIME_DIR stay, so that the displays, bus, keyring and
/// sound server started for the whole program keep running.
class TestHome {
 public:
  TestHome();
  ~TestHome();
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  const std::filesystem::path& path() const { return home_; }

 private:
  std::filesystem::path home_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

/// Gives every test of the program a TestHome of its own, made before its fixture and removed after it. Call once,
/// from a static of the test program.
bool giveEachTestAHomeOfItsOwn();

}  // namespace support
