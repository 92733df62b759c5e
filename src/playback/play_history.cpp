/*
 * Records what the player service starts playing and keeps the list in the preferences. A change
 * of the service reaches `followed`, which decides whether a new play began and hands it to `add`.
 * Edits of the list end in `changed`, which tells listeners and schedules `flush` to write the
 * whole list as JSON. `plays_` stays newest first, and both `add` and the merging of repeated
 * plays rely on that order. `lastAdded_` keeps the service's repeated notifications from recording
 * one play many times.
 */
#include "playback/play_history.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "base/log.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/ids.hpp"
#include "playback/player_service.hpp"

namespace playback {
namespace {
constexpr const char* kKey = "playback.history";
constexpr std::size_t kMostPlays = 500;
constexpr auto kSaveDelay = std::chrono::seconds(3);

/// Newest first; plays of the same time keep their order.
void newestFirst(std::vector<Play>& plays) {
  // Sorting pairs of negated time and old index gives both orders at once: times 5, 9, 5 become
  // (-9,1), (-5,0), (-5,2), so the 9 comes first and the two 5s stay in sequence.
  std::vector<std::pair<std::int64_t, std::size_t>> order;
  order.reserve(plays.size());
  for (std::size_t i = 0; i < plays.size(); ++i) order.emplace_back(-plays[i].atMs, i);
  std::sort(order.begin(), order.end());
  std::vector<Play> sorted;
  sorted.reserve(plays.size());
  for (const auto& [at, i] : order) sorted.push_back(std::move(plays[i]));
  plays = std::move(sorted);
}

base::Json jsonOf(const Play& play) {
  return base::Json{{"track", play.track.toJson()}, {"at", play.atMs}, {"source", play.source}};
}

std::optional<Play> playOf(const base::Json& element) {
  const auto* track = base::json::object(element, "track");
  const auto at = base::json::integer(element, "at");
  const auto source = base::json::str(element, "source");
  // An object with missing fields or an unreadable track gives none, and `load` skips just that
  // play and reads on.
  if (!track || !at || !source) return std::nullopt;
  try {
    return Play{kz::Track::fromJson(*track), *at, *source};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

PlayHistory::PlayHistory(std::shared_ptr<base::Preferences> preferences) : preferences_(std::move(preferences)) {
  load();
}

PlayHistory::~PlayHistory() = default;

void PlayHistory::load() {
  const auto text = preferences_ ? preferences_->getText(kKey) : std::nullopt;
  if (!text) return;
  std::vector<Play> read;
  try {
    const auto stored = base::json::parse(*text);
    if (!stored.is_array()) throw std::runtime_error("not an array");
    for (const auto& element : stored) {
      // A stray element stops the reading; what came before it stays, in its stored order.
      if (!element.is_object()) throw std::runtime_error("an element is not an object");
      if (auto play = playOf(element)) read.push_back(std::move(*play));
    }
  } catch (const std::exception& error) {
    base::log("play history unreadable: {}", error.what());
    plays_ = std::move(read);
    return;
  }
  newestFirst(read);
  if (read.size() > kMostPlays) read.resize(kMostPlays);
  plays_ = std::move(read);
}

void PlayHistory::follow(std::shared_ptr<PlayerService> service) {
  // The old subscription ends first, so passing a null service simply stops the following.
  following_ = {};
  service_ = service;
  if (!service) return;
  // The callback holds a weak pointer, so the subscription does not keep the history alive.
  auto weak = base::weakFrom(this);
  following_ = service->listen([weak] {
    if (auto self = weak.lock()) self->followed();
  });
}

void PlayHistory::followed() {
  auto service = service_.lock();
  if (!service) return;
  const auto track = service->current();
  const auto& library = service->backend();
  // Once the last play recorded here was cleared or removed, the next start of that track is a play of its own,
  // though nothing played in between. Only while nothing plays: the track playing on is not recorded a second time.
  if (!service->playing() && lastAdded_ && !holdsPlayOf(*lastAdded_)) lastAdded_.reset();
  if (!track || !library || !service->playing() || !service->currentStarted()) return;
  // Pausing and resuming a track does not record it again, while A, B, A gives three plays. Files
  // of a book are left out.
  if ((*track)->id == lastAdded_ || service->playsBook()) return;
  // Set before `add`, so a track whose source cannot be named is not tried again at each
  // notification while it plays on.
  lastAdded_ = (*track)->id;
  add(*track, *library);
}

bool PlayHistory::holdsPlayOf(const std::string& trackId) const {
  return std::any_of(plays_.begin(), plays_.end(), [&](const Play& play) { return play.track->id == trackId; });
}

std::optional<std::string> PlayHistory::sourceOf(const kz::MusicBackend& library, const std::string& trackId) {
  // A source is found only when the id carries a tag and the library is a combined one that knows
  // this tag.
  const auto tagged = kz::tags::untag(trackId);
  const auto* combined = library.combinedSources();
  if (!tagged || !combined) return std::nullopt;
  for (const auto& [tag, source] : combined->taggedSourceIds())
    if (tag == tagged->tag) return source;
  return std::nullopt;
}

void PlayHistory::add(const kz::Track& track, const kz::MusicBackend& library) {
  const auto source = sourceOf(library, track->id);
  if (!source) return;
  // The same track from the same source at the top is replaced, not doubled: its play gets the new
  // time. This happens after a restart, for example, when `lastAdded_` is empty and the newest
  // track is played again.
  if (!plays_.empty() && plays_.front().track->id == track->id && plays_.front().source == *source)
    plays_.erase(plays_.begin());
  plays_.insert(plays_.begin(), Play{track, base::wallMs(), *source});
  if (plays_.size() > kMostPlays) plays_.resize(kMostPlays);
  changed();
}

std::vector<Play> PlayHistory::playsFor(const kz::MusicBackend* library) const {
  std::vector<Play> out;
  if (!library) return out;
  // Plays of sources the library does not have are left out of the answer but stay stored, so they
  // show again once the source is back under the same tag.
  for (const auto& play : plays_)
    if (sourceOf(*library, play.track->id) == play.source) out.push_back(play);
  return out;
}

void PlayHistory::remove(const Play& play) {
  // The whole play is compared, time included, so other plays of the same track stay.
  const auto found = std::find(plays_.begin(), plays_.end(), play);
  if (found == plays_.end()) return;
  plays_.erase(found);
  changed();
}

std::vector<Play> PlayHistory::clear() {
  auto all = plays_;
  // Clearing an empty history neither notifies nor saves.
  if (!all.empty()) {
    plays_.clear();
    changed();
  }
  return all;
}

void PlayHistory::restore(std::vector<Play> plays) {
  if (plays.empty()) return;
  // Plays recorded since the clearing stay, and a play already present is not added twice. Sorting
  // comes before the cut, so the oldest plays fall off: 498 present and 5 restored make 503, and
  // the last three go.
  for (auto& play : plays)
    if (std::find(plays_.begin(), plays_.end(), play) == plays_.end()) plays_.push_back(std::move(play));
  newestFirst(plays_);
  if (plays_.size() > kMostPlays) plays_.resize(kMostPlays);
  changed();
}

void PlayHistory::changed() {
  notifyListeners();
  // A run of quick changes needs no write for each: the timer is set anew, and once a flush has
  // taken the flag down, another one returns at once.
  savePending_ = true;
  auto weak = base::weakFrom(this);
  saveTimer_ = base::after(kSaveDelay, [weak] {
    if (auto self = weak.lock()) base::spawn(self->flush());
  });
}

base::Task<> PlayHistory::flush() {
  if (!savePending_) co_return;
  // Lowered before the write is awaited, so that a change made during the write raises it again
  // and gets a save of its own. A failed write does not raise it; the list is written again after
  // the next change.
  savePending_ = false;
  saveTimer_.cancel();
  if (!preferences_) co_return;
  base::Json stored = base::Json::array();
  for (const auto& play : plays_) stored.push_back(jsonOf(play));
  try {
    co_await preferences_->setText(kKey, base::json::dump(stored));
  } catch (const std::exception& error) {
    base::log("play history save failed: {}", error.what());
  }
}

void PlayHistory::dispose() {
  // Await `flush` first if the latest changes are to be kept.
  following_ = {};
  service_.reset();
  saveTimer_.cancel();
  savePending_ = false;
}

}  // namespace playback
