/*
 * Holds the places in a map from track id to position and time kept, which `keep` edits and
 * `placeOf` looks up. The constructor fills it from one JSON text in the preferences, and each
 * save writes the whole map back. A change only restarts the timer, so a run of changes ends in
 * one write. Call `flush` before letting the object go, as the destructor writes nothing.
 */
#include "playback/track_places.hpp"

#include <algorithm>
#include <limits>
#include <tuple>
#include <vector>

#include "base/json.hpp"
#include "base/log.hpp"

namespace playback {
namespace {

constexpr const char* kKey = "playback.trackPlaces";
constexpr auto kSaveDelay = std::chrono::seconds(2);
constexpr std::chrono::microseconds kFloor = std::chrono::seconds(1);
constexpr std::chrono::microseconds kNearEnd = std::chrono::seconds(3);

// Spawned with nobody awaiting it, so a failed write is caught and logged here.
base::Task<> reported(base::Task<> write) {
  try {
    co_await write;
  } catch (const std::exception& error) {
    base::log("track places save failed: {}", error.what());
  }
}

}  // namespace

TrackPlaces::TrackPlaces(std::shared_ptr<base::Preferences> preferences) : preferences_(std::move(preferences)) {
  read();
}

TrackPlaces::~TrackPlaces() = default;

void TrackPlaces::keep(const kz::Track& track, std::chrono::microseconds position) {
  const auto& id = track->id;
  // Erasing first makes the insert below the newest entry, so `begin()` stays the oldest for the
  // trim.
  const bool was = places_.erase(id);
  const auto length = std::chrono::duration_cast<std::chrono::microseconds>(track->duration);
  // A length of 0 never counts as near the end. In a 200 s track, 197 s is kept (exactly 3 s left)
  // and 198 s is forgotten.
  const bool nearEnd = length.count() > 0 && length - position < kNearEnd;
  if (position >= kFloor && !nearEnd) {
    places_.insert_or_assign(id, Place{position, base::wallMs()});
    while (places_.size() > kMaxTrackPlaces) places_.erase(places_.begin());
    changed();
  } else if (was) {
    changed();
  }
}

std::optional<std::chrono::microseconds> TrackPlaces::placeOf(const kz::Track& track) const {
  if (const auto* place = places_.get(track->id)) return place->at;
  return std::nullopt;
}

void TrackPlaces::changed() {
  pending_ = true;
  auto weak = base::weakFrom(this);
  saveTimer_ = base::after(kSaveDelay, [weak] {
    if (auto self = weak.lock()) self->save();
  });
}

void TrackPlaces::flush() {
  if (pending_) save();
}

void TrackPlaces::save() {
  saveTimer_ = {};
  pending_ = false;
  base::Json out = base::Json::object();
  // Stored in whole milliseconds: 83,456,789 µs becomes 83456.
  for (const auto& [id, place] : places_) out[id] = {place.at.count() / 1000, place.whenMs};
  base::spawn(reported(preferences_->setText(kKey, base::json::dump(out))));
}

void TrackPlaces::read() {
  const auto text = preferences_->getText(kKey);
  if (!text) return;
  // Kept oldest first: by the time kept, then as stored.
  std::vector<std::tuple<std::int64_t, std::size_t, std::string, std::int64_t>> stored;
  try {
    const auto json = base::json::parse(*text);
    if (!json.is_object()) throw std::runtime_error("not a JSON object");
    // Places are held in microseconds, so a larger count of milliseconds would overflow when
    // converted.
    constexpr auto kMaxMillis = std::numeric_limits<std::int64_t>::max() / 1000;
    for (const auto& [id, value] : json.items()) {
      const bool pair = value.is_array() && value.size() == 2;
      const auto at = pair ? base::json::asInteger(value[0]) : std::nullopt;
      const auto when = pair ? base::json::asInteger(value[1]) : std::nullopt;
      if (!at || !when) throw std::runtime_error(fmt::format("the place of {} is not two whole numbers", id));
      if (*at > kMaxMillis || *at < -kMaxMillis) throw std::runtime_error("a position out of range");
      stored.emplace_back(*when, stored.size(), id, *at);
    }
  } catch (const std::exception& error) {
    // Entries parsed before the bad one stay in `stored` and are still taken.
    base::log("track places read failed: {}", error.what());
  }
  std::sort(stored.begin(), stored.end());
  for (const auto& [when, order, id, at] : stored)
    places_.insert_or_assign(id, Place{std::chrono::milliseconds(at), when});
}

}  // namespace playback
