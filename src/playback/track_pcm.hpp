// One track decoded to a headerless PCM file (16-bit stereo, 44.1 kHz) for analysis, shared by every consumer
// that asks for the same track at the same quality and codec, and removed when the last one lets go. The files
// live in the user's private temporary folder. UI thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/playback.hpp"
#include "player/audio_player.hpp"

namespace player {
class PlayerBridge;
}  // namespace player

namespace playback {

/// What makes two decodes the same: stream addresses of one track may differ call by call (a fresh token).
struct PcmKey {
  std::string trackId;
  kz::StreamQuality quality = kz::StreamQuality::original;
  std::optional<kz::StreamCodec> codec;

  auto operator<=>(const PcmKey&) const = default;
};

class TrackPcm : public base::Object {
 public:
  /// The decode of that track, shared, with one more holder; a new one decodes `uri`. Throws a file-system error
  /// when the private folder cannot be had.
  static std::shared_ptr<TrackPcm> start(PcmKey key, std::string uri);

  TrackPcm(PcmKey key, std::filesystem::path path);
  ~TrackPcm() override;

  /// True once the whole track is decoded; false when it could not be, or was stopped first.
  base::Task<bool> done() const { return done_.task(); }
  const std::filesystem::path& path() const { return path_; }
  /// The frames from `from` to `to` seconds as interleaved stereo values in [-1, 1), two per frame: always
  /// 2 × (round(to × 44,100) − round(from × 44,100)) values (none when that is negative). Frames before the
  /// start, not decoded yet, past the end or unreadable are 0, as is everything once the last holder let go.
  /// Keeps the file open between calls; cheap enough for every frame of a display.
  std::vector<float> read(double from, double to);
  /// Lets go of one hold; the last one stops the decode and deletes the file.
  void dispose();
  /// Stops every decode at once, whoever holds it (each holder sees it fail), and ends once their players are gone:
  /// for the quit, which must not end while libmpv tears one down.
  static base::Task<> closeAll();

 private:
  base::Task<> decode(std::string uri);
  /// Stops the decode and deletes the file; ends once its player is gone.
  base::Task<> close();
  void finish(bool complete);

  PcmKey key_;
  std::filesystem::path path_;
  base::Completer<bool> done_;
  std::int64_t count_ = 1;
  bool closed_ = false;
  /// The file opened for `read`; -1 until a read finds it.
  int file_ = -1;
  std::vector<unsigned char> buffer_;
  std::shared_ptr<player::PlayerBridge> bridge_;
  std::shared_ptr<player::AudioPlayer> player_;
  base::Subscription watch_;
};

/// Frames per second of the PCM files.
inline constexpr int kPcmRate = 44100;

/// Deletes PCM files of earlier runs older than 30 minutes from the folder.
void sweepStalePcm(const std::filesystem::path& folder);

/// A new PCM file's path in the private temporary folder, named so that the sweep of a later run takes it when this
/// one is killed; the first call of the run starts that sweep. Throws a file-system error when the folder cannot
/// be had.
std::filesystem::path newPcmPath();

/// The settings of a player that decodes a track into the headerless 16-bit file at `path`, as fast as it can, at
/// `rate` frames a second in `channels` ("stereo", "mono"), with nothing of the user's libmpv set-up.
player::BridgeSettings decodeSettings(const std::filesystem::path& path, int rate, const std::string& channels,
                                      std::string title);

}  // namespace playback
