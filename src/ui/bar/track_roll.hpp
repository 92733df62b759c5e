// One piece of now-playing content (a cover, a title, a line of artists, stars, a part of the format tag) that
// rolls over when the playing item changes: going forward the new content rises from below while the old leaves
// upwards, going back both move down. A change that is not a change of the playing item is swapped in place. Each
// roll rolls only when its own value changed, so a cover shared by two tracks of an album stays while the title
// rolls. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "view/core.hpp"

namespace playback {
class PlayerService;
}

namespace ui::bar {

/// How far a piece travels, and how long it takes.
inline constexpr double kRollDistance = 24;
inline constexpr base::Duration kRollTime{700};

struct TrackRoll {
  std::shared_ptr<playback::PlayerService> service;
  /// What the content is (a cover URI, a text, texts joined, a rating); only a change of it moves anything.
  std::string value;
  view::View child;
  view::Alignment alignment = view::Alignment::centerLeft();

  /// Whether the player moved backwards from the entry `previousId` to the current one: by queue order, with the
  /// wrap of repeat-all over more than two entries counted as going on. An entry no longer queued goes forward.
  static bool wentBack(const playback::PlayerService& service, std::int64_t previousId);

  std::shared_ptr<view::StateBase> createState() const;
};

/// The playing identity a roll follows: the book while one plays, else the current queue entry (so the same track
/// queued twice counts as two items); none when nothing is current.
std::optional<std::string> playingIdentity(const playback::PlayerService& service);

/// Where a piece is drawn: its offset in px and its opacity, for enter progress `enter` from `enterFrom` and exit
/// progress `exit` toward `exitTo` (−1 above, 0 in place, +1 below).
struct RollPlace {
  double dy = 0;
  double opacity = 1;
};
RollPlace rollPlace(double enter, int enterFrom, double exit, int exitTo);

}  // namespace ui::bar
