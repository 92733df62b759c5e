/*
 * Builds radio seeds from the model's records and carries them through JSON. The factories copy
 * the fields they need, so a seed does not depend on the record it came from. Reading is lenient
 * about the optional keys but gives no seed without a kind, id and title, because kind and id are
 * what equality compares.
 */
#include "kz_core/radio_seed.hpp"

#include "base/text.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/json_form.hpp"
#include "kz_core/track.hpp"

namespace kz {
namespace {

// Treats a missing key and a value that is not a text alike, which lets fromJson drop bad optional
// keys without throwing.
std::optional<std::string> textAt(const base::Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

RadioSeed RadioSeed::track(const Track& track) {
  const auto& t = *track;
  return {.kind = RadioKind::track,
          .id = t.id,
          .title = t.title,
          .thumb = t.thumb,
          .artistId = t.artistId,
          .artistName = t.albumArtist.value_or(t.artistName),
          .albumId = t.albumId,
          .genres = t.genres};
}

// Trimming only decides whether the title is blank; a title with other characters is kept with its
// surrounding spaces.
RadioSeed RadioSeed::album(const Album& album) {
  const auto& a = *album;
  return {.kind = RadioKind::album,
          .id = a.id,
          .title = base::text::trim(a.title).empty() ? "Unknown album" : a.title,
          .thumb = a.thumb,
          .artistId = a.artistId,
          .artistName = a.artistName,
          .albumId = a.id,
          .genres = a.genres};
}

RadioSeed RadioSeed::artist(const Artist& artist) {
  const auto& a = *artist;
  return {
      .kind = RadioKind::artist, .id = a.id, .title = a.name, .thumb = a.thumb, .artistId = a.id, .artistName = a.name};
}

// The name is taken as given, so "Jazz" and "jazz" make two different seeds.
RadioSeed RadioSeed::genre(std::string_view name) {
  return {.kind = RadioKind::genre, .id = std::string(name), .title = std::string(name), .genres = {std::string(name)}};
}

base::Json RadioSeed::toJson() const {
  base::Json j = {{"kind", nameOf(kind)}, {"id", id}, {"title", title}};
  form::putIf(j, "thumb", thumb);
  form::putIf(j, "artistId", artistId);
  form::putIf(j, "artistName", artistName);
  form::putIf(j, "albumId", albumId);
  // Genres left out here come back as an empty list, so the round trip keeps them.
  form::putIf(j, "genres", genres);
  return j;
}

std::optional<RadioSeed> RadioSeed::fromJson(const base::Json& json) {
  if (!json.is_object()) return std::nullopt;
  auto kindName = textAt(json, "kind");
  auto kind = kindName ? enumNamed<RadioKind>(*kindName) : std::nullopt;
  auto id = textAt(json, "id");
  auto title = textAt(json, "title");
  // All three must be checked before the dereferences and moves below.
  if (!kind || !id || !title) return std::nullopt;
  RadioSeed seed{.kind = *kind,
                 .id = std::move(*id),
                 .title = std::move(*title),
                 .thumb = textAt(json, "thumb"),
                 .artistId = textAt(json, "artistId"),
                 .artistName = textAt(json, "artistName"),
                 .albumId = textAt(json, "albumId")};
  if (auto genres = json.find("genres"); genres != json.end() && genres->is_array())
    for (const auto& genre : *genres)
      if (genre.is_string()) seed.genres.push_back(genre.get<std::string>());
  return seed;
}

}  // namespace kz
