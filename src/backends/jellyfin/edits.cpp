/*
 * Writes changes back to the server: metadata, ratings, artwork and backgrounds. Metadata edits
 * read the whole item, change it in memory and post it back, through editItem; an album edit is
 * then carried over to the album's tracks in small batches. Image edits upload or delete per item,
 * and a new background also has to be moved to the front. The admin flag set by load() decides
 * what canSetArtwork and editableFields offer. Edits over several ids are not undone as a whole:
 * if one fails, those before it stay.
 */
#include <algorithm>

#include <fmt/format.h>
#include <glib.h>

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/jellyfin/mapping.hpp"
#include "backends/jellyfin/pager.hpp"
#include "backends/remote/edit_values.hpp"
#include "backends/remote/join_all.hpp"
#include "backends/remote/loose.hpp"
#include "backends/remote/stable_order.hpp"
#include "base/digest.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/unsupported.hpp"

namespace backends::jellyfin {
namespace {

using base::Json;
using kz::MetadataField;
using remote::member;

// Upper limit of track edits running together, so a long album doesn't send all its requests at
// once.
constexpr std::size_t kTrackEditsAtOnce = 4;

// Blank names are dropped, so a list of only blanks gives an empty array, which clears the field.
Json named(const std::vector<std::string>& names) {
  Json out = Json::array();
  for (const auto& name : names) {
    const std::string trimmed(base::text::trim(name));
    if (!trimmed.empty()) out.push_back(Json{{"Name", trimmed}});
  }
  return out;
}

Json jsonOf(const kz::MetadataValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return *whole;
  if (const auto* real = std::get_if<double>(&value)) return *real;
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  // What remains is the empty value, sent as null to clear the field.
  return nullptr;
}

// Keeps the premiere date in step with the year while preserving month and day: year 1999 on an
// item dated 2001-05-17 gives 1999-05-17. With no year both fields become null; with a year but no
// readable old date, only the date does.
void setYear(Json& item, const kz::MetadataValue& year) {
  const auto* whole = std::get_if<std::int64_t>(&year);
  item["ProductionYear"] = whole != nullptr ? Json(*whole) : Json(nullptr);
  const auto old = remote::isoTimeMs(member(item, "PremiereDate"));
  if (whole == nullptr || !old) {
    item["PremiereDate"] = nullptr;
    return;
  }
  // The parsed time is in milliseconds, while GLib expects seconds.
  GDateTime* then = g_date_time_new_from_unix_utc(*old / 1000);
  const int month = g_date_time_get_month(then);
  const int day = g_date_time_get_day_of_month(then);
  g_date_time_unref(then);
  item["PremiereDate"] = fmt::format("{:04}-{:02}-{:02}T00:00:00.000Z", *whole, month, day);
}

// Adds a field once, so repeated edits don't pile up duplicates in the list.
void lock(std::vector<std::string>& locked, const std::string& field) {
  if (std::find(locked.begin(), locked.end(), field) == locked.end()) locked.push_back(field);
}

// Changes the item in place. Locks already on the item are read first and written back with the
// new ones, since the posted item carries the complete list and a fresh one would lose them.
void applyChanges(Json& item, const kz::MetadataChanges& changes, bool emby) {
  std::vector<std::string> locked;
  for (const auto& field : member(item, "LockedFields"))
    if (field.is_string()) lock(locked, field.get<std::string>());
  for (const auto& [field, value] : changes) {
    switch (field) {
      case MetadataField::title:
        item["Name"] = jsonOf(value);
        lock(locked, "Name");
        break;
      case MetadataField::sortTitle: {
        const auto* text = std::get_if<std::string>(&value);
        const std::string sort = text != nullptr ? std::string(base::text::trim(*text)) : std::string();
        item["ForcedSortName"] = sort;
        if (emby) {
          item["SortName"] = sort;
          // An empty sort title takes the lock off again, so the server isn't told to hold on to a
          // blank value.
          if (sort.empty()) {
            std::erase(locked, std::string("SortName"));
          } else {
            lock(locked, "SortName");
          }
        }
        break;
      }
      case MetadataField::artist: {
        // Both lists are filled from the same trimmed names, so they can't disagree in length or
        // order.
        Json artists = Json::array();
        Json artistItems = Json::array();
        for (const auto& name : remote::namesOf(value)) {
          const std::string trimmed(base::text::trim(name));
          if (trimmed.empty()) continue;
          artists.push_back(trimmed);
          artistItems.push_back(Json{{"Name", trimmed}});
        }
        item["Artists"] = artists;
        item["ArtistItems"] = artistItems;
        break;
      }
      case MetadataField::albumArtist:
        item["AlbumArtists"] = named(remote::namesOf(value));
        break;
      case MetadataField::year:
        setYear(item, value);
        break;
      case MetadataField::trackNumber:
        item["IndexNumber"] = jsonOf(value);
        break;
      case MetadataField::discNumber:
        item["ParentIndexNumber"] = jsonOf(value);
        break;
      case MetadataField::genres: {
        const auto genres = remote::namesOf(value);
        Json genreItems = Json::array();
        for (const auto& genre : genres) genreItems.push_back(Json{{"Name", genre}});
        item["Genres"] = genres;
        item["GenreItems"] = genreItems;
        lock(locked, "Genres");
        break;
      }
      case MetadataField::summary:
        item["Overview"] = jsonOf(value);
        lock(locked, "Overview");
        break;
      default:
        break;
    }
  }
  item["LockedFields"] = locked;
}

// Recognises the image by its first bytes, not by a file name. Anything unknown, too short or
// empty is reported as JPEG.
std::string contentTypeOf(const kz::Bytes& bytes) {
  // Through unsigned char, since a signed byte would be negative and never equal 0x89.
  auto at = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  auto spells = [&bytes](std::size_t from, std::string_view text) {
    return bytes.size() >= from + text.size() &&
           std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      [](char a, auto b) { return a == static_cast<char>(b); });
  };
  if (bytes.size() > 4 && at(0) == 0x89 && spells(1, "PNG")) return "image/png";
  // A WebP file starts with "RIFF", then four bytes of size, so its own mark begins at offset 8.
  if (bytes.size() >= 12 && spells(0, "RIFF") && spells(8, "WEBP")) return "image/webp";
  if (bytes.size() < 4) return "image/jpeg";
  if (spells(0, "GIF8")) return "image/gif";
  return "image/jpeg";
}

}  // namespace

