/*
 * Builds the addresses that audio and pictures are opened by, reports playback to the server, and
 * writes and reads back the place in a book. reportPlayback runs one session at a time in
 * reportedItem_ and playSession_, which are set and cleared together. bookPlace and keepBookPlace
 * fill bookTracks_, and until one of them has run, holdPosition writes nothing on a pause or stop.
 * On Emby the token has another parameter name and no position is written.
 */
#include <fmt/format.h>
#include <glib.h>

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "backends/jellyfin/mapping.hpp"
#include "backends/remote/loose.hpp"
#include "base/clock.hpp"
#include "base/json.hpp"

namespace backends::jellyfin {
namespace {

using base::Json;
using remote::member;

// Ids travel in the query of a GET, so bookPlace cuts long lists into runs of this size to bound
// the address length.
constexpr std::size_t kIdsPerAsk = 100;

// A tick is 100 nanoseconds, so a millisecond holds 10,000 of them: 1,500 ms becomes 15,000,000
// ticks.
std::int64_t ticksOf(std::chrono::milliseconds position) { return position.count() * 10'000; }

/// Now in UTC as ISO 8601 with milliseconds (and microseconds when there are any) and a "Z".
std::string utcNow() {
  // The clock is read once and split, so the seconds and the fraction belong to the same instant:
  // 1,500 ms gives second 1 and ".500". The text and the GDateTime are owned here and released
  // below, after fmt has copied the text.
  const auto ms = base::wallMs();
  GDateTime* time = g_date_time_new_from_unix_utc(ms / 1000);
  gchar* day = g_date_time_format(time, "%Y-%m-%dT%H:%M:%S");
  std::string out = fmt::format("{}.{:03}Z", day, ms % 1000);
  g_free(day);
  g_date_time_unref(time);
  return out;
}

// An image id may carry a tag after its first colon: "a1:ff" gives "a1" and "ff", while "a1" gives
// no tag. Later colons stay in the tag.
std::pair<std::string, std::optional<std::string>> pictureParts(const std::string& imageId) {
  const auto colon = imageId.find(':');
  if (colon == std::string::npos) return {imageId, std::nullopt};
  return {imageId.substr(0, colon), imageId.substr(colon + 1)};
}

}  // namespace

// None means that the file is played as it is. That is so when the quality has no bitrate, or when
// the track's known bitrate already fits: with 192 wanted, a track of 128 stays as it is and one
// of 320 is transcoded. A missing or zero bitrate counts as unknown and is transcoded too. Opus is
// the choice when the caller names no codec.
std::optional<kz::StreamCodec> JellyfinBackend::transcodeFor(const kz::Track& track,
                                                             std::optional<kz::StreamCodec> codec,
                                                             kz::StreamQuality quality) const {
  const auto wanted = kz::bitrateOf(quality);
  if (!wanted) return std::nullopt;
  if (track->bitrate && *track->bitrate > 0 && *track->bitrate <= *wanted) return std::nullopt;
  return codec.value_or(kz::StreamCodec::opus);
}

std::string JellyfinBackend::streamUri(const kz::Track& track, kz::StreamQuality quality,
                                       std::optional<kz::StreamCodec> codec) const {
  const auto chosen = transcodeFor(track, codec, quality);
  const auto key = base::uri::escape(track->mediaKey);
  std::string path;
  base::QueryParams query;
  if (!chosen) {
    path = fmt::format("Audio/{}/stream", key);
    query = {{"static", "true"}};
  } else {
    // Opus is asked for in an Ogg container; the other branch asks for mp3. The bitrate can be
    // dereferenced here because transcodeFor returns a codec only when the quality has one. It is
    // multiplied by 1000, so 192 is sent as 192000.
    path = fmt::format("Audio/{}/stream.{}", key, *chosen == kz::StreamCodec::opus ? "ogg" : "mp3");
    query = {{"AudioCodec", std::string(kz::nameOf(*chosen))},
             {"AudioBitRate", std::to_string(*kz::bitrateOf(quality) * 1000)}};
  }
  // The player opens this address by itself, so the token has to be in the query, under the name
  // each server kind expects.
  query.emplace_back(emby() ? "api_key" : "ApiKey", token_);
  return uri(path, query);
}

std::optional<std::string> JellyfinBackend::imageUri(const std::string& imageId, int size) const {
  if (imageId.empty()) return std::nullopt;
  const auto [id, tag] = pictureParts(imageId);
  // Both sides get the same limit, so the picture fits in a square of that size.
  base::QueryParams query = {
      {"maxWidth", std::to_string(size)}, {"maxHeight", std::to_string(size)}, {"quality", "90"}};
  if (tag) query.emplace_back("tag", *tag);
  return uri(fmt::format("Items/{}/Images/Primary", base::uri::escape(id)), query);
}

std::optional<std::string> JellyfinBackend::backgroundUri(const std::string& imageId, int width) const {
  if (imageId.empty()) return std::nullopt;
  const auto [id, tag] = pictureParts(imageId);
  // Only the width is limited here, so the height follows from the picture's own shape.
  base::QueryParams query = {{"maxWidth", std::to_string(width)}, {"quality", "90"}};
  if (tag) query.emplace_back("tag", *tag);
  return uri(fmt::format("Items/{}/Images/Backdrop/0", base::uri::escape(id)), query);
}

std::string JellyfinBackend::newPlaySession() {
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::uniform_int_distribution<int> digit(0, 15);
  std::string out;
  // Sixteen draws of one hex digit give an id of 64 random bits, leading zeros included.
  for (int i = 0; i < 16; ++i) out += kHex[static_cast<std::size_t>(digit(random_))];
  return out;
}

// The first report of an item opens a session, later ones send progress under the same session id,
// and stopped closes it. A report for a different item opens a new session in place of the held
// one.
base::Task<> JellyfinBackend::reportPlayback(kz::Track track, kz::PlaybackState state,
                                             std::chrono::milliseconds position) {
  const auto ticks = ticksOf(position);
  if (state == kz::PlaybackState::stopped) {
    // A stop for an item that is not the reported one is ignored, so a late stop cannot close the
    // session of the track that followed.
    if (reportedItem_ != track->id) co_return;
    // The id is copied out before the reset because the request still needs it. The state is
    // cleared before the first suspension, so a report that arrives meanwhile does not continue
    // the closed session.
    const auto session = playSession_.value_or("");
    reportedItem_.reset();
    playSession_.reset();
    co_await send("POST", "Sessions/Playing/Stopped",
                  Json{{"ItemId", track->id}, {"PositionTicks", ticks}, {"PlaySessionId", session}});
    co_await holdPosition(track, position);
    co_return;
  }
  const bool paused = state == kz::PlaybackState::paused;
  if (reportedItem_ == track->id) {
    co_await send("POST", "Sessions/Playing/Progress",
                  Json{{"ItemId", track->id},
                       {"PositionTicks", ticks},
                       {"PlaySessionId", playSession_.value_or("")},
                       {"IsPaused", paused},
                       {"EventName", paused ? "pause" : "timeupdate"}});
    if (paused) co_await holdPosition(track, position);
    co_return;
  }
  // Both members are set before the request suspends, so that another report for this item in the
  // meantime counts as progress and opens no second session.
  reportedItem_ = track->id;
  playSession_ = newPlaySession();
  co_await send("POST", "Sessions/Playing",
                Json{{"ItemId", track->id},
                     {"PositionTicks", ticks},
                     {"PlaySessionId", *playSession_},
                     {"IsPaused", paused},
                     {"CanSeek", true},
                     {"PlayMethod", "DirectPlay"}});
}

base::Task<> JellyfinBackend::holdPosition(kz::Track track, std::chrono::milliseconds position) {
  // Only tracks of the book last passed to bookPlace or keepBookPlace are written, and a position
  // of zero never replaces a stored one.
  if (emby() || !bookTracks_.contains(track->id) || position.count() <= 0) co_return;
  // A position at or past the end is not kept as a place to resume from. A duration of zero says
  // nothing about the end, so it does not stop the write.
  if (track->duration.count() >= 1 && track->duration <= position) co_return;
  co_await writePosition(track->id, position);
}

base::Task<> JellyfinBackend::writePosition(std::string itemId, std::chrono::milliseconds position) {
  // The date goes along with the position because bookPlace picks the newest place by it.
  co_await send("POST", fmt::format("UserItems/{}/UserData", base::uri::escape(itemId)),
                Json{{"PlaybackPositionTicks", ticksOf(position)}, {"LastPlayedDate", utcNow()}}, userParam());
}

base::Task<std::optional<kz::RemotePlace>> JellyfinBackend::bookPlace(std::vector<kz::Track> tracks) {
  std::vector<std::string> ids;
  ids.reserve(tracks.size());
  for (const auto& track : tracks) ids.push_back(track->id);
  // Replaced before the first request, so holdPosition already knows this book while the answers
  // are awaited.
  bookTracks_ = std::set<std::string>(ids.begin(), ids.end());
  std::optional<kz::RemotePlace> best;
  // 250 ids are asked in runs of 100, 100 and 50. The best place is carried across the runs.
  for (std::size_t from = 0; from < ids.size(); from += kIdsPerAsk) {
    std::string slice;
    for (std::size_t i = from; i < std::min(ids.size(), from + kIdsPerAsk); ++i)
      slice += (slice.empty() ? "" : ",") + ids[i];
    const auto answer = co_await get("Items", {{"UserId", userId_},
                                               {"Ids", slice},
                                               {"IncludeItemTypes", "Audio"},
                                               {"Recursive", "true"},
                                               {"EnableImages", "false"},
                                               {"Fields", "UserDataLastPlayedDate"}});
    for (const auto& item : objectsOf(member(answer, "Items"))) {
      const auto& data = member(item, "UserData");
      if (!data.is_object()) continue;
      const auto played = remote::isoTimeMs(member(data, "LastPlayedDate"));
      const auto id = remote::idText(member(item, "Id"));
      if (!played || !id) continue;
      // The index is looked up in the whole id list, not in the run, so it fits the caller's
      // tracks. An id that occurs twice gives its first index.
      const auto at = std::find(ids.begin(), ids.end(), *id);
      if (at == ids.end()) continue;
      // The latest date wins; on equal dates the one read first stays.
      if (best && best->savedMs >= *played) continue;
      const auto ticks = num(member(data, "PlaybackPositionTicks")).value_or(0);
      // Ticks become whole microseconds and then whole milliseconds, both rounded down: 25,000,000
      // ticks give 2,500,000 and then 2,500 ms. A missing position counts as the start of the
      // track.
      best = kz::RemotePlace{.trackIndex = static_cast<int>(at - ids.begin()),
                             .position = std::chrono::milliseconds(static_cast<std::int64_t>(ticks / 10) / 1000),
                             .savedMs = *played};
    }
  }
  co_return best;
}

base::Task<> JellyfinBackend::keepBookPlace(std::vector<kz::Track> tracks, int index,
                                            std::chrono::milliseconds position) {
  bookTracks_.clear();
  for (const auto& track : tracks) bookTracks_.insert(track->id);
  // The book's tracks are remembered above even when nothing is written here. Unlike holdPosition,
  // this writes a position of zero as well.
  if (emby() || index < 0 || index >= static_cast<int>(tracks.size())) co_return;
  co_await writePosition(tracks[static_cast<std::size_t>(index)]->id, position);
}

}  // namespace backends::jellyfin
