/*
 * Draws fragment shaders off screen and hands the pixels to a texture source for display.
 * ShaderState asks for a frame on ticks, on updates and after a build; the renderer runs the
 * drawing on the shared thread's worker, where the program is compiled on first use, drawn into a
 * framebuffer, read back and converted. The resulting image returns through the awaited task and
 * is published. At most one frame per view is under way, and a frame asked for meanwhile is
 * skipped.
 */
#include "view/shader.hpp"

#include <chrono>
#include <memory>
#include <vector>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "base/log.hpp"
#include "base/worker.hpp"
#include "view/gl_thread.hpp"
#include "view/paint.hpp"
#include "view/stage.hpp"
#include "view/ticker.hpp"

namespace view {

namespace {

constexpr const char* kVertex = R"(
attribute vec2 pos;
varying vec2 uv;
void main() {
  uv = pos * 0.5 + 0.5;
  gl_Position = vec4(pos, 0.0, 1.0);
}
)";

// Put before the shader's own text, so that text must not declare these names again. The array
// needs a size of at least 1, which the constructor sees to.
std::string prelude(int paramCount) {
  return R"(
precision highp float;
varying vec2 uv;
uniform vec2 resolution;
uniform float time;
uniform float params[)" +
         std::to_string(paramCount) + "];\n";
}

}  // namespace

/// The OpenGL objects of one renderer, in the shared context. Used only on the shader thread.
struct ShaderRenderer::Gl : GlState {
  GLuint program = 0, fbo = 0, texture = 0, vbo = 0;
  GLint time = -1, resolution = -1, params = -1, pos = -1;
  int width = 0, height = 0;

  int paramCount = 8;

  /// Compiles the program in the current context.
  bool start(const std::string& fragment) {
    // Set before compiling, so a program that failed is not compiled again for each frame.
    tried = true;
    std::string why;
    program = linkProgram(kVertex, prelude(paramCount) + fragment, {"pos"}, why);
    if (!program) {
      fail(why);
      return false;
    }
    time = glGetUniformLocation(program, "time");
    resolution = glGetUniformLocation(program, "resolution");
    params = glGetUniformLocation(program, "params");
    pos = glGetAttribLocation(program, "pos");
    // One triangle that covers the whole picture.
    const GLfloat corners[] = {-1, -1, 3, -1, -1, 3};
    // The corners at 3 lie outside the picture, where uv would reach 2; inside it uv runs from 0
    // to 1.
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    ok = true;
    return true;
  }

  void size(int w, int h) {
    // Frames of an unchanged size reuse the texture and framebuffer; fbo is 0 before the first
    // one, which forces them to be made.
    if (w == width && h == height && fbo) return;
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (texture) glDeleteTextures(1, &texture);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    width = w;
    height = h;
  }

  std::optional<Image> draw(int w, int h, float t, const std::vector<float>& values) {
    size(w, h);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, w, h);
    glUseProgram(program);
    glUniform1f(time, t);
    glUniform2f(resolution, static_cast<float>(w), static_cast<float>(h));
    // Missing values are 0 and surplus ones are ignored: with 8 params, 3 values fill the first 3
    // and leave 5 at 0.
    std::vector<float> p(static_cast<std::size_t>(paramCount), 0.0f);
    std::copy_n(values.begin(), std::min(values.size(), p.size()), p.begin());
    if (params >= 0) glUniform1fv(params, paramCount, p.data());
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glEnableVertexAttribArray(static_cast<GLuint>(pos));
    glVertexAttribPointer(static_cast<GLuint>(pos), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // The context is shared: the next renderer's program may read its position from another attribute.
    glDisableVertexAttribArray(static_cast<GLuint>(pos));
    // Four bytes per pixel keep rows aligned to OpenGL's default packing, so the buffer has no
    // padding between rows.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    if (glGetError() != GL_NO_ERROR) {
      fail("the shader could not be drawn");
      return std::nullopt;
    }
    // OpenGL's rows run bottom up and its colours are straight; pictures here are top down and premultiplied.
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* row = rgba.data() + static_cast<std::ptrdiff_t>(h - 1 - y) * w * 4;
      for (int x = 0; x < w; ++x) {
        const std::uint32_t a = row[x * 4 + 3];
        // Adding 127 rounds to the nearest: a colour of 255 at alpha 128 gives 32767 / 255 = 128.
        auto pre = [a](std::uint8_t c) { return static_cast<std::uint32_t>((c * a + 127) / 255); };
        px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
            (a << 24) | (pre(row[x * 4]) << 16) | (pre(row[x * 4 + 1]) << 8) | pre(row[x * 4 + 2]);
      }
    }
    return Image::fromPixels(w, h, px);
  }

  /// Deletes the renderer's objects; the context stays for the other renderers.
  void destroy() {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (texture) glDeleteTextures(1, &texture);
    if (vbo) glDeleteBuffers(1, &vbo);
    if (program) glDeleteProgram(program);
    fbo = texture = vbo = program = 0;
    ok = false;
  }
};