bool JellyfinBackend::canSetArtwork(kz::ItemKind kind) const {
  return isAdmin_ && (kind == kz::ItemKind::artist || kind == kz::ItemKind::album);
}

// An empty set means nothing can be edited, which is the answer for every kind when the user isn't
// an admin.
std::set<MetadataField> JellyfinBackend::editableFields(kz::ItemKind kind) const {
  if (!isAdmin_) return {};
  switch (kind) {
    case kz::ItemKind::artist:
      return {MetadataField::sortTitle, MetadataField::summary};
    case kz::ItemKind::album:
      return {MetadataField::title, MetadataField::sortTitle, MetadataField::albumArtist,
              MetadataField::year,  MetadataField::genres,    MetadataField::summary};
    case kz::ItemKind::track:
      return {MetadataField::title,       MetadataField::artist,     MetadataField::albumArtist, MetadataField::year,
              MetadataField::trackNumber, MetadataField::discNumber, MetadataField::genres};
  }
  return {};
}

// Posts the full object, so fields that the callback doesn't touch go back as they were read. If
// reading or the callback throws, nothing is sent.
base::Task<> JellyfinBackend::editItem(std::string id, std::function<void(Json&)> change) {
  auto object = co_await item(id);
  change(object);
  co_await send("POST", "Items/" + base::uri::escape(id), object);
}

// Starts one edit per id and waits for them together; the caller keeps the list short.
base::Task<> JellyfinBackend::editGroup(std::vector<std::string> ids, std::function<void(Json&)> change) {
  std::vector<base::Task<>> edits;
  edits.reserve(ids.size());
  for (auto& id : ids) edits.push_back(editItem(std::move(id), change));
  co_await remote::settleAll(std::move(edits));
}

