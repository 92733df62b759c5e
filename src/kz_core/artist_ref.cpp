/*
 * Turns an artist reference into JSON and back, both directions sharing the keys "name" and "id".
 */
#include "kz_core/artist_ref.hpp"

#include "kz_core/json_form.hpp"

namespace kz {

base::Json ArtistRef::toJson() const {
  base::Json j = {{"name", name}};
  form::putIf(j, "id", id);
  return j;
}

ArtistRef ArtistRef::fromJson(const base::Json& json) {
  const form::Reader r(json, "ArtistRef");
  return {r.text("name"), r.optText("id")};
}

}  // namespace kz
