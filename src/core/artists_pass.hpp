// Which servers are having their artists indexed, or their files' own tags read, and how far each has come. The
// screens listen: to the pass itself for progress (told at most every 250 ms), or only to starts and ends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/ordered_map.hpp"
#include "base/signal.hpp"

namespace core {

class ArtistsPass : public base::ChangeNotifier {
 public:
  /// The least time between two progress notices of a pass that neither starts, changes kind nor ends.
  static constexpr base::Duration kGap = std::chrono::milliseconds(250);

  struct Progress {
    int done = 0;
    int total = 0;
    bool files = false;
  };

  /// Told only when a tag's pass starts or ends.
  class StartsAndEnds : public base::ChangeNotifier {
    friend class ArtistsPass;
  };

  /// Records progress of the tag's pass. Index progress never overwrites a running reading of files.
  void update(const std::string& tag, int done, int total, bool files = false);
  /// Ends the tag's pass of that kind; a pass of the other kind goes on.
  void finish(const std::string& tag, bool files = false);

  /// The tag's pass, or none.
  std::optional<Progress> of(const std::string& tag) const;
  bool readsFiles(const std::string& tag) const;
  /// The tags with a running pass, in the order their passes started.
  std::vector<std::string> tags() const;

  const StartsAndEnds& startsAndEnds() const { return startsAndEnds_; }

 private:
  void tell();

  base::OrderedMap<std::string, Progress> passes_;
  StartsAndEnds startsAndEnds_;
  std::optional<base::TimePoint> lastTold_;
};

}  // namespace core
