/*
 * Keeps one time per track in a map ordered from the oldest mark to the newest, filled at
 * construction from a JSON object held as a preference. mark() moves a track to the newest end,
 * drops the oldest above the limit and starts a delayed save, which ends in flush() writing the
 * whole map. Lookups, direct or over a copy, go through later(), which takes the newer of the
 * log's time and the track's own.
 */
#include "playback/play_log.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/json.hpp"
#include "base/log.hpp"

namespace playback {
namespace {
constexpr const char* kKey = "playback.playLog";
constexpr std::size_t kMostMarks = 3000;
/// Marks older than this are dropped when the log is read.
constexpr std::int64_t kForgetAfterMs = std::int64_t{60} * 24 * 3600 * 1000;
constexpr auto kSaveDelay = std::chrono::seconds(3);
}  // namespace

PlayLog::PlayLog(std::shared_ptr<base::Preferences> preferences) : preferences_(std::move(preferences)) { load(); }

void PlayLog::load() {
  if (!preferences_) return;
  const auto text = preferences_->getText(kKey);
  if (!text) return;
  try {
    const auto stored = base::json::parse(*text);
    if (!stored.is_object()) throw std::runtime_error("not an object");
    const auto cutOff = base::wallMs() - kForgetAfterMs;
    std::vector<std::pair<std::int64_t, std::string>> kept;
    for (const auto& [id, value] : stored.items())
      if (value.is_number_integer() && value.get<std::int64_t>() > cutOff)
        kept.emplace_back(value.get<std::int64_t>(), id);
    // Pairs compare by time first, so inserting in this order puts the oldest mark at the front,
    // where trim() takes from.
    std::sort(kept.begin(), kept.end());
    for (const auto& [at, id] : kept) marks_.insert_or_assign(id, at);
    trim();
  } catch (const std::exception& error) {
    base::log("play log unreadable: {}", error.what());
    marks_.clear();
  }
}

void PlayLog::trim() {
  while (marks_.size() > kMostMarks) marks_.erase(marks_.begin());
}

void PlayLog::mark(const std::string& trackId) {
  // Erased first so that the track goes in again at the newest end; left in its old place, it
  // could be the next one trim() drops.
  marks_.erase(trackId);
  marks_.insert_or_assign(trackId, base::wallMs());
  trim();
  if (!preferences_) return;
  auto weak = base::weakFrom(this);
  saveTimer_ = base::after(kSaveDelay, [weak] {
    if (auto self = weak.lock()) base::spawn(self->flush());
  });
}

namespace {
std::optional<std::int64_t> later(const std::int64_t* here, const std::optional<std::int64_t>& there) {
  if (here && there) return std::max(*here, *there);
  if (here) return *here;
  return there;
}
}  // namespace

std::optional<std::int64_t> PlayLog::lastPlayed(const kz::Track& track) const {
  return later(marks_.get(track->id), track->lastPlayedMs);
}

std::function<std::optional<std::int64_t>(const kz::Track&)> PlayLog::snapshot() const {
  // Copies of the returned function share this one map, which is not written after this line, so
  // callers on other threads do not touch marks_.
  auto copy = std::make_shared<std::unordered_map<std::string, std::int64_t>>(marks_.begin(), marks_.end());
  return [copy](const kz::Track& track) {
    const auto found = copy->find(track->id);
    return later(found == copy->end() ? nullptr : &found->second, track->lastPlayedMs);
  };
}

base::Task<> PlayLog::flush() {
  saveTimer_.cancel();
  if (!preferences_) co_return;
  base::Json stored = base::Json::object();
  for (const auto& [id, at] : marks_) stored[id] = at;
  try {
    co_await preferences_->setText(kKey, base::json::dump(stored));
  } catch (const std::exception& error) {
    base::log("play log save failed: {}", error.what());
  }
}

}  // namespace playback
