/*
 * Finds the bundle folder from the running executable and builds the paths of what lies in it by
 * joining, without checking that they exist.
 */
#include "view/embed/project.hpp"

#include <filesystem>
#include <system_error>

#include "view/embed/embedding.hpp"

namespace view::embed {

// An executable at /opt/k/run gives /opt/k; when the link can't be read, the current directory
// serves instead.
Project Project::ofExecutable() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Project(std::filesystem::current_path(error).string());
  return Project(self.parent_path().string());
}

std::string Project::libraryPath() const { return (std::filesystem::path(bundleFolder_) / kAppLibrary).string(); }

std::string Project::pluginPath() const { return (std::filesystem::path(bundleFolder_) / kPresetviewLibrary).string(); }

std::string Project::dataFolder() const { return (std::filesystem::path(bundleFolder_) / "data").string(); }

}  // namespace view::embed
