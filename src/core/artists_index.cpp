/*
 * Turns index records into JSON and back, and answers lookups by album id, by library and name
 * key, and by artist id. Reading is strict: a required field that is absent or of the wrong type
 * throws, so no half-read record gets out. The constructor builds the lookup tables once and then
 * freezes them together with the records behind a shared pointer to const. Copies of an index,
 * also those under a new mark, share that block, and the pointers that lookups return stay valid
 * as long as one copy lives.
 */
#include "core/artists_index.hpp"

#include <stdexcept>

#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/credit.hpp"
#include "kz_core/slicer.hpp"

namespace core {
namespace {

// Gives a shared null value for an absent key, so the readers below treat an absent field and an
// explicit null alike. The result refers into `json` and must not outlive it.
const base::Json& member(const base::Json& json, std::string_view key) {
  static const base::Json none;
  const auto* found = base::json::find(json, key);
  return found ? *found : none;
}

std::string needText(const base::Json& json, std::string_view key) {
  const auto& value = member(json, key);
  if (!value.is_string()) throw std::runtime_error("the index record has no text " + std::string(key));
  return value.get<std::string>();
}

// Only absence or null means none; a value of another type throws rather than being taken as
// missing.
std::optional<std::string> maybeText(const base::Json& json, std::string_view key) {
  const auto& value = member(json, key);
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) throw std::runtime_error("the index record's " + std::string(key) + " is no text");
  return value.get<std::string>();
}

// A number stored as floating point, such as 2001.0, is refused too.
std::optional<int> maybeWhole(const base::Json& json, std::string_view key) {
  const auto& value = member(json, key);
  if (value.is_null()) return std::nullopt;
  if (!value.is_number_integer()) throw std::runtime_error("the index record's " + std::string(key) + " is no number");
  return value.get<int>();
}

std::vector<std::string> texts(const base::Json& json, std::string_view key) {
  const auto& value = member(json, key);
  if (!value.is_array()) throw std::runtime_error("the index record has no list " + std::string(key));
  std::vector<std::string> out;
  for (const auto& each : value) {
    if (!each.is_string()) throw std::runtime_error("the index record's " + std::string(key) + " holds a non-text");
    out.push_back(each.get<std::string>());
  }
  return out;
}

}  // namespace

base::Json AlbumCredit::toJson() const {
  // The set is ordered by bytes, the stored list by UTF-16 units. The two orders differ only where
  // characters beyond U+FFFF meet those from U+E000 to U+FFFF.
  std::vector<std::string> sorted(roles.begin(), roles.end());
  std::sort(sorted.begin(), sorted.end(), base::text::Utf16Less());
  base::Json json = base::Json::object();
  json["roles"] = sorted;
  json["tracks"] = tracks;
  return json;
}

AlbumCredit AlbumCredit::fromJson(const base::Json& json) {
  auto roles = texts(json, "roles");
  return AlbumCredit{{roles.begin(), roles.end()}, texts(json, "tracks")};
}

// Empty optionals, an empty artist list and a false `compilation` are left out, and `fromJson`
// reads their absence back as the same values, so a round trip gives an equal album.
base::Json IndexedAlbum::toJson() const {
  base::Json json = base::Json::object();
  json["id"] = id;
  json["title"] = title;
  json["sortTitle"] = sortTitle;
  json["artistName"] = artistName;
  if (artistId) json["artistId"] = *artistId;
  if (!artists.empty()) {
    base::Json list = base::Json::array();
    for (const auto& ref : artists) {
      base::Json each = base::Json::object();
      each["name"] = ref.name;
      if (ref.id) each["id"] = *ref.id;
      list.push_back(std::move(each));
    }
    json["artists"] = std::move(list);
  }
  if (compilation) json["compilation"] = true;
  json["library"] = library;
  if (thumb) json["thumb"] = *thumb;
  if (year) json["year"] = *year;
  if (releaseType) json["releaseType"] = *releaseType;
  if (trackCount) json["trackCount"] = *trackCount;
  return json;
}

