/*
 * Computes display values from a track's fields and converts a track to and from JSON. The derived
 * texts and lists are worked out anew at each call, as the record behind the handle is immutable.
 * `toJson` and `fromJson` are two halves of one format and name the same keys, so a field added to
 * `TrackData` has to be added to both to survive saving.
 */
#include "kz_core/track.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "kz_core/json_form.hpp"

namespace kz {

std::string Track::albumName() const {
  // Only the blank test trims; a title with text in it comes back with its own outer spaces.
  if (base::text::trim((*this)->albumTitle).empty()) return "Unknown album";
  return (*this)->albumTitle;
}

std::vector<ArtistRef> Track::credits() const {
  // The first star gives the handle, the second the `TrackData` it shares.
  const auto& d = **this;
  if (!d.artists.empty()) return d.artists;
  // With the artist line "Anna & Ben" and the album artist "Anna" the reference carries no id;
  // with "Anna" for both it carries `artistId`. The test for a missing album artist comes first,
  // as the dereference after it needs a value.
  const bool ownsId = !d.albumArtist || d.artistName == *d.albumArtist;
  return {ArtistRef{d.artistName, ownsId ? d.artistId : std::nullopt}};
}

std::vector<Credit> Track::contributorsAs(CreditRole role) const {
  std::vector<Credit> out;
  for (const auto& credit : (*this)->contributors)
    if (credit.role == role) out.push_back(credit);
  return out;
}

std::optional<std::string> Track::composer() const {
  std::vector<std::string> names;
  for (const auto& credit : (*this)->contributors) {
    if (credit.role != CreditRole::composer) continue;
    // A linear search keeps the names in credit order, which a sorted set would lose. The
    // comparison is exact, so "Bach" and "bach" both stay.
    if (std::find(names.begin(), names.end(), credit.name) == names.end()) names.push_back(credit.name);
  }
  // None rather than an empty text, so callers can tell that no composer is credited.
  if (names.empty()) return std::nullopt;
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

base::Json Track::toJson() const {
  const auto& d = **this;
  // These keys, like the album title, duration, media key and library below, are written even when
  // their value is empty or zero.
  base::Json j = {{"id", d.id}, {"title", d.title}, {"sortTitle", d.sortTitle}, {"artistName", d.artistName}};
  form::putIf(j, "artistId", d.artistId);
  form::putRecords(j, "artists", d.artists);
  j["albumTitle"] = d.albumTitle;
  form::putIf(j, "albumId", d.albumId);
  form::putIf(j, "albumArtist", d.albumArtist);
  form::putRecords(j, "albumArtists", d.albumArtists);
  // A plain count of milliseconds, so 62 s is written as 62000; `fromJson` has to read the same
  // unit.
  j["durationMs"] = d.duration.count();
  j["mediaKey"] = d.mediaKey;
  form::putIf(j, "file", d.file);
  j["library"] = d.library.toJson();
  form::putIf(j, "thumb", d.thumb);
  form::putIf(j, "index", d.index);
  form::putIf(j, "discNumber", d.discNumber);
  form::putIf(j, "year", d.year);
  form::putIf(j, "codec", d.codec);
  form::putIf(j, "bitrate", d.bitrate);
  form::putIf(j, "sampleRate", d.sampleRate);
  form::putIf(j, "bitDepth", d.bitDepth);
  form::putIf(j, "rating", d.rating);
  form::putIf(j, "gain", d.gain);
  form::putIf(j, "albumGain", d.albumGain);
  form::putIf(j, "peak", d.peak);
  form::putIf(j, "albumPeak", d.albumPeak);
  form::putIf(j, "playCount", d.playCount);
  form::putIf(j, "lastPlayedMs", d.lastPlayedMs);
  form::putIf(j, "addedMs", d.addedMs);
  form::putIf(j, "genres", d.genres);
  form::putRecords(j, "contributors", d.contributors);
  form::putIf(j, "work", d.work);
  form::putIf(j, "movementName", d.movementName);
  form::putIf(j, "movementNumber", d.movementNumber);
  form::putIf(j, "movementCount", d.movementCount);
  form::putIf(j, "grouping", d.grouping);
  form::putIf(j, "series", d.series);
  form::putIf(j, "seriesPart", d.seriesPart);
  form::putIf(j, "discSubtitle", d.discSubtitle);
  form::putIf(j, "originalYear", d.originalYear);
  form::putIf(j, "moods", d.moods);
  form::putIf(j, "comment", d.comment);
  form::putIf(j, "bpm", d.bpm);
  return j;
}

Track Track::fromJson(const base::Json& json) {
  const form::Reader r(json, "Track");
  // The fields are gathered in a plain local record, so a read that throws part-way leaves no
  // half-filled track behind.
  TrackData d;
  d.id = r.text("id");
  d.title = r.text("title");
  // Falls back to the title, which therefore has to be read first: a track "Intro" without this
  // key sorts as "Intro".
  d.sortTitle = r.textOr("sortTitle", d.title);
  d.artistName = r.textOr("artistName", "");
  d.artistId = r.optText("artistId");
  // An absent list reads as empty, and `credits` then falls back to the artist line.
  d.artists = r.list("artists", ArtistRef::fromJson);
  d.albumTitle = r.textOr("albumTitle", "");
  d.albumId = r.optText("albumId");
  d.albumArtist = r.optText("albumArtist");
  d.albumArtists = r.list("albumArtists", ArtistRef::fromJson);
  d.duration = std::chrono::milliseconds(r.optInt64("durationMs").value_or(0));
  d.mediaKey = r.textOr("mediaKey", "");
  d.file = r.optText("file");
  // This field is not optional in the record, so a default library stands in when the key is
  // absent.
  d.library = r.optObject("library", Library::fromJson).value_or(Library{});
  d.thumb = r.optText("thumb");
  d.index = r.optInt("index");
  d.discNumber = r.optInt("discNumber");
  d.year = r.optInt("year");
  d.codec = r.optText("codec");
  d.bitrate = r.optInt("bitrate");
  d.sampleRate = r.optInt("sampleRate");
  d.bitDepth = r.optInt("bitDepth");
  d.rating = r.optReal("rating");
  d.gain = r.optReal("gain");
  d.albumGain = r.optReal("albumGain");
  d.peak = r.optReal("peak");
  d.albumPeak = r.optReal("albumPeak");
  d.playCount = r.optInt("playCount");
  d.lastPlayedMs = r.optInt64("lastPlayedMs");
  d.addedMs = r.optInt64("addedMs");
  d.genres = r.texts("genres");
  d.contributors = r.list("contributors", Credit::fromJson);
  d.work = r.optText("work");
  d.movementName = r.optText("movementName");
  d.movementNumber = r.optInt("movementNumber");
  d.movementCount = r.optInt("movementCount");
  d.grouping = r.optText("grouping");
  d.series = r.optText("series");
  d.seriesPart = r.optReal("seriesPart");
  d.discSubtitle = r.optText("discSubtitle");
  d.originalYear = r.optInt("originalYear");
  d.moods = r.texts("moods");
  d.comment = r.optText("comment");
  d.bpm = r.optInt("bpm");
  // The fields become immutable here, so an adjustment to them has to happen before this line.
  return Track(std::move(d));
}

}  // namespace kz
