// Files the program writes and reads: atomic replacement, moving an unreadable file aside, the program's XDG
// folders and a private temporary folder. Paths are std::filesystem::path, whose bytes need not be UTF-8.
// Failures throw std::filesystem::filesystem_error, which names the path and the system's reason.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

/// How a file is written.
struct WriteOptions {
  /// Permission bits for a file that does not exist yet (the umask applies); a replaced file keeps its own mode.
  unsigned mode = 0666;
  /// Create missing parent folders (the last one private to the user).
  bool createFolders = true;
  /// Give the file exactly `mode`, also when it replaces one with another.
  bool exactMode = false;
  /// Flush the folder after the rename, so that the new file is the one a crash leaves. A caller that replaces
  /// several files of one folder may turn it off and call `flushFolder` once for them all, before it tells anyone
  /// the files are written.
  bool flushFolder = true;
};

/// Replaces a file as a whole or not at all. The bytes go to an exclusive, locked temporary sibling (see
/// temporary_files.hpp), which on `commit` is flushed to the disk and renamed over the target, and the folder is
/// flushed too (see `WriteOptions::flushFolder`). Until then, and after any failure, the old file is untouched; a file
/// that is dropped or fails removes its temporary, and one a killed process left is removed by a later sweep. A target
/// that is a symbolic link has the file it points to replaced, so the link stays.
class AtomicFile {
 public:
  explicit AtomicFile(std::filesystem::path target, WriteOptions options = {});
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// Appends bytes; throws when the system does not take them all (a full disk, a size limit).
  void write(std::string_view bytes);

  /// Has the system begin writing the bytes so far to the disk, without waiting: a later `flush` or `commit` then
  /// finds most of them there. Only a hint; failures show at the flush.
  void startFlush() noexcept;

  /// Puts every byte so far on the disk, which `commit` would otherwise do first. Several files flushed side by
  /// side after all of them were written share the disk's journal commits, where one flush after each write waits
  /// for one commit each.
  void flush();

  /// Puts the file in place. Afterwards the object is spent.
  void commit();

  /// Puts the file in place unless something is at the target already; then drops it and gives false.
  bool commitUnlessTaken();

  const std::filesystem::path& temporaryPath() const { return temporary_; }

 private:
  bool put(bool unlessTaken);
  bool renameUnlessTaken();
  [[noreturn]] void fail(const char* what, int error);
  void discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool flushFolder_ = true;
  bool flushed_ = false;
};

/// Flushes a folder's entries to the disk, so that the renames made in it survive a crash. Not every file system
/// can; the renames have happened by then, so a failure is only logged.
void flushFolder(const std::filesystem::path& folder);

/// Writes a whole file atomically (see AtomicFile).
void writeFileAtomic(const std::filesystem::path& target, std::string_view bytes, WriteOptions options = {});

/// The whole content of a file.
std::string readFile(const std::filesystem::path& path);

/// The whole content of a file, or nothing when there is no file; other failures throw.
std::optional<std::string> readFileIfExists(const std::filesystem::path& path);

/// The suffix for a file that could not be read and was moved aside.
inline constexpr std::string_view kAsideSuffix = ".bad";

/// Renames an unreadable file to its own name with the suffix appended, replacing an older file of that name, so
/// that a fresh one can take its place and the old one is kept for a look. Gives the new path, or nothing when
/// there was no file or the rename failed (then logged).
std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file,
                                               std::string_view suffix = kAsideSuffix);

/// Creates a folder and its parents when missing; the folder itself gets `mode`, parents the usual mode.
void ensureFolder(const std::filesystem::path& folder, unsigned mode = 0700);

/// The program's folders under $XDG_DATA_HOME, $XDG_CONFIG_HOME and $XDG_CACHE_HOME (or their defaults under the
/// home folder when unset or not absolute), created when missing.
std::filesystem::path dataDir();
std::filesystem::path configDir();
std::filesystem::path cacheDir();

/// A temporary folder only the user can enter: "kestrune-<uid>" under $TMPDIR or /tmp, created with mode 0700 and
/// checked to be a real folder owned by the user. When someone else holds that name (or made it a link), a fresh
/// folder with a random name is used instead, for the rest of the run.
std::filesystem::path privateTempDir();

/// A path as UTF-8 for showing and logging; bytes that are not UTF-8 become U+FFFD.
std::string displayPath(const std::filesystem::path& path);

}  // namespace base
