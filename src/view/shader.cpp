#include "view/shader.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "base/log.hpp"
#include "base/worker.hpp"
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

/// The one OpenGL context every renderer draws in, on the shared shader thread (where it is current). Used only on
/// that thread.
struct ShaderContext {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  bool tried = false, ok = false;
  std::string problem;

  /// Makes the context on first use; false (with `problem`) when OpenGL is not to be had.
  bool ready() {
    if (!tried) {
      tried = true;
      ok = start();
    }
    return ok;
  }

  bool start() {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
      problem = "no off-screen OpenGL on this system";
      return false;
    }
    display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
      problem = "OpenGL does not start";
      return false;
    }
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint configAttrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttrs, &config, 1, &count) || count < 1) {
      problem = "no OpenGL ES configuration";
      return false;
    }
    const EGLint contextAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttrs);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
      problem = "no OpenGL ES context";
      return false;
    }
    return true;
  }

  void destroy() {
    if (display == EGL_NO_DISPLAY) return;
    if (context != EGL_NO_CONTEXT) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display, context);
      context = EGL_NO_CONTEXT;
    }
    // The display is one for the whole process and stays initialised for the run, with the driver's own threads:
    // terminating it unloads the driver, which keeps what it compiled for good, so each later load would leave
    // another copy behind. A later shader thread makes its context on it again.
    display = EGL_NO_DISPLAY;
    ok = false;
  }
};

/// The OpenGL objects of one renderer, in the shared context. Used only on the shader thread; `problem` is also read
/// from the UI thread.
struct ShaderRenderer::Gl {
  GLuint program = 0, fbo = 0, texture = 0, vbo = 0;
  GLint time = -1, resolution = -1, params = -1, pos = -1;
  int width = 0, height = 0;
  bool tried = false, ok = false;
  mutable std::mutex mutex;
  std::string problem;

  void fail(std::string why) {
    std::lock_guard lock(mutex);
    problem = std::move(why);
    ok = false;
  }

  int paramCount = 8;

  /// Compiles the program in the current context.
  bool start(const std::string& fragment) {
    tried = true;
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertex);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, prelude(paramCount) + fragment);
    if (!vs || !fs) {
      if (vs) glDeleteShader(vs);
      if (fs) glDeleteShader(fs);
      return false;
    }
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
      fail("the shader does not link");
      return false;
    }
    time = glGetUniformLocation(program, "time");
    resolution = glGetUniformLocation(program, "resolution");
    params = glGetUniformLocation(program, "params");
    pos = glGetAttribLocation(program, "pos");
    // One triangle that covers the whole picture.
    const GLfloat corners[] = {-1, -1, 3, -1, -1, 3};
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    ok = true;
    return true;
  }

  GLuint compile(GLenum kind, const std::string& source) {
    const GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint done = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &done);
    if (done) return s;
    char log[512] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    fail(std::string("the shader does not compile: ") + log);
    return 0;
  }

  void size(int w, int h) {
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
    std::vector<float> p(static_cast<std::size_t>(paramCount), 0.0f);
    std::copy_n(values.begin(), std::min(values.size(), p.size()), p.begin());
    if (params >= 0) glUniform1fv(params, paramCount, p.data());
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glEnableVertexAttribArray(static_cast<GLuint>(pos));
    glVertexAttribPointer(static_cast<GLuint>(pos), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // The context is shared: the next renderer's program may read its position from another attribute.
    glDisableVertexAttribArray(static_cast<GLuint>(pos));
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

namespace {

/// Workers left to a driver that did not come back (UI thread only). They are never joined, and kept here for the
/// rest of the run so that what they hold stays reachable rather than lost.
std::vector<std::unique_ptr<base::Worker>>& abandonedWorkers() {
  static auto* const workers = new std::vector<std::unique_ptr<base::Worker>>;
  return *workers;
}

}  // namespace

/// The shader thread and its context, shared by every renderer alive (UI thread only): one thread and one context
/// however many backdrops are shown, rather than one of each (and the driver's threads with it) per renderer. It ends
/// with the last renderer that holds it, or sooner through `stopShaders`.
struct ShaderRenderer::Thread {
  std::unique_ptr<base::Worker> worker = std::make_unique<base::Worker>("shader");
  std::shared_ptr<ShaderContext> context = std::make_shared<ShaderContext>();

  ~Thread() { stop(); }

  /// Lets the jobs given so far run, takes the context down on its own thread and ends the thread.
  void stop() {
    if (!worker) return;
    auto destroyed = std::make_shared<std::promise<void>>();
    auto done = destroyed->get_future();
    // Its answer would come back to the loop, which may no longer run: nobody waits for it.
    auto ignored = worker->run([context = context, destroyed] {
      context->destroy();
      destroyed->set_value();
    });
    if (done.wait_for(kStopLimit) != std::future_status::ready) {
      // A driver that does not come back: the thread is left to it rather than hanging the UI thread on a join.
      base::log("a shader thread did not stop within {} ms", kStopLimit.count());
      abandonedWorkers().push_back(std::move(worker));
      return;
    }
    worker.reset();
  }

  /// How long the frames and compiles given so far may take to finish.
  static constexpr std::chrono::milliseconds kStopLimit{2000};
};

namespace {

/// The shader thread renderers share now (UI thread only): process-wide, as the context is, and because what
/// `stopShaders` guards against, the process ending under a driver that is still at work, is process-wide too.
std::weak_ptr<ShaderRenderer::Thread>& sharedThread() {
  static std::weak_ptr<ShaderRenderer::Thread> thread;
  return thread;
}

}  // namespace

bool shadersInSoftware() {
  if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE"); forced && *forced && std::string_view(forced) != "0")
    return true;
  std::error_code ec;
  for (const auto& node : std::filesystem::directory_iterator("/dev/dri", ec))
    if (node.path().filename().string().starts_with("renderD")) return false;
  return true;
}

void stopShaders() {
  if (auto thread = std::exchange(sharedThread(), {}).lock()) thread->stop();
}

ShaderRenderer::ShaderRenderer(std::string fragment, int paramCount)
    : fragment_(std::move(fragment)), source_(base::make<TextureSource>()), gl_(std::make_shared<Gl>()) {
  gl_->paramCount = std::max(1, paramCount);
  thread_ = sharedThread().lock();
  if (!thread_) {
    thread_ = std::make_shared<Thread>();
    sharedThread() = thread_;
  }
}

ShaderRenderer::~ShaderRenderer() {
  // The objects go on the shader thread, after the frames given before; the thread and its context end with the
  // last renderer.
  if (thread_->worker) {
    auto ignored = thread_->worker->run([gl = gl_] { gl->destroy(); });
  }
}

std::string ShaderRenderer::problem() const {
  std::lock_guard lock(gl_->mutex);
  return gl_->problem;
}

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
      c.afterFrame([s = state, alive = std::weak_ptr<StateBase>(base::sharedFrom(static_cast<StateBase*>(state)))] {
        if (alive.lock()) s->frame();
      });
      return Texture{state->view().renderer->source()};
    }
  };
  bool reduceMotionWanted() { return context().stage().host().reduceMotion(); }
  base::Task<> draw(std::shared_ptr<ShaderRenderer> r, int w, int h, double t, std::vector<float> params) {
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
