#include "view/gl_thread.hpp"

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string_view>
#include <vector>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include "base/log.hpp"
#include "view/shader.hpp"

namespace view {

bool GlContext::ready() {
  if (!tried) {
    tried = true;
    ok = start();
  }
  return ok;
}

bool GlContext::start() {
  if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
    problem = "no off-screen OpenGL on this system";
    return false;
  }
  EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  display = d;
  EGLint major = 0, minor = 0;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
    problem = "OpenGL does not start";
    return false;
  }
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint configAttrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(d, configAttrs, &config, 1, &count) || count < 1) {
    problem = "no OpenGL ES configuration";
    return false;
  }
  const EGLint contextAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext c = eglCreateContext(d, config, EGL_NO_CONTEXT, contextAttrs);
  context = c;
  if (c == EGL_NO_CONTEXT || !eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c)) {
    problem = "no OpenGL ES context";
    return false;
  }
  // The driver gives the newest version that can run version 2's programs; mesh canvases use version 3's
  // multisampling when it is there.
  es3 = epoxy_gl_version() >= 30;
  return true;
}

void GlContext::destroy() {
  if (display == EGL_NO_DISPLAY) return;
  if (context != EGL_NO_CONTEXT) {
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display, context);
    context = EGL_NO_CONTEXT;
  }
  // The display is one for the whole process and stays initialised for the run, with the driver's own threads:
  // terminating it unloads the driver, which keeps what it compiled for good, so each later load would leave
  // another copy behind. A later thread makes its context on it again.
  display = EGL_NO_DISPLAY;
  ok = false;
}

namespace {

/// Workers left to a driver that did not come back (UI thread only). They are never joined, and kept here for the
/// rest of the run so that what they hold stays reachable rather than lost.
std::vector<std::unique_ptr<base::Worker>>& abandonedWorkers() {
  static auto* const workers = new std::vector<std::unique_ptr<base::Worker>>;
  return *workers;
}

/// The thread renderers share now (UI thread only): process-wide, as the context is, and because what
/// `stopShaders` guards against, the process ending under a driver that is still at work, is process-wide too.
std::weak_ptr<GlThread>& sharedThread() {
  static std::weak_ptr<GlThread> thread;
  return thread;
}

}  // namespace

GlThread::GlThread() : worker(std::make_unique<base::Worker>("shader")) {}

std::shared_ptr<GlThread> GlThread::shared() {
  auto thread = sharedThread().lock();
  if (!thread) {
    thread = std::make_shared<GlThread>();
    sharedThread() = thread;
  }
  return thread;
}

void GlThread::stop() {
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

namespace {

GLuint compileShader(GLenum kind, const std::string& source, std::string& problem) {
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
  problem = std::string("the shader does not compile: ") + log;
  return 0;
}

}  // namespace

unsigned linkProgram(const std::string& vertex, const std::string& fragment, const std::vector<std::string>& attributes,
                     std::string& problem) {
  const GLuint vs = compileShader(GL_VERTEX_SHADER, vertex, problem);
  const GLuint fs = vs ? compileShader(GL_FRAGMENT_SHADER, fragment, problem) : 0;
  if (!vs || !fs) {
    if (vs) glDeleteShader(vs);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  for (std::size_t i = 0; i < attributes.size(); ++i)
    glBindAttribLocation(program, static_cast<GLuint>(i), attributes[i].c_str());
  glLinkProgram(program);
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    glDeleteProgram(program);
    problem = "the shader does not link";
    return 0;
  }
  return program;
}

void GlThread::later(std::function<void()> fn) {
  if (!worker) return;
  auto ignored = worker->run(std::move(fn));
}

void GlState::fail(std::string why) {
  std::lock_guard lock(mutex_);
  problem_ = std::move(why);
  ok = false;
}

std::string GlState::problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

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

}  // namespace view
