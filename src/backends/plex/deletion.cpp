/*
 * Deletes tracks on the server after a delay in which they can be restored. deleteFiles hides the
 * tracks and starts a timer for each, finishDelete sends the request when it fires, and
 * restoreFiles cancels it before that. held_ contains the deletions still waiting, while gone_
 * hides tracks from lists during the wait and after success.
 */
#include <fmt/format.h>

#include "backends/plex/plex_backend.hpp"
#include "base/json.hpp"

namespace backends::plex {

// Returns without waiting for the deletions; their outcome comes through the gone task.
base::Task<kz::FilesDeleted> PlexBackend::deleteFiles(std::vector<std::string> trackIds, std::chrono::milliseconds) {
  std::vector<base::Task<std::optional<std::string>>> outcomes;
  for (const auto& id : trackIds) {
    auto held = std::make_shared<HeldDelete>();
    std::weak_ptr<PlexBackend> weak = std::static_pointer_cast<PlexBackend>(shared_from_this());
    held->timer = base::after(kDeleteHold, [weak, id] {
      if (const auto self = weak.lock()) self->finishDelete(id);
    });
    outcomes.push_back(held->completer.task());
    // An id already waiting is replaced. Its earlier completer is finished first, as otherwise the
    // earlier caller's gone task would never end.
    if (const auto earlier = held_.find(id); earlier != held_.end()) earlier->second->completer.complete(std::nullopt);
    held_[id] = held;
    gone_.insert(id);
  }
  // Waits for all outcomes and keeps the first failure in the order of trackIds, not of time.
  auto gone =
      [](std::vector<base::Task<std::optional<std::string>>> outcomes) -> base::Task<std::optional<std::string>> {
    std::optional<std::string> first;
    for (auto& outcome : outcomes) {
      auto text = co_await outcome;
      if (!first && text) first = std::move(text);
    }
    co_return first;
  }(std::move(outcomes));
  co_return kz::FilesDeleted{.held = trackIds, .firstFailure = std::nullopt, .gone = std::move(gone)};
}

void PlexBackend::finishDelete(std::string trackId) {
  const auto found = held_.find(trackId);
  // Nothing is waiting under this id any more, for instance because it was restored.
  if (found == held_.end()) return;
  auto held = found->second;
  held_.erase(found);
  base::spawn(sendDelete(trackId, held->completer));
}

// A 404 counts as success, since the track is already gone. On failure the id leaves gone_ before
// the completer finishes, so whoever waits can list the track again.
base::Task<> PlexBackend::sendDelete(std::string trackId, base::Completer<std::optional<std::string>> completer) {
  std::optional<std::string> failure;
  std::optional<int> refusedWith;
  try {
    co_await send("DELETE", "/library/metadata/" + base::uri::escape(trackId));
  } catch (const PlexRefusal& refusal) {
    if (refusal.status() != 404) refusedWith = refusal.status();
  } catch (...) {
    failure = name_ + " can't be reached.";
  }
  // Done after the try block because a catch handler can't use co_await.
  if (refusedWith) failure = co_await whyRefused(*refusedWith);
  if (failure) gone_.erase(trackId);
  completer.complete(failure);
}

base::Task<std::string> PlexBackend::whyRefused(int status) {
  if (status == 403) {
    // Reads the setting again, so the message reflects its present state.
    co_await readDeleting();
    if (allowsDeletion_) co_return name_ + " refused.";
    co_return fmt::format("Allow media deletion is off on {}.", name_);
  }
  co_return fmt::format("{} could not delete it ({}).", name_, status);
}

// Works only while the deletion is still held. Ids already sent are counted, and the first of them
// sets the message.
base::Task<kz::FilesRestored> PlexBackend::restoreFiles(std::vector<std::string> trackIds) {
  kz::FilesRestored out;
  for (const auto& id : trackIds) {
    const auto found = held_.find(id);
    if (found == held_.end()) {
      if (++out.notRestored == 1) out.firstFailure = fmt::format("It has gone from {}.", name_);
      continue;
    }
    auto held = found->second;
    held_.erase(found);
    held->timer = base::Timer();
    gone_.erase(id);
    // Ends the waiting gone task with no failure.
    held->completer.complete(std::nullopt);
  }
  co_return out;
}

std::string PlexBackend::deletedFilesGo() const { return fmt::format("for good from {}, for every device", name_); }

}  // namespace backends::plex
