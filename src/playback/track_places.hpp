// The last place heard in each music track left in the middle, so that it can start there again. Kept in the
// preferences store under "playback.trackPlaces", written 2 s after the last change. UI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/ordered_map.hpp"
#include "base/preferences.hpp"
#include "kz_core/track.hpp"

namespace playback {

/// At most this many places are kept; the oldest go first.
inline constexpr std::size_t kMaxTrackPlaces = 2000;

class TrackPlaces : public base::Object {
 public:
  /// Reads the stored places.
  explicit TrackPlaces(std::shared_ptr<base::Preferences> preferences);
  ~TrackPlaces() override;

  /// Keeps the place of the track, replacing an older one; a place under 1 s, or less than 3 s before the end
  /// of a track of known length, forgets it instead.
  void keep(const kz::Track& track, std::chrono::microseconds position);
  std::optional<std::chrono::microseconds> placeOf(const kz::Track& track) const;
  /// Writes a pending change now.
  void flush();
  std::size_t size() const { return places_.size(); }

 private:
  struct Place {
    std::chrono::microseconds at{0};
    std::int64_t whenMs = 0;
  };

  void read();
  void save();
  void changed();

  std::shared_ptr<base::Preferences> preferences_;
  /// By track id, oldest kept first.
  base::OrderedMap<std::string, Place> places_;
  base::Timer saveTimer_;
  bool pending_ = false;
};

}  // namespace playback
