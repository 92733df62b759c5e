// The queue card's rules as plain functions over the queue: which face shows, how many upcoming rows are built,
// and what the notes and the "PLAYING FROM" footer say.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/track.hpp"
#include "playback/queue_entry.hpp"

namespace playback {
class PlayerService;
}

namespace ui::queue {

/// The face the card's owner asks for.
enum class QueueView { queue, history };

/// Upcoming rows built at first, and how many more each tap on the more row adds.
inline constexpr std::size_t kFirstShown = 25;
inline constexpr std::size_t kMoreStep = 5;

/// The card's own choice between the queue and the bookshelf, and what it saw at its last build.
struct FaceChoice {
  /// True: the bookshelf; none: follow the default.
  std::optional<bool> shelf;
  bool sawBook = false;
};

/// The face shown now: updates `choice` as a build does (a book starting or stopping, or an empty shelf, forgets
/// the user's flip) and answers whether the bookshelf shows.
bool showsShelf(FaceChoice& choice, bool history, bool bookPlaying, bool shelfHasBooks);

/// The tracks that came from the context: every entry whose from label is `label` (none counts as empty), the
/// first of each track id, in queue order.
std::vector<kz::Track> fromContext(const std::vector<playback::QueueEntry>& entries, const std::string& label);

/// Whether a context's tracks (as `fromContext` gives them) belong to the context that plays now, the player's
/// `context`: a label left only on entries played before that context began, once the tracks of the context after
/// it were taken out, names nothing that is queued.
bool partOfContext(const std::vector<kz::Track>& tracks, const std::vector<kz::Track>& context);

/// "12 tracks · 48min", or none without tracks.
std::optional<std::string> playingFromDetail(const std::vector<kz::Track>& tracks);

/// The line under the upcoming rows while endless play or repeat all runs; none otherwise.
std::optional<std::string> queueNote(const playback::PlayerService& player);

/// "+7 more" as the more row shows it while not hovered.
std::string moreLabel(std::size_t hidden);

}  // namespace ui::queue
