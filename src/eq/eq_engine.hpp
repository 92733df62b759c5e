// The equalizer's chain engine and what the player's FFmpeg can do. The engine puts each chain on every player: the
// whole "af" text when the graph's shape changes, otherwise one live command per changed value; once live values
// have drifted from the text last set in full it sets that text again as soon as nothing plays, and it sends every
// live value again when a player builds its graph afresh from the old text (a seek, another entry, new audio
// parameters). UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/task.hpp"
#include "eq/eq_band.hpp"
#include "eq/eq_chain.hpp"

namespace player {
class PlayerBridge;
}

namespace eq {

/// What the player's FFmpeg can do. The permissive value (both true, no version) stands for an FFmpeg that could
/// not be asked.
struct EqCapabilities {
  bool dynamicBands = true;           ///< "adynamicequalizer" with the options dynamic bands use (FFmpeg 7.0 on)
  bool limiterLatency = true;         ///< "alimiter" has "latency" (FFmpeg 5.1 on)
  std::optional<std::string> ffmpeg;  ///< the version text libmpv reported

  friend bool operator==(const EqCapabilities&, const EqCapabilities&) = default;

  static EqCapabilities permissive() { return {}; }
  /// The capabilities of an FFmpeg by its version text ("n7.1", "5.1.2-3"); permissive when it names no version.
  static EqCapabilities forFfmpeg(std::string_view version);
  /// The capabilities of the FFmpeg of the libmpv the player bridge loaded, by the version its loading read.
  /// `bundled` is true when that libmpv is the one shipped with the program, which is known to be new enough.
  /// Never fails: whatever goes wrong gives the permissive value.
  static base::Task<EqCapabilities> probe(bool bundled);

  /// Why `band` cannot be dynamic, or nothing when it can.
  std::optional<std::string> whyNotDynamic(const EqBand& band) const;
};

/// Puts chains on the players of `Sink`, which is `player::PlayerBridge` in the program (`EqEngine`); tests give
/// it a stand-in with the same operations: `setAudioFilters(text)`, `audioFilterCommand(key, value, target)`,
/// `anyPlaying()` and `settings().audioFilters`, the text players made later start with.
template <class Sink>
class EqEngineOf : public base::Object {
 public:
  explicit EqEngineOf(std::shared_ptr<Sink> sink);
  ~EqEngineOf() override;

  /// Makes `chain` the one to put on the players next (replacing one handed in and not yet worked on).
  void apply(EqChainPtr chain);
  /// A player has built its filter graph again from the last full text: live values sent since are lost there.
  /// The start routine makes it the bridge's `onOutputRebuilt`.
  void rebuilt();

  /// The chain the players are taken to have, fully set or reached by commands.
  const EqChainPtr& current() const { return current_; }
  /// The "af" text last set in full.
  const std::string& lastAf() const { return lastAf_; }
  /// Whether a drain is under way.
  bool running() const { return running_; }

 private:
  void start();
  base::Task<> drain();
  base::Task<> pass();
  void settle();
  void retry();
  void fail(const std::string& error);

  std::shared_ptr<Sink> sink_;
  EqChainPtr current_;
  EqChainPtr pending_;
  std::string lastAf_;
  bool rebuild_ = false;
  bool resend_ = false;
  /// The last pass failed: the next one sets the whole text, whatever `lastAf_` holds.
  bool setInFull_ = false;
  /// Live commands are on their way to the players.
  bool sending_ = false;
  int retries_ = 0;
  base::Timer settleTimer_;
  base::Timer retryTimer_;
  base::Timer resendAgain_;
  bool running_ = false;
};

using EqEngine = EqEngineOf<player::PlayerBridge>;
extern template class EqEngineOf<player::PlayerBridge>;

}  // namespace eq
