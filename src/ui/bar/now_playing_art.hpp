// Keeps the covers of the current and of the next track decoded for the whole run, so that a surface that appears
// suddenly (a small window, a popover) shows the cover at once; `ready` lets it wait, within a limit, until the
// current cover is there. The start routine makes one for the run. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "view/image.hpp"

namespace core {
class CombinedBackend;
}
namespace playback {
class PlayerService;
}
namespace view {
class PictureCache;
}

namespace ui::bar {

/// One cover kept decoded while held.
class HeldArt {
 public:
  explicit HeldArt(std::shared_ptr<view::PictureCache> pictures);
  ~HeldArt();
  HeldArt(const HeldArt&) = delete;
  HeldArt& operator=(const HeldArt&) = delete;

  /// Holds the cover of `uri` decoded at `width` px (its natural request size when none); the same URI again
  /// costs a comparison. None holds nothing.
  void hold(std::optional<std::string> uri, std::optional<int> width);
  /// Lets the cover go; a wait on it ends.
  void release();
  /// Ends when the latest hold has been decoded or failed (at once while nothing is held), following newer holds.
  base::Task<> ready() const;

  const std::optional<std::string>& uri() const { return slot_->uri; }
  /// The decoded cover, once it is there.
  const std::optional<view::Image>& image() const { return slot_->image; }

 private:
  /// What a decode that outlives a hold (or the slot) reports back to.
  struct Slot {
    std::optional<std::string> uri;
    std::optional<view::Image> image;
    std::uint64_t generation = 0;
    bool settled = true;
    std::vector<base::Completer<>> waiters;
    void settle();
  };
  static base::Task<> decode(std::shared_ptr<view::PictureCache> pictures, std::shared_ptr<Slot> slot, std::string uri,
                             int width, std::uint64_t generation);

  std::shared_ptr<view::PictureCache> pictures_;
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

class NowPlayingArt : public base::Object {
 public:
  NowPlayingArt(std::function<std::shared_ptr<core::CombinedBackend>()> backendOf,
                std::shared_ptr<playback::PlayerService> service, std::shared_ptr<view::PictureCache> pictures);

  /// Follows the player service from now on.
  void start();
  /// Follows once more, then ends when the current cover is ready or `limit` has passed; never fails.
  base::Task<> ready(base::Duration limit = base::Duration(3000));

  const HeldArt& current() const { return current_; }
  const HeldArt& next() const { return next_; }

 private:
  void follow();

  std::function<std::shared_ptr<core::CombinedBackend>()> backendOf_;
  std::shared_ptr<playback::PlayerService> service_;
  HeldArt current_;
  HeldArt next_;
  base::Subscription listening_;
};

}  // namespace ui::bar
