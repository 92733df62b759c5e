// Short preview clips played on a second player beside the main one: the main playback pauses while a clip plays
// and resumes after it, unless the user took the main player over meanwhile. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "playback/player_service.hpp"
#include "player/bridge.hpp"

namespace playback {

/// One clip: the address of a short preview of a track.
struct ApplePreview {
  std::string previewUrl;
};

/// Plays one clip at a time on a player of its own, and tells when a clip ended or failed.
class PreviewEngine : public base::Object {
 public:
  explicit PreviewEngine(std::shared_ptr<player::PlayerBridge> bridge);

  base::Task<> play(std::string address, double volume);
  base::Task<> stop();
  base::Task<> setVolume(double volume);
  base::Signal<>& ended() { return ended_; }
  bool playing() const { return player_ && player_->playing(); }
  /// Releases the clips' player; the engine plays nothing more.
  base::Task<> dispose();

 private:
  std::shared_ptr<player::PlayerBridge> bridge_;
  std::shared_ptr<player::AudioPlayer> player_;
  /// The making of the clips' player, which plays asked close together share.
  std::optional<base::Task<std::shared_ptr<player::AudioPlayer>>> making_;
  bool disposed_ = false;
  base::Subscription events_;
  base::Signal<> ended_;
};

class PreviewPlayer : public base::Object, public base::ChangeNotifier {
 public:
  PreviewPlayer(std::shared_ptr<PlayerService> service, std::shared_ptr<player::PlayerBridge> bridge);
  /// Listens to the main player and the engine; call once after making it.
  void start();

  /// Plays the clip, pausing the main player; fails when the clip cannot be started.
  base::Task<> play(std::string key, ApplePreview preview);
  /// Ends the clip and resumes the main player when due.
  base::Task<> stop() { return finish(true); }
  bool isFor(const std::string& key) const { return preview_ && key_ == key; }
  bool loading() const { return loading_; }
  PreviewEngine& engine() const { return *engine_; }
  /// Stops listening and releases the engine's player; a clip still loaded ends without resuming the music.
  base::Task<> dispose();

 private:
  base::Task<> finish(bool resume);
  void mainChanged();
  double volumeNow() const;

  std::shared_ptr<PlayerService> service_;
  std::shared_ptr<PreviewEngine> engine_;
  std::vector<base::Subscription> subscriptions_;
  std::optional<std::string> key_;
  std::optional<ApplePreview> preview_;
  /// Raised by every clip started, so that a wait can tell whether its clip is still the loaded one.
  int clip_ = 0;
  bool loading_ = false;
  bool resumeMain_ = false;
  bool pausingMain_ = false;
  double volume_ = 1;
};

}  // namespace playback
