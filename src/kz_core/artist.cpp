/*
 * Writes an artist to JSON and reads it back under the same keys, so a key changed in one
 * direction must change in the other.
 */
#include "kz_core/artist.hpp"

#include "kz_core/json_form.hpp"

namespace kz {

base::Json Artist::toJson() const {
  const auto& d = **this;
  base::Json j = {{"id", d.id}, {"name", d.name}, {"sortName", d.sortName}, {"library", d.library.toJson()}};
  form::putIf(j, "thumb", d.thumb);
  form::putIf(j, "background", d.background);
  form::putIf(j, "rating", d.rating);
  form::putIf(j, "summary", d.summary);
  return j;
}

Artist Artist::fromJson(const base::Json& json) {
  const form::Reader r(json, "Artist");
  ArtistData d;
  d.id = r.text("id");
  d.name = r.text("name");
  d.sortName = r.textOr("sortName", "");
  // An absent library becomes a default `Library`, which `toJson` writes like any other.
  d.library = r.optObject("library", Library::fromJson).value_or(Library{});
  d.thumb = r.optText("thumb");
  d.background = r.optText("background");
  d.rating = r.optReal("rating");
  d.summary = r.optText("summary");
  return Artist(std::move(d));
}

}  // namespace kz
