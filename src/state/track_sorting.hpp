// How track lists and album grids are sorted, grouped and selected: the comparison of tracks under each column
// (with the quality order of formats), of albums under each album column, what a click on an album column does,
// runs of albums by one artist, and a track list's selection under plain, toggle and range clicks. Pure functions
// over values, except the selection, which its list owns. UI thread for the sliced sort.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ordered_map.hpp"
#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/list.hpp"
#include "kz_core/track.hpp"
#include "state/track_columns.hpp"

namespace state {

/// The tracks screen sorts lists longer than this in slices between frames.
inline constexpr std::size_t kSortInSlicesAbove = 2000;

/// The tracks sorted (stable in both directions); the list itself when unsorted.
kz::TrackList sortTracks(const kz::TrackList& tracks, const TrackSort& sort);
/// The same for items that each hold a track (queue entries, playlist items).
template <class T>
std::vector<T> sortTracksBy(const std::vector<T>& items, const TrackSort& sort,
                            const std::function<kz::Track(const T&)>& trackOf);
/// `sortTracks` with its keys made, and the list looked along for order, on a worker, the sort of positions in
/// slices between frames, and the tracks taken in their new order on a worker again; the list itself when unsorted
/// or already in order.
base::Task<kz::TrackList> sortTracksInSlices(kz::TrackList tracks, TrackSort sort);

/// Negative, zero or positive as `a` sorts before, with or after `b` in the column's ascending sense.
int compareTracks(TrackColumn column, const kz::Track& a, const kz::Track& b);

enum class AlbumColumn { title, artist, year, added, library };

std::string_view nameOf(AlbumColumn column);
std::optional<AlbumColumn> albumColumnNamed(std::string_view name);

struct AlbumSort {
  AlbumColumn column = AlbumColumn::added;
  bool ascending = false;

  /// The same column turns around; a new one starts ascending, but year and added start descending.
  AlbumSort next(AlbumColumn clicked) const;
  friend bool operator==(const AlbumSort&, const AlbumSort&) = default;
};

/// "<column>:asc" or "<column>:desc".
std::string textOf(const AlbumSort& sort);
/// A stored album sort; none for an unknown column.
std::optional<AlbumSort> albumSortNamed(std::string_view text);

/// Albums without the sorted value (no year, no added time) last in both directions; ties by artist, year and
/// title ascending, then the list's order. The list itself without a sort.
kz::AlbumList sortAlbums(const kz::AlbumList& albums, const std::optional<AlbumSort>& sort);
/// The sorted albums cut into runs of one artist line (letter case aside).
std::vector<kz::AlbumList> albumsByArtist(const kz::AlbumList& albums);

/// The selected tracks of one list on screen, with the anchor of range clicks. Owned by its list; tells nobody.
class TrackSelection {
 public:
  bool contains(const kz::Track& track) const { return ids_.contains(track->id); }
  /// The selected tracks of the list, in its order.
  std::vector<kz::Track> of(const std::vector<kz::Track>& list) const;
  /// A plain click selects only the track; `toggle` adds or removes it; `range` takes every track from the anchor
  /// to it (added to the selection with `toggle`).
  void click(const std::vector<kz::Track>& list, const kz::Track& track, bool toggle, bool range);
  void only(const std::string& id);
  void selectAll(const std::vector<kz::Track>& tracks);
  void clear();
  std::size_t size() const { return ids_.size(); }
  const std::optional<std::string>& anchor() const { return anchor_; }

 private:
  base::OrderedSet<std::string> ids_;
  std::optional<std::string> anchor_;
};

namespace detail {
/// The positions of the tracks in sorted order (stable), for sorting any list of items holding them.
std::vector<std::size_t> sortedTrackPositions(const std::vector<kz::Track>& tracks, const TrackSort& sort);
}  // namespace detail

template <class T>
std::vector<T> sortTracksBy(const std::vector<T>& items, const TrackSort& sort,
                            const std::function<kz::Track(const T&)>& trackOf) {
  if (!sort.column) return items;
  std::vector<kz::Track> tracks;
  tracks.reserve(items.size());
  for (const auto& item : items) tracks.push_back(trackOf(item));
  std::vector<T> out;
  out.reserve(items.size());
  for (auto at : detail::sortedTrackPositions(tracks, sort)) out.push_back(items[at]);
  return out;
}

}  // namespace state
