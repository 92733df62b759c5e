/*
 * Converts playlists and their entries to JSON and back, an entry nesting its track's own form;
 * the key names in each toJson and fromJson pair must stay the same.
 */
#include "kz_core/playlist.hpp"

#include "kz_core/json_form.hpp"

namespace kz {

base::Json Playlist::toJson() const {
  const auto& d = **this;
  base::Json j = {{"id", d.id}, {"title", d.title}};
  form::putIf(j, "thumb", d.thumb);
  form::putIf(j, "summary", d.summary);
  j["trackCount"] = d.trackCount;
  j["durationMs"] = d.duration.count();
  j["smart"] = d.smart;
  return j;
}

Playlist Playlist::fromJson(const base::Json& json) {
  const form::Reader r(json, "Playlist");
  PlaylistData d;
  d.id = r.text("id");
  d.title = r.text("title");
  d.thumb = r.optText("thumb");
  d.summary = r.optText("summary");
  // A missing count or duration reads as 0, the same as the field's default.
  d.trackCount = r.optInt("trackCount").value_or(0);
  d.duration = std::chrono::milliseconds(r.optInt64("durationMs").value_or(0));
  d.smart = r.flag("smart");
  return Playlist(std::move(d));
}

base::Json PlaylistItem::toJson() const { return {{"playlistItemID", playlistItemID}, {"track", track.toJson()}}; }

PlaylistItem PlaylistItem::fromJson(const base::Json& json) {
  const form::Reader r(json, "PlaylistItem");
  auto track = r.optObject("track", Track::fromJson);
  // The return below dereferences track, so it relies on fail throwing rather than returning.
  if (!track) r.fail("track", "is missing");
  return {r.text("playlistItemID"), std::move(*track)};
}

}  // namespace kz
