/*
 * Plays back scripted file tags instead of reading audio. A test fills `stored` and the flag sets.
 * `load` then copies a source's entry into a layer, which `layerOf` hands out and which fills gaps
 * in tracks and albums. `pass` gives out an object that shares ownership of the reading and writes
 * its own lines into the same `calls` list, so that one list shows the order of all recorded
 * steps.
 */
#include "support/sources/scripted_file_tag_reading.hpp"

#include <algorithm>

namespace support {
namespace {

class RecordedPass : public core::FileTagPass, public base::Object {
 public:
  RecordedPass(std::shared_ptr<ScriptedFileTagReading> reading, std::string sourceId)
      : reading_(std::move(reading)), sourceId_(std::move(sourceId)) {}

  base::Task<> see(std::vector<kz::Track> tracks) override {
    reading_->calls.push_back("see " + sourceId_ + " " + std::to_string(tracks.size()));
    co_return;
  }
  base::Task<int> finish(std::optional<int> total, std::optional<core::FileTagProgress> progress,
                         std::function<bool()> allowed) override {
    // Without a total the line ends in "none", as in "finish s1 none".
    reading_->calls.push_back("finish " + sourceId_ + " " + (total ? std::to_string(*total) : "none"));
    // An empty function counts as permission, so `allowed` holds a value after any finish.
    reading_->allowed = allowed ? allowed() : true;
    if (progress && progress->onProgress) progress->onProgress(0, 1);
    co_return 0;
  }

 private:
  std::shared_ptr<ScriptedFileTagReading> reading_;
  std::string sourceId_;
};

}  // namespace

kz::Track FileGenreLayer::track(const kz::Track& track) const {
  auto found = genres.find(track->id);
  // File genres only fill a gap: a track that already has genres, or whose id has no entry, comes
  // back unchanged.
  if (found == genres.end() || !track->genres.empty()) return track;
  return track.copyWith([&](kz::TrackData& d) { d.genres = found->second; });
}

kz::Album FileGenreLayer::album(const kz::Album& album) const {
  auto found = albumArtists.find(album->id);
  if (found == albumArtists.end() || !album->artists.empty()) return album;
  return album.copyWith([&](kz::AlbumData& d) {
    for (const auto& name : found->second) d.artists.push_back({name, std::nullopt});
  });
}

std::shared_ptr<const core::FileTagLayer> ScriptedFileTagReading::layerOf(const std::string& sourceId) const {
  auto found = layers_.find(sourceId);
  return found == layers_.end() ? nullptr : found->second;
}

base::Task<> ScriptedFileTagReading::load(std::string sourceId) {
  calls.push_back("load " + sourceId);
  auto stock = stored.find(sourceId);
  // Each load builds a new layer, so a later change to `stored` shows only after another load, and
  // a layer already handed out keeps its old values. A source without an entry gets an empty
  // layer, not null.
  layers_[sourceId] = std::make_shared<FileGenreLayer>(stock == stored.end() ? FileGenreLayer{} : stock->second);
  co_return;
}

// Leaves no line in `calls`, and neither does `backedOff`.
base::Task<bool> ScriptedFileTagReading::readAll(std::string sourceId) { co_return readAllOf.contains(sourceId); }

base::Task<bool> ScriptedFileTagReading::backedOff(std::string sourceId) { co_return heldBack.contains(sourceId); }

std::shared_ptr<core::FileTagPass> ScriptedFileTagReading::pass(std::string sourceId,
                                                                std::shared_ptr<kz::ReadsFileTags>) {
  calls.push_back("pass " + sourceId);
  return base::make<RecordedPass>(std::static_pointer_cast<ScriptedFileTagReading>(shared_from_this()), sourceId);
}

base::Task<> ScriptedFileTagReading::stop(std::string sourceId) {
  calls.push_back("stop " + sourceId);
  co_return;
}

base::Task<> ScriptedFileTagReading::clearBackOff(std::string sourceId) {
  calls.push_back("clearBackOff " + sourceId);
  co_return;
}

base::Task<> ScriptedFileTagReading::forget(std::string sourceId) {
  calls.push_back("forget " + sourceId);
  // `layerOf` gives null again from here, but `stored` is untouched, so another load brings the
  // values back.
  layers_.erase(sourceId);
  co_return;
}

int ScriptedFileTagReading::count(const std::string& call) const {
  // Whole lines are compared: "see s1" does not count "see s1 3".
  return int(std::count(calls.begin(), calls.end(), call));
}

}  // namespace support
