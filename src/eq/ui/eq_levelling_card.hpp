// The hover card of the bar's volume control: what volume levelling does to the track playing now, with the switch
// that turns levelling on and off and the choice between levelling by track and by album. The card keeps nothing:
// each build reads the player and the settings afresh. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "playback/leveller.hpp"
#include "playback/loudness.hpp"
#include "view/core.hpp"

namespace playback {
class PlayerService;
}

namespace eq::ui {

enum class LevelState { idle, off, measuring, unmeasured, levelled };

/// "LevelState.levelled".
std::string toString(LevelState state);

/// One snapshot of the levelling of the current track.
struct LevellingNow {
  LevelState state = LevelState::idle;
  /// The gain applied and the gain the settings ask for, in dB (0 unless levelled).
  double appliedDb = 0;
  double wantedDb = 0;
  /// "album gain" or "track gain" ("" unless levelled).
  std::string gainSource;
  std::optional<double> measuredLufs;
  double targetLufs = playback::kReferenceLufs;
  /// "capped by its peak" or "capped by the volume".
  std::optional<std::string> capNote;
  std::optional<playback::MeasuringAlbum> albumProgress;

  /// What the snapshot is made of, as the player reports it.
  struct Inputs {
    /// The current track, none when nothing is current.
    std::optional<kz::Track> track;
    /// The level, and the level after the player's volume cap, for the current entry.
    std::optional<double> levelDb;
    std::optional<double> appliedDb;
    std::optional<std::string> measuringId;
    std::optional<playback::MeasuringAlbum> measuringAlbum;
  };
  /// The snapshot for the player's state given and the settings.
  static LevellingNow from(const Inputs& inputs, const playback::LoudnessSettings& settings);
  /// The snapshot for what `player` plays now.
  static LevellingNow of(const playback::PlayerService& player, const playback::LoudnessSettings& settings);

  /// "40% Analyzing" while the album is measured, else none.
  std::optional<std::string> albumLine() const;

  friend bool operator==(const LevellingNow&, const LevellingNow&) = default;
};

/// A gain as the card shows it: one decimal, "+" from 0.05 up, the minus sign from −0.05 down, else unsigned.
std::string levellingDbText(double db);
/// A loudness: one decimal, the minus sign below 0.
std::string levellingLufsText(double lufs);

/// The card drawn for a snapshot and settings; changes go to `onChanged` with the settings to store.
struct LevellingCardView {
  LevellingNow now;
  playback::LoudnessSettings settings;
  std::function<void(playback::LoudnessSettings)> onChanged;
  view::View build(view::Context& context) const;
};

/// The card over the player service and the program's settings, rebuilt whenever either changes.
struct LevellingCard {
  std::shared_ptr<playback::PlayerService> service;
  view::View build(view::Context& context) const;
};

/// Puts the levelling card over the volume control built by `control` while the pointer rests on either, and
/// takes it away shortly after the pointer leaves both.
struct LevellingHover {
  std::shared_ptr<playback::PlayerService> service;
  std::function<view::View(view::Context&, bool cardUp)> control;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace eq::ui
