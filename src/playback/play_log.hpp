// When each track last started playing here: a compact map from combined-library track id to milliseconds since
// the epoch, kept under one preference key. Shuffle and endless picks read it so that tracks heard lately come
// last, also for sources that keep no play dates. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/ordered_map.hpp"
#include "base/preferences.hpp"
#include "base/task.hpp"
#include "kz_core/track.hpp"

namespace playback {

class PlayLog : public base::Object {
 public:
  /// Without a store the log lives in memory for the run.
  explicit PlayLog(std::shared_ptr<base::Preferences> preferences = nullptr);

  /// The track started playing now.
  void mark(const std::string& trackId);
  /// The later of this log's time and the track's own last play; none when neither knows.
  std::optional<std::int64_t> lastPlayed(const kz::Track& track) const;
  /// The same answers over a copy of the log as it is now, safe to ask on any thread.
  std::function<std::optional<std::int64_t>(const kz::Track&)> snapshot() const;
  /// Writes the whole map now; ends when it is written (a failure is logged).
  base::Task<> flush();

  std::size_t size() const { return marks_.size(); }

 private:
  void load();
  void trim();

  std::shared_ptr<base::Preferences> preferences_;
  base::OrderedMap<std::string, std::int64_t> marks_;
  base::Timer saveTimer_;
};

}  // namespace playback
