/*
 * Converts albums to and from other forms: a track's album fields become an album, and an album
 * becomes JSON and is read back. Both ways in fill an AlbumData first and wrap it in the Album
 * handle at the end. The writer and reader share key names, so a key changed in one must change in
 * the other.
 */
#include "kz_core/album.hpp"

#include "kz_core/json_form.hpp"
#include "kz_core/track.hpp"

namespace kz {

Album Album::ofTrack(const Track& track) {
  const auto& t = *track;
  // Designated initializers must keep the declaration order of AlbumData. A track without an
  // albumId gives an album whose id is "".
  return Album({.id = t.albumId.value_or(""),
                .title = t.albumTitle,
                .sortTitle = t.albumTitle,
                .artistName = t.albumArtist.value_or(t.artistName),
                .artistId = t.artistId,
                .artists = t.albumArtists,
                .library = t.library,
                .thumb = t.thumb,
                .year = t.year});
}

std::vector<ArtistRef> Album::credits() const {
  const auto& d = **this;
  if (!d.artists.empty()) return d.artists;
  // The result is never empty: even a blank artistName yields one reference.
  return {ArtistRef{d.artistName, d.artistId}};
}

base::Json Album::toJson() const {
  const auto& d = **this;
  // These four are written even when empty; fromJson requires "id" and "title".
  base::Json j = {{"id", d.id}, {"title", d.title}, {"sortTitle", d.sortTitle}, {"artistName", d.artistName}};
  form::putIf(j, "artistId", d.artistId);
  form::putRecords(j, "artists", d.artists);
  j["compilation"] = d.compilation;
  j["library"] = d.library.toJson();
  form::putIf(j, "thumb", d.thumb);
  form::putIf(j, "year", d.year);
  form::putIf(j, "genres", d.genres);
  form::putIf(j, "rating", d.rating);
  form::putIf(j, "summary", d.summary);
  form::putIf(j, "addedMs", d.addedMs);
  form::putIf(j, "trackCount", d.trackCount);
  form::putIf(j, "narrator", d.narrator);
  form::putIf(j, "series", d.series);
  form::putIf(j, "seriesPart", d.seriesPart);
  form::putIf(j, "releaseType", d.releaseType);
  form::putIf(j, "originalYear", d.originalYear);
  form::putIf(j, "label", d.label);
  return j;
}

Album Album::fromJson(const base::Json& json) {
  const form::Reader r(json, "Album");
  AlbumData d;
  d.id = r.text("id");
  d.title = r.text("title");
  // Needs the title read first: with title "Blue" and no "sortTitle", the sort title becomes
  // "Blue".
  d.sortTitle = r.textOr("sortTitle", d.title);
  d.artistName = r.textOr("artistName", "");
  d.artistId = r.optText("artistId");
  d.artists = r.list("artists", ArtistRef::fromJson);
  d.compilation = r.flag("compilation");
  // Without a "library" key the album gets a default Library.
  d.library = r.optObject("library", Library::fromJson).value_or(Library{});
  d.thumb = r.optText("thumb");
  d.year = r.optInt("year");
  d.genres = r.texts("genres");
  d.rating = r.optReal("rating");
  d.summary = r.optText("summary");
  d.addedMs = r.optInt64("addedMs");
  d.trackCount = r.optInt("trackCount");
  d.narrator = r.optText("narrator");
  d.series = r.optText("series");
  d.seriesPart = r.optReal("seriesPart");
  d.releaseType = r.optText("releaseType");
  d.originalYear = r.optInt("originalYear");
  d.label = r.optText("label");
  return Album(std::move(d));
}

}  // namespace kz
