// Frames made elsewhere — a shader renderer or a visualiser on its own thread — shown by a view. The producer hands
// over whole frames from any thread; the views showing the source repaint (only themselves) with the latest.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "base/object.hpp"
#include "base/signal.hpp"
#include "view/core.hpp"
#include "view/image.hpp"

namespace view {

class TextureSource : public base::Object {
 public:
  /// Any thread. A burst of frames between two UI frames shows only the last.
  void publish(Image frame);
  /// UI thread.
  Image latest() const;
  base::Subscription onFrame(std::function<void()> fn) const { return frame_.listen(std::move(fn)); }

 private:
  mutable std::mutex mutex_;
  Image latest_;
  std::atomic<bool> pending_{false};
  base::Signal<> frame_;
};

/// Paints a source's latest frame over its box (frames rendered at a reduced size are enlarged: they are soft by
/// design); nothing until the first frame.
struct Texture {
  std::shared_ptr<TextureSource> source;
  double opacity = 1;
  std::unique_ptr<Element> createElement() const;
};

}  // namespace view
