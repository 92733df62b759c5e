/*
 * Names, holds and removes picture files with a shared lock for each holder and an exclusive one
 * for a removal. holdPicture writes a file if it is missing, locks it and then checks that the
 * name still leads to the locked file; removeUnnamedPicture makes the same check before it
 * unlinks. PictureHolds counts holders within the process, and HeldPicture ties a count and an
 * open descriptor to one object's lifetime. A new caller must keep its HeldPicture until its rows
 * are written.
 */
#include "backends/local/chosen_pictures.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "base/digest.hpp"
#include "base/files.hpp"

namespace backends::local {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "user_";
// An MD5 digest has 16 bytes, two hex digits each.
constexpr std::size_t kDigestLength = 32;
/// Looks at a picture that a removal took meanwhile before the edit gives up.
constexpr int kHoldAttempts = 4;

// These errors mean that the file system offers no such lock, not that somebody holds it. Callers
// then go on without one and rely on PictureHolds and stillThere.
bool locksUnsupported(int error) {
  return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

/// Whether the open file is still the one at `file`, not one removed or replaced since it was opened.
bool stillThere(int fd, const fs::path& file) {
  // Inode numbers are unique only within a device, so both are compared. lstat looks at the name
  // itself, so a link put in its place does not pass for the file.
  struct stat opened{}, now{};
  return ::fstat(fd, &opened) == 0 && ::lstat(file.c_str(), &now) == 0 && opened.st_dev == now.st_dev &&
         opened.st_ino == now.st_ino;
}

int openForLock(const fs::path& file) {
  int fd = -1;
  // O_NOFOLLOW refuses a link under the picture's name, and O_NONBLOCK keeps the open from waiting
  // if a pipe stands there.
  do fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

// The entry has to go at zero, because held() asks only whether the path is in the map.
void PictureHolds::release(const std::string& path) {
  auto it = counts_.find(path);
  if (it != counts_.end() && --it->second == 0) counts_.erase(it);
}

HeldPicture::HeldPicture(int fd, std::string path, std::shared_ptr<PictureHolds> holds)
    : fd_(fd), path_(std::move(path)), holds_(std::move(holds)) {
  // Uses the members, since the parameters have been moved from by now.
  holds_->take(path_);
}

// The source is left with fd -1 and no holds, so its destructor neither closes the descriptor nor
// lowers the count a second time.
HeldPicture::HeldPicture(HeldPicture&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), holds_(std::move(other.holds_)) {}

HeldPicture::~HeldPicture() {
  if (holds_) holds_->release(path_);
  if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

fs::path chosenPictureFile(const fs::path& artFolder, std::string_view bytes) {
  // Only the PNG signature is looked for; all other bytes get the .jpg name.
  const bool png = bytes.size() > 4 && static_cast<unsigned char>(bytes[0]) == 0x89 && bytes.substr(1, 3) == "PNG";
  return artFolder / (std::string(kPrefix) + base::digestHex(base::DigestKind::md5, bytes) + (png ? ".png" : ".jpg"));
}

bool isChosenPicture(const std::string& fileName) {
  if (!fileName.starts_with(kPrefix) || !(fileName.ends_with(".jpg") || fileName.ends_with(".png"))) return false;
  // Prefix and ending cannot overlap, so the length never goes below zero: "user_.jpg" gives 9 - 5
  // - 4 = 0 and fails the length check.
  const std::string digest = fileName.substr(kPrefix.size(), fileName.size() - kPrefix.size() - 4);
  return digest.size() == kDigestLength && digest.find_first_not_of("0123456789abcdef") == std::string::npos;
}

HeldPicture holdPicture(const fs::path& file, std::string_view bytes, std::shared_ptr<PictureHolds> holds) {
  int error = 0;
  for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
    std::error_code missing;
    if (!fs::exists(file, missing)) base::writeFileAtomic(file, bytes);
    const int fd = openForLock(file);
    if (fd < 0) {
      error = errno;
      continue;  // removed since: written again
    }
    // A removal holds its lock only between its look at the rows and the unlink, so this waits no longer.
    int locked = 0;
    do locked = ::flock(fd, LOCK_SH);
    while (locked != 0 && errno == EINTR);
    // The file may have been unlinked between the open and the lock. A lock on such a file
    // protects nothing under this name, so the next attempt writes it anew.
    if ((locked == 0 || locksUnsupported(errno)) && stillThere(fd, file)) return HeldPicture(fd, file.string(), holds);
    error = locked == 0 ? ENOENT : errno;
    ::close(fd);
  }
  throw fs::filesystem_error("cannot keep the chosen picture", file, std::error_code(error, std::generic_category()));
}

std::vector<fs::path> chosenPictures(const fs::path& artFolder) {
  std::vector<fs::path> found;
  std::error_code error;
  for (auto it = fs::directory_iterator(artFolder, error); !error && it != fs::directory_iterator();
       it.increment(error))
    if (isChosenPicture(it->path().filename().string())) found.push_back(it->path());
  return found;
}

bool removeUnnamedPicture(const fs::path& file, const PictureHolds& holds, const std::function<bool()>& named) {
  // Asked first, because on some file systems the lock does not tell of holds in this same
  // process.
  if (holds.held(file.string())) return false;
  const int fd = openForLock(file);
  if (fd < 0) return false;
  bool removed = false;
  // Does not wait: a lock held elsewhere means that the picture is in use, and it stays.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || locksUnsupported(errno)) {
    bool keep = true;
    try {
      keep = named();
    } catch (...) {
      // rows that cannot be read keep their pictures
    }
    removed = !keep && stillThere(fd, file) && ::unlink(file.c_str()) == 0;
  }
  ::close(fd);
  return removed;
}

}  // namespace backends::local
