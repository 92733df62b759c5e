// Measures one track for the visualizers: decodes it (mono, 12 kHz) into a file of its own in the private temporary
// folder, cuts what arrives into frames on the "track analysis" thread, and appends them to `features` in chunks
// while the decode goes on, so that the start of a track can be used long before its end is analysed. Listeners are
// told after every chunk and at the end. UI thread only.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "visualizer/track_features.hpp"

namespace base {
class Worker;
}
namespace player {
class PlayerBridge;
}

namespace visualizer {

class TrackAnalysis : public base::Object, public base::ChangeNotifier {
 public:
  /// Starts analysing the track at `uri` and answers at once.
  static std::shared_ptr<TrackAnalysis> start(std::string uri);

  explicit TrackAnalysis(std::string uri);
  ~TrackAnalysis() override;

  const std::string& uri() const { return uri_; }
  /// What has arrived so far; `complete` once the whole track is analysed.
  const std::shared_ptr<TrackFeatures>& features() const { return features_; }
  /// Unset until the end; then true only when the whole track was analysed and no cancel was asked.
  std::optional<bool> succeeded() const { return succeeded_; }
  /// Ends once, at the end, whatever the outcome.
  base::Task<> finished() const { return finished_.task(); }
  /// Stops the analysis at its next step; it ends unsucceeded with the frames that arrived. Later calls do nothing.
  void cancel();

  /// Stops every analysis's decoder at once, and ends once their players are gone: for the quit, which must not end
  /// while libmpv tears one down. Each ends as a failure, its features incomplete.
  static base::Task<> closeAll();

 private:
  struct Reader;

  base::Task<> run();
  base::Task<> shutDown();
  void append(const FeatureChunk& chunk);
  void end(bool ok, const std::string& failure);

  std::string uri_;
  std::shared_ptr<TrackFeatures> features_ = std::make_shared<TrackFeatures>();
  std::optional<bool> succeeded_;
  base::Completer<> finished_;
  bool cancelled_ = false;
  /// The decoder was shut down (at the quit) or has gone: a stop before the end is a failure.
  bool shutDown_ = false;
  /// The decoder reached the end of the track.
  bool decoded_ = false;
  std::optional<std::string> failure_;
  std::filesystem::path path_;
  std::shared_ptr<player::PlayerBridge> bridge_;
  std::unique_ptr<base::Worker> worker_;
};

}  // namespace visualizer
