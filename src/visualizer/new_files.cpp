#include "visualizer/new_files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/temporary_files.hpp"

namespace visualizer {

namespace fs = std::filesystem;

namespace {

/// A temporary written and waiting for its move; removed unless it was moved in.
struct Waiting {
  std::size_t index = 0;
  base::TemporaryFile file;
  Waiting() = default;
  Waiting(std::size_t i, base::TemporaryFile f) : index(i), file(std::move(f)) {}
  Waiting(Waiting&& other) noexcept : index(other.index), file(std::exchange(other.file, {})) {}
  Waiting& operator=(Waiting&&) = delete;
  ~Waiting() {
    if (file.fd < 0) return;
    // Removed while still locked, so that no sweep looks at it in between.
    if (!file.path.empty()) ::unlink(file.path.c_str());
    ::close(file.fd);
  }
  /// Closes it once it has its place.
  void placed() {
    file.path.clear();
    ::close(std::exchange(file.fd, -1));
  }
};

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

void writeAll(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) fail("cannot write", path, written < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

/// Moves the temporary to the target only while nothing is there; false with errno EEXIST when something is.
bool renameUnlessTaken(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace flag: look, then rename.
  struct stat info{};
  if (::lstat(to.c_str(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

void syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::fsync(fd) != 0 && errno != EINVAL)
    base::log("presets: could not flush folder {}: {}", folder.string(), std::strerror(errno));
  ::close(fd);
}

}  // namespace

std::vector<NewFileOutcome> putNewFiles(const std::vector<NewFile>& files) {
  std::vector<NewFileOutcome> outcomes(files.size());
  std::vector<Waiting> waiting;
  waiting.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    try {
      std::error_code ec;
      if (fs::exists(fs::symlink_status(file.target, ec))) {
        outcomes[i].kind = NewFileOutcome::already;
        continue;
      }
      fs::create_directories(file.target.parent_path());
      const std::string read = file.source ? base::readFile(*file.source) : std::string();
      Waiting w(i, base::createTemporarySibling(file.target, 0666));
      writeAll(w.file.fd, file.source ? std::string_view(read) : std::string_view(file.bytes), file.target);
      waiting.push_back(std::move(w));
    } catch (const fs::filesystem_error& error) {
      outcomes[i] = {NewFileOutcome::failed, error.what()};
    }
  }
  // One flush per file system takes every temporary's bytes to the disk before any of them is moved in.
  std::set<dev_t> flushed;
  for (auto& w : waiting) {
    struct stat info{};
    if (::fstat(w.file.fd, &info) != 0 || !flushed.insert(info.st_dev).second) continue;
    if (::syncfs(w.file.fd) != 0) {
      const int error = errno;
      for (auto& each : waiting)
        outcomes[each.index] = {NewFileOutcome::failed, std::string("cannot flush: ") + std::strerror(error)};
      return outcomes;
    }
  }
  std::set<fs::path> folders;
  for (auto& w : waiting) {
    const auto& target = files[w.index].target;
    if (renameUnlessTaken(w.file.path, target)) {
      w.placed();
      outcomes[w.index].kind = NewFileOutcome::saved;
      folders.insert(target.parent_path());
    } else if (errno == EEXIST) {
      outcomes[w.index].kind = NewFileOutcome::already;
    } else {
      outcomes[w.index] = {NewFileOutcome::failed, fs::filesystem_error("cannot move into place", target,
                                                                        std::error_code(errno, std::generic_category()))
                                                       .what()};
    }
  }
  for (const auto& folder : folders) syncFolder(folder);
  return outcomes;
}

}  // namespace visualizer
