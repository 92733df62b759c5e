// The sample track line at the top of the format tags group: a track with its format tag drawn as the track lists
// draw it, so that the format switches show what they do at once. It starts with a made-up track and, once, swaps
// in a recently added one whose tag has the most to show.
#pragma once

#include <memory>

#include "kz_core/track.hpp"
#include "view/core.hpp"

namespace settings {

struct FormatPreview {
  /// How well a track shows off a format tag: 0 not at all, 1 lossy, 2 lossless, 3 hi-res.
  static int rank(const kz::Track& track);
  std::shared_ptr<view::StateBase> createState() const;
};

/// The dashed frame with the "PREVIEW" mark around a sample.
struct KitPreview {
  view::View child;
  view::View build(view::Context& context) const;
};

}  // namespace settings
