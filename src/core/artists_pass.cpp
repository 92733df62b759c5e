/*
 * Keeps the latest progress per tag and decides which listeners hear of a change, and when.
 */
#include "core/artists_pass.hpp"

namespace core {

void ArtistsPass::update(const std::string& tag, int done, int total, bool files) {
  const auto* current = passes_.get(tag);
  // Dropped, not queued: the index's next update shows once the reading of files has finished.
  if (current && current->files && !files) return;
  const bool isNew = !current;
  // Worked out before the entry is overwritten, since `current` points into the map. Progress told
  // at 0 ms is stored but not told at 100 ms, and told again at 260 ms; a new pass or a change of
  // kind is told at once.
  const bool forced = isNew || current->files != files;
  passes_.insert_or_assign(tag, Progress{done, total, files});
  if (isNew) startsAndEnds_.notifyListeners();
  if (!forced && lastTold_ && base::now() - *lastTold_ < kGap) return;
  tell();
}

void ArtistsPass::finish(const std::string& tag, bool files) {
  const auto* current = passes_.get(tag);
  if (!current || current->files != files) return;
  passes_.erase(tag);
  startsAndEnds_.notifyListeners();
  tell();
}

std::optional<ArtistsPass::Progress> ArtistsPass::of(const std::string& tag) const {
  const auto* current = passes_.get(tag);
  return current ? std::optional(*current) : std::nullopt;
}

bool ArtistsPass::readsFiles(const std::string& tag) const {
  const auto* current = passes_.get(tag);
  return current && current->files;
}

std::vector<std::string> ArtistsPass::tags() const {
  std::vector<std::string> out;
  for (const auto& [tag, progress] : passes_) out.push_back(tag);
  return out;
}

void ArtistsPass::tell() {
  lastTold_ = base::now();
  notifyListeners();
}

}  // namespace core
