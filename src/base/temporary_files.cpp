#include "base/temporary_files.hpp"

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>
#include <glib.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/product.hpp"

namespace base {
namespace fs = std::filesystem;
namespace {

// How many fresh names to try before giving up on making a temporary.
constexpr int kAttempts = 8;
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomDigits = 8;
// The longest file name most Linux file systems take.
constexpr std::size_t kNameMax = NAME_MAX;

// ".kestrune-"
std::string marker() { return fmt::format(".{}-", kFolderName); }

[[noreturn]] void throwError(const std::string& what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The name's first bytes that leave room for the rest, cut between UTF-8 characters.
std::string_view cut(std::string_view name, std::size_t room) {
  if (name.size() <= room) return name;
  std::size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

std::string temporaryName(std::string_view name, long pid, std::uint32_t random) {
  const std::string tail = fmt::format("{}{}-{:0{}x}{}", marker(), pid, random, kRandomDigits, kSuffix);
  return fmt::format(".{}{}", cut(name, kNameMax - 1 - tail.size()), tail);
}

bool isDigits(std::string_view text, bool hex) {
  if (text.empty()) return false;
  for (const char c : text)
    if (!(c >= '0' && c <= '9') && !(hex && c >= 'a' && c <= 'f')) return false;
  return true;
}

// The process is alive; one that belongs to another user counts too.
bool processAlive(long pid) {
  return pid > 0 && pid <= INT_MAX && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// A lock that the file system does not offer, as against one that someone else holds.
bool locksUnsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

// Leftovers that could not be removed: told once, and not tried again for the rest of the run.
std::mutex unremovedMutex;
std::set<fs::path> unremovedFiles;

bool knownUnremoved(const fs::path& file) {
  std::lock_guard lock(unremovedMutex);
  return unremovedFiles.contains(file);
}

Leftover unremoved(const fs::path& file, int error) {
  {
    std::lock_guard lock(unremovedMutex);
    if (!unremovedFiles.insert(file).second) return Leftover::unremoved;
  }
  log("files: a temporary left by an ended write could not be removed: {}: {}", displayPath(file), g_strerror(error));
  return Leftover::unremoved;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

TemporaryFile createTemporarySibling(const fs::path& target, unsigned mode) {
  const fs::path folder = target.parent_path();
  const std::string name = target.filename().string();
  const long pid = ::getpid();
  int error = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    TemporaryFile file{-1, folder / temporaryName(name, pid, g_random_int())};
    do file.fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) {
      error = errno;
      if (error == EEXIST) continue;
      break;
    }
    // Locked before its first byte: a sweep that took the lock in between removes the file, and a fresh name
    // is tried. A file system without locks leaves the sweeps to tell by the process id alone.
    if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0 && !locksUnsupported(errno)) {
      error = errno;
      ::close(file.fd);
      continue;
    }
    struct stat info{};
    if (::fstat(file.fd, &info) != 0 || info.st_nlink == 0) {
      error = ENOENT;
      ::close(file.fd);
      continue;
    }
    return file;
  }
  throwError("cannot create a temporary file", folder / temporaryName(name, pid, 0), error);
}

std::optional<long> temporaryWriter(std::string_view fileName) {
  if (fileName.size() < 2 || fileName[0] != '.' || !fileName.ends_with(kSuffix)) return std::nullopt;
  const std::string_view rest = fileName.substr(0, fileName.size() - kSuffix.size());
  const std::string mark = marker();
  const std::size_t at = rest.rfind(mark);
  // At least one byte of the replaced file's name lies between the leading dot and the mark.
  if (at == std::string_view::npos || at < 2) return std::nullopt;
  const std::string_view stamp = rest.substr(at + mark.size());
  const std::size_t dash = stamp.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view pid = stamp.substr(0, dash), random = stamp.substr(dash + 1);
  if (!isDigits(pid, false) || random.size() != kRandomDigits || !isDigits(random, true)) return std::nullopt;
  long value = 0;
  const auto parsed = std::from_chars(pid.data(), pid.data() + pid.size(), value);
  if (parsed.ec != std::errc() || parsed.ptr != pid.data() + pid.size() || value <= 0) return std::nullopt;
  return value;
}

Leftover removeLeftover(const fs::path& file) {
  const auto writer = temporaryWriter(file.filename().string());
  if (!writer) return Leftover::notOurs;
  if (knownUnremoved(file)) return Leftover::unremoved;
  // This process's own temporaries are being written now (a lock does not tell within one process everywhere).
  if (*writer == ::getpid()) return Leftover::inUse;
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened{};
  if (fd.get() >= 0) {
    if (::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return Leftover::notOurs;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (!locksUnsupported(errno)) return Leftover::inUse;
      if (processAlive(*writer)) return Leftover::inUse;
    }
    // Only the file that was looked at goes, not one that took its place meanwhile.
    struct stat now{};
    if (::lstat(file.c_str(), &now) != 0 || now.st_dev != opened.st_dev || now.st_ino != opened.st_ino)
      return Leftover::notOurs;
  } else {
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return Leftover::notOurs;
    // A file that cannot be opened for its lock (no read permission) is judged by its writer's process alone.
    struct stat info{};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Leftover::notOurs;
    if (processAlive(*writer)) return Leftover::inUse;
  }
  if (::unlink(file.c_str()) == 0) return Leftover::removed;
  if (errno == ENOENT) return Leftover::notOurs;
  return unremoved(file, errno);
}

std::size_t removeLeftovers(const fs::path& folder) {
  std::size_t removed = 0;
  std::error_code error;
  const auto options = fs::directory_options::skip_permission_denied;
  for (auto it = fs::recursive_directory_iterator(folder, options, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code kind;
    if (it->is_symlink(kind) || !it->is_regular_file(kind)) continue;
    if (!temporaryWriter(it->path().filename().string())) continue;
    if (removeLeftover(it->path()) == Leftover::removed) ++removed;
  }
  if (removed > 0) log("files: removed {} temporaries left by ended writes under {}", removed, displayPath(folder));
  return removed;
}

std::size_t removeProgramLeftovers() {
  std::size_t removed = 0;
  for (const auto& folder : {dataDir(), configDir(), cacheDir()}) removed += removeLeftovers(folder);
  return removed;
}

std::size_t removeWhatEndedCopiesLeft(const fs::path& folder, std::string_view prefix) {
  std::size_t removed = 0;
  std::error_code error;
  for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(name).substr(prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || !isDigits(rest.substr(0, dash), false)) continue;
    const std::string_view digits = rest.substr(0, dash);
    long pid = 0;
    const auto parsed = std::from_chars(digits.begin(), digits.end(), pid);
    if (parsed.ec != std::errc() || pid <= 0 || pid == ::getpid() || processAlive(pid)) continue;
    std::error_code ignored;
    if (fs::remove_all(it->path(), ignored) > 0) ++removed;
  }
  if (removed > 0)
    log("files: removed {} {} that ended copies left in {}", removed, removed == 1 ? "thing" : "things",
        displayPath(folder));
  return removed;
}

}  // namespace base
