/*
 * Replaces files through a temporary sibling, reads whole files, and finds or creates the
 * program's folders. An AtomicFile is constructed, written any number of times and committed once;
 * a failed step discards the temporary and sets fd_ to -1, after which further writes, flushes and
 * commits throw logic_error. Failed system calls that matter to the caller become filesystem_error
 * through throwError, while those that leave the result usable are only logged.
 */
#include "base/files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>
#include <glib.h>

#include "base/log.hpp"
#include "base/private_folder.hpp"
#include "base/product.hpp"
#include "base/temporary_files.hpp"

namespace base {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void throwError(const std::string& what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

int retryOnInterrupt(const auto& call) {
  int result;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}

// The file a write replaces: the target itself, or the file a link points to.
fs::path realTarget(const fs::path& target) {
  std::error_code error;
  if (!fs::is_symlink(target, error)) return target;
  const fs::path resolved = fs::weakly_canonical(target, error);
  return error ? target : resolved;
}

fs::path homeDir() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  return g_get_home_dir();
}

fs::path userFolder(const char* variable, const char* defaultUnderHome) {
  const char* value = std::getenv(variable);
  const fs::path root = value != nullptr && value[0] == '/' ? fs::path(value) : homeDir() / defaultUnderHome;
  fs::path folder = root / kFolderName;
  ensureFolder(folder);
  return folder;
}

}  // namespace

void flushFolder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // EINVAL is how fsync reports that this kind of descriptor cannot be flushed, so it is expected
  // and not logged.
  if (fsync(fd) != 0 && errno != EINVAL)
    log("files: could not flush folder {}: {}", displayPath(folder), g_strerror(errno));
  close(fd);
}

AtomicFile::AtomicFile(fs::path target, WriteOptions options)
    : target_(realTarget(target)), flushFolder_(options.flushFolder) {
  if (options.createFolders && target_.has_parent_path()) ensureFolder(target_.parent_path());
  struct stat old{};
  const bool replacing = stat(target_.c_str(), &old) == 0;
  // With default options a replaced file of mode 0640 stays 0640; with exactMode and mode 0600 it
  // becomes 0600. A new file under umask 022 gets 0644 from the default 0666. The mask drops the
  // file type bits that stat puts in st_mode.
  const mode_t mode = replacing && !options.exactMode ? old.st_mode & 07777 : options.mode;
  auto temporary = createTemporarySibling(target_, mode);
  fd_ = temporary.fd;
  temporary_ = std::move(temporary.path);
  // The umask narrowed the mode at creation; a replaced file keeps exactly the mode it had.
  if ((replacing || options.exactMode) && fchmod(fd_, mode) != 0) fail("cannot set the mode of", errno);
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) throw std::logic_error("AtomicFile written after commit or failure");
  // New bytes are not on the disk yet, so put must flush again even if flush was called before.
  flushed_ = false;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    // The system may take only part of the bytes, and the loop offers the rest again. A result of
    // zero sets no errno, so it is reported as a full disk instead of looping forever.
    if (written <= 0) fail("cannot write", written < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

void AtomicFile::startFlush() noexcept {
  // Offset 0 with length 0 means the whole file up to its end.
  if (fd_ >= 0) static_cast<void>(sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE));
}

void AtomicFile::flush() {
  if (fd_ < 0) throw std::logic_error("AtomicFile flushed after commit or failure");
  if (fsync(fd_) != 0) fail("cannot flush", errno);
  flushed_ = true;
}

void AtomicFile::commit() { put(false); }

bool AtomicFile::commitUnlessTaken() { return put(true); }

bool AtomicFile::put(bool unlessTaken) {
  if (fd_ < 0) throw std::logic_error("AtomicFile committed twice or after failure");
  if (!flushed_ && fsync(fd_) != 0) fail("cannot flush", errno);
  // The temporary stays open, and so locked against the sweeps of leftovers, until it has its place.
  if (unlessTaken ? !renameUnlessTaken() : rename(temporary_.c_str(), target_.c_str()) != 0) {
    // Saved first, because the unlink and close in discard can overwrite errno.
    const int error = errno;
    discard();
    if (unlessTaken && error == EEXIST) return false;
    throwError("cannot replace", target_, error);
  }
  // The temporary's name no longer exists after the rename. Clearing it keeps the destructor's
  // discard from unlinking a file that someone else may since have created there; fd_ is reset for
  // the same reason, as descriptor numbers are reused.
  temporary_.clear();
  const int fd = fd_;
  fd_ = -1;
  // Every byte was flushed before the rename; a late report of the close changes nothing on the disk.
  if (close(fd) != 0) log("files: closing {} failed: {}", displayPath(target_), g_strerror(errno));
  // A bare file name such as "a.json" has no parent path; its folder is the current one.
  if (flushFolder_) flushFolder(target_.has_parent_path() ? target_.parent_path() : fs::path("."));
  return true;
}

