// The read-back on its own: a frame drawn in a view's context comes out upright and opaque, in the same pass, and
// in the frame's own rows whatever pack state the renderer left in the context.
#include "plugins/presetview/frames.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "plugins/presetview/gl_context.hpp"

namespace presetview {
namespace {

constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kRed = 0xFFFF0000u;

/// Clears the framebuffer red with no alpha and its top half (OpenGL's upper rows, the middle one of an odd count)
/// blue.
void drawBlueOverRed(const RenderTargets& targets, int width, int height) {
  glBindFramebuffer(GL_FRAMEBUFFER, targets.framebuffer());
  glViewport(0, 0, width, height);
  glClearColor(1, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, height / 2, width, height - height / 2);
  glClearColor(0, 0, 1, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST(PresetviewFramesTest, AFrameComesOutUprightAndOpaqueAtOnce) {
  GlContext context;
  ASSERT_TRUE(context.make()) << context.problem();
  // An odd height too: its middle row stays where it is.
  for (auto [width, height] : {std::pair{2, 2}, std::pair{640, 360}, std::pair{5, 3}}) {
    SCOPED_TRACE(width);
    RenderTargets targets;
    targets.make(width, height);
    Frame frame;
    drawBlueOverRed(targets, width, height);
    ASSERT_TRUE(targets.readBack(frame));
    ASSERT_EQ(frame.width, static_cast<std::uint32_t>(width));
    ASSERT_EQ(frame.height, static_cast<std::uint32_t>(height));
    ASSERT_EQ(frame.pixels.size(), static_cast<std::size_t>(width * height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        ASSERT_EQ(frame.pixels[static_cast<std::size_t>(y * width + x)], y < height - height / 2 ? kBlue : kRed)
            << "at " << x << ", " << y;
  }
  context.destroy();
}

TEST(PresetviewFramesTest, ThePackStateTheRendererLeftNeitherMovesTheReadNorIsLost) {
  GlContext context;
  ASSERT_TRUE(context.make()) << context.problem();
  constexpr int kWidth = 64, kHeight = 48;
  RenderTargets targets;
  targets.make(kWidth, kHeight);
  drawBlueOverRed(targets, kWidth, kHeight);
  // As a renderer might leave it: rows longer than the frame's and skips, which once had the read write past the
  // frame; then a pack buffer bound as well, too small for the frame.
  const std::pair<GLenum, GLint> left[] = {
      {GL_PACK_ROW_LENGTH, 3 * kWidth}, {GL_PACK_SKIP_ROWS, 5}, {GL_PACK_SKIP_PIXELS, 7}, {GL_PACK_ALIGNMENT, 8}};
  for (const auto [name, value] : left) glPixelStorei(name, value);
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  for (const bool packBuffer : {false, true}) {
    SCOPED_TRACE(packBuffer ? "with a pack buffer" : "without a pack buffer");
    if (packBuffer) {
      glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
      glBufferData(GL_PIXEL_PACK_BUFFER, 16, nullptr, GL_STREAM_READ);
    }
    Frame frame;
    ASSERT_TRUE(targets.readBack(frame));
    ASSERT_EQ(frame.pixels.size(), static_cast<std::size_t>(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(frame.pixels[static_cast<std::size_t>(y * kWidth + x)], y < kHeight / 2 ? kBlue : kRed)
            << "at " << x << ", " << y;
    for (const auto [name, value] : left) {
      GLint now = 0;
      glGetIntegerv(name, &now);
      EXPECT_EQ(now, value) << std::hex << name;
    }
    GLint bound = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, packBuffer ? static_cast<GLint>(buffer) : 0);
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glDeleteBuffers(1, &buffer);
  targets.destroy();
  context.destroy();
}

TEST(PresetviewFramesTest, TheRenderThreadNeverGetsAHeldFrame) {
  FrameExchange exchange;
  EXPECT_EQ(exchange.hold(false), nullptr);
  auto first = exchange.back();
  exchange.publish(first);
  Held* held = exchange.hold(false);
  ASSERT_EQ(held->frame, first);
  // Many publishes while it is held: it is never handed out to be written.
  for (int i = 0; i < 10; ++i) {
    auto next = exchange.back();
    ASSERT_NE(next, first);
    exchange.publish(next);
  }
  FrameExchange::release(held);
  bool reused = false;
  for (int i = 0; i < 4 && !reused; ++i) {
    auto next = exchange.back();
    reused = next == first;
    exchange.publish(next);
  }
  EXPECT_TRUE(reused) << "a released frame is written again";
}

}  // namespace
}  // namespace presetview
