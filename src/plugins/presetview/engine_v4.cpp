// projectM 4 through its documented C API, loaded at run time: it is not packaged here, and the plug-in runs on
// projectM 3 without it. The framebuffer call came in 4.2, so an older 4 counts as absent.
#include <dlfcn.h>

#include "plugins/presetview/engine.hpp"

namespace presetview {

namespace {

using Handle = void*;
using FailedEvent = void (*)(const char* file, const char* message, void* user);

/// The functions used, looked up once per engine.
struct Api {
  Handle (*create)();
  void (*destroy)(Handle);
  void (*setWindowSize)(Handle, std::size_t, std::size_t);
  void (*setFps)(Handle, std::int32_t);
  void (*setAspectCorrection)(Handle, bool);
  void (*setPresetLocked)(Handle, bool);
  void (*setHardCutEnabled)(Handle, bool);
  void (*setPresetDuration)(Handle, double);
  void (*setSoftCutDuration)(Handle, double);
  void (*setFailedCallback)(Handle, FailedEvent, void*);
  void (*setTexturePaths)(Handle, const char**, std::size_t);
  unsigned (*maxSamples)();
  void (*addFloat)(Handle, const float*, unsigned, int);
  void (*loadData)(Handle, const char*, bool);
  void (*renderFbo)(Handle, std::uint32_t);
};

constexpr int kStereo = 2;
/// Long enough that the preset never changes by itself.
constexpr double kPresetSeconds = 1'000'000;

// Looks up one function and stores it in `out`, whose type gives F. dlsym knows no signatures, so
// the field types in Api must match the library's C declarations exactly.
template <typename F>
bool find(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(library, name));
  return out != nullptr;
}

// Owns the loaded library and the one projectM instance made from it. The instance holds a pointer
// to this object for its failure event, so the object must stay at its address.
class EngineV4 final : public Engine {
 public:
  EngineV4(void* library, const Api& api, Handle handle) : library_(library), api_(api), handle_(handle) {
    api_.setFailedCallback(handle_, &EngineV4::failed, this);
  }
  ~EngineV4() override {
    // The instance goes first: the code that destroys it lies in the library that dlclose may
    // unmap.
    api_.destroy(handle_);
    dlclose(library_);
  }

  void setSize(std::uint64_t width, std::uint64_t height) override { api_.setWindowSize(handle_, width, height); }

  // Clears the last result, then loads; a failure reaches `failed` through the callback, and one
  // reported before loadData returns is in the answer. No length is passed, so the text must end
  // with a zero byte.
  LoadResult load(const std::vector<char>& preset, bool smooth) override {
    result_ = {};
    api_.loadData(handle_, preset.data(), smooth);
    return result_;
  }

  // At least 1, so that a caller splitting its samples by this size still advances when the
  // library answers 0.
  std::size_t maxFrames() const override { return std::max(1u, api_.maxSamples()); }

  void addStereo(const float* samples, std::size_t frames) override {
    // The count is per channel: 512 stereo frames are 1024 floats, passed as 512 with two
    // channels.
    api_.addFloat(handle_, samples, static_cast<unsigned>(frames), kStereo);
  }

  void render(std::uint32_t fbo) override { api_.renderFbo(handle_, fbo); }

 private:
  // Static because a C callback carries no object; `user` is the engine given at registration. A
  // null message still counts as a failure, with empty text.
  static void failed(const char*, const char* message, void* user) {
    auto* self = static_cast<EngineV4*>(user);
    self->result_.failed = true;
    self->result_.message = message ? message : "";
  }

  void* library_;
  Api api_;
  Handle handle_;
  LoadResult result_;
};

}  // namespace

std::unique_ptr<Engine> makeEngineV4(const EngineSettings& settings) {
  // RTLD_NOW makes unresolved functions fail here and not in a later call; RTLD_LOCAL keeps the
  // library's names out of other libraries' lookups.
  void* library = dlopen("libprojectM-4.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  Api api{};
  // The chain stops at the first missing name and leaves the later fields null, so `api` may be
  // called only when this is true.
  const bool complete =
      find(library, "projectm_create", api.create) && find(library, "projectm_destroy", api.destroy) &&
      find(library, "projectm_set_window_size", api.setWindowSize) && find(library, "projectm_set_fps", api.setFps) &&
      find(library, "projectm_set_aspect_correction", api.setAspectCorrection) &&
      find(library, "projectm_set_preset_locked", api.setPresetLocked) &&
      find(library, "projectm_set_hard_cut_enabled", api.setHardCutEnabled) &&
      find(library, "projectm_set_preset_duration", api.setPresetDuration) &&
      find(library, "projectm_set_soft_cut_duration", api.setSoftCutDuration) &&
      find(library, "projectm_set_preset_switch_failed_event_callback", api.setFailedCallback) &&
      find(library, "projectm_set_texture_search_paths", api.setTexturePaths) &&
      find(library, "projectm_pcm_get_max_samples", api.maxSamples) &&
      find(library, "projectm_pcm_add_float", api.addFloat) &&
      find(library, "projectm_load_preset_data", api.loadData) &&
      find(library, "projectm_opengl_render_frame_fbo", api.renderFbo);
  Handle handle = complete ? api.create() : nullptr;
  if (!handle) {
    dlclose(library);
    return nullptr;
  }
  api.setWindowSize(handle, settings.width, settings.height);
  api.setFps(handle, settings.fps);
  api.setAspectCorrection(handle, true);
  // The lock, the disabled hard cuts and the long duration together leave `load` to change the
  // preset.
  api.setPresetLocked(handle, true);
  api.setHardCutEnabled(handle, false);
  api.setPresetDuration(handle, kPresetSeconds);
  api.setSoftCutDuration(handle, settings.transition);
  // From here the engine's destructor releases both the instance and the library.
  auto engine = std::make_unique<EngineV4>(library, api, handle);
  if (!settings.texturePath.empty()) {
    const char* paths[] = {settings.texturePath.c_str()};
    api.setTexturePaths(handle, paths, 1);
  }
  return engine;
}

}  // namespace presetview
