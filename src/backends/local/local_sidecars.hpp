// The side files beside the user's audio files on disk (lyrics): writes and deletes one at a time per file, the
// sidecar and sibling look-ups, and fingerprints by which the lyrics service tells whether a file it wrote changed.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/object.hpp"
#include "kz_core/local/local_lyrics.hpp"
#include "kz_core/sidecar_files.hpp"

namespace backends::local {

/// Files above this size are fingerprinted as "long" without reading them.
inline constexpr std::uintmax_t kLongSidecar = 8 * 1024 * 1024;

/// The fingerprint of a file's bytes: the length, ":" and the SHA-256 digest in lower-case hexadecimal.
std::string fingerprintOf(std::string_view bytes);

/// UI thread only; the file work runs on workers. Made once, by the lyrics service.
class DiskSidecarFiles : public kz::SidecarFiles, public base::Object {
 public:
  /// `lyricsReads` are told to forget a file's reads whenever one of its side files changes.
  explicit DiskSidecarFiles(std::shared_ptr<kz::local::LyricsReads> lyricsReads);

  base::Task<> write(std::string path, kz::Bytes bytes) override;
  base::Task<> remove(std::string path) override;
  base::Task<std::optional<std::string>> find(std::string audioPath) override;
  base::Task<std::vector<std::string>> siblings(std::string audioPath) override;
  base::Task<bool> syncedTags(std::string audioPath) override;
  base::Task<std::optional<std::string>> fingerprint(std::string path) override;

  /// How many paths have an operation queued or running.
  std::size_t busy() const { return busy_.size(); }

 private:
  base::Task<> oneAtATime(std::string path, std::function<base::Task<>()> operation);
  base::Task<> release(std::string key, std::uint64_t serial, base::Task<> tail);
  base::Task<> writeNow(std::string path, kz::Bytes bytes);
  base::Task<> removeNow(std::string path);

  std::shared_ptr<kz::local::LyricsReads> lyricsReads_;
  struct Tail {
    std::uint64_t serial;
    base::Task<> task;
  };
  std::map<std::string, Tail> busy_;  // normalised absolute path to the tail of its chain
  std::uint64_t serial_ = 0;
};

}  // namespace backends::local
