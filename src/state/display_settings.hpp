// What views read of the application settings to draw track lists: the format tags, the columns shown and the
// sort each list keeps. The settings service provides it to the view tree (view::ProvideService); views rebuild
// when it notifies.
#pragma once

#include <string>
#include <vector>

#include "base/signal.hpp"
#include "state/track_columns.hpp"

namespace state {

/// Which parts of a format tag show ("format.show", "format.bitrate", "format.sampleRate", "format.colours").
struct FormatTagOptions {
  bool show = true;
  bool bitrate = true;
  bool sampleRate = true;
  bool colours = true;
  friend bool operator==(const FormatTagOptions&, const FormatTagOptions&) = default;
};

class DisplaySettings : public base::ChangeNotifier {
 public:
  virtual ~DisplaySettings() = default;
  virtual FormatTagOptions formatTags() const = 0;
  /// The columns of track lists, title first, without the format column while format tags are off.
  virtual std::vector<TrackColumn> visibleTrackColumns() const = 0;
  /// The sort kept for the list named `key`, else `fallback`.
  virtual TrackSort trackSortFor(const std::string& key, TrackSort fallback) const = 0;
};

}  // namespace state
