// The online lyrics service's answers kept on this computer (lyrics/online.json in the program's data folder), so
// that a track is asked for at most once in a long while: answers with lyrics for 90 days, answers without for 7.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/object.hpp"
#include "base/ordered_map.hpp"
#include "base/task.hpp"
#include "core/lyrics/lrclib.hpp"

namespace core::lyrics {

/// One kept answer.
struct OnlineCacheEntry {
  std::int64_t at = 0;  ///< when it was written, in milliseconds since the epoch
  OnlineLyrics lyrics;
};

/// UI thread only; the file is read and written on workers. It is loaded on first use. Saves never overlap, and any
/// number of writes while one is pending share it.
class OnlineLyricsCache : public base::Object {
 public:
  static constexpr std::size_t kMaxEntries = 2000;
  static constexpr std::int64_t kEmptyKeptMs = 7LL * 24 * 3600 * 1000;
  static constexpr std::int64_t kFoundKeptMs = 90LL * 24 * 3600 * 1000;

  explicit OnlineLyricsCache(std::filesystem::path supportFolder, std::size_t maxEntries = kMaxEntries);

  /// The answer kept for the key, or none when there is none or it has expired.
  base::Task<std::optional<OnlineLyrics>> read(OnlineKey key);
  /// Keeps the answer (an empty one too) as the newest entry and queues a save.
  base::Task<> write(OnlineKey key, OnlineLyrics lyrics);
  /// Ends once every save queued so far has been written or has failed.
  base::Task<> saved() const { return chain_; }

  /// The id an entry is filed under: the compact JSON array of the key's parts.
  static std::string idOf(const OnlineKey& key);
  /// The file, under the data folder.
  std::filesystem::path file() const { return support_ / "lyrics" / "online.json"; }

 private:
  base::Task<> entries();
  base::Task<> load();
  base::Task<> saveStep(base::Task<> previous);
  void save();

  std::filesystem::path support_;
  std::size_t maxEntries_;
  std::optional<base::Task<>> loading_;
  base::OrderedMap<std::string, OnlineCacheEntry> entries_;
  base::Task<> chain_;
  bool saveQueued_ = false;
};

}  // namespace core::lyrics
