// How this copy was installed and whether it can update itself, and the command that installs a downloaded update
// once the program has ended. `updatable` is the program's one test of an installed copy: the desktop entries act
// only when it holds.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace updates {

/// The process environment's value of a name, or nothing when unset.
std::optional<std::string> environmentValue(const std::string& name);

/// A program to start and its arguments (the first argument is not the program's name).
struct InstallCommand {
  std::string executable;
  std::vector<std::string> arguments;
};

/// What the installed-copy test looks at; `ofThisProcess` reads the running program's own.
struct TargetInputs {
  /// The program's executable, links resolved.
  std::filesystem::path executable;
  /// The process the installer waits for.
  long processId = 0;
  /// The environment's value of a name, or nothing when unset.
  std::function<std::optional<std::string>(const std::string&)> environment;
  /// Where the package puts the executable, the package manager's list of its files, and the command that starts
  /// the packaged program again.
  std::filesystem::path packagedExecutable = "/usr/lib/kestrune/kestrune";
  std::filesystem::path dpkgList = "/var/lib/dpkg/info/kestrune.list";
  std::string packagedLauncher = "/usr/bin/kestrune";

  static TargetInputs ofThisProcess();
};

class UpdateTarget {
 public:
  /// The test itself: an AppImage when `APPIMAGE` names a file and the executable lies inside the mounted image
  /// (`APPDIR`), else the Debian package when the executable is the packaged one and dpkg lists the package.
  static UpdateTarget linux(const TargetInputs& inputs = TargetInputs::ofThisProcess());

  /// Always "latest-linux.json".
  const std::string& feedFileName() const { return feedFileName_; }
  /// "deb" for the package, none for the AppImage (whose file record is the feed's top level).
  const std::optional<std::string>& feedKey() const { return feedKey_; }
  bool updatable() const { return updatable_; }
  /// An AppImage: a downloaded update is installed at every quit, not only on a restart asked for.
  bool appImage() const { return appImage_; }
  /// The detached command that waits for this process to end and installs `file`, checked against `sha512`; it
  /// starts the program again when `relaunch`.
  InstallCommand installer(const std::filesystem::path& file, bool relaunch, const std::string& sha512) const;

 private:
  UpdateTarget() = default;

  std::string feedFileName_ = "latest-linux.json";
  std::optional<std::string> feedKey_;
  bool updatable_ = false;
  bool appImage_ = false;
  long processId_ = 0;
  std::filesystem::path appImagePath_;
  std::string packagedLauncher_;
};

}  // namespace updates
