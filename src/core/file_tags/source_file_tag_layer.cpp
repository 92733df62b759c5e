/*
 * Lays values read from audio files over a server's tracks and albums, filling gaps and splitting
 * joined artist lines into names. `put`, `remove` and `replace` maintain the rows, an index from
 * album to tracks and a count of rows with values, which must change together. `track` works from
 * the track's own row; `album` asks `factsOf`, which condenses the album's rows through
 * `AlbumFacts::of` and caches the result. `put` and `remove` therefore call `forgetFacts` for the
 * albums they touch. Input that gains nothing is returned as it came.
 */
#include "core/file_tags/source_file_tag_layer.hpp"

#include <algorithm>

#include "base/async.hpp"
#include "base/clock.hpp"
#include "base/text.hpp"

namespace core {
namespace {

/// How long `replace` holds the loop before it yields.
constexpr base::Duration kSlice{2};

bool same(std::string_view a, std::string_view b) { return base::text::lowerTrimmed(a) == base::text::lowerTrimmed(b); }

// Order counts: [A, B] and [B, A] differ, while case, outer spaces and ids do not matter.
bool sameNames(const std::vector<kz::ArtistRef>& refs, const std::vector<std::string>& names) {
  if (refs.size() != names.size()) return false;
  for (std::size_t i = 0; i < refs.size(); ++i)
    if (!same(refs[i].name, names[i])) return false;
  return true;
}

bool blank(const std::optional<std::string>& text) { return !text || base::text::isBlank(*text); }

/// Each name with the id of the first candidate of the same name that has one.
std::vector<kz::ArtistRef> named(const std::vector<std::string>& names, const std::vector<kz::ArtistRef>& candidates) {
  std::vector<kz::ArtistRef> out;
  for (const auto& name : names) {
    kz::ArtistRef ref{name, std::nullopt};
    for (const auto& candidate : candidates)
      if (candidate.id && same(candidate.name, name)) {
        ref.id = candidate.id;
        break;
      }
    out.push_back(std::move(ref));
  }
  return out;
}

/// The most common present value; equal counts go to the smallest value.
template <class T>
std::optional<T> mostCommon(const std::vector<std::optional<T>>& items) {
  // With 1990 twice, 1985 twice and one unset item, the ordered map offers 1985 first and 1990
  // cannot beat its count of 2, so 1985 wins. No present item gives no value.
  std::map<T, int> counts;
  for (const auto& item : items)
    if (item) ++counts[*item];
  std::optional<T> best;
  int bestCount = 0;
  for (const auto& [value, count] : counts)  // ascending, so the first of a count is the smallest
    if (count > bestCount) {
      best = value;
      bestCount = count;
    }
  return best;
}

}  // namespace

AlbumFacts AlbumFacts::of(const std::vector<FileValues>& values, std::size_t trackCount) {
  struct Group {
    int count = 0;
    std::string line;
    std::vector<std::string> names;
  };
  std::map<std::string, Group> groups;
  std::vector<std::optional<std::string>> releaseTypes, labels;
  std::vector<std::optional<int>> years;
  std::size_t marked = 0;
  for (const auto& each : values) {
    if (each.albumArtists.size() >= 2 && each.albumArtist) {
      // Groups by the line and its individual names, so one line split in two different ways forms
      // two groups. The NUL before each name keeps ["ab", "c"] apart from ["a", "bc"].
      std::string key = base::text::lowerTrimmed(*each.albumArtist);
      for (const auto& name : each.albumArtists) key += '\0' + base::text::toLower(name);
      auto& group = groups[key];
      ++group.count;
      // Spellings that differ only in case share a group, and the last one seen is kept.
      group.line = *each.albumArtist;
      group.names = each.albumArtists;
    }
    releaseTypes.push_back(each.releaseType);
    labels.push_back(each.label);
    years.push_back(each.originalYear);
    if (each.compilation) ++marked;
  }
  AlbumFacts facts;
  const Group* best = nullptr;
  for (const auto& [key, group] : groups)  // ascending keys: the first of the highest count wins
    if (!best || group.count > best->count) best = &group;
  if (best) {
    facts.albumArtist = best->line;
    facts.albumArtists = best->names;
  }
  facts.releaseType = mostCommon(releaseTypes);
  facts.label = mostCommon(labels);
  facts.originalYear = mostCommon(years);
  // A strict majority of the album's tracks must carry the flag, counting tracks whose file gave
  // no values: of 4 tracks, 2 flags give 4 > 4, false, and 3 give 6 > 4, true.
  facts.compilation = 2 * marked > trackCount;
  return facts;
}

void SourceFileTagLayer::put(const std::vector<FileTagRow>& rows) {
  for (const auto& row : rows) {
    // Undoes the old row's share before the new row replaces it; otherwise storing a track again
    // would count it twice, and a track that moved would stay listed under its former album.
    if (const auto* old = rows_.get(row.trackId)) {
      if (old->values) --withValues_;
      if (old->albumId && old->albumId != row.albumId) {
        if (auto* tracks = byAlbum_.get(*old->albumId)) tracks->erase(row.trackId);
        forgetFacts(*old->albumId);
      }
    }
    if (row.values) ++withValues_;
    rows_.insert_or_assign(row.trackId, row);
    if (row.albumId) {
      byAlbum_[*row.albumId].insert_or_assign(row.trackId, true);
      // Needed even when the album is unchanged, since the new values can alter its facts.
      forgetFacts(*row.albumId);
    }
  }
}

void SourceFileTagLayer::remove(const std::vector<std::string>& trackIds) {
  for (const auto& id : trackIds) {
    const auto* row = rows_.get(id);
    if (!row) continue;
    if (row->values) --withValues_;
    if (row->albumId) {
      if (auto* tracks = byAlbum_.get(*row->albumId)) tracks->erase(id);
      forgetFacts(*row->albumId);
    }
    // Erased last, because `row` points into `rows_` and is read above.
    rows_.erase(id);
  }
}

base::Task<> SourceFileTagLayer::replace(std::map<std::string, FileTagRow> rows) {
  rows_.clear();
  byAlbum_.clear();
  facts_.clear();
  withValues_ = 0;
  auto sliceStart = base::now();
  for (auto& [id, row] : rows) {
    if (row.albumId) byAlbum_[*row.albumId].insert_or_assign(row.trackId, true);
    if (row.values) ++withValues_;
    // The key is copied out first because the row that holds it is moved from in the next
    // statement.
    auto trackId = row.trackId;
    rows_.insert_or_assign(trackId, std::move(row));
    if (base::now() - sliceStart >= kSlice) {
      co_await base::yieldToLoop();
      sliceStart = base::now();
    }
  }
}

// Computes on first demand and caches the outcome, "no facts" included, so an album without file
// values is not scanned at each lookup. The pointer leads into `facts_`; use it before the rows
// change.
const AlbumFacts* SourceFileTagLayer::factsOf(const std::string& albumId) const {
  if (auto found = facts_.find(albumId); found != facts_.end()) return found->second ? &*found->second : nullptr;
  std::optional<AlbumFacts> facts;
  if (const auto* tracks = byAlbum_.get(albumId); tracks && !tracks->empty()) {
    std::vector<FileValues> values;
    for (const auto& [trackId, unused] : *tracks)
      if (const auto* row = rows_.get(trackId); row && row->values) values.push_back(*row->values);
    if (!values.empty()) facts = AlbumFacts::of(values, tracks->size());
  }
  auto& entry = facts_[albumId] = std::move(facts);
  return entry ? &*entry : nullptr;
}

kz::Track SourceFileTagLayer::track(const kz::Track& track) const {
  const auto* row = rows_.get(track->id);
  if (!row || !row->values) return track;
  const FileValues& v = *row->values;
  const auto& t = *track;

  std::optional<std::vector<kz::ArtistRef>> artists, albumArtists;
  std::optional<std::vector<kz::Credit>> contributors;
  // Splits the artist line only when the file's joined line equals the server's, so a differing
  // server artist is left alone. Server artist "A & B" and file names A and B give two artists;
  // each gets an id only if a candidate with an id bears its name.
  if (v.artists.size() >= 2 && v.artist && same(t.artistName, *v.artist) && !sameNames(t.artists, v.artists)) {
    std::vector<kz::ArtistRef> candidates = t.artists;
    candidates.insert(candidates.end(), t.albumArtists.begin(), t.albumArtists.end());
    // `artistId` is tied to the track artist only when the server names no different album artist;
    // the album-artist branch below pairs the same id with the album-artist line.
    if ((!t.albumArtist || *t.albumArtist == t.artistName) && t.artistId)
      candidates.push_back({t.artistName, t.artistId});
    artists = named(v.artists, candidates);
  }
  const std::string serverLine = t.albumArtist.value_or(t.artistName);
  if (v.albumArtists.size() >= 2 && v.albumArtist && same(serverLine, *v.albumArtist) &&
      !sameNames(t.albumArtists, v.albumArtists)) {
    std::vector<kz::ArtistRef> candidates = t.albumArtists;
    candidates.push_back({serverLine, t.artistId});
    albumArtists = named(v.albumArtists, candidates);
  }
  // Credits are added by role: a role the server lists at all keeps only the server's names.
  // `roles` is not extended in the loop, so two file credits of one new role are both added.
  if (!v.credits.empty()) {
    std::set<kz::CreditRole> roles;
    for (const auto& credit : t.contributors) roles.insert(credit.role);
    std::vector<kz::Credit> extra;
    for (const auto& credit : v.credits)
      if (!roles.contains(credit.role)) extra.push_back(credit);
    if (!extra.empty()) {
      contributors = t.contributors;
      contributors->insert(contributors->end(), extra.begin(), extra.end());
    }
  }
  const bool series = !t.series && v.series;
  // Taken only along with the file's series, so its part number is never attached to a series the
  // server named.
  const bool seriesPart = series && !t.seriesPart && v.seriesPart;
  // Lists count as missing when empty, optionals when unset; the `requires` test picks the branch
  // at compile time.
  auto fill = [](const auto& own, const auto& file) {
    if constexpr (requires { own.empty(); }) {
      return own.empty() && !file.empty();
    } else {
      return !own && file.has_value();
    }
  };
  const bool genres = fill(t.genres, v.genres), work = fill(t.work, v.work),
             movementName = fill(t.movementName, v.movementName), movementNo = fill(t.movementNumber, v.movementNo),
             movementCount = fill(t.movementCount, v.movementCount), grouping = fill(t.grouping, v.grouping),
             discSubtitle = fill(t.discSubtitle, v.discSubtitle), originalYear = fill(t.originalYear, v.originalYear),
             moods = fill(t.moods, v.moods), comment = fill(t.comment, v.comment), bpm = fill(t.bpm, v.bpm);
  // `seriesPart` needs no test here, as it implies `series`.
  if (!artists && !albumArtists && !contributors && !series && !genres && !work && !movementName && !movementNo &&
      !movementCount && !grouping && !discSubtitle && !originalYear && !moods && !comment && !bpm)
    return track;
  return track.copyWith([&](kz::TrackData& d) {
    if (artists) d.artists = *artists;
    if (albumArtists) d.albumArtists = *albumArtists;
    if (contributors) d.contributors = *contributors;
    if (series) d.series = v.series;
    if (seriesPart) d.seriesPart = v.seriesPart;
    if (genres) d.genres = v.genres;
    if (work) d.work = v.work;
    if (movementName) d.movementName = v.movementName;
    if (movementNo) d.movementNumber = v.movementNo;
    if (movementCount) d.movementCount = v.movementCount;
    if (grouping) d.grouping = v.grouping;
    if (discSubtitle) d.discSubtitle = v.discSubtitle;
    if (originalYear) d.originalYear = v.originalYear;
    if (moods) d.moods = v.moods;
    if (comment) d.comment = v.comment;
    if (bpm) d.bpm = v.bpm;
  });
}

kz::Album SourceFileTagLayer::album(const kz::Album& album) const {
  const auto* facts = factsOf(album->id);
  if (!facts) return album;
  const auto& a = *album;
  std::optional<std::vector<kz::ArtistRef>> artists;
  if (facts->albumArtists.size() >= 2 && facts->albumArtist && same(a.artistName, *facts->albumArtist) &&
      !sameNames(a.artists, facts->albumArtists)) {
    std::vector<kz::ArtistRef> candidates = a.artists;
    candidates.push_back({a.artistName, a.artistId});
    artists = named(facts->albumArtists, candidates);
  }
  const bool releaseType = blank(a.releaseType) && facts->releaseType;
  const bool label = blank(a.label) && facts->label;
  const bool originalYear = !a.originalYear && facts->originalYear;
  // The flag is only ever turned on: a server's true stays even when few files are marked.
  const bool compilation = !a.compilation && facts->compilation;
  if (!artists && !releaseType && !label && !originalYear && !compilation) return album;
  return album.copyWith([&](kz::AlbumData& d) {
    if (artists) d.artists = *artists;
    if (releaseType) d.releaseType = facts->releaseType;
    if (label) d.label = facts->label;
    if (originalYear) d.originalYear = facts->originalYear;
    if (compilation) d.compilation = true;
  });
}

}  // namespace core
