/*
 * Turns an album's loaded tracks into the flat list that is drawn and answers where a row lies in
 * it. The sorted tracks are grouped first, so a group's bounds are positions in that sorted vector
 * and only fit the ShownTracks they came with. Items and offsets are worked out separately from
 * the same groups: both must place a heading above the same row, or scrolling to a track lands
 * beside it.
 */
#include "ui/album/album_tracks.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "base/text.hpp"
#include "state/track_sorting.hpp"
#include "ui/fx/view_helpers.hpp"

namespace ui::album {

namespace {

constexpr double kMaxCardWidth = 200;
// The gap of 22 plus a narrowest card of 150, so it has to change together with kCardGap.
constexpr double kCardStep = 172;

}  // namespace

ShownTracks shownTracks(const kz::TrackList& loaded, const state::TrackSort& sort, bool headings) {
  ShownTracks out;
  out.tracks = state::sortTracks(loaded, sort).toVector();
  // Groups are runs of neighbouring tracks, which a column sort would tear apart.
  if (sort.column || !headings) return out;
  out.works = kz::workGroups(out.tracks);
  out.discs = kz::discGroups(out.tracks);
  return out;
}

std::vector<ListItem> listItems(const ShownTracks& shown) {
  std::vector<ListItem> items;
  items.reserve(shown.tracks.size() + shown.works.size() + shown.discs.size());
  std::size_t disc = 0, work = 0;
  for (std::size_t at = 0; at < shown.tracks.size(); ++at) {
    // The cursors only move forward, so groups must come in ascending order of their first
    // position. With discs starting at 0 and 2 and a work at 2, three tracks give disc, track,
    // track, disc, work, track.
    for (; disc < shown.discs.size() && shown.discs[disc].first <= at; ++disc)
      items.push_back({ListItem::Kind::disc, disc});
    for (; work < shown.works.size() && shown.works[work].first <= at; ++work)
      items.push_back({ListItem::Kind::work, work});
    items.push_back({ListItem::Kind::track, at});
  }
  return items;
}

double offsetOf(std::size_t position, const std::vector<kz::WorkGroup>& works,
                const std::vector<kz::DiscGroup>& discs) {
  // Headings starting at the row itself lie above it and count too. In the case of discs at 0 and
  // 2 and a work at 2, position 2 gives 2 * 46 + 3 * 50 = 242.
  const auto before = [position](const auto& group) { return group.first <= position; };
  const auto headings =
      std::count_if(works.begin(), works.end(), before) + std::count_if(discs.begin(), discs.end(), before);
  return static_cast<double>(position) * kTrackRowHeight + static_cast<double>(headings) * kHeadingHeight;
}

std::optional<double> offsetOfTrack(const ShownTracks& shown, const std::string& id) {
  // An id that occurs twice resolves to its upper row.
  for (std::size_t at = 0; at < shown.tracks.size(); ++at)
    if (shown.tracks[at]->id == id) return offsetOf(at, shown.works, shown.discs);
  return std::nullopt;
}

const kz::WorkGroup* workAt(const ShownTracks& shown, std::size_t position) {
  for (const auto& work : shown.works)
    if (work.first <= position && position < work.end) return &work;
  return nullptr;
}

int rowNumber(const kz::Track& track, std::size_t position, bool albumOrder) {
  if (albumOrder && track->index) return *track->index;
  return static_cast<int>(position) + 1;
}

std::chrono::milliseconds totalLength(const std::vector<kz::Track>& tracks) {
  std::chrono::milliseconds total{0};
  for (const auto& track : tracks) total += track->duration;
  return total;
}

std::string countAndLength(const std::vector<kz::Track>& tracks) {
  // Rounding happens once, after summing: two tracks of 90 seconds give 3 min, not 2.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(totalLength(tracks)).count();
  return fx::countOf(tracks.size(), "track", "tracks") + ", " + std::to_string(minutes) + " min";
}

std::string shownTitle(const kz::Album& album) {
  // Trimming only decides whether the title is blank; a title that is not keeps its outer spaces.
  return base::text::trim(album->title).empty() ? "Unknown album" : album->title;
}

std::string kindLabel(const kz::Album& album, bool book) {
  if (book) return "Audiobook";
  return album->compilation ? "Compilation" : "Album";
}

std::string releasedLine(const kz::Album& album) {
  return album->year ? "Released " + std::to_string(*album->year) : std::string();
}

kz::AlbumList moreByArtist(const kz::AlbumList& albums, const std::string& albumId) {
  std::vector<std::pair<kz::Album, std::size_t>> kept;
  for (const auto& album : albums)
    if (album->id != albumId) kept.emplace_back(album, kept.size());
  // Clamping to 0 puts albums without a usable year after all dated ones.
  const auto year = [](const kz::Album& a) { return a->year && *a->year >= 1 ? *a->year : 0; };
  // Newest first; equal ones keep the order they came in.
  std::sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
    // Negated values make ascending order run newest first. The place in the input comes last
    // because std::sort is not stable; it also keeps any two keys from being equal.
    const auto key = [&](const auto& each) {
      return std::tuple(-year(each.first), -each.first->addedMs.value_or(0), each.second);
    };
    return key(a) < key(b);
  });
  std::vector<kz::Album> out;
  out.reserve(kept.size());
  for (auto& each : kept) out.push_back(std::move(each.first));
  return kz::AlbumList(std::move(out));
}

CardRow cardRowFor(double width) {
  // At least one card, so that the division below is defined and count - 1 cannot wrap. A width of
  // 700 gives floor(722 / 172) = 4 cards of (700 - 66) / 4 = 158.5.
  const auto count = static_cast<std::size_t>(std::max(1.0, std::floor((width + kCardGap) / kCardStep)));
  const double each = (width - static_cast<double>(count - 1) * kCardGap) / static_cast<double>(count);
  // The cap shows when few cards fit: a width of 310 holds one card, drawn 200 wide.
  return {count, std::clamp(each, 0.0, kMaxCardWidth)};
}

}  // namespace ui::album
