/*
 * Follows the player and keeps one loading coroutine busy with the first wanted track whose
 * features are incomplete. A player change leads to onPlayer(), which picks the target and starts
 * load(); load() tries the cache, then an analysis, and ends in lookAgain() to pick the next
 * target. The field analysing_ marks the whole load, while running_ is set only during its
 * analysis. Coroutines hold the feed weakly and lock it again after waiting, as it may be gone by
 * then.
 */
#include "visualizer/visualizer_feed.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "base/worker.hpp"
#include "playback/player_service.hpp"
#include "visualizer/feature_cache.hpp"
#include "visualizer/tempo.hpp"

namespace visualizer {
namespace {
/// Features held beyond those wanted now.
constexpr std::size_t kHeld = 4;
}  // namespace

VisualizerFeed::VisualizerFeed(std::shared_ptr<playback::PlayerService> player)
    : player_(std::move(player)), folder_(featureCacheFolder()) {}

VisualizerFeed::~VisualizerFeed() {
  if (running_) running_->cancel();
}

void VisualizerFeed::attach() {
  // After dispose() the count is left untouched, because the test stops before the increment.
  if (disposed_ || ++users_ != 1) return;
  failed_.clear();
  watch_ = player_->listen([this] { onPlayer(); });
  // The player may already have a track, so the feed does not wait for its next change.
  onPlayer();
}

void VisualizerFeed::detach() {
  if (--users_ > 0) return;
  // Keeps an extra detach from leaving the count negative.
  users_ = 0;
  watch_.reset();
  if (running_) {
    running_->cancel();
    // Dropping the entry here also tells load() that the analysis was cancelled, not failed.
    // During a cache read there is no running_, and load() checks users_ itself.
    if (analysing_) drop(*analysing_, running_->features());
  }
}

void VisualizerFeed::dispose() {
  if (disposed_) return;
  disposed_ = true;
  users_ = 0;
  watch_.reset();
  if (running_) running_->cancel();
}

std::shared_ptr<TrackFeatures> VisualizerFeed::featuresFor(const std::optional<kz::Track>& track) const {
  if (!track) return nullptr;
  for (const auto& [id, features] : held_)
    if (id == (*track)->id) return features;
  return nullptr;
}

std::vector<std::string> VisualizerFeed::heldIds() const {
  std::vector<std::string> ids;
  ids.reserve(held_.size());
  for (const auto& entry : held_) ids.push_back(entry.first);
  return ids;
}

void VisualizerFeed::put(const std::string& id, std::shared_ptr<TrackFeatures> features) {
  // Removing the old entry first keeps ids unique and moves this one to the newest end.
  std::erase_if(held_, [&](const auto& entry) { return entry.first == id; });
  held_.emplace_back(id, std::move(features));
}

void VisualizerFeed::drop(const std::string& id, const std::shared_ptr<TrackFeatures>& features) {
  // Compares the object too, so newer features under the same id survive.
  std::erase_if(held_, [&](const auto& entry) { return entry.first == id && entry.second == features; });
}

std::vector<kz::Track> VisualizerFeed::wanted() const {
  std::vector<kz::Track> tracks;
  auto add = [&](const std::optional<kz::Track>& track) {
    if (track && !failed_.contains((*track)->id)) tracks.push_back(*track);
  };
  // The current track goes first and so gets analysed before the next one.
  add(player_->current());
  if (const auto next = player_->nextEntry()) add(next->track);
  return tracks;
}

void VisualizerFeed::onPlayer() {
  if (disposed_ || users_ == 0) return;
  const auto tracks = wanted();
  const auto isWanted = [&](const std::string& id) {
    return std::any_of(tracks.begin(), tracks.end(), [&](const kz::Track& t) { return t->id == id; });
  };
  // Trims from the oldest end, passing over tracks in use: with five held and the oldest one
  // playing, the second goes.
  for (auto it = held_.begin(); held_.size() > kHeld && it != held_.end();) {
    if (isWanted(it->first) || it->first == analysing_)
      ++it;
    else
      it = held_.erase(it);
  }
  std::optional<kz::Track> target;
  for (const auto& track : tracks) {
    const auto features = featuresFor(track);
    if (!features || !features->complete()) {
      target = track;
      break;
    }
  }
  const auto targetId = target ? std::optional((*target)->id) : std::nullopt;
  // Player changes that leave the target alone end here, so a load is not started again for each
  // of them.
  if (targetId == lastTarget_) return;
  lastTarget_ = targetId;
  if (running_ && analysing_ && !isWanted(*analysing_)) {
    running_->cancel();
    drop(*analysing_, running_->features());
  }
  // If another load is still under way, nothing starts now; its closing lookAgain() picks up this
  // target.
  if (target && !analysing_) base::spawn(load(base::weakFrom(this), *target));
}

void VisualizerFeed::lookAgain() {
  // Without the reset, onPlayer() would take an unchanged target for one already handled.
  lastTarget_.reset();
  if (users_ > 0) onPlayer();
}

base::Task<> VisualizerFeed::load(std::weak_ptr<VisualizerFeed> weak, kz::Track track) {
  const auto id = track->id;
  std::filesystem::path folder;
  const auto name = featureFileName(track);
  if (auto self = weak.lock()) {
    self->analysing_ = id;
    folder = self->folder_;
  } else {
    co_return;
  }
  auto cached = co_await base::runInWorker([file = folder / name] { return readCachedFeatures(file); });
  auto self = weak.lock();
  if (!self || self->disposed_) co_return;
  // Checked before users_, so a cache hit is kept even if the last user has left meanwhile.
  if (cached) {
    auto features = std::make_shared<TrackFeatures>(std::move(*cached));
    self->put(id, features);
    self->analysing_.reset();
    self->notifyListeners();
    self->tempoOf(features);
    co_return self->lookAgain();
  }
  if (self->users_ == 0) {
    // Nobody looks any more: the next first user looks at the player afresh.
    self->analysing_.reset();
    self->lastTarget_.reset();
    co_return;
  }
  std::optional<std::string> uri;
  try {
    uri = self->player_->uriFor(track);
  } catch (const std::exception& error) {
    base::log("visualizer: no address for {}: {}", id, error.what());
  }
  if (!uri) {
    self->analysing_.reset();
    // Must precede lookAgain(), or the same track would be chosen again at once.
    self->failed_.insert(id);
    co_return self->lookAgain();
  }
  auto analysis = self->startAnalysis_(*uri);
  auto features = analysis->features();
  self->running_ = analysis;
  // Stored before the analysis ends, so that users can draw from the features as they grow.
  self->put(id, features);
  auto passOn = analysis->listen([weak] {
    if (auto feed = weak.lock()) feed->notifyListeners();
  });
  // Gives up the strong reference for the long wait, so the feed can be destroyed meanwhile; its
  // destructor then cancels the analysis.
  self.reset();
  co_await analysis->finished();
  passOn.reset();
  self = weak.lock();
  if (!self) co_return;
  self->running_.reset();
  self->analysing_.reset();
  if (analysis->succeeded().value_or(false)) {
    base::spawn(write(folder, name, features->encode()));
    // The entry is still there only if nobody dropped it on cancelling, so a cancelled track is
    // not marked as failed.
    self->tempoOf(features);
  } else if (self->featuresFor(track) == features) {
    self->drop(id, features);
    const auto stillWanted = [&] {
      const auto current = self->player_->current();
      const auto next = self->player_->nextEntry();
      return (current && (*current)->id == id) || (next && next->track->id == id);
    };
    // A track nobody wants any more is not marked, and may be tried again later.
    if (self->users_ > 0 && stillWanted()) self->failed_.insert(id);
  }
  self->notifyListeners();
  if (!self->disposed_) self->lookAgain();
}

// Takes its arguments by value and needs no feed, so it can outlive it. A failed write is only
// logged; the features in memory stay usable.
base::Task<> VisualizerFeed::write(std::filesystem::path folder, std::string name, std::string bytes) {
  try {
    co_await base::runInWorker([folder, name, bytes = std::move(bytes)] { writeCachedFeatures(folder, name, bytes); });
  } catch (const std::exception& error) {
    base::log("visualizer cache: {}", error.what());
  }
}

void VisualizerFeed::tempoOf(const std::shared_ptr<TrackFeatures>& features) {
  if (features->tempoAsked) return;
  // Set before the work starts, so each features object is estimated once at most, even if that
  // fails.
  features->tempoAsked = true;
  base::spawn(estimate(base::weakFrom(this), features));
}

base::Task<> VisualizerFeed::estimate(std::weak_ptr<VisualizerFeed> weak, std::shared_ptr<TrackFeatures> features) {
  try {
    auto input = TempoInput::of(*features);
    // The coroutine shares ownership of the features, so the tempo is stored even after the feed
    // has let go of them.
    features->tempo = co_await base::runInWorker([input = std::move(input)] { return estimateTempo(input); });
  } catch (const std::exception& error) {
    base::log("visualizer tempo: {}", error.what());
    co_return;
  }
  if (auto self = weak.lock()) self->notifyListeners();
}

}  // namespace visualizer
