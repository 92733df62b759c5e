// The card that opens beside a suggested artist: the tracks of the artist's album (or the artist's popular tracks)
// with 30-second clips from Apple's catalogue where it has them, else the album's tracks from MusicBrainz without
// clips. A clip plays on the clip player, which pauses the music while it plays; closing the card ends a clip it
// started. UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "suggestions/suggestion.hpp"
#include "view/core.hpp"

namespace ui::suggestions {

using ::suggestions::ListedTrack;
using ::suggestions::Suggestion;

/// Opens the suggestion's card beside the view of `context` (the clicked card), keyed by the artist's id.
void showSuggestionPeek(view::Context& context, Suggestion suggestion);

struct SuggestionPeek {
  Suggestion suggestion;
  std::shared_ptr<view::StateBase> createState() const;

  static constexpr double kRow = 40;
};

/// The number shown for each track: "<disc>-<track>" when any track is past disc 1, else the track number, or
/// the row's place from 1 for a track without one.
std::vector<std::string> trackLabels(const std::vector<ListedTrack>& tracks);

}  // namespace ui::suggestions