bool AtomicFile::renameUnlessTaken() {
  if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace flag: look, then rename.
  struct stat info{};
  // lstat does not follow links, so a link that points nowhere also counts as taken.
  if (lstat(target_.c_str(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  // Only ENOENT shows that the name is free. After another failure errno stays set for put, which
  // reports it.
  if (errno != ENOENT) return false;
  return rename(temporary_.c_str(), target_.c_str()) == 0;
}

// Discards before throwing, because the constructor calls this too, and a destructor does not run
// for an object whose constructor threw. The error is passed as a value, since discard may change
// errno.
void AtomicFile::fail(const char* what, int error) {
  discard();
  throwError(what, target_, error);
}

void AtomicFile::discard() noexcept {
  // Removed while still locked, so that no sweep looks at it in between.
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void writeFileAtomic(const fs::path& target, std::string_view bytes, WriteOptions options) {
  AtomicFile file(target, options);
  file.write(bytes);
  file.commit();
}

std::string readFile(const fs::path& path) {
  const int fd = retryOnInterrupt([&] { return open(path.c_str(), O_RDONLY | O_CLOEXEC); });
  if (fd < 0) throwError("cannot open", path, errno);
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      throwError("cannot read", path, error);
    }
    if (got == 0) break;
    content.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return content;
}

std::optional<std::string> readFileIfExists(const fs::path& path) {
  try {
    return readFile(path);
  } catch (const fs::filesystem_error& error) {
    // A missing parent folder gives the same code and so also counts as no file; a refused
    // permission, for one, is thrown on.
    if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    throw;
  }
}

std::optional<fs::path> moveAside(const fs::path& file, std::string_view suffix) {
  fs::path aside = file;
  // Appends to the name without a separator: "list.json" becomes "list.json.bad" in the same
  // folder, which keeps the rename within one folder.
  aside += std::string(suffix);
  if (rename(file.c_str(), aside.c_str()) == 0) return aside;
  if (errno != ENOENT)
    log("files: could not move {} aside to {}: {}", displayPath(file), displayPath(aside), g_strerror(errno));
  return std::nullopt;
}

void ensureFolder(const fs::path& folder, unsigned mode) {
  if (fs::is_directory(folder)) return;
  if (folder.has_parent_path() && folder.parent_path() != folder) fs::create_directories(folder.parent_path());
  // EEXIST is accepted when a folder is there now: another thread or process may have created it
  // since the check above.
  if (mkdir(folder.c_str(), mode) != 0 && !(errno == EEXIST && fs::is_directory(folder)))
    throwError("cannot create folder", folder, errno);
}

fs::path dataDir() { return userFolder("XDG_DATA_HOME", ".local/share"); }
fs::path configDir() { return userFolder("XDG_CONFIG_HOME", ".config"); }
fs::path cacheDir() { return userFolder("XDG_CACHE_HOME", ".cache"); }

fs::path privateTempDir() {
  // Once the usual name was found taken by someone else, the replacement holds for the run.
  static std::mutex mutex;
  static fs::path replacement;
  std::lock_guard lock(mutex);
  // Checked again on each call; if the replacement has been removed meanwhile, the usual name is
  // tried anew.
  if (!replacement.empty() && isPrivateFolder(replacement)) return replacement;

  fs::path usual = usualPrivateTempDir();
  const fs::path root = usual.parent_path();
  // An existing entry is no error yet: isPrivateFolder decides below whether it can be used.
  if (mkdir(usual.c_str(), 0700) != 0 && errno != EEXIST) throwError("cannot create folder", usual, errno);
  if (isPrivateFolder(usual)) return usual;

  std::string pattern = (root / fmt::format("{}-{}-XXXXXX", kFolderName, getuid())).string();
  // mkdtemp writes the random letters over the six X's in the string itself, so afterwards
  // `pattern` is the path of the new folder.
  if (mkdtemp(pattern.data()) == nullptr) throwError("cannot create a temporary folder", pattern, errno);
  replacement = pattern;
  log("files: {} is not a private folder of this user; using {}", displayPath(usual), displayPath(replacement));
  return replacement;
}

std::string displayPath(const fs::path& path) {
  gchar* shown = g_filename_display_name(path.c_str());
  std::string text(shown);
  g_free(shown);
  return text;
}

}  // namespace base
