#include "plugins/presetview/frames.hpp"

#include <cstring>

#include <epoxy/gl.h>

namespace presetview {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

/// A pixel read as R, G, B, A bytes as the 0xAARRGGBB word cairo wants, opaque.
std::uint32_t opaqueBgra(std::uint32_t p) {
  return (p & 0x0000FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu) | kOpaque;
}

/// What decides where glReadPixels writes, besides its arguments; by default, rows packed from the given address.
struct PackState {
  GLint buffer = 0, rowLength = 0, skipRows = 0, skipPixels = 0, alignment = 4;

  static PackState current() {
    PackState s;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &s.buffer);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &s.rowLength);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &s.skipRows);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &s.skipPixels);
    glGetIntegerv(GL_PACK_ALIGNMENT, &s.alignment);
    return s;
  }
  void apply() const {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(buffer));
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  }
};

}  // namespace

FrameExchange::FrameExchange() : black_(std::make_shared<Frame>()) {
  black_->pixels = {kOpaque};
  black_->width = black_->height = 1;
}

std::shared_ptr<Frame> FrameExchange::back() {
  std::lock_guard lock(mutex_);
  for (const auto& frame : frames_)
    if (frame != front_ && frame->holds.load(std::memory_order_acquire) == 0) return frame;
  frames_.push_back(std::make_shared<Frame>());
  return frames_.back();
}

void FrameExchange::publish(std::shared_ptr<Frame> frame) {
  std::lock_guard lock(mutex_);
  front_ = std::move(frame);
  hasFrame_ = true;
}

std::shared_ptr<Frame> FrameExchange::newest() const {
  std::lock_guard lock(mutex_);
  return front_;
}

Held* FrameExchange::hold(bool blackBefore) {
  std::lock_guard lock(mutex_);
  const auto& frame = front_ ? front_ : black_;
  if (!front_ && !blackBefore) return nullptr;
  frame->holds.fetch_add(1, std::memory_order_relaxed);
  return new Held{frame};
}

void FrameExchange::release(Held* held) {
  if (!held) return;
  // Release order: the reader's last read of the pixels comes before the render thread may write them again.
  held->frame->holds.fetch_sub(1, std::memory_order_release);
  delete held;
}

bool FrameExchange::hasFrame() const {
  std::lock_guard lock(mutex_);
  return hasFrame_;
}

void RenderTargets::make(std::uint64_t width, std::uint64_t height) {
  destroy();
  width_ = width;
  height_ = height;
  const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
  glGenFramebuffers(1, &fbo_);
  glGenRenderbuffers(1, &rbo_);
  glBindRenderbuffer(GL_RENDERBUFFER, rbo_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderTargets::destroy() {
  if (fbo_) glDeleteFramebuffers(1, &fbo_);
  if (rbo_) glDeleteRenderbuffers(1, &rbo_);
  fbo_ = rbo_ = 0;
}

bool RenderTargets::readBack(Frame& into) {
  const auto w = static_cast<GLsizei>(width_), h = static_cast<GLsizei>(height_);
  into.pixels.resize(width_ * height_);
  into.width = static_cast<std::uint32_t>(width_);
  into.height = static_cast<std::uint32_t>(height_);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // The renderer shares the context: whatever it left in the pack state would make the read write elsewhere than
  // the frame's rows, or past their end. The read sets its own and gives the renderer back its own afterwards.
  const PackState theirs = PackState::current();
  PackState{}.apply();
  // Read in the render buffer's own order, R, G, B, A, which a software rasteriser copies in half the time it takes
  // to reorder them into B, G, R, A; the pass that turns the rows upright swaps the two bytes on the way, so that on
  // this little-endian machine each pixel becomes the 32-bit 0xAARRGGBB word cairo wants. Straight into the frame:
  // a software rasteriser copies through a pack buffer twice as slowly, and finishes the frame before the read
  // returns either way.
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, into.pixels.data());
  theirs.apply();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (glGetError() != GL_NO_ERROR) return false;
  // OpenGL's rows run from the bottom: swapped in place, each pixel reordered and made opaque on the way.
  std::uint32_t* pixels = into.pixels.data();
  for (std::uint64_t top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom) {
    std::uint32_t* a = pixels + top * width_;
    std::uint32_t* b = pixels + bottom * width_;
    for (std::uint64_t x = 0; x < width_; ++x) {
      const std::uint32_t upper = b[x];
      b[x] = opaqueBgra(a[x]);
      a[x] = opaqueBgra(upper);
    }
  }
  if (height_ % 2 == 1) {
    std::uint32_t* middle = pixels + (height_ / 2) * width_;
    for (std::uint64_t x = 0; x < width_; ++x) middle[x] = opaqueBgra(middle[x]);
  }
  return true;
}

}  // namespace presetview
