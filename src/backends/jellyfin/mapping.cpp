/*
 * Turns the server's item JSON into the player's tracks, albums, artists and playlists. Each
 * builder fills a data struct field by field and moves it into the finished object. The id is the
 * one strict field: `idOf` throws without it, while other absent fields stay unset or take a
 * fallback. Small readers for ids, images, ratings, sort names and credits are shared by the
 * builders, so a change to one of them can reach several kinds of item.
 */
#include "backends/jellyfin/mapping.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "backends/remote/format_error.hpp"
#include "backends/remote/loose.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace backends::jellyfin {
namespace {

using base::Json;
using remote::member;

std::optional<std::string> text(const Json& object, std::string_view key) { return base::json::str(object, key); }

std::vector<std::string> texts(const Json& value) {
  std::vector<std::string> out;
  if (value.is_array())
    for (const auto& element : value)
      if (element.is_string()) out.push_back(element.get<std::string>());
  return out;
}

// Anything but a string gives an empty text, so callers need a single `empty()` test for missing,
// mistyped and blank names.
std::string trimmed(const Json& value) {
  return value.is_string() ? std::string(base::text::trim(value.get_ref<const std::string&>())) : std::string();
}

std::optional<std::string> idText(const Json& object) { return remote::idText(member(object, "Id")); }

// A tick is 100 ns, so ten make a microsecond. Both steps drop the fraction: 1,234,567,890 ticks
// become 123,456,789 µs and then 123,456 ms. A missing or non-finite value gives 0, as converting
// infinity or NaN to an integer is undefined.
std::chrono::milliseconds ticksToDuration(const Json& value) {
  const auto ticks = num(value);
  if (!ticks || !std::isfinite(*ticks)) return std::chrono::milliseconds(0);
  const auto micros = static_cast<std::int64_t>(std::trunc(*ticks / 10));
  return std::chrono::milliseconds(micros / 1000);
}

std::vector<kz::ArtistRef> trackArtists(const Json& item) {
  std::vector<kz::ArtistRef> out;
  const auto albumArtists = objectsOf(member(item, "AlbumArtists"));
  for (const auto& artist : objectsOf(member(item, "ArtistItems"))) {
    const auto* name = base::json::find(artist, "Name");
    if (name == nullptr || !name->is_string() || base::text::trim(name->get_ref<const std::string&>()).empty())
      continue;
    const auto& full = name->get_ref<const std::string&>();
    const auto names = kz::ArtistRef::split(full);
    // A name that does not split stands for one artist and keeps its own id.
    if (names.size() < 2) {
      out.push_back({full, idText(artist)});
      continue;
    }
    for (const auto& part : names) {
      // The id of a joined entry belongs to the combination, so it is not passed to the parts.
      // Each part takes the id of an album artist of the same name, ignoring ASCII case, or none.
      // If an entry splits into X and Y and only Y is an album artist, X stays without an id.
      std::optional<std::string> id;
      for (const auto& albumArtist : albumArtists)
        if (base::text::asciiLower(trimmed(member(albumArtist, "Name"))) == base::text::asciiLower(part) ||
            base::text::asciiLower(text(albumArtist, "Name").value_or("")) == base::text::asciiLower(part)) {
          id = idText(albumArtist);
          break;
        }
      out.push_back({part, id});
    }
  }
  return out;
}

}  // namespace

// The lists differ in where the audio streams come from: inside MediaSources for Emby, directly on
// the item for Jellyfin. `trackFrom` looks in both places. It reads Composers for Emby alone, so
// that field is requested there only.
std::string trackFields(bool emby) {
  return emby ? "Genres,DateCreated,ProductionYear,Path,MediaSources,UserDataPlayCount,UserDataLastPlayedDate,Composers"
              : "Genres,DateCreated,ProductionYear,Path,MediaStreams";
}

std::optional<double> num(const Json& value) { return remote::number(value); }

std::optional<int> intOf(const Json& value) {
  const auto whole = remote::wholeNumber(value);
  // The range is checked before the cast, so 3,000,000,000 gives no value instead of a wrapped
  // negative one.
  if (!whole || *whole < INT32_MIN || *whole > INT32_MAX) return std::nullopt;
  return static_cast<int>(*whole);
}

