/*
 * Keeps the state of one search as its services report to it. `add` puts finds into their
 * service's part, `release` moves them to `found_` when their tier's turn comes, and `finish` ends
 * a part, which may free the finds of higher tiers. `settle` then decides whether the search as a
 * whole failed. State is complete before listeners are told, as they read it back at once.
 */
#include "artwork/artwork_search.hpp"

#include <algorithm>
#include <utility>

namespace artwork {

ArtworkSearch::ArtworkSearch(std::vector<Service> services) {
  for (auto& service : services) parts_.push_back(Part{.service = std::move(service)});
  settle();
}

std::vector<std::string> ArtworkSearch::searching() const {
  std::vector<std::string> names;
  for (const auto& part : parts_)
    if (!part.done) names.push_back(part.service.name);
  return names;
}

std::vector<std::string> ArtworkSearch::failed() const {
  std::vector<std::string> names;
  for (const auto& part : parts_)
    if (part.failure) names.push_back(part.service.name);
  return names;
}

bool ArtworkSearch::done() const {
  return std::all_of(parts_.begin(), parts_.end(), [](const Part& part) { return part.done; });
}

// Parts are marked done and emptied before the requests are cancelled, so that an `add` or
// `finish` caused by the cancelling is ignored.
void ArtworkSearch::stop() {
  if (done()) return;
  stopped_ = true;
  for (auto& part : parts_) {
    part.done = true;
    part.held.clear();
  }
  cancellation_.cancel();
  notifyListeners();
}

// With tiers 0 and 1, finds of tier 1 wait until each service of tier 0 is done. Services of the
// same tier never wait for each other.
bool ArtworkSearch::releasable(const Part& part) const {
  return std::all_of(parts_.begin(), parts_.end(),
                     [&](const Part& other) { return other.done || other.service.tier >= part.service.tier; });
}

bool ArtworkSearch::release() {
  // Lower tiers first, and within a tier in the order the services were given.
  std::vector<Part*> order;
  order.reserve(parts_.size());
  for (auto& part : parts_) order.push_back(&part);
  // Comparing addresses gives the services' order, because all parts lie in one vector.
  std::sort(order.begin(), order.end(), [](const Part* a, const Part* b) {
    return a->service.tier != b->service.tier ? a->service.tier < b->service.tier : a < b;
  });
  bool any = false;
  for (Part* part : order) {
    if (part->held.empty() || !releasable(*part)) continue;
    for (auto& find : part->held) {
      // Compared with `found_` as it grows, so repeats within one batch are dropped too. The
      // better tier's entry stays, as it came first.
      const bool known = std::any_of(found_.begin(), found_.end(),
                                     [&](const ArtworkCandidate& c) { return c.fullUrl == find.fullUrl; });
      if (!known) found_.push_back(std::move(find));
      any = any || !known;
    }
    part->held.clear();
  }
  // False when all finds were repeats or are still waiting; `add` then tells nobody.
  return any;
}

void ArtworkSearch::add(std::size_t index, std::vector<ArtworkCandidate> finds) {
  // Finds that arrive after their part ended or the search was stopped are dropped here.
  if (index >= parts_.size() || parts_[index].done || finds.empty()) return;
  auto& held = parts_[index].held;
  held.insert(held.end(), std::make_move_iterator(finds.begin()), std::make_move_iterator(finds.end()));
  if (release()) notifyListeners();
}

void ArtworkSearch::finish(std::size_t index, std::optional<ArtworkSearchError> failure) {
  if (index >= parts_.size() || parts_[index].done) return;
  auto& part = parts_[index];
  // A service that failed after finding something keeps its finds; the failure is named all the same.
  part.done = true;
  if (failure) {
    failures_.push_back(*failure);
    part.failure = std::move(failure);
  }
  // Needs `part.done` set above, since that is what opens the next tier. Listeners are told even
  // if nothing was released, because `searching` has changed.
  release();
  settle();
  notifyListeners();
}

void ArtworkSearch::settle() {
  // A stopped search gets no error: the user ended it.
  if (parts_.empty() || !done() || stopped_) return;
  const bool allFailed = std::all_of(parts_.begin(), parts_.end(), [](const Part& p) { return p.failure.has_value(); });
  if (!allFailed) return;
  // Two services that both allow a retry give the general text. If one refused for good, the
  // failure that came last is shown.
  const bool allRetry = std::all_of(failures_.begin(), failures_.end(), [](const auto& f) { return f.mayRetry(); });
  if (allRetry) {
    error_.emplace(kUnreachable, true);
  } else if (!failures_.empty()) {
    error_ = failures_.back();
  } else {
    error_.emplace("The artwork services could not be searched.", false);
  }
}

}  // namespace artwork
