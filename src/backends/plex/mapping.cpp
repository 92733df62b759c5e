/*
 * Turns the JSON of Plex answers into the player's tracks, albums, artists and playlists.
 * metadataOf takes the items out of an answer, libraryFor finds the library of one, and trackOf,
 * albumOf, artistOf or playlistOf builds the value. Two ways of reading are mixed on purpose: the
 * strict readers take an ItemContext and fail the item on a member of the wrong type, while the
 * loose ones treat such a member as missing. The ratingKey is the only member an item must have.
 */
#include "backends/plex/mapping.hpp"

#include <algorithm>

#include "backends/remote/loose.hpp"
#include "backends/remote/stable_order.hpp"
#include "backends/remote/strict.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/release_type.hpp"

namespace backends::plex {
namespace {

using base::Json;
using remote::ItemContext;
using remote::member;

constexpr ItemContext kTrack{.item = "track", .server = kServerInMessages};
constexpr ItemContext kAlbum{.item = "album", .server = kServerInMessages};
constexpr ItemContext kArtist{.item = "artist", .server = kServerInMessages};
constexpr ItemContext kPlaylist{.item = "playlist", .server = kServerInMessages};

// Values beyond 32 bits are held at the limit instead of wrapping: 3000000000 becomes 2147483647.
std::optional<int> smallInt(const Json& item, std::string_view key, ItemContext context) {
  auto value = remote::integer(item, key, context);
  if (!value) return std::nullopt;
  return static_cast<int>(std::clamp<std::int64_t>(*value, INT32_MIN, INT32_MAX));
}

/// A number of any kind as a real; a value of another type fails the item.
std::optional<double> real(const Json& item, std::string_view key, ItemContext context) {
  const auto& value = member(item, key);
  if (value.is_null()) return std::nullopt;
  if (!value.is_number()) remote::wrongType(key, "a number", context);
  return value.get<double>();
}

/// Seconds since the epoch as milliseconds, only when the member is a whole number.
std::optional<std::int64_t> secondsAsMs(const Json& item, std::string_view key) {
  const auto& value = member(item, key);
  if (!value.is_number_integer()) return std::nullopt;
  return value.get<std::int64_t>() * 1000;
}

/// The list under `key`, or null when there is none; another type fails the item.
const Json* listAt(const Json& object, std::string_view key, ItemContext context) {
  const auto& value = member(object, key);
  if (value.is_null()) return nullptr;
  if (!value.is_array()) remote::wrongType(key, "a list", context);
  return &value;
}

// Accepts the null that listAt gives for a missing list, so the two can be nested without a check
// between them. The pointer leads into the caller's JSON and is valid only as long as that is.
const Json* firstIn(const Json* list) {
  if (list == nullptr || list->empty()) return nullptr;
  return &(*list)[0];
}

std::vector<std::string> tagsAt(const Json& item, std::string_view key, ItemContext context) {
  const auto* list = listAt(item, key, context);
  return list != nullptr ? tagsOf(*list) : std::vector<std::string>{};
}

/// A text member, or none when it is missing or of another type.
std::optional<std::string> looseText(const Json& item, std::string_view key) { return base::json::str(item, key); }

}  // namespace

bool isType(const Json& item, std::string_view type) { return member(item, "type") == Json(type); }

// Takes the flag in each of the forms true, 1, 1.0 and "1".
bool isOne(const Json& value) {
  return value == Json(true) || (value.is_number() && value.get<double>() == 1) || value == Json("1");
}

// The items are copies, so they outlive the answer. An answer without a list of metadata gives an
// empty result.
std::vector<Json> metadataOf(const Json& answer) {
  const auto& container = member(answer, "MediaContainer");
  const auto& metadata = member(container, "Metadata");
  std::vector<Json> out;
  if (!metadata.is_array()) return out;
  const auto* section = base::json::find(container, "librarySectionID");
  // An answer may name its section once on the container. It is copied into items that have none
  // of their own, as libraryFor looks only at the item.
  const bool fill = container.is_object() && section != nullptr && !section->is_null();
  for (const auto& item : metadata) {
    if (fill && item.is_object() && member(item, "librarySectionID").is_null()) {
      Json copy = item;
      copy["librarySectionID"] = *section;
      if (const auto* title = base::json::find(container, "librarySectionTitle")) copy["librarySectionTitle"] = *title;
      out.push_back(std::move(copy));
    } else {
      out.push_back(item);
    }
  }
  return out;
}

// Falls back to a library made from the item itself when its section is not among `libraries`; an
// item without a section id gets the id "?".
kz::Library libraryFor(const Json& item, const std::vector<kz::Library>& libraries) {
  const auto& section = member(item, "librarySectionID");
  const auto id = remote::idText(section);
  if (id) {
    for (const auto& library : libraries)
      if (library.id == *id) return library;
  }
  return {id.value_or("?"), looseText(item, "librarySectionTitle").value_or("")};
}

// Skips entries that are not objects, have no text tag or are blank once trimmed. Null is fine as
// input, so the result of member() can be passed on unchecked.
std::vector<std::string> tagsOf(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const auto& entry : list) {
    if (!entry.is_object()) continue;
    const auto tag = base::json::str(entry, "tag");
    if (!tag) continue;
    const auto trimmed = base::text::trim(*tag);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

// "pcm" says less than the file format does, so a WAV or AIFF container gives its own name; pcm in
// any other container stays "pcm".
std::optional<std::string> codecOf(const Json& media) {
  auto codec = looseText(media, "audioCodec");
  auto container = looseText(media, "container");
  if (codec == "pcm" && (container == "wav" || container == "aiff")) return container;
  return codec;
}

// Fills the list only when the text splits into two names or more, since a single name is already
// held by the item's plain artist fields. No ids are known for the parts.
std::vector<kz::ArtistRef> artistRefsOf(const Json& value) {
  if (!value.is_string()) return {};
  const auto names = kz::ArtistRef::split(value.get<std::string>());
  if (names.size() < 2) return {};
  std::vector<kz::ArtistRef> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back({name, std::nullopt});
  return out;
}

// The sort is stable: names that differ only in case keep the order they came in.
std::vector<std::string> sortedIgnoringCase(std::vector<std::string> texts) {
  return remote::stableSorted(
      std::move(texts), [](const auto& a, const auto& b) { return base::text::toLower(a) < base::text::toLower(b); });
}

// Lower ranks come first. A text that is no known release type shares rank 11 with "Other".
int kindRank(const std::string& text) {
  const auto type = kz::releaseTypeOf({text});
  if (!type) return 11;
  static const std::vector<std::pair<std::string_view, int>> kRanks = {
      {"Album", 0}, {"EP", 1},     {"Single", 2}, {"Live", 3},         {"Soundtrack", 5},
      {"Remix", 6}, {"DJ-mix", 7}, {"Demo", 8},   {"Compilation", 10}, {"Other", 11}};
  for (const auto& [name, rank] : kRanks)
    if (*type == name) return rank;
  return 11;
}

std::vector<std::string> ranked(std::vector<std::string> texts) {
  std::vector<std::pair<int, std::string>> keyed;
  keyed.reserve(texts.size());
  // The move is only a cast until emplace_back builds the pair, and kindRank has returned by then,
  // so the text is still whole when it is ranked.
  for (auto& text : texts) keyed.emplace_back(kindRank(text), std::move(text));
  keyed = remote::stableSorted(std::move(keyed), [](const auto& a, const auto& b) {
    // Texts of one rank are ordered by name ignoring case; ranks 3, 1, 0 come out as 0, 1, 3.
    if (a.first != b.first) return a.first < b.first;
    return base::text::toLower(a.second) < base::text::toLower(b.second);
  });
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (auto& [rank, text] : keyed) out.push_back(std::move(text));
  return out;
}

// Formats go before subformats. The format "Album" is left out, so formats {"Album"} with
// subformats {"Live"} give just {"Live"}.
std::vector<std::string> kindsOf(std::vector<std::string> formats, std::vector<std::string> subformats) {
  std::vector<std::string> out;
  for (auto& format : sortedIgnoringCase(std::move(formats)))
    if (base::text::toLower(base::text::trim(format)) != "album") out.push_back(std::move(format));
  for (auto& subformat : ranked(std::move(subformats))) out.push_back(std::move(subformat));
  return out;
}

// Genres {"Rock"} with styles {"ambient", "rock"} give {"Rock", "ambient"}. This is why
// genresOfAlbums has to weigh styles when genres are edited: both show up in the one list.
std::vector<std::string> withStyles(std::vector<std::string> genres, const std::vector<std::string>& styles) {
  std::vector<std::string> seen;
  seen.reserve(genres.size());
  for (const auto& genre : genres) seen.push_back(base::text::toLower(genre));
  for (const auto& style : styles) {
    auto key = base::text::toLower(style);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    genres.push_back(style);
  }
  return genres;
}

// Takes a text that starts with exactly one slash. "//host/x" is refused because a URL reader
// would take "host" for another server, and a backslash in second place is treated alike. A query
// is left on the path.
std::optional<std::string> serverPath(const Json& key) {
  if (!key.is_string()) return std::nullopt;
  const auto& text = key.get_ref<const std::string&>();
  if (text.size() < 1 || text[0] != '/' || (text.size() > 1 && (text[1] == '/' || text[1] == '\\')))
    return std::nullopt;
  return text;
}

kz::Track trackOf(const Json& item, const kz::Library& library) {
  remote::requireObject(item, kTrack);
  kz::TrackData d;
  d.id = remote::requiredText(item, "ratingKey", kTrack);
  d.title = remote::text(item, "title", kTrack).value_or("");
  d.sortTitle = remote::text(item, "titleSort", kTrack).value_or(d.title);

  const auto original = remote::text(item, "originalTitle", kTrack);
  const auto albumArtistText = looseText(item, "grandparentTitle");
  const auto artistKey = remote::text(item, "grandparentRatingKey", kTrack);
  if (albumArtistText && !base::text::trim(*albumArtistText).empty()) d.albumArtist = *albumArtistText;
  // Each name of originalTitle becomes an artist. Only the one equal to the album artist, ignoring
  // case, gets an id, because the item carries no other artist's key.
  if (original) {
    const auto albumArtistName = albumArtistText ? std::string(base::text::trim(*albumArtistText)) : std::string();
    for (auto& name : kz::ArtistRef::split(*original)) {
      // Has to be worked out before the next line moves the name away.
      const bool isAlbumArtist = albumArtistText && base::text::equalsIgnoringCase(name, albumArtistName);
      d.artists.push_back({std::move(name), isAlbumArtist ? artistKey : std::nullopt});
    }
  }
  // A blank originalTitle counts as missing, and the album artist stands in.
  if (original && !base::text::trim(*original).empty()) {
    d.artistName = *original;
  } else {
    d.artistName = d.albumArtist.value_or("");
  }
  d.albumTitle = remote::text(item, "parentTitle", kTrack).value_or("");
  d.albumId = remote::text(item, "parentRatingKey", kTrack);
  d.artistId = artistKey;
  d.albumArtists = artistRefsOf(member(item, "grandparentTitle"));
  d.duration = std::chrono::milliseconds(remote::integer(item, "duration", kTrack).value_or(0));

  // Codec, file and stream details come from the first medium and its first part; each may be
  // missing, which leaves the fields below unset.
  const auto* media = firstIn(listAt(item, "Media", kTrack));
  const Json* part = media != nullptr ? firstIn(listAt(*media, "Part", kTrack)) : nullptr;
  const Json* audio = nullptr;
  if (part != nullptr) {
    if (const auto* streams = listAt(*part, "Stream", kTrack)) {
      for (const auto& stream : *streams)
        if (member(stream, "streamType").is_number_integer() && member(stream, "streamType").get<std::int64_t>() == 2) {
          audio = &stream;
          break;
        }
    }
    // Called for its type check alone. A key of the wrong type fails the track, while a text that
    // serverPath refuses only leaves the media key empty.
    remote::text(*part, "key", kTrack);
    d.mediaKey = serverPath(member(*part, "key")).value_or("");
    d.file = remote::text(*part, "file", kTrack);
  }
  d.library = library;
  d.thumb = remote::text(item, "thumb", kTrack);
  // The album's picture stands in for a missing one, then the artist's.
  if (!d.thumb) d.thumb = remote::text(item, "parentThumb", kTrack);
  if (!d.thumb) d.thumb = remote::text(item, "grandparentThumb", kTrack);
  d.index = smallInt(item, "index", kTrack);
  d.discNumber = smallInt(item, "parentIndex", kTrack);
  // The album's year goes first, which matches editTrackAlbums: a year set on a track is written
  // to its album and read back from here.
  d.year = smallInt(item, "parentYear", kTrack);
  if (!d.year) d.year = smallInt(item, "year", kTrack);
  if (media != nullptr) {
    // Again only a type check, as codecOf reads the member loosely.
    remote::text(*media, "audioCodec", kTrack);
    d.codec = codecOf(*media);
    d.bitrate = smallInt(*media, "bitrate", kTrack);
  }
  d.rating = real(item, "userRating", kTrack);
  if (audio != nullptr) {
    d.sampleRate = smallInt(*audio, "samplingRate", kTrack);
    d.bitDepth = smallInt(*audio, "bitDepth", kTrack);
    d.gain = remote::number(member(*audio, "gain"));
    d.albumGain = remote::number(member(*audio, "albumGain"));
    d.peak = remote::number(member(*audio, "peak"));
    d.albumPeak = remote::number(member(*audio, "albumPeak"));
  }
  d.lastPlayedMs = secondsAsMs(item, "lastViewedAt");
  d.playCount = smallInt(item, "viewCount", kTrack);
  d.addedMs = secondsAsMs(item, "addedAt");
  d.genres = tagsAt(item, "Genre", kTrack);
  d.moods = tagsAt(item, "Mood", kTrack);
  return kz::Track(std::move(d));
}

kz::Album albumOf(const Json& item, const kz::Library& library) {
  remote::requireObject(item, kAlbum);
  kz::AlbumData d;
  d.id = remote::requiredText(item, "ratingKey", kAlbum);
  d.title = remote::text(item, "title", kAlbum).value_or("");
  d.sortTitle = remote::text(item, "titleSort", kAlbum).value_or(d.title);
  d.artistName = remote::text(item, "parentTitle", kAlbum).value_or("");
  d.artistId = remote::text(item, "parentRatingKey", kAlbum);
  d.artists = artistRefsOf(member(item, "parentTitle"));
  d.compilation = false;
  d.library = library;
  d.thumb = remote::text(item, "thumb", kAlbum);
  if (!d.thumb) d.thumb = remote::text(item, "parentThumb", kAlbum);
  d.year = smallInt(item, "year", kAlbum);
  // Genres keep the server's order, and the styles follow sorted by name.
  d.genres = withStyles(tagsAt(item, "Genre", kAlbum), sortedIgnoringCase(tagsAt(item, "Style", kAlbum)));
  d.rating = real(item, "userRating", kAlbum);
  d.summary = remote::text(item, "summary", kAlbum);
  d.addedMs = secondsAsMs(item, "addedAt");
  d.trackCount = smallInt(item, "leafCount", kAlbum);
  d.releaseType = kz::releaseTypeOf(kindsOf(tagsAt(item, "Format", kAlbum), tagsAt(item, "Subformat", kAlbum)));
  // A blank studio gives no label.
  d.label = base::text::trimmedOrNone(remote::text(item, "studio", kAlbum));
  return kz::Album(std::move(d));
}

kz::Artist artistOf(const Json& item, const kz::Library& library) {
  remote::requireObject(item, kArtist);
  kz::ArtistData d;
  d.id = remote::requiredText(item, "ratingKey", kArtist);
  d.name = remote::text(item, "title", kArtist).value_or("");
  d.sortName = remote::text(item, "titleSort", kArtist).value_or(d.name);
  d.library = library;
  d.thumb = remote::text(item, "thumb", kArtist);
  d.background = remote::text(item, "art", kArtist);
  d.rating = real(item, "userRating", kArtist);
  d.summary = remote::text(item, "summary", kArtist);
  return kz::Artist(std::move(d));
}

kz::Playlist playlistOf(const Json& item) {
  remote::requireObject(item, kPlaylist);
  kz::PlaylistData d;
  d.id = remote::requiredText(item, "ratingKey", kPlaylist);
  d.title = remote::text(item, "title", kPlaylist).value_or("");
  d.thumb = remote::text(item, "thumb", kPlaylist);
  // Without a picture of its own, a playlist shows the composite one.
  if (!d.thumb) d.thumb = remote::text(item, "composite", kPlaylist);
  d.summary = remote::text(item, "summary", kPlaylist);
  d.trackCount = smallInt(item, "leafCount", kPlaylist).value_or(0);
  d.duration = std::chrono::milliseconds(remote::integer(item, "duration", kPlaylist).value_or(0));
  const auto& smart = member(item, "smart");
  // True and the number 1 both mark a smart playlist; a missing member leaves it an ordinary one.
  d.smart = smart == Json(true) || (smart.is_number() && smart.get<double>() == 1);
  return kz::Playlist(std::move(d));
}

}  // namespace backends::plex
