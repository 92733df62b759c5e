/*
 * Finds an EGL display on which an OpenGL context of at least version 3.3 can be made current
 * without a window, and keeps that context until it is taken down. The displays are gathered
 * first, then each goes through the same steps until one passes; whatever a failed one had made is
 * destroyed before the next is tried, and its reason is added to the problem text. The members are
 * set on success alone, so teardown after a failed attempt does nothing. Making and destroying
 * belong on the same thread, since a current context is bound to a thread.
 */
#include "plugins/presetview/gl_context.hpp"

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace presetview {

namespace {

/// At most this many EGL devices are tried.
constexpr EGLint kMostDevices = 8;

struct Candidate {
  // Goes in front of the reason in the problem text; several devices share the name "device".
  std::string name;
  EGLDisplay display;
};

std::vector<Candidate> candidates() {
  std::vector<Candidate> out;
  // Asked without a display, EGL answers with its client extensions, or null where it has none to
  // tell; then only the default display is left to try.
  const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (extensions && epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base")) {
    if (std::strstr(extensions, "EGL_MESA_platform_surfaceless"))
      out.push_back(
          {"surfaceless", eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)});
    if (std::strstr(extensions, "EGL_EXT_platform_device") &&
        epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_device_enumeration")) {
      EGLDeviceEXT devices[kMostDevices];
      EGLint count = 0;
      if (eglQueryDevicesEXT(kMostDevices, devices, &count))
        for (EGLint i = 0; i < count; ++i)
          out.push_back({"device", eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr)});
    }
  }
  // Added unconditionally and last, so the list is not empty and a failure has at least one reason
  // to give.
  out.push_back({"default", eglGetDisplay(EGL_DEFAULT_DISPLAY)});
  return out;
}

/// The context's OpenGL version, or the reason it is too old.
std::string tooOld() {
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  int major = 0, minor = 0;
  // "4.6.0" reads as 4 and 6 and passes, "3.2" does not. An OpenGL ES string begins with letters,
  // so no number is read and it counts as too old. An empty answer means new enough.
  if (version && std::sscanf(version, "%d.%d", &major, &minor) == 2 && (major > 3 || (major == 3 && minor >= 3)))
    return {};
  return std::string("OpenGL ") + (version ? version : "unknown");
}

}  // namespace

bool GlContext::make() {
  std::string failures;
  for (const auto& candidate : candidates()) {
    EGLDisplay display = candidate.display;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    // Null for as long as this display is still good. It may point into versionReason, which
    // therefore has to live until the failure text is put together.
    const char* reason = nullptr;
    std::string versionReason;
    // No surface type is asked for: the default, a window, is what a display without windows has none of.
    const EGLint configAttrs[] = {EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_BIT,
                                  EGL_SURFACE_TYPE,
                                  0,
                                  EGL_RED_SIZE,
                                  8,
                                  EGL_GREEN_SIZE,
                                  8,
                                  EGL_BLUE_SIZE,
                                  8,
                                  EGL_ALPHA_SIZE,
                                  8,
                                  EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (display == EGL_NO_DISPLAY) {
      reason = "no display";
    } else if (!eglInitialize(display, nullptr, nullptr)) {
      reason = "initialize";
    } else if (!eglBindAPI(EGL_OPENGL_API)) {
      reason = "OpenGL API";
    } else if (!eglChooseConfig(display, configAttrs, &config, 1, &count) || count < 1) {
      reason = "config";
    } else {
      const EGLint contextAttrs[] = {
          EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
      context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttrs);
      // A driver that refuses the attributes may still give a context of its own choosing;
      // tooOld() then decides whether that one will do.
      if (context == EGL_NO_CONTEXT) context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
      if (context == EGL_NO_CONTEXT) {
        reason = "context";
      } else if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // A driver without surfaceless contexts: a one-pixel buffer surface stands in.
        const EGLint pbufferConfigAttrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
                                             EGL_NONE};
        const EGLint pbufferAttrs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        EGLConfig pbufferConfig = nullptr;
        EGLint found = 0;
        // Chosen afresh, because the first config was asked for without any surface type and need
        // not support pbuffers.
        if (eglChooseConfig(display, pbufferConfigAttrs, &pbufferConfig, 1, &found) && found > 0)
          surface = eglCreatePbufferSurface(display, pbufferConfig, pbufferAttrs);
        if (surface == EGL_NO_SURFACE || !eglMakeCurrent(display, surface, surface, context)) {
          if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
          eglDestroyContext(display, context);
          reason = "make current";
        }
      }
      if (!reason) {
        versionReason = tooOld();
        if (!versionReason.empty()) {
          // A context that is still current is only marked for deletion, so it is let go before it
          // is destroyed.
          eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
          if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
          eglDestroyContext(display, context);
          reason = versionReason.c_str();
        }
      }
    }
    if (!reason) {
      display_ = display;
      context_ = context;
      surface_ = surface;
      return true;
    }
    if (!failures.empty()) failures += ", ";
    failures += candidate.name + ": " + reason;
  }
  // With two displays failing this reads, for example, "no OpenGL 3.3 context (surfaceless:
  // initialize, default: no display)".
  problem_ = "no OpenGL 3.3 context (" + failures + ")";
  return false;
}

void GlContext::destroy() {
  // Makes a second call harmless: run() destroys the context itself, and the destructor comes here
  // again.
  if (!context_) return;
  eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface_) eglDestroySurface(display_, surface_);
  eglDestroyContext(display_, context_);
  eglReleaseThread();
  context_ = surface_ = nullptr;
}

}  // namespace presetview
