#include "state/track_sorting.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>

#include "base/text.hpp"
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

int compareTitles(const kz::Track& a, const kz::Track& b) {
  return compareText(a->sortTitle.empty() ? a->title : a->sortTitle, b->sortTitle.empty() ? b->title : b->sortTitle);
}

/// The composer keys of the tracks, made once per sort: their composers lower-cased, none without any.
std::vector<std::optional<std::string>> composerKeys(const std::vector<kz::Track>& tracks) {
  std::vector<std::optional<std::string>> keys;
  keys.reserve(tracks.size());
  for (const auto& track : tracks) {
    auto composer = track.composer();
    keys.push_back(composer ? std::optional(base::text::toLower(*composer)) : std::nullopt);
  }
  return keys;
}

int compareComposers(const std::optional<std::string>& keyA, const std::optional<std::string>& keyB, const kz::Track& a,
                     const kz::Track& b) {
  if (keyA != keyB) {
    if (!keyA) return 1;
    if (!keyB) return -1;
    const int order = base::text::compareUtf16(*keyA, *keyB);
    if (order != 0) return order;
  }
  const int order = compareText(a->albumTitle, b->albumTitle);
  return order != 0 ? order : compareValues(a->index.value_or(0), b->index.value_or(0));
}

/// The comparison of two positions of a list under a sort, its composer keys read from the table.
struct TrackOrder {
  const std::vector<kz::Track>* tracks;
  TrackSort sort;
  std::vector<std::optional<std::string>> composers;

  int operator()(std::size_t a, std::size_t b) const {
    const auto& first = (*tracks)[a];
    const auto& second = (*tracks)[b];
    int order = *sort.column == TrackColumn::composer ? compareComposers(composers[a], composers[b], first, second)
                                                      : compareTracks(*sort.column, first, second);
    if (!sort.ascending) order = -order;
    return order != 0 ? order : compareValues(a, b);
  }
};

TrackOrder orderFor(const std::vector<kz::Track>& tracks, const TrackSort& sort) {
  return TrackOrder{
      &tracks, sort,
      sort.column == TrackColumn::composer ? composerKeys(tracks) : std::vector<std::optional<std::string>>{}};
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
  int order = 0;
  switch (column) {
    case TrackColumn::title:
      return compareTitles(a, b);
    case TrackColumn::artist:
      order = compareText(a->artistName, b->artistName);
      if (order == 0) order = compareText(a->albumTitle, b->albumTitle);
      return order != 0 ? order : compareValues(a->index.value_or(0), b->index.value_or(0));
    case TrackColumn::composer: {
      auto keyA = a.composer();
      auto keyB = b.composer();
      return compareComposers(keyA ? std::optional(base::text::toLower(*keyA)) : std::nullopt,
                              keyB ? std::optional(base::text::toLower(*keyB)) : std::nullopt, a, b);
    }
    case TrackColumn::album:
      order = compareText(a->albumTitle, b->albumTitle);
      if (order == 0) order = compareValues(a->discNumber.value_or(1), b->discNumber.value_or(1));
      return order != 0 ? order : compareValues(a->index.value_or(0), b->index.value_or(0));
    case TrackColumn::year:
      return compareValues(a->year.value_or(0), b->year.value_or(0));
    case TrackColumn::bpm:
      return compareValues(a->bpm.value_or(0), b->bpm.value_or(0));
    case TrackColumn::mood:
      return compareText(moodsOf(a), moodsOf(b));
    case TrackColumn::grouping:
      return compareText(a->grouping.value_or(""), b->grouping.value_or(""));
    case TrackColumn::format:
      return compareQuality(a, b);
    case TrackColumn::library:
      return compareText(a->library.name, b->library.name);
    case TrackColumn::rating:
      return compareValues(a->rating.value_or(0.0), b->rating.value_or(0.0));
    case TrackColumn::duration:
      return compareValues(a->duration, b->duration);
  }
  return 0;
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
  // Positions are sorted, not tracks, so that the comparison can read the composer keys by position.
  std::vector<std::size_t> positions(tracks.size());
  std::iota(positions.begin(), positions.end(), std::size_t(0));
  kz::List<std::size_t> list(std::move(positions));
  const auto compare = orderFor(tracks.vector(), sort);
  auto byOrder = [&compare](std::size_t a, std::size_t b) { return compare(a, b); };
  if (co_await kz::isSortedInSlices(list, byOrder)) co_return tracks;
  auto sorted = co_await kz::sortedByInSlices(list, byOrder);
  std::vector<kz::Track> out;
  out.reserve(tracks.size());
  for (auto at : sorted) out.push_back(tracks[at]);
  co_return kz::TrackList(std::move(out));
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