// The elements are copied, so the result outlives `value`, and pointers into it last as long as
// the returned vector. Anything but an array gives an empty list, and elements that are not
// objects are skipped.
std::vector<Json> objectsOf(const Json& value) {
  std::vector<Json> out;
  if (value.is_array())
    for (const auto& element : value)
      if (element.is_object()) out.push_back(element);
  return out;
}

std::string idOf(const Json& item) {
  const auto* id = base::json::find(item, "Id");
  // A numeric Id is refused as well as a missing one.
  if (id == nullptr || !id->is_string()) throw remote::FormatError("The server sent an item without an id.");
  return id->get<std::string>();
}

// An image id joins the owning item's id and the image tag, such as "42:abc". Both halves must be
// present, or that candidate drops out. `albumFirst` merely sets the preference; the other image
// is still used when the preferred one is missing.
std::optional<std::string> thumbOf(const Json& item, bool albumFirst) {
  std::optional<std::string> own;
  const auto& tags = member(item, "ImageTags");
  const auto primary = tags.is_object() ? text(tags, "Primary") : std::nullopt;
  const auto id = text(item, "Id");
  if (primary && id) own = *id + ":" + *primary;
  std::optional<std::string> album;
  const auto albumTag = text(item, "AlbumPrimaryImageTag");
  const auto albumId = text(item, "AlbumId");
  if (albumTag && albumId) album = *albumId + ":" + *albumTag;
  return albumFirst ? (album ? album : own) : (own ? own : album);
}

std::optional<std::string> backgroundOf(const Json& item) {
  const auto& tags = member(item, "BackdropImageTags");
  // The first backdrop alone is used, and an empty tag counts as no backdrop. The array test has
  // to precede the access to element 0.
  if (!tags.is_array() || tags.empty() || !tags[0].is_string() || tags[0].get_ref<const std::string&>().empty())
    return std::nullopt;
  const auto id = text(item, "Id");
  if (!id) return std::nullopt;
  return *id + ":" + tags[0].get<std::string>();
}

std::optional<double> ratingOf(const Json& item) {
  const auto& data = member(item, "UserData");
  if (!data.is_object()) return std::nullopt;
  // A rating of 0 counts as unrated and falls through to the favourite mark. So 7 on a favourite
  // stays 7, 0 on a favourite becomes 10, and 14 is clamped to 10.
  if (const auto rating = num(member(data, "Rating")); rating && *rating > 0) return std::clamp(*rating, 0.0, 10.0);
  if (member(data, "IsFavorite") == Json(true)) return 10.0;
  return std::nullopt;
}

std::optional<std::string> sortOf(const Json& item) {
  // A forced sort name wins even when it equals the title.
  if (const auto forced = text(item, "ForcedSortName"); forced && !forced->empty()) return forced;
  auto sort = text(item, "SortName");
  if (!sort || sort->empty()) return std::nullopt;
  const auto name = text(item, "Name");
  // A sort name differing from the name only in ASCII case adds nothing: for "Abbey Road" with
  // "abbey road" the answer is none, and the album and artist builders then keep the name as
  // written.
  if (name && base::text::asciiLower(*name) == base::text::asciiLower(*sort)) return std::nullopt;
  return sort;
}

std::vector<kz::ArtistRef> artistRefs(const Json& artists) {
  std::vector<kz::ArtistRef> refs;
  for (const auto& artist : objectsOf(artists)) {
    const auto name = trimmed(member(artist, "Name"));
    if (!name.empty()) refs.push_back({name, idText(artist)});
  }
  // None or several entries are returned as they are, with their ids. A single entry is worth a
  // list only if its name splits.
  if (refs.size() != 1) return refs;
  const auto names = kz::ArtistRef::split(refs[0].name);
  // One plain artist yields an empty list, so an empty result does not mean that the item has no
  // artist; the builders set the artist's name and id separately.
  if (names.size() < 2) return {};
  std::vector<kz::ArtistRef> out;
  out.reserve(names.size());
  // The parts get no id, since the one id at hand belongs to the joined name.
  for (const auto& name : names) out.push_back({name, std::nullopt});
  return out;
}

