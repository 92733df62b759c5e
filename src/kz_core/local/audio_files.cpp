/*
 * Tells audio files by extension, lists and stats folders through POSIX calls, and derives the
 * names and stamps stored for them. A listing starts with listEntries, which fills in path and
 * kind; statAudioFiles can then add the stat to the entries that are regular audio files. Failures
 * come back as none or as an entry without a stat, not as exceptions of their own.
 */
#include "kz_core/local/audio_files.hpp"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "base/digest.hpp"
#include "base/text.hpp"

namespace kz::local {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kAudioExtensions[] = {".flac", ".mp3", ".m4a",  ".mp4", ".aac", ".ogg", ".oga",
                                                 ".opus", ".wav", ".aiff", ".aif", ".ape", ".wma", ".m4b"};
constexpr std::string_view kCoverNames[] = {"cover", "folder", "front", "album", "artwork"};
constexpr std::string_view kCoverExtensions[] = {".jpg", ".jpeg", ".png", ".webp"};

/// The extension of the file name, from its last dot, lower-cased; none for a name whose only dot leads it.
std::string extensionOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return base::text::asciiLower(name.substr(dot));
}

}  // namespace

PathSet::PathSet(const std::vector<std::string>& paths) {
  for (const auto& path : paths) add(path);
}

void PathSet::add(const std::string& path) {
  // The set decides whether the path is new, so a duplicate does not enter the ordered list twice.
  if (paths_.insert(path).second) order_.push_back(path);
}

// Climbs from the path to its parents and compares whole paths: with "/music" in the set,
// "/music/a/b.flac" is found on the third test, while "/music2/b.flac" is not covered.
bool PathSet::covers(std::string_view path) const {
  if (paths_.empty()) return false;
  std::string current(path);
  while (true) {
    if (paths_.count(current)) return true;
    std::string parent = fs::path(current).parent_path().string();
    // The root is its own parent and a relative name ends in an empty one; without both tests the
    // climb would not end.
    if (parent == current || parent.empty()) return false;
    current = std::move(parent);
  }
}

bool isAudioFile(std::string_view path) {
  const std::string extension = extensionOf(path);
  return std::find(std::begin(kAudioExtensions), std::end(kAudioExtensions), extension) != std::end(kAudioExtensions);
}

std::string codecFor(std::string_view path, const ::tags::AudioMetadata* metadata) {
  std::string extension = extensionOf(path);
  if (!extension.empty()) extension.erase(0, 1);
  // These extensions name a container, not a codec, so the reader's finding wins and "aac" is the
  // fallback, also when metadata is null.
  if (extension == "m4a" || extension == "m4b" || extension == "mp4")
    return metadata && !metadata->codec.empty() ? metadata->codec : "aac";
  if (extension == "oga") return "ogg";
  if (extension == "aif") return "aiff";
  return extension;
}

std::int64_t mtimeMsOf(std::int64_t seconds, std::int64_t nanoseconds) {
  const std::int64_t micros = seconds * 1000000 + nanoseconds / 1000;
  // Integer division rounds towards zero, so times before the epoch are rounded by hand: -1 s and
  // 999500000 ns make -500 microseconds, and (500 + 999) / 1000 gives -1, not 0.
  return micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
}

std::vector<std::string> coverFileCandidates(const std::string& folder) {
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::vector<std::string> out;
  for (auto name : kCoverNames)
    for (auto extension : kCoverExtensions) out.push_back(prefix + std::string(name) + std::string(extension));
  return out;
}

std::string extractedCoverName(std::string_view folder, std::string_view mimetype) {
  std::string bytes;
  // An "é" (U+00E9) adds the single byte E9 here; hashing the UTF-8 text instead would give such
  // folders another cover name.
  for (char16_t unit : base::text::toUtf16(folder)) bytes.push_back(static_cast<char>(unit & 0xFF));
  const bool png = mimetype.find("png") != std::string_view::npos;
  return base::digestHex(base::DigestKind::md5, bytes) + (png ? ".png" : ".jpg");
}

EntryKind entryKindOf(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::none;
  if (S_ISDIR(st.st_mode)) return EntryKind::folder;
  if (S_ISREG(st.st_mode)) return EntryKind::file;
  return EntryKind::other;
}

// Read with readdir, not a directory iterator, whose paths split every entry's path into its parts.
std::optional<std::vector<FolderEntry>> listEntries(const std::string& folder, std::uint64_t* device) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return std::nullopt;
  if (device) {
    struct stat st{};
    if (::fstat(::dirfd(dir), &st) != 0) {
      ::closedir(dir);
      return std::nullopt;
    }
    *device = static_cast<std::uint64_t>(st.st_dev);
  }
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + '/';
  std::vector<FolderEntry> out;
  while (true) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // reset before each call because the lstat of an earlier entry may have set it.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string path = prefix + std::string(name);
    EntryKind kind = EntryKind::other;
    if (entry->d_type == DT_DIR)
      kind = EntryKind::folder;
    else if (entry->d_type == DT_REG)
      kind = EntryKind::file;
    else if (entry->d_type == DT_UNKNOWN)
      kind = entryKindOf(path);  // some file systems leave the type to lstat
    out.push_back({std::move(path), kind, std::nullopt});
  }
  // Taken before closedir, which may change errno.
  const bool failed = errno != 0;
  ::closedir(dir);
  // A half-read folder gives none, as a short list would pass for a complete one.
  if (failed) return std::nullopt;
  return out;
}

std::optional<std::uint64_t> deviceOf(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_dev);
}

void statAudioFiles(const std::string& folder, std::vector<FolderEntry>& entries) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  for (auto& entry : entries) {
    if (entry.kind != EntryKind::file || !isAudioFile(entry.path)) continue;
    struct stat st{};
    // The name after the last slash is looked up in the opened folder, so the entries must lie
    // directly in it. Without a slash, npos + 1 wraps to 0 and the whole path is used.
    if (::fstatat(dir, entry.path.c_str() + entry.path.rfind('/') + 1, &st, 0) == 0) entry.stat = st;
  }
  ::close(dir);
}

}  // namespace kz::local
