/*
 * Rows enter through keep, which filters them by epoch and refusal and then prunes, and leave
 * through the two take methods, which hand each row out once. Expiry is lazy: only keep sweeps old
 * entries, so the lookups test freshness themselves. Public methods take the non-recursive lock,
 * so none may call another while holding it.
 */
#include "kz_core/local/kept_rows.hpp"

#include <algorithm>

namespace kz::local {

std::int64_t KeptRows::epochOf(std::int64_t libraryId) const {
  std::lock_guard guard(lock_);
  auto it = epochs_.find(libraryId);
  return it == epochs_.end() ? 0 : it->second;
}

void KeptRows::keep(std::vector<TrackSnapshot> rows, std::int64_t epoch) {
  std::lock_guard guard(lock_);
  const auto now = base::now();
  for (auto& row : rows) {
    // A scan that read epoch 0 before forgetLibrary raised it to 1 has its rows skipped here.
    if (auto it = epochs_.find(row.libraryId); (it == epochs_.end() ? 0 : it->second) != epoch) continue;
    // The path is copied into the key before the row is moved from below.
    Key key{row.libraryId, row.path};
    if (auto refused = refused_.find(key); refused != refused_.end() && now - refused->second < keepFor_) continue;
    rows_.insert_or_assign(std::move(key), Kept{std::move(row), now});
  }
  prune();
}

// The caller must already hold the lock.
void KeptRows::prune() {
  std::erase_if(rows_, [&](const auto& entry) { return !fresh(entry.second); });
  const auto now = base::now();
  std::erase_if(refused_, [&](const auto& entry) { return now - entry.second >= keepFor_; });
  if (rows_.size() <= most_) return;
  std::vector<std::pair<base::TimePoint, Key>> ages;
  ages.reserve(rows_.size());
  for (const auto& [key, kept] : rows_) ages.emplace_back(kept.at, key);
  const auto extra = rows_.size() - most_;
  // Only the oldest need separating, not a full sort: with 3002 rows and a limit of 3000, the
  // first two slots get the oldest two. Rows from one keep call share a time, so the key breaks
  // ties.
  std::nth_element(ages.begin(), ages.begin() + static_cast<std::ptrdiff_t>(extra), ages.end());
  for (std::size_t i = 0; i < extra; ++i) rows_.erase(ages[i].second);
}

std::optional<TrackSnapshot> KeptRows::takeAt(std::int64_t libraryId, const std::string& path) {
  std::lock_guard guard(lock_);
  auto it = rows_.find(Key{libraryId, path});
  if (it == rows_.end()) return std::nullopt;
  std::optional<TrackSnapshot> out;
  if (fresh(it->second)) out = std::move(it->second.row);
  // An expired row is dropped too, though nothing is returned.
  rows_.erase(it);
  return out;
}

std::optional<TrackSnapshot> KeptRows::takeMatching(std::int64_t libraryId, std::int64_t size, std::int64_t mtimeMs) {
  std::lock_guard guard(lock_);
  auto found = rows_.end();
  // The empty string sorts before any path, so this starts at the library's first row.
  for (auto it = rows_.lower_bound(Key{libraryId, std::string()}); it != rows_.end() && it->first.first == libraryId;
       ++it) {
    const auto& row = it->second.row;
    if (row.size != size || row.mtimeMs != mtimeMs || !fresh(it->second)) continue;
    // Ambiguous matches all stay kept, still reachable by path.
    if (found != rows_.end()) return std::nullopt;
    found = it;
  }
  if (found == rows_.end()) return std::nullopt;
  auto out = std::move(found->second.row);
  rows_.erase(found);
  return out;
}

std::set<std::pair<std::int64_t, std::int64_t>> KeptRows::stampsOf(std::int64_t libraryId) const {
  std::lock_guard guard(lock_);
  std::set<std::pair<std::int64_t, std::int64_t>> out;
  for (auto it = rows_.lower_bound(Key{libraryId, std::string()}); it != rows_.end() && it->first.first == libraryId;
       ++it)
    if (fresh(it->second)) out.emplace(it->second.row.size, it->second.row.mtimeMs);
  return out;
}

void KeptRows::forget(std::int64_t libraryId, const std::string& path) {
  std::lock_guard guard(lock_);
  rows_.erase(Key{libraryId, path});
  // Recorded even when no row was kept, since a scan may deliver it later.
  refused_.insert_or_assign(Key{libraryId, path}, base::now());
}

void KeptRows::forgetLibrary(std::int64_t libraryId) {
  std::lock_guard guard(lock_);
  ++epochs_[libraryId];
  std::erase_if(rows_, [&](const auto& entry) { return entry.first.first == libraryId; });
  std::erase_if(refused_, [&](const auto& entry) { return entry.first.first == libraryId; });
}

std::size_t KeptRows::size() const {
  std::lock_guard guard(lock_);
  // May count expired rows that no keep has swept yet.
  return rows_.size();
}

}  // namespace kz::local