std::vector<kz::Credit> peopleCredits(const Json& item) {
  static const std::set<kz::CreditRole> kept = {
      kz::CreditRole::composer, kz::CreditRole::conductor, kz::CreditRole::lyricist, kz::CreditRole::arranger,
      kz::CreditRole::producer, kz::CreditRole::engineer,  kz::CreditRole::mixer,    kz::CreditRole::remixer};
  std::vector<kz::Credit> out;
  std::set<std::pair<kz::CreditRole, std::string>> seen;
  for (const auto& person : objectsOf(member(item, "People"))) {
    const auto type = text(person, "Type");
    const auto role = kz::creditRoleNamed(type ? std::optional<std::string_view>(*type) : std::nullopt);
    // Types without a known role, and roles outside the kept set, are skipped without an error.
    if (!role || !kept.contains(*role)) continue;
    const auto name = trimmed(member(person, "Name"));
    if (name.empty()) continue;
    const auto id = idText(person);
    // Duplicates are judged by role and id, or by name where there is no id. Someone listed twice
    // as composer appears once, but a composer who also produced appears under both roles.
    if (!seen.insert({*role, id.value_or(name)}).second) continue;
    out.push_back({.role = *role, .name = name, .id = id});
  }
  return out;
}

std::vector<kz::Credit> composerCredits(const Json& item) {
  std::vector<kz::Credit> out;
  for (const auto& composer : objectsOf(member(item, "Composers"))) {
    const auto name = trimmed(member(composer, "Name"));
    if (!name.empty()) out.push_back({.role = kz::CreditRole::composer, .name = name, .id = idText(composer)});
  }
  return out;
}

kz::Track trackFrom(const Json& item, const kz::Library& library, bool emby) {
  const auto id = idOf(item);
  const auto source = objectsOf(member(item, "MediaSources"));
  const auto* mediaSource = source.empty() ? nullptr : &source.front();
  auto streams = mediaSource != nullptr ? objectsOf(member(*mediaSource, "MediaStreams")) : std::vector<Json>();
  // The first media source comes first; the item's own stream list is used when there is no source
  // or it lists no streams.
  if (streams.empty()) streams = objectsOf(member(item, "MediaStreams"));
  const Json* audio = nullptr;
  for (const auto& stream : streams)
    if (text(stream, "Type") == "Audio") {
      audio = &stream;
      break;
    }
  // Without an audio stream the lookups below run against this null value and find nothing. It is
  // static so that the reference stays valid; `audio` in turn points into `streams`, which must
  // stay unchanged until the end.
  static const Json none;
  const Json& audioStream = audio != nullptr ? *audio : none;

  kz::TrackData data;
  data.id = id;
  data.mediaKey = id;
  data.title = text(item, "Name").value_or("");
  // Unlike albums and artists, a track does not go through `sortOf`: a plain SortName is not
  // consulted here.
  data.sortTitle = text(item, "ForcedSortName").value_or(data.title);
  const auto names = texts(member(item, "Artists"));
  data.artistName = names.empty() ? text(item, "AlbumArtist").value_or("") : base::text::join(names, ", ");
  const auto albumArtists = objectsOf(member(item, "AlbumArtists"));
  // The album artist's id is preferred over the performer's. On a compilation, `artistId` can
  // therefore belong to someone other than the artist shown in `artistName`.
  if (!albumArtists.empty()) data.artistId = idText(albumArtists.front());
  if (!data.artistId) {
    const auto artistItems = objectsOf(member(item, "ArtistItems"));
    if (!artistItems.empty()) data.artistId = idText(artistItems.front());
  }
  data.artists = trackArtists(item);
  if (!albumArtists.empty()) data.albumArtist = text(item, "AlbumArtist");
  data.albumArtists = artistRefs(member(item, "AlbumArtists"));
  data.albumTitle = text(item, "Album").value_or("");
  data.albumId = text(item, "AlbumId");
  data.library = library;
  data.duration = ticksToDuration(member(item, "RunTimeTicks"));
  // Prefers the album's cover, so tracks of one album share an image id even when they have
  // pictures of their own.
  data.thumb = thumbOf(item, true);
  data.index = intOf(member(item, "IndexNumber"));
  data.discNumber = intOf(member(item, "ParentIndexNumber"));
  data.year = intOf(member(item, "ProductionYear"));
  data.codec = text(audioStream, "Codec");
  // The container's name stands in when the audio stream names no codec.
  if (!data.codec) data.codec = text(item, "Container");
  // The rate is sought in the source, then the item, then the audio stream, and stored in
  // thousands: 320,000 becomes 320. Zero and negative rates leave the field unset.
  std::optional<double> bitrate = mediaSource != nullptr ? num(member(*mediaSource, "Bitrate")) : std::nullopt;
  if (!bitrate) bitrate = num(member(item, "Bitrate"));
  if (!bitrate) bitrate = num(member(audioStream, "BitRate"));
  if (bitrate && *bitrate > 0)
    if (const auto kbps = remote::rounded(*bitrate / 1000)) data.bitrate = static_cast<int>(*kbps);
  data.rating = ratingOf(item);
  data.sampleRate = intOf(member(audioStream, "SampleRate"));
  data.bitDepth = intOf(member(audioStream, "BitDepth"));
  data.gain = num(member(item, "NormalizationGain"));
  const auto& userData = member(item, "UserData");
  data.lastPlayedMs = remote::isoTimeMs(member(userData, "LastPlayedDate"));
  data.playCount = intOf(member(userData, "PlayCount"));
  data.addedMs = remote::isoTimeMs(member(item, "DateCreated"));
  data.file = text(item, "Path");
  data.genres = texts(member(item, "Genres"));
  if (emby) {
    data.contributors = composerCredits(item);
    // Emby's composers were already taken from their own field, so just conductors and lyricists
    // are added from People; taking its composers too could list them twice.
    for (auto& credit : peopleCredits(item))
      if (credit.role == kz::CreditRole::conductor || credit.role == kz::CreditRole::lyricist)
        data.contributors.push_back(std::move(credit));
  } else {
    data.contributors = peopleCredits(item);
  }
  return kz::Track(std::move(data));
}