IndexedAlbum IndexedAlbum::fromJson(const base::Json& json) {
  IndexedAlbum album;
  album.id = needText(json, "id");
  album.title = needText(json, "title");
  album.sortTitle = needText(json, "sortTitle");
  album.artistName = needText(json, "artistName");
  album.library = needText(json, "library");
  album.artistId = maybeText(json, "artistId");
  album.thumb = maybeText(json, "thumb");
  album.releaseType = maybeText(json, "releaseType");
  album.year = maybeWhole(json, "year");
  album.trackCount = maybeWhole(json, "trackCount");
  const auto& artists = member(json, "artists");
  if (!artists.is_null()) {
    if (!artists.is_array()) throw std::runtime_error("the index album's artists are no list");
    for (const auto& each : artists) {
      if (!each.is_object()) throw std::runtime_error("the index album's artist is no object");
      album.artists.push_back({needText(each, "name"), maybeText(each, "id")});
    }
  }
  // More lenient than the other fields: whatever is not a boolean reads as false.
  const auto& compilation = member(json, "compilation");
  album.compilation = compilation.is_boolean() && compilation.get<bool>();
  return album;
}

// Credits holding t1, t2 and then t2, t3 give t1, t2, t3.
std::vector<std::string> IndexedArtist::trackIds() const {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& [album, credit] : albums)
    for (const auto& track : credit.tracks)
      if (seen.insert(track).second) out.push_back(track);
  return out;
}

bool IndexedArtist::isArtist() const {
  return std::any_of(albums.begin(), albums.end(), [](const auto& each) { return each.second.isArtist(); });
}

bool IndexedArtist::isComposer() const {
  return std::any_of(albums.begin(), albums.end(),
                     [](const auto& each) { return each.second.roles.contains("composer"); });
}

// A linear search. The pointer leads into `albums` and ends with any change to that vector; null
// means the name has no credit on the album.
const AlbumCredit* IndexedArtist::creditOn(const std::string& albumId) const {
  for (const auto& [album, credit] : albums)
    if (album == albumId) return &credit;
  return nullptr;
}

// Album order takes no part: the counts are equal and each album here is looked up in the other.
// That proves equality only while no album id stands twice in one artist, which holds for built
// indexes, as the builder keeps one entry per album id.
bool IndexedArtist::sameAs(const IndexedArtist& other) const {
  if (library != other.library || key != other.key || name != other.name || id != other.id ||
      albums.size() != other.albums.size())
    return false;
  for (const auto& [album, credit] : albums) {
    const auto* theirs = other.creditOn(album);
    if (!theirs || *theirs != credit) return false;
  }
  return true;
}

base::Json IndexedArtist::toJson() const {
  base::Json json = base::Json::object();
  json["library"] = library;
  json["key"] = key;
  json["name"] = name;
  if (id) json["id"] = *id;
  base::Json credits = base::Json::object();
  // The album id becomes the member name, and the empty id of tracks without an album is a valid
  // name as well.
  for (const auto& [album, credit] : albums) credits[album] = credit.toJson();
  json["albums"] = std::move(credits);
  return json;
}

// The key is taken as stored and not derived again from the name.
IndexedArtist IndexedArtist::fromJson(const base::Json& json) {
  IndexedArtist artist;
  artist.library = needText(json, "library");
  artist.key = needText(json, "key");
  artist.name = needText(json, "name");
  artist.id = maybeText(json, "id");
  const auto& credits = member(json, "albums");
  if (!credits.is_object()) throw std::runtime_error("the index artist's albums are no object");
  for (const auto& [album, credit] : credits.items()) artist.albums.emplace_back(album, AlbumCredit::fromJson(credit));
  return artist;
}

