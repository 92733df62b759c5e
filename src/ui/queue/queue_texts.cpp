/*
 * Derives what the queue card shows from the queue's entries and the player's state. The functions
 * keep nothing between calls; the one lasting state is the caller's FaceChoice, which showsShelf
 * updates. The tracks that fromContext collects are the kind of list that partOfContext and
 * playingFromDetail take.
 */
#include "ui/queue/queue_texts.hpp"

#include <algorithm>
#include <set>

#include "playback/player_service.hpp"
#include "ui/fx/view_helpers.hpp"

namespace ui::queue {

// Both resets come before the early return, so a flip is forgotten even while the history shows.
// With a flip to the queue stored, a starting book clears it and the answer is true, provided the
// shelf has books.
bool showsShelf(FaceChoice& choice, bool history, bool bookPlaying, bool shelfHasBooks) {
  if (bookPlaying != choice.sawBook) {
    choice.sawBook = bookPlaying;
    choice.shelf.reset();
  }
  if (!shelfHasBooks) choice.shelf.reset();
  if (history || !shelfHasBooks) return false;
  return choice.shelf ? *choice.shelf : bookPlaying;
}

std::vector<kz::Track> fromContext(const std::vector<playback::QueueEntry>& entries, const std::string& label) {
  std::vector<kz::Track> tracks;
  std::set<std::string> seen;
  for (const auto& entry : entries) {
    if (entry.from.value_or("") != label) continue;
    if (seen.insert(entry.track->id).second) tracks.push_back(entry.track);
  }
  return tracks;
}

bool partOfContext(const std::vector<kz::Track>& tracks, const std::vector<kz::Track>& context) {
  std::set<std::string> ids;
  for (const auto& track : context) ids.insert(track->id);
  return std::any_of(tracks.begin(), tracks.end(), [&](const kz::Track& track) { return ids.contains(track->id); });
}

std::optional<std::string> playingFromDetail(const std::vector<kz::Track>& tracks) {
  if (tracks.empty()) return std::nullopt;
  std::chrono::milliseconds total{0};
  for (const auto& track : tracks) total += track->duration;
  return fx::countOf(tracks.size(), "track", "tracks") + " \u00B7 " + fx::formatLength(total);
}

// Endless play is tested before repeat, so its note wins when both are on. An absent or empty sole
// source reads "The queue".
std::optional<std::string> queueNote(const playback::PlayerService& player) {
  // A radio's picks follow its seed rather than chance.
  if (player.endless() && player.radioMix()) return "Radio: another track like its seed is added as each one plays.";
  if (player.endless()) return "Endless: another random track is added as each one plays.";
  if (player.repeat() != playback::RepeatMode::all) return std::nullopt;
  const auto sole = player.soleSource();
  return (sole && !sole->empty() ? *sole : std::string("The queue")) + " starts again from the top.";
}

std::string moreLabel(std::size_t hidden) { return "+" + std::to_string(hidden) + " more"; }

}  // namespace ui::queue
