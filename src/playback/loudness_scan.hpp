// Measures the loudness of the playing track and the queue ahead of it, one track at a time, for tracks whose
// tags carry no gain: each is decoded to PCM and measured in a worker, and the result kept in the store.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "playback/loudness_store.hpp"
#include "playback/player_service.hpp"
#include "playback/track_pcm.hpp"

namespace playback {

class LoudnessScan : public base::Object {
 public:
  LoudnessScan(std::shared_ptr<PlayerService> service, std::shared_ptr<LoudnessStore> store);

  /// Hands the store to the service and measures whenever the service changes.
  void attach();

  /// Decodes the track (sharing a decode of the same track) and measures it; none when it cannot be decoded.
  static base::Task<std::optional<MeasuredLoudness>> measureTrack(PcmKey key, std::string uri);

 private:
  /// A track, or an album by its id.
  struct Next {
    std::optional<kz::Track> track;
    std::optional<std::string> albumId;
  };
  std::optional<Next> next() const;
  bool wanted(const kz::Track& track) const;
  bool albumWanted(const kz::Track& track) const;
  void changed();
  base::Task<> run(kz::Track track);
  base::Task<> runAlbum(std::string albumId);
  base::Task<> album(std::string albumId);
  /// Measures one track and keeps the result; a failure is kept for the run.
  base::Task<bool> measureOne(kz::Track track);

  std::shared_ptr<PlayerService> service_;
  std::shared_ptr<LoudnessStore> store_;
  base::Subscription changes_;
  bool busy_ = false;
  std::set<std::string> failed_;
  std::set<std::string> givenUp_;
};

}  // namespace playback
