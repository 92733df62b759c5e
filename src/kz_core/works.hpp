// Grouping an album's tracks for display: discs with their subtitles, and classical works with their movements.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kz_core/track.hpp"

namespace kz {

/// One disc of an album's track list: tracks [first, end) of it.
struct DiscGroup {
  int disc = 1;
  std::optional<std::string> subtitle;
  std::size_t first = 0;
  std::size_t end = 0;

  /// "Disc 2", or "Disc 2 · Live in Paris" with a subtitle.
  std::string label() const;

  friend bool operator==(const DiscGroup&, const DiscGroup&) = default;
};

/// The discs of an album's tracks in the order shown: one group per run of tracks with the same disc number (a
/// missing one counts as 1), with the first non-blank trimmed disc subtitle of its run. Empty when a disc number
/// comes back after another disc's run, and when there is only one run and it has no subtitle. Never fails.
std::vector<DiscGroup> discGroups(std::span<const Track> tracks);

/// One work of an album's track list: tracks [first, end) of it.
struct WorkGroup {
  std::string work;
  std::size_t first = 0;
  std::size_t end = 0;

  friend bool operator==(const WorkGroup&, const WorkGroup&) = default;
};

/// The works among an album's tracks in the order shown. A track's work is its trimmed, non-blank work tag when
/// any track of the list has one; otherwise the trimmed part of its title before the last ": " (when that is not
/// at the start). A group is a run of at least two tracks with the same work and disc number (missing = 1);
/// tracks without a work form no group. Never fails.
std::vector<WorkGroup> workGroups(std::span<const Track> tracks);

/// The title to show for a track inside its work: when the title starts with the work's name (ignoring case),
/// optional spaces, ":" and a non-blank rest, that rest trimmed; else the movement's label; else the title.
std::string titleInWork(const Track& track, std::string_view work);

/// The movement's label: its non-blank name, after its number in Roman numerals and ". " when the number is
/// known ("II. Adagio"); none without a name.
std::optional<std::string> movementLabel(const Track& track);

/// The track's work (when not blank) and its movement label joined by " · "; none when neither is set.
std::optional<std::string> workLine(const Track& track);

/// The number in Roman numerals ("XIV"); numbers outside 1 to 3999 in decimal digits.
std::string romanNumeral(int number);

}  // namespace kz
