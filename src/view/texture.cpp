/*
 * Carries frames from a producing thread to painting: publishing stores the frame under a lock and
 * posts one notice to the loop, upon which elements following the source mark themselves for
 * repaint and fetch the latest frame.
 */
#include "view/texture.hpp"

#include "base/loop.hpp"
#include "view/canvas.hpp"
#include "view/watch.hpp"

namespace view {

void TextureSource::publish(Image frame) {
  {
    std::lock_guard lock(mutex_);
    latest_ = std::move(frame);
  }
  // The frame is already stored, so a notice still waiting covers it: three quick publishes post
  // one task, and latest() then gives the third.
  if (pending_.exchange(true)) return;
  base::post([weak = base::weakFrom(this)] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before emitting, so that a frame published while listeners run posts its own notice.
    self->pending_ = false;
    self->frame_.emit();
  });
}

Image TextureSource::latest() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

namespace {

class TextureElement final : public Element {
 protected:
  const Texture& spec() const { return description<Texture>(); }
  void rebuild() override {
    source_.follow(spec().source.get(),
                   [this](const TextureSource& s) { return s.onFrame([this] { markNeedsPaint(); }); });
  }
  void unmount() override {
    source_.reset();
    Element::unmount();
  }
  Size performLayout(const Constraints& c) override { return c.biggest(); }
  OwnPaint ownPaintWithin(const Rect& local) const override { return paintedOver(local); }
  void paint(Canvas& canvas) override {
    if (!spec().source) return;
    const Image frame = spec().source->latest();
    if (frame) canvas.drawImage(frame, Rect::of({}, size()), spec().opacity);
  }

 private:
  Watch<TextureSource> source_;
};

}  // namespace

std::unique_ptr<Element> Texture::createElement() const { return std::make_unique<TextureElement>(); }

}  // namespace view
