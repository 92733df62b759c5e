/*
 * Changes artwork, playlists and ratings on the server, and reads playlists back as the model's
 * records. Pictures go through upload, which hands back the raw response, so its callers check the
 * status and turn a failure into a UserError. Tracks are named to playlists by the server URI from
 * itemsUri, which needs machineId_. Entries inside a playlist are moved and removed by the entry
 * ids that playlistItems returns, not by track ids.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "backends/plex/mapping.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/remote/format_error.hpp"
#include "backends/remote/loose.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "kz_core/unsupported.hpp"

namespace backends::plex {
namespace {

using base::Json;
using remote::member;

std::string joinedIds(const std::vector<std::string>& ids) { return base::text::join(ids, ","); }

// Only the id is escaped. Prefix and suffix go in as they are, so an id inside a suffix must be
// escaped by the caller, as movePlaylistItem does.
std::string idPath(std::string_view prefix, const std::string& id, std::string_view suffix = {}) {
  return fmt::format("{}{}{}", prefix, base::uri::escape(id), suffix);
}

}  // namespace

base::Task<net::Response> PlexBackend::upload(std::string path, kz::Bytes bytes) {
  net::Request request{.method = "POST", .url = uri(path), .headers = headers()};
  // The picture is sent as the plain request body, not as a form; the string serves only as a byte
  // container.
  request.body = std::string(bytes.begin(), bytes.end());
  request.contentType = "application/octet-stream";
  co_return co_await http_->send(std::move(request));
}

// Ids 12 and 15 give a URI that ends in "/library/metadata/12,15", so one request can carry many
// tracks.
std::string PlexBackend::itemsUri(const std::vector<std::string>& trackIds) const {
  return fmt::format("server://{}/com.plexapp.plugins.library/library/metadata/{}", machineId_, joinedIds(trackIds));
}

base::Task<> PlexBackend::updateArtwork(kz::ArtworkEdit edit) {
  // Thrown before any request, so an edit without an image changes nothing.
  if (!edit.image) throw kz::UnsupportedError("Plex cannot remove a poster, only replace it");
  // All pictures are uploaded before the lock is sent. If the third upload fails, the first two
  // items keep their new picture but no thumb is locked by this call.
  for (const auto& id : edit.ids) {
    const auto response = co_await upload(idPath("/library/metadata/", id, "/posters"), *edit.image);
    if (!response.ok()) throw base::UserError(fmt::format("Artwork upload failed ({})", response.status));
  }
  const base::QueryParams query{
      {"type", edit.kind == kz::ItemKind::artist ? "8" : "9"}, {"id", joinedIds(edit.ids)}, {"thumb.locked", "1"}};
  // One item is locked through its own path; several go in one request through their section,
  // which needs edit.libraryId.
  if (edit.ids.size() == 1) {
    co_await send("PUT", idPath("/library/metadata/", edit.ids.front()), query);
  } else {
    co_await send("PUT", idPath("/library/sections/", edit.libraryId, "/all"), query);
  }
}

base::Task<> PlexBackend::updateBackground(kz::ArtworkEdit edit) {
  if (!edit.image) throw kz::UnsupportedError("Plex cannot remove a background, only replace it");
  for (const auto& id : edit.ids) {
    const auto response = co_await upload(idPath("/library/metadata/", id, "/arts"), *edit.image);
    if (!response.ok()) throw base::UserError(fmt::format("Background upload failed ({})", response.status));
    // Unlike updateArtwork, this locks each item right after its upload, so a later failure leaves
    // the earlier items finished. The type is fixed to 8, the value updateArtwork uses for
    // artists.
    co_await send("PUT", idPath("/library/metadata/", id), {{"type", "8"}, {"id", id}, {"art.locked", "1"}});
  }
}

base::Task<> PlexBackend::setPlaylistCover(std::string playlistId, kz::Bytes image) {
  const auto response = co_await upload(idPath("/playlists/", playlistId, "/posters"), std::move(image));
  if (!response.ok()) throw base::UserError(fmt::format("Cover upload failed ({})", response.status));
}

base::Task<kz::PlaylistList> PlexBackend::playlists() {
  const auto answer = co_await getJson("/playlists", {{"playlistType", "audio"}});
  std::vector<kz::Playlist> out;
  for (const auto& item : metadataOf(answer)) out.push_back(playlistOf(item));
  co_return out;
}

base::Task<kz::PlaylistItemList> PlexBackend::playlistItems(std::string playlistId) {
  const auto answer = co_await getJson(idPath("/playlists/", playlistId, "/items"));
  std::vector<std::pair<std::string, kz::Track>> entries;
  for (const auto& item : metadataOf(answer)) {
    if (!isType(item, "track")) continue;
    // The entry id belongs to the place in the playlist, so a track that is listed twice can be
    // told apart.
    entries.emplace_back(remote::idText(member(item, "playlistItemID")).value_or(""),
                         trackOf(item, libraryFor(item, libraries_)));
  }
  std::vector<kz::PlaylistItem> out;
  for (auto& [entryId, track] : entries) {
    // Formatted one at a time, because formatted may drop a track; with the whole list in one call
    // the entry ids could no longer be paired with their tracks.
    auto kept = formatted({track});
    if (!kept.empty()) out.push_back({entryId, kept.front()});
  }
  co_return out;
}

// The last argument is ignored. A FormatError here comes after the server has accepted the
// request, so the playlist may exist all the same.
base::Task<kz::Playlist> PlexBackend::createPlaylist(std::string title, std::vector<std::string> trackIds,
                                                     std::optional<std::string>) {
  const auto answer = co_await sendJson(
      "POST", "/playlists", {{"type", "audio"}, {"smart", "0"}, {"title", title}, {"uri", itemsUri(trackIds)}});
  const auto items = metadataOf(answer);
  if (items.empty()) throw remote::FormatError("The Plex server did not answer with the new playlist.");
  co_return playlistOf(items.front());
}

base::Task<> PlexBackend::renamePlaylist(std::string playlistId, std::string title,
                                         std::optional<std::string> summary) {
  base::QueryParams query{{"title", std::move(title)}};
  // Without a summary the parameter is left out, whereas an empty text is sent as an empty
  // summary.
  if (summary) query.emplace_back("summary", *summary);
  co_await send("PUT", idPath("/playlists/", playlistId), std::move(query));
}

base::Task<> PlexBackend::movePlaylistItem(std::string playlistId, std::string itemId,
                                           std::optional<std::string> afterItemId) {
  base::QueryParams query;
  if (afterItemId) query.emplace_back("after", *afterItemId);
  co_await send("PUT", idPath("/playlists/", playlistId, "/items/" + base::uri::escape(itemId) + "/move"), query);
}

base::Task<> PlexBackend::removeFromPlaylist(std::string playlistId, std::string itemId) {
  co_await send("DELETE", idPath("/playlists/", playlistId, "/items/" + base::uri::escape(itemId)));
}

base::Task<> PlexBackend::addToPlaylist(std::string playlistId, std::vector<std::string> trackIds) {
  // Without tracks the URI would name no item, so no request is made.
  if (trackIds.empty()) co_return;
  co_await send("PUT", idPath("/playlists/", playlistId, "/items"), {{"uri", itemsUri(trackIds)}});
}

base::Task<> PlexBackend::deletePlaylist(std::string playlistId) {
  co_await send("DELETE", idPath("/playlists/", playlistId));
}

base::Task<double> PlexBackend::setRating(std::string itemId, double rating) {
  int whole = 0;
  if (rating > 0) whole = static_cast<int>(std::round(std::clamp(rating, 1.0, 10.0)));
  co_await send("PUT", "/:/rate",
                {{"key", itemId},
                 {"identifier", "com.plexapp.plugins.library"},
                 {"rating", whole == 0 ? std::string("-1") : std::to_string(whole)}});
  co_return static_cast<double>(whole);
}

}  // namespace backends::plex
