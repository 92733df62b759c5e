// What the Audio page says about the track that plays now: how its loudness is levelled, and what the player
// actually decodes for it (the file as it is, or a stream the server transcodes). The texts are plain functions
// over values; the control asks the player for the decoded codec a few times after each change of track.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kz_core/playback.hpp"
#include "kz_core/track.hpp"
#include "playback/loudness.hpp"
#include "view/core.hpp"

namespace settings {

/// The display name of a codec as the player names it ("flac" gives FLAC, "pcm_s16le" PCM).
std::string codecName(const std::string& name);

/// What the playing track streams as; "Nothing playing" without a track.
std::string streamNowText(const std::optional<kz::Track>& track,
                          const std::optional<std::pair<kz::StreamCodec, int>>& transcode,
                          const std::optional<std::string>& decoded);

/// What levelling does to the playing track, from the player's state.
struct LevelingNow {
  /// None while nothing plays.
  std::optional<kz::Track> track;
  playback::LoudnessSettings settings;
  /// The album being measured for this track: tracks done and in all.
  std::optional<std::pair<int, int>> albumProgress;
  bool measuringThis = false;
  std::optional<double> appliedDb;
  std::optional<double> wantedDb;
};
std::string levelingNowText(const LevelingNow& now);

/// The "Now playing" fact of the levelling rows, read from the player service of the view.
std::string levelingNowOf(view::Context& context);

/// The control of the streaming row: one line that follows the player.
struct StreamNowControl {
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace settings
