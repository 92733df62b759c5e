// The history the person sees: the plays of tracks, newest first, each with the whole track, when it started and
// which source owned it then, kept under one preference key. It follows the player service and records a play
// each time another track starts playing. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/preferences.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/music_backend.hpp"
#include "kz_core/track.hpp"

namespace playback {

class PlayerService;

struct Play {
  /// The track as it was queued, with its combined-library id.
  kz::Track track;
  /// When it started, in milliseconds since the epoch.
  std::int64_t atMs = 0;
  /// The stable id of the source that owned the track then.
  std::string source;

  friend bool operator==(const Play&, const Play&) = default;
};

class PlayHistory : public base::Object, public base::ChangeNotifier {
 public:
  explicit PlayHistory(std::shared_ptr<base::Preferences> preferences);
  ~PlayHistory() override;

  /// Listens to that service instead of the one followed before.
  void follow(std::shared_ptr<PlayerService> service);
  /// Records a play of the track now; nothing when its source cannot be named.
  void add(const kz::Track& track, const kz::MusicBackend& library);
  /// The stable id of the source the id's tag names in the library; none without a tag or such a source.
  static std::optional<std::string> sourceOf(const kz::MusicBackend& library, const std::string& trackId);
  /// The plays whose source still owns their track's tag in this library, newest first.
  std::vector<Play> playsFor(const kz::MusicBackend* library) const;
  const std::vector<Play>& plays() const { return plays_; }
  void remove(const Play& play);
  /// Empties the history and answers what it held, for undo.
  std::vector<Play> clear();
  /// Puts plays back that are not there, in time order.
  void restore(std::vector<Play> plays);
  /// Writes now when a save is pending; ends when written (a failure is logged).
  base::Task<> flush();
  /// Stops following and drops a pending save without writing.
  void dispose();

 private:
  void load();
  void followed();
  bool holdsPlayOf(const std::string& trackId) const;
  void changed();

  std::shared_ptr<base::Preferences> preferences_;
  std::vector<Play> plays_;
  base::Timer saveTimer_;
  bool savePending_ = false;
  std::weak_ptr<PlayerService> service_;
  base::Subscription following_;
  std::optional<std::string> lastAdded_;
};

}  // namespace playback