// Edits the given items one after another. For albums, a new title, year or album artist is then
// copied to the tracks, which carry these values themselves.
base::Task<> JellyfinBackend::updateMetadata(kz::MetadataEdit edit) {
  const bool isEmby = emby();
  const auto changes = edit.changes;
  for (const auto& id : edit.ids)
    co_await editItem(id, [changes, isEmby](Json& item) { applyChanges(item, changes, isEmby); });
  if (edit.kind != kz::ItemKind::album) co_return;
  const auto* title = changes.get(MetadataField::title);
  const auto* year = changes.get(MetadataField::year);
  const auto* albumArtist = changes.get(MetadataField::albumArtist);
  // A cleared title isn't passed on to the tracks, but a cleared year is: its entry is present
  // with an empty value, and setYear then nulls the tracks' years.
  const bool newTitle = title != nullptr && !std::holds_alternative<std::monostate>(*title);
  if (!newTitle && year == nullptr && albumArtist == nullptr) co_return;
  std::vector<std::string> trackIds;
  for (const auto& id : edit.ids) {
    auto query = bare();
    query.emplace_back("ParentId", id);
    query.emplace_back("IncludeItemTypes", "Audio");
    query.emplace_back("Recursive", "true");
    for (const auto& track : co_await items("Items", std::move(query)))
      if (const auto trackId = base::json::str(track, "Id")) trackIds.push_back(*trackId);
  }
  const std::optional<kz::MetadataValue> titleValue = newTitle ? std::optional(*title) : std::nullopt;
  const std::optional<kz::MetadataValue> yearValue = year != nullptr ? std::optional(*year) : std::nullopt;
  const std::optional<std::vector<std::string>> artistNames =
      albumArtist != nullptr ? std::optional(remote::namesOf(*albumArtist)) : std::nullopt;
  // Captures copies of the values, so each edit in a batch has what it needs. Unlike applyChanges,
  // it leaves the tracks' LockedFields alone.
  std::function<void(Json&)> follow = [titleValue, yearValue, artistNames](Json& item) {
    if (titleValue) item["Album"] = jsonOf(*titleValue);
    if (yearValue) setYear(item, *yearValue);
    if (artistNames) item["AlbumArtists"] = named(*artistNames);
  };
  // Ten tracks go out as 0 to 3, 4 to 7 and 8 to 9; the min keeps the last batch within the list.
  // A batch starts only after the one before it has been awaited.
  for (std::size_t from = 0; from < trackIds.size(); from += kTrackEditsAtOnce)
    co_await editGroup(std::vector<std::string>(trackIds.begin() + static_cast<std::ptrdiff_t>(from),
                                                trackIds.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                       trackIds.size(), from + kTrackEditsAtOnce))),
                       follow);
}

// Returns the rating as it now stands, which can differ from the one passed in. Emby gets only a
// favorite flag here, so 7 comes back as 10 and 0 as 0; Jellyfin gets the number as well, and 7
// stays 7.
base::Task<double> JellyfinBackend::setRating(std::string itemId, double rating) {
  const double clamped = std::clamp(rating, 0.0, 10.0);
  if (emby()) {
    const auto path = fmt::format("Users/{}/FavoriteItems/{}", base::uri::escape(userId_), base::uri::escape(itemId));
    co_await send(clamped > 0 ? "POST" : "DELETE", path);
    co_return clamped > 0 ? 10.0 : 0.0;
  }
  co_await send("POST", fmt::format("UserItems/{}/UserData", base::uri::escape(itemId)),
                Json{{"Rating", clamped}, {"IsFavorite", clamped > 0}}, userParam());
  co_return clamped;
}

// Builds its own request because send() only writes JSON bodies. The body is Base64 text, while
// the content type names the image format inside it.
base::Task<> JellyfinBackend::setImage(std::string id, kz::Bytes bytes, std::string kind) {
  const auto path = fmt::format("Items/{}/Images/{}", base::uri::escape(id), kind);
  net::Request request;
  request.method = "POST";
  request.url = uri(path);
  request.headers = headers();
  request.contentType = contentTypeOf(bytes);
  request.body = base::toBase64(std::span<const std::uint8_t>(bytes.vector()));
  const auto response = co_await client_->send(std::move(request));
  if (!response.ok()) throw JellyfinHttpException(path, response.status, response.url);
}