ArtistsIndex::ArtistsIndex(std::string sourceId, std::optional<std::string> mark, std::optional<std::int64_t> fileRows,
                           std::vector<IndexedArtist> artists, std::vector<IndexedAlbum> albums)
    : sourceId_(std::move(sourceId)), mark_(std::move(mark)), fileRows_(fileRows) {
  auto shared = std::make_shared<Shared>();
  shared->artists = std::move(artists);
  for (auto& album : albums) {
    auto at = shared->albumAt.find(album.id);
    // A repeated album id keeps the position of the first record but takes the content of the
    // last.
    if (at != shared->albumAt.end()) {
      shared->albums[at->second] = std::move(album);
      continue;
    }
    // The id is copied into the table before the album is moved from in the next line; the other
    // way round, the table would get a moved-from id.
    shared->albumAt.emplace(album.id, shared->albums.size());
    shared->albums.push_back(std::move(album));
  }
  // Plain assignment lets a later artist with the same library and key replace the earlier one.
  for (std::size_t i = 0; i < shared->artists.size(); ++i)
    shared->byName[pairKey(shared->artists[i].library, shared->artists[i].key)] = i;
  // Runs backwards so that the earliest artist with an id is written last and wins. The test
  // compares before it decrements, which suits the unsigned index: three artists give 2, 1, 0, and
  // none gives no round.
  for (std::size_t i = shared->artists.size(); i-- > 0;)
    if (shared->artists[i].id) shared->byId[*shared->artists[i].id] = i;
  // From here on the records are const, so the stored positions cannot go stale.
  shared_ = std::move(shared);
}

const IndexedAlbum* ArtistsIndex::album(const std::string& id) const {
  auto at = shared_->albumAt.find(id);
  return at == shared_->albumAt.end() ? nullptr : &shared_->albums[at->second];
}

const IndexedArtist* ArtistsIndex::named(const std::string& library, const std::string& key) const {
  auto at = shared_->byName.find(pairKey(library, key));
  return at == shared_->byName.end() ? nullptr : &shared_->artists[at->second];
}

const IndexedArtist* ArtistsIndex::withId(const std::string& id) const {
  auto at = shared_->byId.find(id);
  return at == shared_->byId.end() ? nullptr : &shared_->artists[at->second];
}

// Copies the source id and the shared pointer, not the records, so this is cheap for a large index
// too.
ArtistsIndex ArtistsIndex::withMark(std::optional<std::string> mark, std::optional<std::int64_t> fileRows) const {
  ArtistsIndex copy = *this;
  copy.mark_ = std::move(mark);
  copy.fileRows_ = fileRows;
  return copy;
}

// Both indexes are taken by value: the coroutine can pause, and its own copies keep the shared
// records alive until it resumes.
base::Task<bool> ArtistsIndex::sameContent(ArtistsIndex mine, ArtistsIndex other) {
  // The size test is needed as well as the loops, which only look for this index's records in the
  // other and would miss extra ones there.
  if (mine.artists().size() != other.artists().size() || mine.albums().size() != other.albums().size()) co_return false;
  kz::Slicer slicer;
  for (const auto& artist : mine.artists()) {
    const auto* theirs = other.named(artist.library, artist.key);
    if (!theirs || !artist.sameAs(*theirs)) co_return false;
    if (slicer.usedUp()) co_await slicer.pause();
  }
  for (const auto& album : mine.albums()) {
    const auto* theirs = other.album(album.id);
    if (!theirs || !album.sameAs(*theirs)) co_return false;
    if (slicer.usedUp()) co_await slicer.pause();
  }
  co_return true;
}

// The NUL keeps pairs apart that would otherwise join to the same text, such as "a" with "bc" and
// "ab" with "c". It is added by `push_back` because a string literal read as a C string would end
// at it.
std::string ArtistsIndex::pairKey(const std::string& library, const std::string& key) {
  std::string out = library;
  out.push_back('\0');
  return out + key;
}

// Lookups by name have to use this form, since the builder files names under trimmed, lower-cased
// text.
std::string ArtistsIndex::keyOf(std::string_view name) { return base::text::lowerTrimmed(name); }

}  // namespace core
