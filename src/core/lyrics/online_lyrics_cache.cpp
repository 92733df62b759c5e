/*
 * Keeps looked-up lyrics in a map in memory, ordered from oldest to newest, and mirrors it to one
 * JSON file. Reads and writes first await a single shared load and then work on the map itself,
 * which stays on one thread and so needs no lock. A write queues a save, which copies the map into
 * rows and hands those to a worker. Saves form a chain in which each awaits the one before it.
 */
#include "core/lyrics/online_lyrics_cache.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"

namespace core::lyrics {
namespace {

// A file with another number is read as empty and overwritten by the next save, so changing this
// discards the answers kept so far.
constexpr int kVersion = 2;

/// One entry as the workers see it.
struct Row {
  std::string id;
  OnlineCacheEntry entry;
  std::size_t order = 0;
};

bool expired(const OnlineCacheEntry& entry, std::int64_t now) {
  // An entry expires at the exact millisecond its time is up: an empty answer written at 1,000
  // still counts at 604,800,999 and no longer at 604,801,000.
  const std::int64_t kept = entry.lyrics.empty() ? OnlineLyricsCache::kEmptyKeptMs : OnlineLyricsCache::kFoundKeptMs;
  return now - entry.at >= kept;
}

/// The rows of the file; none when it is missing or is not this version's. Throws when it cannot be read.
std::vector<Row> readRows(const std::filesystem::path& file) {
  std::vector<Row> rows;
  const auto bytes = base::readFileIfExists(file);
  if (!bytes) return rows;
  const base::Json json = base::json::parse(*bytes);
  if (!json.is_object() || base::json::integer(json, "version") != kVersion) return rows;
  const base::Json* entries = base::json::object(json, "entries");
  if (entries == nullptr) return rows;
  for (const auto& [id, value] : entries->items()) {
    const base::Json* at = base::json::find(value, "at");
    // An entry without a whole-number time is skipped alone, as its age cannot be told.
    if (!value.is_object() || at == nullptr || !at->is_number_integer()) continue;
    rows.push_back({id, {at->get<std::int64_t>(), OnlineLyrics::fromJson(value)}, 0});
  }
  return rows;
}

void writeRows(const std::filesystem::path& file, const std::vector<Row>& rows) {
  base::Json entries = base::Json::object();
  for (const auto& row : rows) {
    base::Json entry = base::Json::object();
    entry["at"] = row.entry.at;
    // The lyrics' fields go into the same object as "at", which is why readRows hands the whole
    // value to fromJson.
    row.entry.lyrics.writeTo(entry);
    entries[row.id] = std::move(entry);
  }
  base::Json json = base::Json::object();
  json["version"] = kVersion;
  json["entries"] = std::move(entries);
  base::writeFileAtomic(file, base::json::dump(json));
}

}  // namespace

OnlineLyricsCache::OnlineLyricsCache(std::filesystem::path supportFolder, std::size_t maxEntries)
    : support_(std::move(supportFolder)), maxEntries_(maxEntries) {
  // An already finished task, so that the first save has something to await and saved() ends at
  // once while nothing has been queued.
  const base::Completer<> none;
  none.complete();
  chain_ = none.task();
}

std::string OnlineLyricsCache::idOf(const OnlineKey& key) {
  // The quoting keeps the parts apart: artist "a b" with title "c" and artist "a" with title "b c"
  // give different ids.
  return base::json::dump(base::Json::array({key.artist, key.title, key.album, key.seconds}));
}

base::Task<> OnlineLyricsCache::entries() {
  // Callers that arrive during the load await the same task. It stays set afterwards, so the file
  // is read once, even when that read failed.
  if (!loading_) loading_ = load();
  const base::Task<> loading = *loading_;
  co_await loading;
}

base::Task<> OnlineLyricsCache::load() {
  std::vector<Row> rows;
  try {
    rows = co_await base::runInWorker([file = file()] { return readRows(file); });
  } catch (const std::exception& error) {
    // The file is replaced by the next save.
    base::log("the online lyrics cache cannot be read: {}", error.what());
  }
  const std::int64_t now = base::wallMs();
  std::erase_if(rows, [now](const Row& row) { return expired(row.entry, now); });
  // Oldest first; entries written at the same moment keep the file's order.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].order = i;
  // std::sort is not stable, so the order noted above has to settle equal times.
  std::sort(rows.begin(), rows.end(),
            [](const Row& a, const Row& b) { return std::tie(a.entry.at, a.order) < std::tie(b.entry.at, b.order); });
  // With 2,003 rows and a limit of 2,000, the first three, which are the oldest, are left out.
  const std::size_t skip = rows.size() > maxEntries_ ? rows.size() - maxEntries_ : 0;
  for (std::size_t i = skip; i < rows.size(); ++i) {
    entries_.erase(rows[i].id);
    entries_[rows[i].id] = std::move(rows[i].entry);
  }
}

base::Task<std::optional<OnlineLyrics>> OnlineLyricsCache::read(OnlineKey key) {
  co_await entries();
  const std::string id = idOf(key);
  const auto* entry = entries_.get(id);
  if (entry == nullptr) co_return std::nullopt;
  if (expired(*entry, base::wallMs())) {
    // Dropped from memory only: no save is queued for it, and the file loses it at the next save.
    entries_.erase(id);
    co_return std::nullopt;
  }
  co_return entry->lyrics;
}

base::Task<> OnlineLyricsCache::write(OnlineKey key, OnlineLyrics lyrics) {
  co_await entries();
  const std::string id = idOf(key);
  // Erasing first moves a rewritten key to the end; the eviction below takes from the front and
  // relies on that order.
  entries_.erase(id);
  entries_[id] = OnlineCacheEntry{base::wallMs(), std::move(lyrics)};
  while (entries_.size() > maxEntries_) entries_.erase(entries_.begin());
  save();
}

void OnlineLyricsCache::save() {
  if (saveQueued_) return;
  saveQueued_ = true;
  chain_ = saveStep(chain_);
}

base::Task<> OnlineLyricsCache::saveStep(base::Task<> previous) {
  try {
    // A failure of the save before must not stop this one.
    co_await previous;
  } catch (...) {
  }
  // Cleared before the rows are copied, with no await in between: a write that comes while the
  // worker runs queues another save, and one that came earlier is in this copy.
  saveQueued_ = false;
  std::vector<Row> rows;
  rows.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) rows.push_back({id, entry, 0});
  try {
    co_await base::runInWorker([file = file(), rows = std::move(rows)] { writeRows(file, rows); });
  } catch (const std::exception& error) {
    // The entries stay in memory; the next write tries again.
    base::log("the online lyrics cache cannot be saved: {}", error.what());
  }
}

}  // namespace core::lyrics
