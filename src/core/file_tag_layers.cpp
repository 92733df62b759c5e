/*
 * Finds the file-tag layer for a source's tag and keeps it until the sources or the choice of tags
 * change. An answer made before its layer is there goes out without file values and sets missing_,
 * and load() later calls onChanged to make up for it. Each such change raises generation_, which
 * makes a load still under way harmless to the new state.
 */
#include "core/file_tag_layers.hpp"

#include "base/log.hpp"
#include "core/combined_ids.hpp"

namespace core {
namespace {

base::Task<> quietly(base::Task<> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    base::log("the file-tag reading did not answer: {}", base::describe(std::current_exception()));
  }
}

}  // namespace

std::shared_ptr<const FileTagLayer> FileTagLayers::layerOf(const std::string& tag) {
  if (!tags_.contains(tag)) return nullptr;
  if (auto found = layers_.find(tag); found != layers_.end()) return found->second;
  auto source = router_.byTag(tag);
  if (!source || !reading_) return nullptr;
  if (auto layer = reading_->layerOf(source->sourceId())) {
    layers_.emplace(tag, layer);
    return layer;
  }
  // This caller gets no file values, so the load must announce itself when it is done.
  missing_ = true;
  base::spawn(ready());
  return nullptr;
}

base::Task<> FileTagLayers::ready() {
  // The tags are copied, as tags_ may be replaced while the load waits. The task stays in loading_
  // after it completes, so later calls share it instead of loading again.
  if (!loading_) loading_ = load(generation_, std::vector<std::string>(tags_.begin(), tags_.end()));
  return *loading_;
}

base::Task<> FileTagLayers::load(std::uint64_t generation, std::vector<std::string> tags) {
  if (!reading_) co_return;
  auto reading = reading_;
  bool arrived = false;
  for (const auto& tag : tags) {
    auto source = router_.byTag(tag);
    if (!source) continue;
    co_await quietly(reading->load(source->sourceId()));
    auto layer = reading->layerOf(source->sourceId());
    if (layer && layer->length() > 0) arrived = true;
  }
  // The sources or tags changed during the waits: the layers and missing_ now belong to a newer
  // load.
  if (generation != generation_) co_return;
  layers_.clear();
  // Without an answer that lacked its layer, there is nothing to refresh. An empty layer would
  // change no answer either.
  arrived = arrived && missing_;
  missing_ = false;
  if (arrived && onChanged) onChanged();
}

void FileTagLayers::sourcesChanged() {
  layers_.clear();
  loading_.reset();
  ++generation_;
}

std::vector<std::string> FileTagLayers::setFileTagSources(std::set<std::string> tags, bool byPerson) {
  if (tags == tags_) return {};
  auto before = std::exchange(tags_, std::move(tags));
  layers_.clear();
  loading_.reset();
  ++generation_;
  bool added = false, removed = false;
  std::vector<std::string> changed;
  auto visit = [&](const std::string& tag, bool isAdded) {
    auto source = router_.byTag(tag);
    if (!source) return;
    changed.push_back(tag);
    if (!reading_) return;
    if (isAdded) {
      if (byPerson) base::spawn(quietly(reading_->clearBackOff(source->sourceId())));
      added = true;
    } else {
      base::spawn(quietly(reading_->stop(source->sourceId())));
      removed = true;
    }
  };
  for (const auto& tag : tags_)
    if (!before.contains(tag)) visit(tag, true);
  for (const auto& tag : before)
    if (!tags_.contains(tag)) visit(tag, false);
  if (added) {
    // Answers given before this source was added lack its values, so onChanged is due once its
    // layer has loaded.
    missing_ = true;
    base::spawn(ready());
  }
  if (removed && onChanged) onChanged();
  return changed;
}

}  // namespace core
