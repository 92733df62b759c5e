// Where the hosted application lives: the bundle folder beside the running executable (its "lib" and "data"), and
// the arguments its entry point gets.
#pragma once

#include <string>
#include <vector>

namespace view::embed {

class Project {
 public:
  /// The project of the running executable: its folder is the bundle.
  static Project ofExecutable();
  explicit Project(std::string bundleFolder) : bundleFolder_(std::move(bundleFolder)) {}

  const std::string& bundleFolder() const { return bundleFolder_; }
  std::string libraryPath() const;
  /// The render plug-in, which may be absent.
  std::string pluginPath() const;
  std::string dataFolder() const;

  /// The entry point's arguments (after the program name).
  void setArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }
  const std::vector<std::string>& arguments() const { return arguments_; }

 private:
  std::string bundleFolder_;
  std::vector<std::string> arguments_;
};

}  // namespace view::embed
