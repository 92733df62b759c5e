// How the album page lays out its tracks: the order shown, the disc and work headings above them, the flat list of
// items that results, the distance of each row from the top of the list (from the fixed heights alone, so that a
// row can be scrolled to before it was ever built), and the texts and picks around the list. Pure functions.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "kz_core/album.hpp"
#include "kz_core/list.hpp"
#include "kz_core/track.hpp"
#include "kz_core/works.hpp"
#include "state/track_columns.hpp"

namespace ui::album {

/// The height of a track row and of a disc or work heading.
inline constexpr double kTrackRowHeight = 46;
inline constexpr double kHeadingHeight = 50;

/// The tracks in the order shown, with the headings that go above them (none when sorted by a column).
struct ShownTracks {
  std::vector<kz::Track> tracks;
  std::vector<kz::WorkGroup> works;
  std::vector<kz::DiscGroup> discs;

  bool grouped() const { return !works.empty() || !discs.empty(); }
};

/// The loaded tracks (album order) sorted by `sort`; headings only in album order and when `headings` allows them
/// (never for audiobooks).
ShownTracks shownTracks(const kz::TrackList& loaded, const state::TrackSort& sort, bool headings);

/// One item of the flat list: a disc heading, a work heading or a track row, by its index into the groups or tracks.
struct ListItem {
  enum class Kind { disc, work, track } kind = Kind::track;
  std::size_t index = 0;
  friend bool operator==(const ListItem&, const ListItem&) = default;
};

/// The items top to bottom: at each position first the disc headings starting there, then the work headings, then
/// the track.
std::vector<ListItem> listItems(const ShownTracks& shown);

/// The distance from the top of the list to the row of the track at `position`.
double offsetOf(std::size_t position, const std::vector<kz::WorkGroup>& works, const std::vector<kz::DiscGroup>& discs);

/// The offset of the track with `id` in the shown list; none when it is not there.
std::optional<double> offsetOfTrack(const ShownTracks& shown, const std::string& id);

/// The work group the track at `position` lies in, if any.
const kz::WorkGroup* workAt(const ShownTracks& shown, std::size_t position);

/// The number a row shows: the track's own number in album order, else its place in the shown list plus one.
int rowNumber(const kz::Track& track, std::size_t position, bool albumOrder);

/// "12 tracks, 48 min" ("1 track, 0 min"): whole minutes of the summed lengths, rounded down.
std::string countAndLength(const std::vector<kz::Track>& tracks);

/// The summed lengths of the tracks.
std::chrono::milliseconds totalLength(const std::vector<kz::Track>& tracks);

/// The album's title, or "Unknown album" when it is blank.
std::string shownTitle(const kz::Album& album);

/// "Audiobook", "Compilation" or "Album".
std::string kindLabel(const kz::Album& album, bool book);

/// "Released 1994", or an empty line without a year.
std::string releasedLine(const kz::Album& album);

/// Other albums by the artist: without `albumId`, newest year first (no year or one below 1 counts as 0), ties by
/// the time added, newest first.
kz::AlbumList moreByArtist(const kz::AlbumList& albums, const std::string& albumId);

/// The row of cards under the list: how many fit in `width` and how wide each is.
struct CardRow {
  std::size_t count = 1;
  double cardWidth = 0;
};
inline constexpr double kCardGap = 22;
CardRow cardRowFor(double width);

}  // namespace ui::album
