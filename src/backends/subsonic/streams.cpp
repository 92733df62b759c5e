/*
 * Builds the stream and cover URLs of a track and tells the server about playback and the place in
 * a book. URL building sends nothing; the other methods are coroutines that go through get(). What
 * is streamed is settled in transcodeFor, which streamUri follows. Book places are kept as server
 * bookmarks, one per track id, so both book methods filter them through bookmarksOf. Scrobbling
 * shares lastScrobbled_ between reports, which keeps one play from being submitted twice.
 */
#include <algorithm>

#include "backends/remote/loose.hpp"
#include "backends/remote/url.hpp"
#include "backends/subsonic/subsonic_backend.hpp"
#include "backends/subsonic/subsonic_errors.hpp"
#include "base/json.hpp"
#include "base/log.hpp"

namespace backends::subsonic {
namespace {

using base::Json;
using remote::member;

constexpr auto kNowPlayingBefore = std::chrono::seconds(12);

bool unsupportedStatus(const SubsonicHttpException& error) { return error.status() == 404 || error.status() == 501; }

std::optional<std::string> entryId(const Json& bookmark) {
  const auto entry = remote::firstObject(member(bookmark, "entry"));
  if (!entry) return std::nullopt;
  return remote::idText(member(*entry, "id"));
}

}  // namespace

// No value means the original file is streamed. With 320 wanted, a track of 256 stays as it is,
// while one of 900 is converted; a track of unknown bitrate is converted too. A codec that is not
// offered gives way to the first offered one, so transcodeCodecs() must not be empty.
std::optional<kz::StreamCodec> SubsonicBackend::transcodeFor(const kz::Track& track,
                                                             std::optional<kz::StreamCodec> codec,
                                                             kz::StreamQuality quality) const {
  const auto wanted = kz::bitrateOf(quality);
  if (!wanted) return std::nullopt;
  if (track->bitrate.value_or(0) > 0 && *wanted >= *track->bitrate) return std::nullopt;
  const auto offered = transcodeCodecs();
  if (codec && std::find(offered.begin(), offered.end(), *codec) != offered.end()) return codec;
  return offered.front();
}

std::string SubsonicBackend::streamUri(const kz::Track& track, kz::StreamQuality quality,
                                       std::optional<kz::StreamCodec> codec) const {
  const auto chosen = transcodeFor(track, codec, quality);
  base::QueryParams params = {{"id", track->id}};
  if (chosen) {
    // A chosen codec implies that the quality has a bitrate, so the fallback 0 is not reached.
    params.emplace_back("maxBitRate", std::to_string(kz::bitrateOf(quality).value_or(0)));
    params.emplace_back("format", std::string(kz::nameOf(*chosen)));
  } else {
    params.emplace_back("format", "raw");
  }
  return requestUrl("stream", params);
}

std::optional<std::string> SubsonicBackend::imageUri(const std::string& imageId, int size) const {
  if (imageId.empty()) return std::nullopt;
  // A copy, so the shared signature stays free of this cover's parameters.
  auto params = coverAuth_;
  params.emplace_back("id", imageId);
  params.emplace_back("size", std::to_string(size));
  return remote::urlFor(address_, "/rest/getCoverArt", params);
}

base::Task<> SubsonicBackend::reportPlayback(kz::Track track, kz::PlaybackState state,
                                             std::chrono::milliseconds position) {
  const auto duration = track->duration.count();
  // A duration count of 200000 is reached at position 180000; an unknown duration of 0 never
  // counts as near the end.
  const bool nearEnd = duration > 0 && static_cast<double>(position.count()) >= 0.9 * static_cast<double>(duration);
  if (state == kz::PlaybackState::stopped) {
    // A short track can end between two reports while playing; the stopped report's real end position
    // submits it then, unless one of those reports already did.
    const bool submitted = lastScrobbled_ == track->id;
    // Cleared so that playing the same track again can be submitted again.
    if (submitted) lastScrobbled_.reset();
    if (!submitted && nearEnd) (void)co_await get("scrobble", {{"id", track->id}, {"submission", "true"}});
    co_return;
  }
  if (state == kz::PlaybackState::paused) co_return;
  if (lastScrobbled_ != track->id && nearEnd) {
    // Set before the request suspends, so that a report arriving meanwhile does not submit the
    // track a second time.
    lastScrobbled_ = track->id;
    (void)co_await get("scrobble", {{"id", track->id}, {"submission", "true"}});
    co_return;
  }
  // Playback that starts or resumes at 12 seconds or later sends no now-playing notice.
  if (position >= kNowPlayingBefore) co_return;
  (void)co_await get("scrobble", {{"id", track->id}, {"submission", "false"}});
}

base::Task<std::vector<Json>> SubsonicBackend::bookmarksOf(std::vector<std::string> ids) {
  // The request names no tracks, so the answer is narrowed to the wanted ids here.
  const auto answer = co_await get("getBookmarks");
  std::vector<Json> out;
  for (const auto& bookmark : remote::objects(member(member(answer, "bookmarks"), "bookmark"))) {
    const auto id = entryId(bookmark);
    if (id && std::find(ids.begin(), ids.end(), *id) != ids.end()) out.push_back(bookmark);
  }
  co_return out;
}

base::Task<std::optional<kz::RemotePlace>> SubsonicBackend::bookPlace(std::vector<kz::Track> tracks) {
  std::vector<std::string> ids;
  ids.reserve(tracks.size());
  for (const auto& track : tracks) ids.push_back(track->id);
  std::vector<Json> bookmarks;
  try {
    bookmarks = co_await bookmarksOf(ids);
  } catch (const SubsonicHttpException& error) {
    // Servers without bookmarks answer 404 or 501: the place kept on this computer stands.
    if (!unsupportedStatus(error)) throw;
    co_return std::nullopt;
  }
  std::optional<kz::RemotePlace> kept;
  for (const auto& bookmark : bookmarks) {
    const auto id = entryId(bookmark);
    const auto found = std::find(ids.begin(), ids.end(), id.value_or(""));
    if (found == ids.end()) continue;
    // The creation time stands in only when "changed" is absent or null; one that cannot be read
    // leaves the bookmark out.
    auto time = remote::isoTimeMs(member(bookmark, "changed"));
    if (member(bookmark, "changed").is_null()) time = remote::isoTimeMs(member(bookmark, "created"));
    const auto& position = member(bookmark, "position");
    if (!time || !position.is_number()) continue;
    // The newest bookmark wins, and on equal times the first one stays: times 1000 on track 0 and
    // 2000 on track 2 give index 2.
    if (kept && *time <= kept->savedMs) continue;
    kept = kz::RemotePlace{static_cast<int>(found - ids.begin()),
                           std::chrono::milliseconds(remote::rounded(position.get<double>()).value_or(0)), *time};
  }
  co_return kept;
}

base::Task<> SubsonicBackend::keepBookPlace(std::vector<kz::Track> tracks, int index,
                                            std::chrono::milliseconds position) {
  // Also covers an empty track list.
  if (index < 0 || static_cast<std::size_t>(index) >= tracks.size()) co_return;
  const auto current = tracks[static_cast<std::size_t>(index)]->id;
  try {
    (void)co_await get(
        "createBookmark",
        {{"id", current}, {"position", std::to_string(position.count())}, {"comment", std::string(kClientName)}});
  } catch (const SubsonicHttpException& error) {
    if (!unsupportedStatus(error)) throw;
    base::log("subsonic: the server keeps no bookmarks ({})", error.status());
    co_return;
  }
  std::vector<std::string> ids;
  ids.reserve(tracks.size());
  for (const auto& track : tracks) ids.push_back(track->id);
  // The old bookmarks go only after the new one is stored, so a failure in between leaves an extra
  // bookmark, not none; bookPlace then goes by the newest time.
  for (const auto& bookmark : co_await bookmarksOf(ids)) {
    const auto id = entryId(bookmark);
    if (!id || *id == current) continue;
    try {
      (void)co_await get("deleteBookmark", {{"id", *id}});
    } catch (const std::exception& error) {
      base::log("subsonic: an old bookmark stays: {}", error.what());
      co_return;
    }
  }
}

}  // namespace backends::subsonic
