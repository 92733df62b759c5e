#include "state/track_sorting.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>

#include "base/text.hpp"
#include "base/worker.hpp"
#include "kz_core/slicer.hpp"

namespace state {

namespace {

constexpr std::array<std::string_view, 5> kAlbumColumnNames = {"title", "artist", "year", "added", "library"};

int compareText(const std::string& a, const std::string& b) {
  return base::text::compareUtf16(base::text::toLower(a), base::text::toLower(b));
}

template <class T>
int compareValues(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

std::string moodsOf(const kz::Track& track) {
  std::string out;
  for (const auto& mood : track->moods) out += (out.empty() ? "" : ", ") + mood;
  return out;
}

/// -1 without a format, 0 lossy, 1 lossless, 2 hi-res.
int qualityRank(const kz::Track& track) {
  if (!track->codec || track->codec->empty()) return -1;
  switch (formatTierOf(track->bitDepth, *track->codec, track->sampleRate)) {
    case FormatTier::hiRes:
      return 2;
    case FormatTier::lossless:
      return 1;
    case FormatTier::lossy:
      return 0;
  }
  return 0;
}

int compareQuality(const kz::Track& a, const kz::Track& b) {
  const int rankA = qualityRank(a);
  const int rankB = qualityRank(b);
  if (rankA != rankB) return rankA < rankB ? -1 : 1;
  int order = 0;
  if (rankA == 0) {
    order = compareValues(a->bitrate.value_or(0), b->bitrate.value_or(0));
    if (order == 0) order = compareValues(a->sampleRate.value_or(0), b->sampleRate.value_or(0));
  } else {
    order = compareValues(a->bitDepth.value_or(0), b->bitDepth.value_or(0));
    if (order == 0) order = compareValues(a->sampleRate.value_or(0), b->sampleRate.value_or(0));
    if (order == 0) order = compareValues(a->bitrate.value_or(0), b->bitrate.value_or(0));
  }
  if (order != 0) return order;
  return compareText(a->codec.value_or(""), b->codec.value_or(""));
}

/// What a track's place under a text column depends on, lower-cased as `compareText` compares it: the column's
/// text (none for a track without a composer) and, for the artist and composer columns, the album title. Made once
/// per track for a sort, so that comparing two tracks lowers no text.
struct TrackKeys {
  std::optional<std::string> text;
  std::string album;
};

bool keyedColumn(TrackColumn column) {
  switch (column) {
    case TrackColumn::title:
    case TrackColumn::artist:
    case TrackColumn::composer:
    case TrackColumn::album:
    case TrackColumn::mood:
    case TrackColumn::grouping:
    case TrackColumn::library:
      return true;
    default:
      return false;
  }
}

TrackKeys keysOf(TrackColumn column, const kz::Track& track) {
  using base::text::toLower;
  switch (column) {
    case TrackColumn::title:
      return {toLower(track->sortTitle.empty() ? track->title : track->sortTitle), {}};
    case TrackColumn::artist:
      return {toLower(track->artistName), toLower(track->albumTitle)};
    case TrackColumn::composer: {
      auto composer = track.composer();
      return {composer ? std::optional(toLower(*composer)) : std::nullopt, toLower(track->albumTitle)};
    }
    case TrackColumn::album:
      return {toLower(track->albumTitle), {}};
    case TrackColumn::mood:
      return {toLower(moodsOf(track)), {}};
    case TrackColumn::grouping:
      return {toLower(track->grouping.value_or("")), {}};
    case TrackColumn::library:
      return {toLower(track->library.name), {}};
    default:
      return {};
  }
}

/// `compareTracks` for a keyed column, from the tracks' keys.
int compareKeyed(TrackColumn column, const TrackKeys& keysA, const TrackKeys& keysB, const kz::Track& a,
                 const kz::Track& b) {
  using base::text::compareUtf16;
  int order = 0;
  switch (column) {
    case TrackColumn::artist:
      order = compareUtf16(*keysA.text, *keysB.text);
      if (order == 0) order = compareUtf16(keysA.album, keysB.album);
      return order != 0 ? order : compareValues(a->index.value_or(0), b->index.value_or(0));
    case TrackColumn::composer:
      if (keysA.text != keysB.text) {
        if (!keysA.text) return 1;
        if (!keysB.text) return -1;
        order = compareUtf16(*keysA.text, *keysB.text);
        if (order != 0) return order;
      }
      order = compareUtf16(keysA.album, keysB.album);
      return order != 0 ? order : compareValues(a->index.value_or(0), b->index.value_or(0));
    case TrackColumn::album:
      order = compareUtf16(*keysA.text, *keysB.text);
      if (order == 0) order = compareValues(a->discNumber.value_or(1), b->discNumber.value_or(1));
      return order != 0 ? order : compareValues(a->index.value_or(0), b->index.value_or(0));
    default:
      return compareUtf16(*keysA.text, *keysB.text);
  }
}

/// The comparison of two positions of a list under a sort, the keys of a text column read from the table.
struct TrackOrder {
  const std::vector<kz::Track>* tracks;
  TrackSort sort;
  std::vector<TrackKeys> keys;

  int operator()(std::size_t a, std::size_t b) const {
    const auto& first = (*tracks)[a];
    const auto& second = (*tracks)[b];
    int order = keys.empty() ? compareTracks(*sort.column, first, second)
                             : compareKeyed(*sort.column, keys[a], keys[b], first, second);
    if (!sort.ascending) order = -order;
    return order != 0 ? order : compareValues(a, b);
  }
};

TrackOrder orderFor(const std::vector<kz::Track>& tracks, const TrackSort& sort) {
  TrackOrder order{&tracks, sort, {}};
  if (keyedColumn(*sort.column)) {
    order.keys.reserve(tracks.size());
    for (const auto& track : tracks) order.keys.push_back(keysOf(*sort.column, track));
  }
  return order;
}

/// The keys of `orderFor` and whether the list is in order under the sort already.
struct CheckedOrder {
  std::vector<TrackKeys> keys;
  bool sorted = true;
};

CheckedOrder checkedOrder(const kz::TrackList& tracks, const TrackSort& sort) {
  auto order = orderFor(tracks.vector(), sort);
  CheckedOrder out;
  for (std::size_t i = 1; i < tracks.size() && out.sorted; ++i) out.sorted = order(i - 1, i) <= 0;
  // A list in order needs no keys, and they are freed here rather than on the thread that gets the answer.
  if (!out.sorted) out.keys = std::move(order.keys);
  return out;
}

bool albumMisses(AlbumColumn column, const kz::Album& album) {
  if (column == AlbumColumn::year) return album->year.value_or(0) < 1;
  if (column == AlbumColumn::added) return !album->addedMs;
  return false;
}

/// What an album's place under a sort depends on, made once per sort and kept side by side, so that comparing two
/// albums reads no record: its texts lower-cased as `compareText` compares them, the year or time added for those
/// columns, and whether it has none.
struct AlbumKeys {
  std::string primary;  ///< the title, artist or library text of the column
  std::string artist;
  std::string title;
  std::int64_t number = 0;  ///< the year or time added
  int year = 0;             ///< the year, 0 when there is none or it is negative
  bool misses = false;
};

AlbumKeys albumKeys(AlbumColumn column, const kz::Album& album) {
  AlbumKeys keys{.artist = base::text::toLower(album->artistName),
                 .title = base::text::toLower(album->sortTitle.empty() ? album->title : album->sortTitle),
                 .year = std::max(album->year.value_or(0), 0),
                 .misses = albumMisses(column, album)};
  if (column == AlbumColumn::library) keys.primary = base::text::toLower(album->library.name);
  if (column == AlbumColumn::year) keys.number = album->year.value_or(0);
  if (column == AlbumColumn::added) keys.number = album->addedMs.value_or(0);
  return keys;
}

int albumPrimary(AlbumColumn column, const AlbumKeys& a, const AlbumKeys& b) {
  switch (column) {
    case AlbumColumn::title:
      return base::text::compareUtf16(a.title, b.title);
    case AlbumColumn::artist:
      return base::text::compareUtf16(a.artist, b.artist);
    case AlbumColumn::year:
    case AlbumColumn::added:
      return compareValues(a.number, b.number);
    case AlbumColumn::library:
      return base::text::compareUtf16(a.primary, b.primary);
  }
  return 0;
}

int albumTie(const AlbumKeys& a, const AlbumKeys& b) {
  int order = base::text::compareUtf16(a.artist, b.artist);
  if (order == 0) order = compareValues(a.year, b.year);
  if (order == 0) order = base::text::compareUtf16(a.title, b.title);
  return order;
}

}  // namespace

int compareTracks(TrackColumn column, const kz::Track& a, const kz::Track& b) {
  if (keyedColumn(column)) return compareKeyed(column, keysOf(column, a), keysOf(column, b), a, b);
  switch (column) {
    case TrackColumn::year:
      return compareValues(a->year.value_or(0), b->year.value_or(0));
    case TrackColumn::bpm:
      return compareValues(a->bpm.value_or(0), b->bpm.value_or(0));
    case TrackColumn::format:
      return compareQuality(a, b);
    case TrackColumn::rating:
      return compareValues(a->rating.value_or(0.0), b->rating.value_or(0.0));
    case TrackColumn::duration:
      return compareValues(a->duration, b->duration);
    default:
      return 0;
  }
}

namespace detail {

std::vector<std::size_t> sortedTrackPositions(const std::vector<kz::Track>& tracks, const TrackSort& sort) {
  std::vector<std::size_t> order(tracks.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  if (!sort.column) return order;
  const auto compare = orderFor(tracks, sort);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
  return order;
}

}  // namespace detail

kz::TrackList sortTracks(const kz::TrackList& tracks, const TrackSort& sort) {
  if (!sort.column) return tracks;
  std::vector<kz::Track> out;
  out.reserve(tracks.size());
  for (auto at : detail::sortedTrackPositions(tracks.vector(), sort)) out.push_back(tracks[at]);
  return kz::TrackList(std::move(out));
}

base::Task<kz::TrackList> sortTracksInSlices(kz::TrackList tracks, TrackSort sort) {
  if (!sort.column) co_return tracks;
  // The keys and the look along the list run on a worker, which only reads the records: a list that comes in
  // order already (a listing arrives sorted by title) then costs the UI thread nothing, and one that does not is
  // sorted in slices with the keys made there.
  auto checked = co_await base::runInWorker([tracks, sort] { return checkedOrder(tracks, sort); });
  if (checked.sorted) co_return tracks;
  // Positions are sorted, not tracks, so that the comparison can read the keys by position.
  std::vector<std::size_t> positions(tracks.size());
  std::iota(positions.begin(), positions.end(), std::size_t(0));
  kz::List<std::size_t> list(std::move(positions));
  TrackOrder compare{&tracks.vector(), sort, std::move(checked.keys)};
  auto byOrder = [&compare](std::size_t a, std::size_t b) { return compare(a, b); };
  auto sorted = co_await kz::sortedByInSlices(list, byOrder);
  // Taking each track in its new place adds to the count of every record, most of them out of the processor's
  // caches by then: 16 ms at once for 100,000 tracks. The counts are atomic and the records never change, so a
  // worker does it, and lets the keys go there too (one freed text per track whose key is a long one).
  co_return co_await base::runInWorker([tracks, sorted, keys = std::move(compare.keys)]() mutable {
    std::vector<TrackKeys>().swap(keys);
    std::vector<kz::Track> out;
    out.reserve(tracks.size());
    for (auto at : sorted) out.push_back(tracks[at]);
    return kz::TrackList(std::move(out));
  });
}

std::string_view nameOf(AlbumColumn column) { return kAlbumColumnNames[static_cast<std::size_t>(column)]; }

std::optional<AlbumColumn> albumColumnNamed(std::string_view name) {
  for (std::size_t i = 0; i < kAlbumColumnNames.size(); ++i)
    if (kAlbumColumnNames[i] == name) return static_cast<AlbumColumn>(i);
  return std::nullopt;
}

AlbumSort AlbumSort::next(AlbumColumn clicked) const {
  if (clicked == column) return {column, !ascending};
  return {clicked, clicked != AlbumColumn::year && clicked != AlbumColumn::added};
}

std::string textOf(const AlbumSort& sort) {
  return std::string(nameOf(sort.column)) + (sort.ascending ? ":asc" : ":desc");
}

std::optional<AlbumSort> albumSortNamed(std::string_view text) {
  const auto colon = text.find(':');
  const auto first = text.substr(0, colon);
  const auto last = colon == std::string_view::npos ? text : text.substr(text.rfind(':') + 1);
  auto column = albumColumnNamed(first);
  if (!column) return std::nullopt;
  return AlbumSort{*column, last != "desc"};
}

kz::AlbumList sortAlbums(const kz::AlbumList& albums, const std::optional<AlbumSort>& sort) {
  if (!sort) return albums;
  std::vector<std::size_t> order(albums.size());
  std::iota(order.begin(), order.end(), std::size_t(0));
  std::vector<AlbumKeys> keys;
  keys.reserve(albums.size());
  for (const auto& album : albums) keys.push_back(albumKeys(sort->column, album));
  auto compare = [&](std::size_t i, std::size_t j) {
    const auto& a = keys[i];
    const auto& b = keys[j];
    if (a.misses != b.misses) return a.misses ? 1 : -1;
    int result = 0;
    if (!a.misses) {
      result = albumPrimary(sort->column, a, b);
      if (!sort->ascending) result = -result;
    }
    if (result == 0) result = albumTie(a, b);
    return result != 0 ? result : compareValues(i, j);
  };
  auto before = [&](std::size_t i, std::size_t j) { return compare(i, j) < 0; };
  // A list that comes in this order already (titles, as the library lists them) keeps it without a sort.
  if (std::is_sorted(order.begin(), order.end(), before)) return albums;
  std::sort(order.begin(), order.end(), before);
  std::vector<kz::Album> out;
  out.reserve(albums.size());
  for (auto at : order) out.push_back(albums[at]);
  return kz::AlbumList(std::move(out));
}

std::vector<kz::AlbumList> albumsByArtist(const kz::AlbumList& albums) {
  std::vector<std::vector<kz::Album>> runs;
  std::string last;
  for (const auto& album : albums) {
    auto key = base::text::toLower(album->artistName);
    if (runs.empty() || key != last) runs.emplace_back();
    last = std::move(key);
    runs.back().push_back(album);
  }
  std::vector<kz::AlbumList> out;
  out.reserve(runs.size());
  for (auto& run : runs) out.emplace_back(std::move(run));
  return out;
}

std::vector<kz::Track> TrackSelection::of(const std::vector<kz::Track>& list) const {
  std::vector<kz::Track> out;
  for (const auto& track : list)
    if (ids_.contains(track->id)) out.push_back(track);
  return out;
}

void TrackSelection::click(const std::vector<kz::Track>& list, const kz::Track& track, bool toggle, bool range) {
  if (range && anchor_) {
    auto find = [&](const std::string& id) {
      return std::find_if(list.begin(), list.end(), [&](const kz::Track& item) { return item->id == id; });
    };
    auto from = find(*anchor_);
    auto to = find(track->id);
    if (from != list.end() && to != list.end()) {
      if (!toggle) ids_ = {};
      if (to < from) std::swap(from, to);
      for (auto at = from; at <= to; ++at) ids_.insert((*at)->id);
      return;
    }
  }
  if (toggle) {
    if (!ids_.erase(track->id)) ids_.insert(track->id);
    anchor_ = track->id;
    return;
  }
  only(track->id);
}

void TrackSelection::only(const std::string& id) {
  ids_ = {};
  ids_.insert(id);
  anchor_ = id;
}

void TrackSelection::selectAll(const std::vector<kz::Track>& tracks) {
  for (const auto& track : tracks) ids_.insert(track->id);
}

void TrackSelection::clear() {
  ids_ = {};
  anchor_.reset();
}

}  // namespace state
