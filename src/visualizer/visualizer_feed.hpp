// Keeps the analysis of the track that plays, and of the one that plays next, ready for the visualizers: follows the
// player, takes a track's features from the cache or analyses it (one analysis at a time), caches finished
// analyses and has each one's tempo grid estimated. Works only while a user is attached. UI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/track.hpp"
#include "visualizer/track_analysis.hpp"
#include "visualizer/track_features.hpp"

namespace playback {
class PlayerService;
}

namespace visualizer {

class VisualizerFeed : public base::Object, public base::ChangeNotifier {
 public:
  explicit VisualizerFeed(std::shared_ptr<playback::PlayerService> player);
  ~VisualizerFeed() override;

  /// Registers a user; the first one starts following the player (and forgets the tracks that failed).
  void attach();
  /// Unregisters one; after the last, the feed ignores the player and a running analysis is cancelled and its
  /// unfinished features dropped.
  void detach();
  /// The features held for the track: whole, or growing while it is analysed (see `TrackFeatures::covers`).
  std::shared_ptr<TrackFeatures> featuresFor(const std::optional<kz::Track>& track) const;
  /// Stops following the player and cancels a running analysis.
  void dispose();

  int users() const { return users_; }
  /// The ids of the features held, oldest first.
  std::vector<std::string> heldIds() const;
  /// The running analysis, if any.
  const std::shared_ptr<TrackAnalysis>& running() const { return running_; }
  /// The track whose features are being read from the cache or analysed, if any.
  const std::optional<std::string>& analysing() const { return analysing_; }

 private:
  static base::Task<> load(std::weak_ptr<VisualizerFeed> weak, kz::Track track);
  static base::Task<> estimate(std::weak_ptr<VisualizerFeed> weak, std::shared_ptr<TrackFeatures> features);
  static base::Task<> write(std::filesystem::path folder, std::string name, std::string bytes);

  void onPlayer();
  void put(const std::string& id, std::shared_ptr<TrackFeatures> features);
  void drop(const std::string& id, const std::shared_ptr<TrackFeatures>& features);
  void tempoOf(const std::shared_ptr<TrackFeatures>& features);
  /// The current and the next track, leaving out those that failed.
  std::vector<kz::Track> wanted() const;
  void lookAgain();

  std::shared_ptr<playback::PlayerService> player_;
  std::filesystem::path folder_;
  std::function<std::shared_ptr<TrackAnalysis>(std::string)> startAnalysis_ = &TrackAnalysis::start;
  int users_ = 0;
  std::vector<std::pair<std::string, std::shared_ptr<TrackFeatures>>> held_;
  std::shared_ptr<TrackAnalysis> running_;
  std::optional<std::string> analysing_;
  std::set<std::string> failed_;
  std::optional<std::string> lastTarget_;
  base::Subscription watch_;
  bool disposed_ = false;
};

}  // namespace visualizer
