/*
 * Turns the server's JSON objects into the records of the core. Mapper has one method per kind of
 * record: each first checks that it was given an object with an id, then reads the other fields
 * with fallbacks, so that a gap costs a field and not the record. The free functions hold rules
 * used by several of them, such as ratings and artist lists. albumTracks collects the disc titles
 * before it maps the songs, and albumOfSong builds an album object from a song and sends it
 * through album.
 */
#include "backends/subsonic/mapping.hpp"

#include <algorithm>
#include <cmath>

#include "backends/remote/loose.hpp"
#include "backends/remote/strict.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/names.hpp"
#include "kz_core/release_type.hpp"

namespace backends::subsonic {
namespace {

using base::Json;
using remote::member;

// Values outside the range of int stop at its ends instead of wrapping: 3000000000 becomes
// 2147483647.
std::optional<int> asInt(std::optional<std::int64_t> value) {
  if (!value) return std::nullopt;
  return static_cast<int>(std::clamp<std::int64_t>(*value, INT32_MIN, INT32_MAX));
}

/// A song's bit rate in kbit/s. Some servers send bits per second; a value above 10000 is taken as that and
/// rounded to whole kilobits (63999 is 64), as no audio reaches ten megabits.
std::optional<std::int64_t> kilobitsOf(std::optional<std::int64_t> bitRate) {
  if (!bitRate || *bitRate <= 10000) return bitRate;
  return (*bitRate + 500) / 1000;
}

// A peak of 0 or less is taken as not given.
std::optional<double> peakOf(const Json& value) {
  const auto read = remote::number(value);
  if (read && *read > 0) return read;
  return std::nullopt;
}

// Drops the fraction, so 3.7 gives 3. The clamp comes before the cast, as converting a double
// beyond the integer's range is undefined; NaN and infinity give none.
std::optional<int> cutToWhole(const Json& value) {
  const auto read = remote::number(value);
  if (!read || !std::isfinite(*read)) return std::nullopt;
  return asInt(static_cast<std::int64_t>(std::trunc(std::clamp(*read, -2.0e9, 2.0e9))));
}

// Chooses the artist line to show. The server's own text stays if there are no refs or if it names
// at least one of them. Otherwise the names of the refs are joined, so two refs A and B under an
// unrelated text give "A; B".
std::optional<std::string> albumLine(const Json& value, const std::vector<kz::ArtistRef>& refs) {
  std::optional<std::string> given = value.is_string() ? std::optional(value.get<std::string>()) : std::nullopt;
  if (refs.empty()) return given;
  if (given &&
      std::any_of(refs.begin(), refs.end(), [&](const auto& ref) { return kz::namesArtist(*given, ref.name); }))
    return given;
  std::vector<std::string> names;
  names.reserve(refs.size());
  for (const auto& ref : refs) names.push_back(ref.name);
  return base::text::join(names, "; ");
}

}  // namespace

// Gives a list only when at least two artists have a name; a single one gives an empty list, and
// callers then use the plain artist fields. Entries without a name are left out before counting.
std::vector<kz::ArtistRef> artistRefs(const Json& value) {
  std::vector<kz::ArtistRef> out;
  for (const auto& object : remote::objects(value)) {
    auto name = remote::nonBlankText(member(object, "name"));
    if (!name) continue;
    const auto& id = member(object, "id");
    out.push_back({*name, id.is_string() ? std::optional(id.get<std::string>()) : std::nullopt});
  }
  if (out.size() < 2) out.clear();
  return out;
}

// Reads the credits in the order of the answer and skips those without a named artist. A role that
// is missing or not known becomes other.
std::vector<kz::Credit> contributorsOf(const Json& song) {
  std::vector<kz::Credit> out;
  for (const auto& contributor : remote::objects(member(song, "contributors"))) {
    const auto artist = remote::firstObject(member(contributor, "artist"));
    if (!artist) continue;
    auto name = remote::nonBlankText(member(*artist, "name"));
    if (!name) continue;
    const auto& role = member(contributor, "role");
    const auto named = kz::creditRoleNamed(
        role.is_string() ? std::optional<std::string_view>(role.get_ref<const std::string&>()) : std::nullopt);
    const auto& id = member(*artist, "id");
    out.push_back({named.value_or(kz::CreditRole::other), *name,
                   id.is_string() ? std::optional(id.get<std::string>()) : std::nullopt,
                   remote::nonBlankText(member(contributor, "subRole"))});
  }
  if (auto composer = remote::nonBlankText(member(song, "displayComposer"))) {
    const bool has =
        std::any_of(out.begin(), out.end(), [](const auto& c) { return c.role == kz::CreditRole::composer; });
    // displayComposer is used only when no contributor has the composer role, so a composer is not
    // listed twice. It goes to the front and has no id.
    if (!has) out.insert(out.begin(), kz::Credit{kz::CreditRole::composer, *composer, std::nullopt, std::nullopt});
  }
  return out;
}

// Maps to a scale of 0 to 10. A user rating counts first and is doubled, so 3 gives 6. Without
// one, or with 0, an item that is starred gets 10; otherwise there is no rating.
std::optional<double> ratingOf(const Json& object) {
  const auto& user = member(object, "userRating");
  if (user.is_number() && user.get<double>() > 0) return std::clamp(user.get<double>() * 2, 0.0, 10.0);
  if (!member(object, "starred").is_null()) return 10.0;
  return std::nullopt;
}

// An m4a or mp4 file can hold either codec, so the bit rate decides: 900 gives "alac", 256 or no
// bit rate gives "aac". The rate must already be in kbit/s, which is why track passes it through
// kilobitsOf first. Other suffixes are returned as they came.
std::optional<std::string> codecOf(const std::optional<std::string>& suffix, std::optional<std::int64_t> bitRate) {
  if (!suffix) return std::nullopt;
  const auto lower = base::text::asciiLower(*suffix);
  if (lower == "m4a" || lower == "mp4") return bitRate.value_or(0) > 512 ? "alac" : "aac";
  return suffix;
}

// musicFolderId is tried first, and libraryId only if that gives no id. An id that matches none of
// the given libraries gives none, without a second try.
std::optional<kz::Library> namedLibrary(const Json& object, const std::vector<kz::Library>& libraries) {
  auto id = remote::idText(member(object, "musicFolderId"));
  if (!id) id = remote::idText(member(object, "libraryId"));
  if (!id) return std::nullopt;
  for (const auto& library : libraries)
    if (library.id == *id) return library;
  return std::nullopt;
}

kz::Track Mapper::track(const Json& song, const kz::Library& library, const DiscTitles& discTitles) const {
  const remote::ItemContext c{"song", server_};
  remote::requireObject(song, c);
  kz::TrackData d;
  d.id = remote::requiredText(song, "id", c);
  d.title = remote::text(song, "title", c).value_or("");
  d.sortTitle = remote::text(song, "sortName", c).value_or(d.title);
  d.artistName = remote::text(song, "artist", c).value_or("");
  d.artistId = remote::text(song, "artistId", c);
  // Unlike artistRefs, this list also keeps a single artist.
  for (const auto& artist : remote::objects(member(song, "artists"))) {
    const auto& name = member(artist, "name");
    if (!name.is_string() || base::text::trim(name.get_ref<const std::string&>()).empty()) continue;
    const auto& id = member(artist, "id");
    d.artists.push_back(
        {name.get<std::string>(), id.is_string() ? std::optional(id.get<std::string>()) : std::nullopt});
  }
  d.albumTitle = remote::text(song, "album", c).value_or("");
  d.albumId = remote::text(song, "albumId", c);
  d.albumArtists = artistRefs(member(song, "albumArtists"));
  // The album artist line is set only when the song names two or more album artists; otherwise it
  // stays unset.
  if (!d.albumArtists.empty()) d.albumArtist = albumLine(member(song, "displayAlbumArtist"), d.albumArtists);
  d.duration = std::chrono::seconds(remote::integer(song, "duration", c).value_or(0));
  d.mediaKey = d.id;
  d.file = remote::text(song, "path", c);
  d.library = library;
  d.thumb = remote::text(song, "coverArt", c);
  d.index = asInt(remote::integer(song, "track", c));
  d.discNumber = asInt(remote::integer(song, "discNumber", c));
  d.year = asInt(remote::integer(song, "year", c));
  const auto bitRate = kilobitsOf(remote::integer(song, "bitRate", c));
  d.codec = codecOf(remote::text(song, "suffix", c), bitRate);
  d.bitrate = asInt(bitRate);
  d.sampleRate = asInt(remote::integer(song, "samplingRate", c));
  d.bitDepth = asInt(remote::integer(song, "bitDepth", c));
  d.rating = ratingOf(song);
  // Gains may be 0 or negative and are taken as they are, while peaks go through peakOf.
  if (const auto& gain = member(song, "replayGain"); gain.is_object()) {
    d.gain = remote::number(member(gain, "trackGain"));
    d.albumGain = remote::number(member(gain, "albumGain"));
    d.peak = peakOf(member(gain, "trackPeak"));
    d.albumPeak = peakOf(member(gain, "albumPeak"));
  }
  d.playCount = asInt(remote::integer(song, "playCount", c));
  d.lastPlayedMs = remote::isoTimeMs(member(song, "played"));
  d.addedMs = remote::isoTimeMs(member(song, "created"));
  d.contributors = contributorsOf(song);
  // The first work with a name is taken, even if entries before it have none.
  for (const auto& work : remote::objects(member(song, "works"))) {
    if (auto name = remote::nonBlankText(member(work, "name"))) {
      d.work = std::move(name);
      break;
    }
  }
  if (const auto movement = remote::firstObject(member(song, "movements"))) {
    d.movementName = remote::nonBlankText(member(*movement, "name"));
    d.movementNumber = cutToWhole(member(*movement, "number"));
    d.movementCount = cutToWhole(member(*movement, "count"));
  }
  // Only songs mapped through an album's answer can find a title here; the map must be keyed by
  // disc number.
  if (d.discNumber) {
    if (const auto found = discTitles.find(*d.discNumber); found != discTitles.end()) d.discSubtitle = found->second;
  }
  if (const auto& moods = member(song, "moods"); moods.is_array()) {
    for (const auto& mood : moods)
      if (auto text = remote::nonBlankText(mood)) d.moods.push_back(*text);
  }
  d.comment = remote::nonBlankText(member(song, "comment"));
  // A tempo of 0 or below, or one that is not a whole number, is left unset.
  if (const auto& bpm = member(song, "bpm"); bpm.is_number_integer() && bpm.get<std::int64_t>() >= 1)
    d.bpm = asInt(bpm.get<std::int64_t>());
  return kz::Track(std::move(d));
}

kz::Album Mapper::album(const Json& object, const kz::Library& library) const {
  const remote::ItemContext c{"album", server_};
  remote::requireObject(object, c);
  kz::AlbumData d;
  d.id = remote::requiredText(object, "id", c);
  // The first of these keys that holds text gives the title, even if that text is empty.
  for (const char* key : {"name", "title", "album"}) {
    if (const auto& value = member(object, key); value.is_string()) {
      d.title = value.get<std::string>();
      break;
    }
  }
  d.sortTitle = remote::text(object, "sortName", c).value_or(d.title);
  d.artists = artistRefs(member(object, "artists"));
  d.artistName = albumLine(member(object, "artist"), d.artists).value_or("");
  // With several artists, the id of the first one goes with the album. If there is no list, or its
  // first artist has no id, the album's own artistId is used.
  d.artistId = !d.artists.empty() && d.artists.front().id ? d.artists.front().id : remote::text(object, "artistId", c);
  d.compilation = member(object, "isCompilation").is_boolean() && member(object, "isCompilation").get<bool>();
  d.library = library;
  d.thumb = remote::text(object, "coverArt", c);
  d.year = asInt(remote::integer(object, "year", c));
  // The same genre often stands in both the single field and the list, so each name is added once,
  // with the single field's genre first. Names differing in case count as different.
  const auto addGenre = [&](const std::string& name) {
    if (std::find(d.genres.begin(), d.genres.end(), name) == d.genres.end()) d.genres.push_back(name);
  };
  if (const auto& genre = member(object, "genre"); genre.is_string() && !genre.get_ref<const std::string&>().empty())
    addGenre(genre.get<std::string>());
  if (const auto& genres = member(object, "genres"); genres.is_array()) {
    for (const auto& genre : genres)
      if (const auto& name = member(genre, "name"); name.is_string()) addGenre(name.get<std::string>());
  }
  d.rating = ratingOf(object);
  d.addedMs = remote::isoTimeMs(member(object, "created"));
  d.trackCount = asInt(remote::integer(object, "songCount", c));
  if (const auto& types = member(object, "releaseTypes"); types.is_array()) {
    std::vector<std::string> texts;
    for (const auto& type : types)
      if (type.is_string()) texts.push_back(type.get<std::string>());
    // Without a single text in the list the release type stays at its default.
    if (!texts.empty()) d.releaseType = kz::releaseTypeOf(texts);
  }
  if (const auto& original = member(object, "originalReleaseDate"); original.is_object()) {
    // A year of 0 or below counts as unknown.
    if (const auto& year = member(original, "year"); year.is_number_integer() && year.get<std::int64_t>() > 0)
      d.originalYear = asInt(year.get<std::int64_t>());
  }
  std::vector<std::string> labels;
  for (const auto& label : remote::objects(member(object, "recordLabels")))
    if (auto name = remote::nonBlankText(member(label, "name"))) labels.push_back(*name);
  if (!labels.empty()) d.label = base::text::join(labels, "; ");
  return kz::Album(std::move(d));
}

kz::Artist Mapper::artist(const Json& object, const kz::Library& library) const {
  const remote::ItemContext c{"artist", server_};
  remote::requireObject(object, c);
  kz::ArtistData d;
  d.id = remote::requiredText(object, "id", c);
  d.name = remote::text(object, "name", c).value_or("");
  d.sortName = remote::text(object, "sortName", c).value_or(d.name);
  d.library = library;
  d.thumb = remote::text(object, "coverArt", c);
  d.rating = ratingOf(object);
  return kz::Artist(std::move(d));
}

kz::Playlist Mapper::playlist(const Json& object) const {
  const remote::ItemContext c{"playlist", server_};
  remote::requireObject(object, c);
  kz::PlaylistData d;
  d.id = remote::requiredText(object, "id", c);
  d.title = remote::text(object, "name", c).value_or("");
  d.thumb = remote::text(object, "coverArt", c);
  d.summary = remote::text(object, "comment", c);
  // A playlist without a count is given 0, where an album's count stays unset.
  d.trackCount = asInt(remote::integer(object, "songCount", c)).value_or(0);
  d.duration = std::chrono::seconds(remote::integer(object, "duration", c).value_or(0));
  return kz::Playlist(std::move(d));
}

// Takes an answer whose album object carries both the songs and the disc titles. The titles must
// be read first, since each song looks up its own disc while it is mapped.
std::vector<kz::Track> Mapper::albumTracks(const Json& answer, const kz::Library& library) const {
  const auto& album = member(answer, "album");
  DiscTitles titles;
  for (const auto& disc : remote::objects(member(album, "discTitles"))) {
    const auto& number = member(disc, "disc");
    auto title = remote::nonBlankText(member(disc, "title"));
    // If a disc number comes twice, the later title wins.
    if (number.is_number_integer() && title) titles[number.get<std::int64_t>()] = *title;
  }
  std::vector<kz::Track> out;
  const auto& songs = member(album, "song");
  // The entries are passed on unfiltered, so one that is not an object is met by the check in
  // track instead of being skipped.
  if (songs.is_array())
    for (const auto& song : songs) out.push_back(track(song, library, titles));
  return out;
}

// Builds a record for a song's album from what the song itself says, without a request. The fields
// are put under the names that album reads, so both ways follow the same rules; what the song
// lacks is null and handled there as missing. Counts, genres, ratings and dates are not filled in.
kz::Album Mapper::albumOfSong(const Json& song, const std::string& albumId, const kz::Library& library) const {
  Json made = Json::object();
  made["id"] = albumId;
  made["name"] = member(song, "album");
  const auto first = remote::firstObject(member(song, "albumArtists"));
  const auto& display = member(song, "displayAlbumArtist");
  // The display text comes first, then the name of the first album artist. With several artists,
  // albumLine may still replace this text by their joined names.
  made["artist"] = !display.is_null() ? display : (first ? member(*first, "name") : Json());
  made["artistId"] = first ? member(*first, "id") : Json();
  made["artists"] = member(song, "albumArtists");
  made["coverArt"] = member(song, "coverArt");
  made["year"] = member(song, "year");
  return album(made, library);
}

}  // namespace backends::subsonic