ShaderRenderer::ShaderRenderer(std::string fragment, int paramCount)
    : fragment_(std::move(fragment)), source_(base::make<TextureSource>()), gl_(std::make_shared<Gl>()) {
  gl_->paramCount = std::max(1, paramCount);
  thread_ = GlThread::shared();
}

// The task shares ownership of gl_, so the objects outlive the renderer until it has run.
ShaderRenderer::~ShaderRenderer() {
  // The objects go on the shader thread, after the frames given before; the thread and its context end with the
  // last renderer.
  thread_->later([gl = gl_] { gl->destroy(); });
}

std::string ShaderRenderer::problem() const { return gl_->problem(); }

base::Task<bool> ShaderRenderer::render(int width, int height, double time, std::vector<float> params) {
  if (!thread_->worker) {
    gl_->fail("the shader's thread has stopped");
    co_return false;
  }
  auto frame = co_await thread_->worker->run([gl = gl_, context = thread_->context, fragment = fragment_, width, height,
                                              time, params]() -> std::optional<Image> {
    if (!context->ready()) {
      gl->fail(context->problem);
      return std::nullopt;
    }
    if (!gl->tried && !gl->start(fragment)) return std::nullopt;
    if (!gl->ok) return std::nullopt;
    // A small view at a low resolution can truncate to 0 pixels, so each side is at least 1.
    return gl->draw(std::max(1, width), std::max(1, height), static_cast<float>(time), params);
  });
  if (!frame) co_return false;
  source_->publish(std::move(*frame));
  co_return true;
}

namespace {

class ShaderState final : public State<Shader> {
 protected:
  void init() override {
    ticker_.emplace(context(), [this](base::Duration e) {
      elapsed_ = e;
      frame();
    });
    // With motion reduced or animate off the ticker does not start and elapsed_ is still 0, so the
    // picture is a still at time 0.
    if (view().animate && !reduceMotionWanted()) ticker_->start();
  }
  void updated(const Shader&) override {
    if (view().animate && !reduceMotionWanted())
      ticker_->start();
    else
      ticker_->stop();
    frame();
  }
  void dispose() override { ticker_.reset(); }
  View build(Context&) override {
    if (!view().renderer) return View();
    return LayoutSized{this};
  }

 public:
  /// Renders at the laid-out size; a frame still being drawn makes this one wait for the next tick.
  void frame() {
    if (!view().renderer || busy_ || !mounted() || !context().hasSize()) return;
    const Size s = context().size();
    // A resolution of 0.5 on a stage of scale 2 gives k = 1, so a view of 300 by 200 renders 300
    // by 200 pixels.
    const double k = std::clamp(view().resolution, 0.05, 1.0) * context().stage().scale();
    busy_ = true;
    base::spawn(draw(view().renderer, static_cast<int>(s.width * k), static_cast<int>(s.height * k),
                     elapsed_.count() / 1000.0, view().params));
  }

 private:
  /// The texture, which asks for a first frame once it knows its size.
  struct LayoutSized {
    ShaderState* state;
    View build(Context& c) const {
      // The state may be gone by the time the callback runs, so the raw pointer is used only when
      // the weak one still locks.
      c.afterFrame([s = state, alive = std::weak_ptr<StateBase>(base::sharedFrom(static_cast<StateBase*>(state)))] {
        if (alive.lock()) s->frame();
      });
      return Texture{state->view().renderer->source()};
    }
  };
  bool reduceMotionWanted() { return context().stage().host().reduceMotion(); }
  // Takes the renderer by value, so it lives until the frame is done even if the view changes to
  // another.
  base::Task<> draw(std::shared_ptr<ShaderRenderer> r, int w, int h, double t, std::vector<float> params) {
    // A failed frame must still reach the reset of busy_, or frame() would return early from then
    // on.
    try {
      co_await r->render(w, h, t, params);
    } catch (...) {
    }
    busy_ = false;
  }

  std::optional<Ticker> ticker_;
  base::Duration elapsed_{0};
  bool busy_ = false;
};

}  // namespace

std::shared_ptr<StateBase> Shader::createState() const { return base::make<ShaderState>(); }

}  // namespace view
