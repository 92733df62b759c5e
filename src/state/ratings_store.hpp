// Ratings changed during this run, shown at once everywhere while the source stores them, and undone when the
// source refuses. Nothing is kept across runs: the sources keep ratings. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/music_backend.hpp"

namespace state {

class RatingsStore : public base::Object, public base::ChangeNotifier {
 public:
  /// The rating set during this run, else the item's own, else 0.
  double ratingOf(const std::string& id, std::optional<double> fallback = std::nullopt) const;
  /// Shows the rating now and asks the library to store it; the source's answer replaces it. A refusal puts back
  /// the last value a source confirmed (or the item's own) and is passed on.
  base::Task<> set(std::shared_ptr<kz::MusicBackend> library, std::string id, double value);
  void clear();
  /// How many ratings sources have stored during this run. It goes up, with a notification, after each write a
  /// source confirms, so that a list drawn from the stored ratings (the starred items) knows to ask again.
  std::uint64_t stored() const { return stored_; }

 private:
  std::map<std::string, double> ratings_;
  /// Per id with a write under way or done: the last value a source confirmed, none for the item's own.
  std::map<std::string, std::optional<double>> confirmed_;
  std::uint64_t stored_ = 0;
};

}  // namespace state
