/*
 * Queues writes and deletes through oneAtATime, which chains each one behind the last operation
 * for the same path in busy_, while the look-ups go straight to a worker and do not wait for that
 * chain. When its turn comes, writeNow or removeNow does the disk work on a worker, then has
 * lyricsReads_ forget the path, and only then reports a failure. The worker lambdas capture copies
 * of the strings they need and never touch busy_ or serial_.
 */
#include "backends/local/local_sidecars.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "base/async.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"

namespace backends::local {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 13> kAudioExtensions = {".flac", ".mp3", ".m4a",  ".mp4", ".aac", ".ogg", ".oga",
                                                               ".opus", ".wav", ".aiff", ".aif", ".ape", ".wma"};

// Spellings of one file must share a chain: with /m as the working directory, "a/../x.lrc" and
// "/m/x.lrc" both give "/m/x.lrc". Symbolic links are not resolved, so a link and its target have
// separate chains.
std::string keyOf(const std::string& path) { return fs::absolute(path).lexically_normal().string(); }

[[noreturn]] void fail(const std::string& what, const std::string& path) {
  // Reads errno, so call it straight after the failed system call, before anything else can
  // overwrite it.
  throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

base::Task<> afterTail(base::Task<> tail, std::function<base::Task<>()> operation) {
  co_await tail;
  co_await operation();
}

}  // namespace

std::string fingerprintOf(std::string_view bytes) {
  return fmt::format("{}:{}", bytes.size(), base::digestHex(base::DigestKind::sha256, bytes));
}

DiskSidecarFiles::DiskSidecarFiles(std::shared_ptr<kz::local::LyricsReads> lyricsReads)
    : lyricsReads_(std::move(lyricsReads)) {}

base::Task<> DiskSidecarFiles::oneAtATime(std::string path, std::function<base::Task<>()> operation) {
  const auto key = keyOf(path);
  auto found = busy_.find(key);
  auto tail = found == busy_.end() ? base::completed() : found->second.task;
  auto result = afterTail(std::move(tail), std::move(operation));
  // Later operations wait on this task, so one that fails does not stop those behind it; the
  // caller still gets the failure from `result`.
  auto next = base::ignoringFailure(result);
  // With two writes queued for one path as serials 1 and 2, the release of 1 finds 2 in the map
  // and leaves it for the release of 2.
  const auto serial = ++serial_;
  busy_.insert_or_assign(key, Tail{serial, next});
  base::spawn(release(key, serial, next));
  co_await result;
}

base::Task<> DiskSidecarFiles::release(std::string key, std::uint64_t serial, base::Task<> tail) {
  co_await tail;
  auto found = busy_.find(key);
  // Only this tail's own entry goes: a later operation has put its own tail there.
  if (found != busy_.end() && found->second.serial == serial) busy_.erase(found);
}

base::Task<> DiskSidecarFiles::write(std::string path, kz::Bytes bytes) {
  std::weak_ptr<DiskSidecarFiles> weak = std::static_pointer_cast<DiskSidecarFiles>(shared_from_this());
  // A queued write does not keep this object alive: if the object is gone when its turn comes, the
  // write ends as cancelled.
  co_await oneAtATime(path, [weak, path, bytes] {
    auto self = weak.lock();
    if (!self) throw base::Cancelled();
    return self->writeNow(path, bytes);
  });
}

base::Task<> DiskSidecarFiles::writeNow(std::string path, kz::Bytes bytes) {
  std::exception_ptr failure;
  try {
    // A fresh temporary sibling, flushed and moved over the file: the old file stays whole until the move.
    co_await base::runInWorker([path, data = std::string(bytes.begin(), bytes.end())] {
      base::writeFileAtomic(path, data, {.createFolders = false});
    });
  } catch (...) {
    // Held back so that the reads are forgotten after a failed write too.
    failure = std::current_exception();
  }
  if (lyricsReads_) lyricsReads_->forget(path);
  if (failure) std::rethrow_exception(failure);
}

base::Task<> DiskSidecarFiles::remove(std::string path) {
  std::weak_ptr<DiskSidecarFiles> weak = std::static_pointer_cast<DiskSidecarFiles>(shared_from_this());
  co_await oneAtATime(path, [weak, path] {
    auto self = weak.lock();
    if (!self) throw base::Cancelled();
    return self->removeNow(path);
  });
}

base::Task<> DiskSidecarFiles::removeNow(std::string path) {
  std::exception_ptr failure;
  try {
    co_await base::runInWorker([path] {
      // A file that is already gone counts as a failure here, unlike in fingerprint.
      if (::unlink(path.c_str()) != 0) fail("Can't delete the file", path);
    });
  } catch (...) {
    failure = std::current_exception();
  }
  if (lyricsReads_) lyricsReads_->forget(path);
  if (failure) std::rethrow_exception(failure);
}

base::Task<std::optional<std::string>> DiskSidecarFiles::find(std::string audioPath) {
  co_return co_await base::runInWorker([audioPath] { return kz::local::sidecarFile(audioPath); });
}

// For "/m/Song.flac", a neighbour "/m/song.MP3" is returned with its own spelling, since stem and
// extension are compared in lower case; "/m/song.lrc" is not, as its extension is not in the list.
// A folder that can't be opened throws.
base::Task<std::vector<std::string>> DiskSidecarFiles::siblings(std::string audioPath) {
  co_return co_await base::runInWorker([audioPath] {
    const fs::path audio(audioPath);
    const auto folder = audio.parent_path();
    const auto stem = base::text::toLower(audio.stem().string());
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file() || entry.path() == audio) continue;
      auto extension = base::text::asciiLower(entry.path().extension().string());
      if (std::find(kAudioExtensions.begin(), kAudioExtensions.end(), extension) == kAudioExtensions.end()) continue;
      if (base::text::toLower(entry.path().stem().string()) != stem) continue;
      out.push_back((folder / entry.path().filename()).string());
    }
    return out;
  });
}

base::Task<bool> DiskSidecarFiles::syncedTags(std::string audioPath) {
  co_return co_await base::runInWorker([audioPath] { return kz::local::embeddedLyricsAreSynced(audioPath); });
}

base::Task<std::optional<std::string>> DiskSidecarFiles::fingerprint(std::string path) {
  co_return co_await base::runInWorker([path]() -> std::optional<std::string> {
    std::error_code error;
    auto size = fs::file_size(path, error);
    if (error == std::errc::no_such_file_or_directory) return std::nullopt;
    if (error) throw fs::filesystem_error("Can't read the file", path, error);
    // Exactly 8 MiB is still read and hashed. Above that, files all compare equal, so a change
    // from one long content to another does not show.
    if (size > kLongSidecar) return std::string("long");
    return fingerprintOf(base::readFile(path));
  });
}

}  // namespace backends::local
