#include "state/ratings_store.hpp"

namespace state {

double RatingsStore::ratingOf(const std::string& id, std::optional<double> fallback) const {
  if (auto it = ratings_.find(id); it != ratings_.end()) return it->second;
  return fallback.value_or(0);
}

base::Task<> RatingsStore::set(std::shared_ptr<kz::MusicBackend> library, std::string id, double value) {
  if (!confirmed_.contains(id)) {
    auto it = ratings_.find(id);
    confirmed_[id] = it == ratings_.end() ? std::nullopt : std::optional<double>(it->second);
  }
  ratings_[id] = value;
  notifyListeners();
  double kept = 0;
  try {
    kept = co_await library->setRating(id, value);
  } catch (...) {
    // Two overlapping writes that both fail must not leave the first one's unsaved value showing: go back to
    // what a source last confirmed.
    if (auto it = ratings_.find(id); it != ratings_.end() && it->second == value) {
      if (auto before = confirmed_[id]) {
        it->second = *before;
      } else {
        ratings_.erase(it);
      }
      notifyListeners();
    }
    throw;
  }
  confirmed_[id] = kept;
  if (auto it = ratings_.find(id); it != ratings_.end() && it->second == value && kept != value) it->second = kept;
  ++stored_;
  notifyListeners();
}

void RatingsStore::clear() {
  ratings_.clear();
  confirmed_.clear();
  notifyListeners();
}

}  // namespace state
