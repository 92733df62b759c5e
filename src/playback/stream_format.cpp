// The service's view of what the current entry's stream is: how it is transcoded, the codec the player decodes,
// and the sample rate and bit depth that a source left out of its listing, looked up once.
#include "base/log.hpp"
#include "playback/player_service.hpp"
#include "player/media.hpp"

namespace playback {

// None unless the entry's quality has a bitrate and the backend names a codec for it; the bitrate
// comes from the quality, the codec from the backend.
std::optional<std::pair<kz::StreamCodec, int>> PlayerService::currentTranscode() const {
  const auto entry = currentEntry();
  if (!entry || !backend_) return std::nullopt;
  const auto bitrate = kz::bitrateOf(entry->quality);
  if (!bitrate) return std::nullopt;
  const auto codec = backend_->transcodeFor(entry->track, entry->codec, entry->quality);
  if (!codec) return std::nullopt;
  return std::pair(*codec, *bitrate);
}

// The service's index can lie past the end of the local player's sequence, hence the bound check
// before its URI is read.
base::Task<std::optional<std::string>> PlayerService::decodedCodec() {
  const auto index = at();
  const auto& sequence = player_->local().sequence();
  if (!index || *index >= static_cast<int>(sequence.size())) co_return std::nullopt;
  auto codec = co_await propertyOf(sequence[*index].uri, "audio-codec-name");
  if (codec && codec->empty()) co_return std::nullopt;
  co_return codec;
}

// A set hook replaces the player altogether. Otherwise the player can only tell of the file it is
// on, so any other URI gives none, as does an empty value.
base::Task<std::optional<std::string>> PlayerService::propertyOf(std::string uri, std::string name) {
  if (hooks.propertyReader) co_return co_await hooks.propertyReader(std::move(uri), std::move(name));
  auto& local = player_->local();
  if (local.currentUri().empty() || local.currentUri() != player::normalizeUri(uri)) co_return std::nullopt;
  auto value = co_await local.property(std::move(name));
  if (value.empty()) co_return std::nullopt;
  co_return value;
}

base::Task<> PlayerService::fillFormat(std::optional<QueueEntry> entry) {
  if (!entry || !backend_) co_return;
  const auto track = entry->track;
  // One known value is enough to skip the lookup: a track with a sample rate but no bit depth is
  // left as it is.
  if (!track->codec || track->codec->empty() || track->sampleRate || track->bitDepth) co_return;
  // The id is recorded before the wait, so a second call for the same track stops here while the
  // first is pending; a failed lookup leaves it recorded too.
  if (!formatAsked_.insert(track->id).second) co_return;
  std::optional<kz::Track> found;
  try {
    for (const auto& answer : co_await backend_->tracksById({track->id}))
      if (answer->id == track->id) {
        found = answer;
        break;
      }
  } catch (const std::exception& error) {
    base::log("the format of {} could not be read: {}", track->id, error.what());
    co_return;
  }
  if (!found || (!(*found)->sampleRate && !(*found)->bitDepth)) co_return;
  // Builds a changed copy of the track; a bitrate already known wins over the one looked up.
  const auto filled = [&](const kz::Track& old) {
    return old.copyWith([&](auto& d) {
      d.sampleRate = (*found)->sampleRate;
      d.bitDepth = (*found)->bitDepth;
      if (!d.bitrate) d.bitrate = (*found)->bitrate;
    });
  };
  // The queue may have changed during the wait, so tracks are matched by id, and a track queued
  // twice is filled in both places.
  for (auto& live : liveEntries())
    if (live->track->id == track->id) live->track = filled(live->track);
  if (parked_)
    for (auto& parked : parked_->entries)
      if (parked.track->id == track->id) parked.track = filled(parked.track);
  for (auto& context : contextTracks_)
    if (context->id == track->id) context = filled(context);
  notifyListeners();
}

}  // namespace playback
