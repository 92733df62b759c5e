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
  changed();
}

bool LoudnessScan::wanted(const kz::Track& track) const {
  return !track->gain && !store_->has(track) && !failed_.contains(LoudnessStore::keyOf(track));
}

std::optional<kz::Track> LoudnessScan::next() const {
  if (!service_->loudness().on) return std::nullopt;
  if (auto track = service_->current(); track && wanted(*track)) return track;
  const auto ahead = service_->upcoming();
  for (std::size_t i = 0; i < ahead.size() && i < kLookAhead; ++i)
    if (wanted(ahead[i].track)) return ahead[i].track;
  return std::nullopt;
}

void LoudnessScan::changed() {
  if (busy_) return;
  if (auto track = next()) base::spawn(run(*track));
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
  decode->dispose();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

base::Task<> LoudnessScan::run(kz::Track track) {
  busy_ = true;
  service_->setLoudnessMeasuring(track->id);
  const auto key = LoudnessStore::keyOf(track);
  try {
    const auto uri = service_->uriFor(track);
    std::optional<MeasuredLoudness> measured;
    if (uri) {
      const auto& hooks = service_->hooks;
      PcmKey pcmKey{.trackId = track->id,
                    .quality = kz::StreamQuality::original,
                    .codec = hooks.codecOf ? hooks.codecOf() : std::nullopt};
      if (hooks.qualityOf && service_->backend())
        pcmKey.quality = hooks.qualityOf(*service_->backend()).value_or(kz::StreamQuality::original);
      measured = co_await measureTrack(pcmKey, *uri);
    }
    if (measured)
      store_->put(track, *measured);
    else
      failed_.insert(key);
  } catch (const std::exception& error) {
    base::log("loudness scan: {}", error.what());
    failed_.insert(key);
  }
  busy_ = false;
  service_->setLoudnessMeasuring(std::nullopt);
}

}  // namespace playback
