// Whether a speaker can play a track's bytes as they are, and the way round when it cannot: the track decoded
// with libmpv and written as a 24-bit stereo WAV file. UI thread only, but for the file writing, which runs on a
// worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "cast/cast_records.hpp"

namespace player {
class AudioPlayer;
class PlayerBridge;
}  // namespace player

namespace cast {

/// What the first bytes of a track say about it. FLAC's rate, depth and channels are known; MP3's are not looked at.
struct CastFormat {
  /// "audio/mpeg", "audio/flac", or none when it is neither.
  std::optional<std::string> mime;
  std::optional<int> rate;
  std::optional<int> bits;
  std::optional<int> channels;
  /// Where the audio frames begin, past the tags or metadata blocks.
  std::uint64_t audioStart = 0;

  /// Whether a speaker of that ability takes the bytes unchanged.
  bool playsOn(const CastAbility& ability) const;
  bool operator==(const CastFormat&) const = default;
};

/// Reads up to `length` bytes at `offset`: fewer at the end, none when they cannot be had.
using ByteReader = std::function<base::Task<std::optional<std::string>>(std::uint64_t offset, std::size_t length)>;

/// Sniffs the format through `reader`; a short or missing read gives an unrecognised format, which is converted.
/// The reader's own failures pass through.
base::Task<CastFormat> castFormatOf(ByteReader reader);

/// The rate to convert to from a track's rate: 44100 and 48000 stay, multiples of 44100 give 44100, anything
/// else (or no rate) 48000.
int castTargetRate(std::optional<int> rate);

/// Writes the 32-bit signed stereo PCM file at `pcm` as a 24-bit stereo WAV file at `wav`, streaming it. Throws a
/// file-system error when it cannot, deleting what it wrote; "Too long for a WAV" when the data would not fit.
void writeWav24(const std::filesystem::path& pcm, const std::filesystem::path& wav, int rate);

/// One conversion of a track to a WAV file, decoded by libmpv as fast as it goes. `stop` ends it at once; a
/// conversion that fails or is stopped leaves no file behind.
class CastConversion : public base::Object {
 public:
  /// Starts converting `uri` (a file path, file: URI or http(s) URL) into `wav` at `rate`.
  static std::shared_ptr<CastConversion> start(std::string uri, std::filesystem::path wav, int rate);

  CastConversion(std::filesystem::path wav, int rate);
  ~CastConversion() override;

  /// The WAV file's path once written; fails with the decoder's or the writer's failure, or base::Cancelled
  /// when stopped.
  base::Task<std::filesystem::path> done() const { return done_.task(); }
  const std::filesystem::path& wav() const { return wav_; }
  /// Stops the decode and deletes both files; ends once the decoder is gone.
  base::Task<> stop();

 private:
  base::Task<> run(std::string uri);
  void removeFiles() const;
  void fail(std::exception_ptr error);

  std::filesystem::path wav_;
  std::filesystem::path pcm_;
  int rate_ = 48000;
  base::Completer<std::filesystem::path> done_;
  /// Ends when the decoder has reached the end (true) or failed (false).
  base::Completer<bool> decoded_;
  base::Completer<> ran_;
  bool stopped_ = false;
  std::shared_ptr<player::PlayerBridge> bridge_;
  std::shared_ptr<player::AudioPlayer> player_;
  base::Subscription watch_;
};

}  // namespace cast
