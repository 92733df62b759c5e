/*
 * Fills in missing loudness in the background, one job at a time. A service change starts a search
 * through the playing track and the queue, and the first thing lacking a gain becomes the job,
 * either a single track or a whole album. The end of a job tells the service that measuring is
 * over, and busy_ is clear by then, so a change reported from there can start the next job.
 * Results go to the shared store, while failures are remembered in memory, which keeps the search
 * from picking them again.
 */
#include "playback/loudness_scan.hpp"

#include "base/log.hpp"
#include "base/worker.hpp"

namespace playback {
namespace {
/// How far ahead in the queue the scan looks.
constexpr std::size_t kLookAhead = 100;
}  // namespace

LoudnessScan::LoudnessScan(std::shared_ptr<PlayerService> service, std::shared_ptr<LoudnessStore> store)
    : service_(std::move(service)), store_(std::move(store)) {}

void LoudnessScan::attach() {
  service_->setLoudnessStore(store_);
  auto weak = base::weakFrom(this);
  changes_ = service_->listen([weak] {
    if (auto self = weak.lock()) self->changed();
  });
  // Looks once without waiting for a change, as something may be playing already.
  changed();
}

// A silent track is stored without a loudness and still counts as held, so it is not decoded
// again.
bool LoudnessScan::wanted(const kz::Track& track) const {
  return !track->gain && !store_->has(track) && !failed_.contains(LoudnessStore::keyOf(track));
}

bool LoudnessScan::albumWanted(const kz::Track& track) const {
  return service_->loudness().byAlbum && track->albumId && !track->albumGain && !store_->hasAlbum(*track->albumId) &&
         !givenUp_.contains(*track->albumId);
}

// The playing track goes before its album, to get a gain of its own after one decode; in the queue
// the album goes first, since its job takes in the album's unmeasured tracks.
std::optional<LoudnessScan::Next> LoudnessScan::next() const {
  if (!service_->loudness().on || service_->quitting()) return std::nullopt;
  if (auto track = service_->current()) {
    if (wanted(*track)) return Next{.track = track};
    if (albumWanted(*track)) return Next{.albumId = (*track)->albumId};
  }
  const auto ahead = service_->upcoming();
  for (std::size_t i = 0; i < ahead.size() && i < kLookAhead; ++i) {
    const auto& track = ahead[i].track;
    if (albumWanted(track)) return Next{.albumId = track->albumId};
    if (wanted(track)) return Next{.track = track};
  }
  return std::nullopt;
}

void LoudnessScan::changed() {
  if (busy_) return;
  const auto next = this->next();
  if (!next) return;
  if (next->track)
    base::spawn(run(*next->track));
  else
    base::spawn(runAlbum(*next->albumId));
}

base::Task<std::optional<MeasuredLoudness>> LoudnessScan::measureTrack(PcmKey key, std::string uri) {
  auto decode = TrackPcm::start(std::move(key), std::move(uri));
  std::optional<MeasuredLoudness> result;
  std::exception_ptr failure;
  try {
    if (co_await decode->done()) {
      const auto path = decode->path();
      result = co_await base::runInWorker([path] { return measureLoudness(path); });
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached on success and failure alike, so the decode is let go before the error travels on.
  decode->dispose();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

base::Task<bool> LoudnessScan::measureOne(kz::Track track) {
  const auto key = LoudnessStore::keyOf(track);
  try {
    const auto uri = service_->uriFor(track);
    std::optional<MeasuredLoudness> measured;
    if (uri) {
      measured = co_await measureTrack(service_->pcmKeyOf(track), *uri);
    }
    if (measured) {
      store_->put(track, *measured);
      co_return true;
    }
  } catch (const std::exception& error) {
    base::log("loudness scan: {}", error.what());
  }
  // Reached when there is no address, no decode or an exception: the key is barred until the
  // program ends, and next() moves on to other tracks.
  failed_.insert(key);
  co_return false;
}

base::Task<> LoudnessScan::run(kz::Track track) {
  busy_ = true;
  service_->setLoudnessMeasuring(track->id);
  co_await measureOne(track);
  busy_ = false;
  service_->setLoudnessMeasuring(std::nullopt);
}

base::Task<> LoudnessScan::runAlbum(std::string albumId) {
  busy_ = true;
  try {
    co_await album(albumId);
  } catch (const std::exception& error) {
    base::log("loudness scan: album {}: {}", albumId, error.what());
    givenUp_.insert(albumId);
  }
  busy_ = false;
  service_->setLoudnessMeasuring(std::nullopt);
}

base::Task<> LoudnessScan::album(std::string albumId) {
  const auto library = service_->queueBackend();
  const auto tracks = library ? (co_await library->tracksForAlbum(albumId)).toVector() : std::vector<kz::Track>{};
  if (tracks.empty()) {
    givenUp_.insert(albumId);
    co_return;
  }
  std::vector<kz::Track> toMeasure;
  for (const auto& track : tracks)
    if (wanted(track)) toMeasure.push_back(track);
  const int total = static_cast<int>(tracks.size());
  // Tracks that need no measuring count as done: with 12 tracks and 3 to measure, progress starts
  // at 9 of 12.
  int done = total - static_cast<int>(toMeasure.size());
  for (const auto& track : toMeasure) {
    // Levelling turned off, or no longer by album, or the program quitting: the album stays wanted for later.
    if (!service_->loudness().on || !service_->loudness().byAlbum || service_->quitting()) co_return;
    service_->setLoudnessMeasuring(track->id, PlayerService::MeasuringAlbum{albumId, done, total});
    co_await measureOne(track);
    ++done;
  }
  std::vector<LoudnessPart> parts;
  for (const auto& track : tracks)
    if (auto part = store_->partOf(track)) parts.push_back(*part);
  if (const auto measured = albumLoudness(parts))
    store_->putAlbum(albumId, *measured);
  else
    givenUp_.insert(albumId);
}

}  // namespace playback