kz::Album albumFrom(const Json& item, const kz::Library& library) {
  kz::AlbumData data;
  data.id = idOf(item);
  data.title = text(item, "Name").value_or("");
  data.sortTitle = sortOf(item).value_or(data.title);
  const auto albumArtists = objectsOf(member(item, "AlbumArtists"));
  if (const auto artist = text(item, "AlbumArtist")) {
    data.artistName = *artist;
  } else {
    // Without an AlbumArtist text the name is assembled from the list: entries "X" and "Y" give
    // "X, Y", and an empty list gives an empty name.
    std::vector<std::string> names;
    for (const auto& artist : albumArtists)
      if (const auto name = text(artist, "Name")) names.push_back(*name);
    data.artistName = base::text::join(names, ", ");
  }
  if (!albumArtists.empty()) data.artistId = idText(albumArtists.front());
  data.artists = artistRefs(member(item, "AlbumArtists"));
  data.library = library;
  data.thumb = thumbOf(item);
  data.year = intOf(member(item, "ProductionYear"));
  data.genres = texts(member(item, "Genres"));
  data.rating = ratingOf(item);
  data.summary = text(item, "Overview");
  data.addedMs = remote::isoTimeMs(member(item, "DateCreated"));
  data.trackCount = intOf(member(item, "ChildCount"));
  std::vector<std::string> studios;
  for (const auto& studio : objectsOf(member(item, "Studios"))) {
    const auto name = trimmed(member(studio, "Name"));
    if (!name.empty()) studios.push_back(name);
  }
  // Several studios share the one label field, as in "X; Y"; with none the label stays unset.
  if (!studios.empty()) data.label = base::text::join(studios, "; ");
  return kz::Album(std::move(data));
}

kz::Artist artistFrom(const Json& item, const kz::Library& library) {
  kz::ArtistData data;
  data.id = idOf(item);
  data.name = text(item, "Name").value_or("");
  // `sortName` is never left unset: it equals the name whenever `sortOf` has nothing different to
  // offer.
  data.sortName = sortOf(item).value_or(data.name);
  data.library = library;
  data.thumb = thumbOf(item);
  data.background = backgroundOf(item);
  data.rating = ratingOf(item);
  data.summary = text(item, "Overview");
  return kz::Artist(std::move(data));
}

kz::Playlist playlistFrom(const Json& item) {
  kz::PlaylistData data;
  data.id = idOf(item);
  data.title = text(item, "Name").value_or("");
  data.thumb = thumbOf(item);
  data.summary = text(item, "Overview");
  // A missing count becomes 0 here, whereas an album leaves its count unset.
  data.trackCount = intOf(member(item, "ChildCount")).value_or(0);
  data.duration = ticksToDuration(member(item, "RunTimeTicks"));
  return kz::Playlist(std::move(data));
}

}  // namespace backends::jellyfin