// Lists the backdrops in index order. Entries without a tag are kept as empty ones, so that a
// position in the result matches the image's place and the size gives the true count. Images
// without an index sort as 0, and ties keep the server's order.
base::Task<std::vector<std::optional<std::string>>> JellyfinBackend::backdropTags(std::string id) {
  const auto answer = co_await get(fmt::format("Items/{}/Images", base::uri::escape(id)));
  std::vector<std::pair<double, std::optional<std::string>>> found;
  if (answer.is_array())
    for (const auto& image : objectsOf(answer))
      if (base::json::str(image, "ImageType") == "Backdrop")
        found.emplace_back(num(member(image, "ImageIndex")).value_or(0), base::json::str(image, "ImageTag"));
  found = remote::stableSorted(std::move(found), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::optional<std::string>> out;
  out.reserve(found.size());
  for (auto& [index, tag] : found) out.push_back(std::move(tag));
  co_return out;
}

base::Task<> JellyfinBackend::updateArtwork(kz::ArtworkEdit edit) {
  for (const auto& id : edit.ids) {
    if (!edit.image) {
      co_await send("DELETE", fmt::format("Items/{}/Images/Primary", base::uri::escape(id)));
    } else {
      co_await setImage(id, *edit.image);
    }
  }
}

base::Task<> JellyfinBackend::updateBackground(kz::ArtworkEdit edit) {
  for (const auto& id : edit.ids) {
    if (!edit.image) {
      // Removes only the first backdrop; the ones behind it stay.
      co_await send("DELETE", fmt::format("Items/{}/Images/Backdrop/0", base::uri::escape(id)));
      continue;
    }
    co_await setBackground(id, *edit.image);
  }
}

// An upload is expected at the end of the list, so with two backdrops before, the new one has
// index 2 and is moved to 0. With none before, it is first already.
base::Task<> JellyfinBackend::setBackground(std::string id, kz::Bytes bytes) {
  const auto before = co_await backdropTags(id);
  co_await setImage(id, std::move(bytes), "Backdrop");
  if (before.empty()) co_return;
  const auto escaped = base::uri::escape(id);
  // The error is stored because co_await isn't allowed inside a catch block, and the cleanup below
  // needs to await.
  std::exception_ptr failure;
  try {
    co_await send("POST", fmt::format("Items/{}/Images/Backdrop/{}/Index", escaped, before.size()), std::nullopt,
                  {{"newIndex", "0"}});
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  std::vector<std::optional<std::string>> now;
  try {
    now = co_await backdropTags(id);
  } catch (...) {
  }
  // Looks for the upload as the first tag that wasn't there before. Found at 0, the move worked
  // despite the error. Found later, as c in a, b, c, it is deleted, so a failed call doesn't leave
  // an extra backdrop. If the second listing failed, the list is empty and nothing is deleted.
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (!now[i] || std::find(before.begin(), before.end(), now[i]) != before.end()) continue;
    if (i == 0) co_return;
    try {
      co_await send("DELETE", fmt::format("Items/{}/Images/Backdrop/{}", escaped, i));
    } catch (...) {
    }
    break;
  }
  // Reports the failed move, not any error from the cleanup, which is swallowed above.
  std::rethrow_exception(failure);
}

// With no co_await or co_return this is a plain function, so the exception leaves the call itself
// and not the awaited task. The same goes for albumMatches.
base::Task<kz::AlbumMerge> JellyfinBackend::mergeAlbums(std::string albumId, std::vector<std::string> otherIds) {
  throw kz::UnsupportedError(fmt::format("{} has no call to merge albums", labelOf(flavor_)));
}

base::Task<std::vector<kz::AlbumMatch>> JellyfinBackend::albumMatches(std::string albumId,
                                                                      std::optional<std::string> title,
                                                                      std::optional<std::string> artist) {
  throw kz::UnsupportedError(fmt::format("{} album matching is not supported", labelOf(flavor_)));
}

}  // namespace backends::jellyfin
