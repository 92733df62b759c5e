/*
 * Builds the addresses from which audio and pictures are loaded, and exchanges playback positions
 * with the server. The address builders send nothing themselves: they put the token into the
 * query, and streamUri chooses between the stored file and a transcode by whether the quality has
 * a bitrate. transcodeFor repeats that choice for callers, so the two must change together. For
 * books of several files, keepBookPlace stores a position on one file, and bookPlace works out
 * from the files' view times and offsets where listening should go on.
 */
#include <algorithm>

#include <fmt/format.h>

#include "backends/plex/mapping.hpp"
#include "backends/plex/plex_backend.hpp"
#include "backends/plex/plex_requests.hpp"
#include "backends/remote/join_all.hpp"
#include "backends/remote/loose.hpp"
#include "base/json.hpp"
#include "base/text.hpp"

namespace backends::plex {
namespace {

using base::Json;
using remote::member;

constexpr const char* kLibraryIdentifier = "com.plexapp.plugins.library";
// Announces Opus in an mkv container over http as a transcode target. It has to agree with the
// start.mkv path and the audioCodec that streamUri sends for Opus.
constexpr const char* kOpusProfile =
    "add-transcode-target(type=musicProfile&context=streaming&protocol=http&container=mkv&audioCodec=opus)";

std::string pictureUri(const base::Uri& base, const std::string& path, const std::string& token, int width, int height,
                       bool upscale) {
  return requestUri(base, "/photo/:/transcode",
                    {{"width", std::to_string(width)},
                     {"height", std::to_string(height)},
                     {"minSize", "1"},
                     {"upscale", upscale ? "1" : "0"},
                     {"url", path},
                     {"X-Plex-Token", token}});
}

// One file of a book that has been played: its index in the track list, its offset in milliseconds
// and its last view time in seconds.
struct PlaceCandidate {
  std::size_t file = 0;
  std::int64_t offset = 0;
  std::int64_t viewed = 0;
};

}  // namespace

std::string PlexBackend::streamUri(const kz::Track& track, kz::StreamQuality quality,
                                   std::optional<kz::StreamCodec> codec) const {
  // A quality without a bitrate means the stored file, whatever codec was asked for.
  const auto kbps = kz::bitrateOf(quality);
  if (!kbps) {
    if (track->mediaKey.empty()) return "";
    // Drops a query that the key may carry; without a "?" find gives npos and substr keeps the
    // whole key.
    const auto path = track->mediaKey.substr(0, track->mediaKey.find('?'));
    return requestUri(baseUri_, path, {{"X-Plex-Token", token_}});
  }
  const auto chosen = codec.value_or(kz::StreamCodec::opus);
  const bool opus = chosen == kz::StreamCodec::opus;
  // The session is built from client, track, bitrate and codec, so the same request gets the same
  // name and another quality or codec gets its own. Client "abc", track 42 and 128 kbps give
  // "abc-42-128" for Opus and "abc-42-128-mp3" otherwise.
  const auto session = fmt::format("{}-{}-{}{}", identity_.clientId(), track->id, *kbps, opus ? "" : "-mp3");
  base::QueryParams query{{"path", "/library/metadata/" + track->id},
                          {"mediaIndex", "0"},
                          {"partIndex", "0"},
                          {"protocol", "http"},
                          {"directPlay", "0"},
                          {"directStream", "0"},
                          {"audioCodec", std::string(kz::nameOf(chosen))},
                          {"musicBitrate", std::to_string(*kbps)},
                          {"session", session},
                          {"X-Plex-Session-Identifier", session}};
  if (opus) {
    query.emplace_back("X-Plex-Client-Profile-Name", "Generic");
    query.emplace_back("X-Plex-Client-Profile-Extra", kOpusProfile);
  }
  query.emplace_back("X-Plex-Token", token_);
  query.emplace_back("X-Plex-Client-Identifier", identity_.clientId());
  query.emplace_back("X-Plex-Product", "Kestrune");
  query.emplace_back("X-Plex-Version", "0.1.0");
  query.emplace_back("X-Plex-Platform", "Linux");
  return requestUri(baseUri_,
                    opus ? "/music/:/transcode/universal/start.mkv" : "/music/:/transcode/universal/start.mp3", query);
}

// None means that the stored file is played as it is; otherwise the codec is the one streamUri
// would choose, Opus by default.
std::optional<kz::StreamCodec> PlexBackend::transcodeFor(const kz::Track&, std::optional<kz::StreamCodec> codec,
                                                         kz::StreamQuality quality) const {
  if (!kz::bitrateOf(quality)) return std::nullopt;
  return codec.value_or(kz::StreamCodec::opus);
}

std::optional<std::string> PlexBackend::imageUri(const std::string& imageId, int size) const {
  if (imageId.empty()) return std::nullopt;
  return pictureUri(baseUri_, imageId, token_, size, size, true);
}

// The requested size is ignored: backgrounds are asked for at 1920 by 1080 and, unlike the square
// pictures of imageUri, without upscaling.
std::optional<std::string> PlexBackend::backgroundUri(const std::string& imageId, int) const {
  if (imageId.empty()) return std::nullopt;
  return pictureUri(baseUri_, imageId, token_, 1920, 1080, false);
}

base::Task<> PlexBackend::reportPlayback(kz::Track track, kz::PlaybackState state, std::chrono::milliseconds position) {
  co_await send("GET", "/:/timeline",
                {{"ratingKey", track->id},
                 {"key", "/library/metadata/" + track->id},
                 {"identifier", kLibraryIdentifier},
                 {"state", std::string(kz::nameOf(state))},
                 {"time", std::to_string(position.count())},
                 {"duration", std::to_string(track->duration.count())},
                 {"hasMDE", "1"}});
}

// Gives none when no file has a view time, which covers an empty track list. The index in the
// result refers to the given tracks, so their order must be the book's order.
base::Task<std::optional<kz::RemotePlace>> PlexBackend::bookPlace(std::vector<kz::Track> tracks) {
  std::vector<std::string> ids;
  ids.reserve(tracks.size());
  for (const auto& track : tracks) ids.push_back(track->id);
  std::vector<base::Task<Json>> runs;
  // Long books are split into runs: with a limit of 2, five ids would go out as 2, 2 and 1.
  for (std::size_t at = 0; at < ids.size(); at += kIdsPerRequest) {
    std::vector<std::string> run;
    for (std::size_t i = at; i < std::min(ids.size(), at + kIdsPerRequest); ++i)
      run.push_back(base::uri::escape(ids[i]));
    runs.push_back(getJson("/library/metadata/" + base::text::join(run, ",")));
  }
  const auto answers = co_await remote::settleAll(std::move(runs));

  std::optional<PlaceCandidate> best;
  // The latest view wins. View times are whole seconds, so files can tie; then one with an offset
  // beats one without, and after that the later file wins.
  auto better = [](const PlaceCandidate& a, const PlaceCandidate& b) {
    if (a.viewed != b.viewed) return a.viewed > b.viewed;
    if ((a.offset > 0) != (b.offset > 0)) return a.offset > 0;
    return a.file > b.file;
  };
  for (const auto& answer : answers)
    for (const auto& item : metadataOf(answer)) {
      const auto& viewed = member(item, "lastViewedAt");
      // A file without a view time has not been played and says nothing about the place.
      if (!viewed.is_number_integer()) continue;
      const auto key = remote::idText(member(item, "ratingKey"));
      const auto at = key ? std::find(ids.begin(), ids.end(), *key) : ids.end();
      // The position in ids is also the index in tracks, so an item that was not asked for has no
      // place in the book.
      if (at == ids.end()) continue;
      const auto& offset = member(item, "viewOffset");
      PlaceCandidate candidate{.file = static_cast<std::size_t>(at - ids.begin()),
                               .offset = offset.is_number_integer() ? offset.get<std::int64_t>() : 0,
                               .viewed = viewed.get<std::int64_t>()};
      if (!best || better(candidate, *best)) best = candidate;
    }
  if (!best) co_return std::nullopt;
  // The server's view time is in seconds and the saved time in milliseconds: 1700000000 becomes
  // 1700000000000.
  const std::int64_t savedMs = best->viewed * 1000;
  if (best->offset >= 1)
    co_return kz::RemotePlace{static_cast<int>(best->file), std::chrono::milliseconds(best->offset), savedMs};
  // A viewed file without an offset counts as finished, so the place is the start of the next one:
  // file 1 of 0 to 2 gives file 2 at 0 ms. After the last file it is that file's end.
  if (best->file + 1 < tracks.size())
    co_return kz::RemotePlace{static_cast<int>(best->file + 1), std::chrono::milliseconds(0), savedMs};
  co_return kz::RemotePlace{static_cast<int>(best->file), tracks[best->file]->duration, savedMs};
}

base::Task<> PlexBackend::keepBookPlace(std::vector<kz::Track> tracks, int index, std::chrono::milliseconds position) {
  if (index < 0 || static_cast<std::size_t>(index) >= tracks.size()) co_return;
  const auto& track = tracks[static_cast<std::size_t>(index)];
  // A position past the end is cut to the duration, 61000 ms of a 60000 ms file to 60000. A
  // duration of 0 counts as unknown and cuts nothing.
  if (track->duration.count() > 0 && position > track->duration) position = track->duration;
  co_await send("GET", "/:/progress",
                {{"key", track->id},
                 {"identifier", kLibraryIdentifier},
                 {"time", std::to_string(position.count())},
                 {"state", "stopped"}});
}

}  // namespace backends::plex
