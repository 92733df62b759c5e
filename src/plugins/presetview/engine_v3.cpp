// projectM 3, the version packaged here. Its class loads presets only from files, so each preset is written to a
// file of its own in a folder only this user can read, added to an otherwise empty playlist and selected; its blend
// time is fixed when it is made, and a failed load is reported through a virtual event. The folder lies in the
// program's private temporary folder and is named by this process, so that the program's next start removes it when
// the process ends before the engine does.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <libprojectM/projectM.hpp>
#include <mutex>
#include <thread>

#include <glib.h>
#include <glib/gstdio.h>

#include "base/private_folder.hpp"
#include "plugins/presetview/engine.hpp"
#include "view/embed/presetview.hpp"

namespace presetview {

namespace {

/// Long enough that the preset never changes by itself.
constexpr int kPresetSeconds = 1'000'000;
constexpr int kMeshWidth = 32;
constexpr int kMeshHeight = 24;
constexpr int kTextureSize = 512;
/// A preset's rating, for the playlist that never chooses by itself.
constexpr int kRating = 3;

/// How often a view waiting for the one instance looks again.
constexpr std::chrono::milliseconds kWaitStep{10};

/// A fresh folder for the preset files: "presetview-<pid>-XXXXXX" in the program's private temporary folder, or
/// in the system's when that is not this user's own. Empty when none can be made.
std::string makeWorkFolder() {
  const auto own = base::usualPrivateTempDir();
  g_mkdir(own.c_str(), 0700);
  if (base::isPrivateFolder(own)) {
    std::string pattern =
        (own / (std::string(view::embed::kPresetviewWorkPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (g_mkdtemp(pattern.data())) return pattern;
  }
  gchar* made = g_dir_make_tmp("kestrune-presetview-XXXXXX", nullptr);
  if (!made) return {};
  std::string folder(made);
  g_free(made);
  return folder;
}

/// Held by the one projectM 3 instance alive.
std::mutex& oneInstance() {
  static std::mutex mutex;
  return mutex;
}

/// projectM 3 frees its preset factory before the presets it has made, whose ends then hand their outputs back to
/// the freed factory: a read of freed memory, and a write into it when the word read is zero, which corrupts the
/// heap whenever the block was handed out again meanwhile (its renderer and OpenGL objects end in between). Its
/// presets are private and no call of its drops them, so they are reached through the one way C++ leaves to a
/// private member: a pointer to it named in an explicit instantiation, where access is not checked.
using PresetSlot = std::unique_ptr<Preset> projectM::*;

template <int Which>
struct PresetSlotOf {
  static inline PresetSlot slot_ = nullptr;
};

template <int Which, PresetSlot Slot>
struct NamePresetSlot {
  static inline const bool named = (PresetSlotOf<Which>::slot_ = Slot, true);
};

template struct NamePresetSlot<1, &projectM::m_activePreset>;
template struct NamePresetSlot<2, &projectM::m_activePreset2>;

/// Ends one of its presets as its own code does, through the virtual destructor that frees, the second entry of the
/// class's virtual table (the first ends without freeing); its header names the class only, so it cannot be
/// deleted here plainly.
void endPreset(std::unique_ptr<Preset>& slot) {
  Preset* preset = slot.release();
  if (!preset) return;
  using Deleting = void (*)(Preset*);
  (*reinterpret_cast<Deleting* const*>(preset))[1](preset);
}

/// The renderer, with its failure event caught.
class Renderer final : public projectM {
 public:
  using projectM::projectM;
  /// The presets go while the factory that made them lives, the one blended towards first, in projectM's own order.
  ~Renderer() override {
    endPreset(this->*PresetSlotOf<2>::slot_);
    endPreset(this->*PresetSlotOf<1>::slot_);
  }
  void presetSwitchFailedEvent(bool, unsigned int, const std::string& message) const override {
    failed_ = true;
    message_ = message;
  }
  /// Clears and answers the failure reported since the last call.
  LoadResult takeResult() {
    LoadResult result{failed_, message_};
    failed_ = false;
    message_.clear();
    return result;
  }

 private:
  // Written by the const event, on the render thread that loads.
  mutable bool failed_ = false;
  mutable std::string message_;
};

class EngineV3 final : public Engine {
 public:
  EngineV3(std::unique_lock<std::mutex> instance, std::unique_ptr<Renderer> renderer, std::string folder)
      : instance_(std::move(instance)), renderer_(std::move(renderer)), folder_(std::move(folder)) {}
  ~EngineV3() override {
    renderer_.reset();
    g_rmdir(folder_.c_str());
  }

  void setSize(std::uint64_t width, std::uint64_t height) override {
    renderer_->projectM_resetGL(static_cast<int>(width), static_cast<int>(height));
  }

  LoadResult load(const std::vector<char>& preset, bool smooth) override {
    gchar* path = g_build_filename(folder_.c_str(), "preset.milk", nullptr);
    const std::string file(path);
    g_free(path);
    // The text ends with the zero byte the caller added, which the file does not hold.
    const auto length = static_cast<gssize>(preset.empty() ? 0 : preset.size() - 1);
    GError* error = nullptr;
    if (!g_file_set_contents(file.c_str(), preset.data(), length, &error)) {
      LoadResult result{true, std::string("the preset could not be written: ") + error->message};
      g_error_free(error);
      return result;
    }
    renderer_->takeResult();
    renderer_->clearPlaylist();
    const unsigned index = renderer_->addPresetURL(file, "preset", RatingList{kRating, kRating});
    renderer_->selectPreset(index, !smooth);
    // The preset is read while it is selected; the file is not needed afterwards.
    g_unlink(file.c_str());
    return renderer_->takeResult();
  }

  std::size_t maxFrames() const override { return static_cast<std::size_t>(std::max(1, PCM::maxsamples)); }

  void addStereo(const float* samples, std::size_t frames) override {
    renderer_->pcm()->addPCMfloat_2ch(samples, static_cast<int>(frames * 2));
  }

  void render(std::uint32_t fbo) override {
    (void)fbo;  // bound by the caller: projectM 3 draws into the framebuffer bound when it renders
    renderer_->renderFrame();
  }

 private:
  std::unique_lock<std::mutex> instance_;
  std::unique_ptr<Renderer> renderer_;
  std::string folder_;
};

}  // namespace

std::unique_ptr<Engine> makeEngineV3(const EngineSettings& settings, const std::atomic<bool>& running) {
  std::unique_lock instance(oneInstance(), std::defer_lock);
  while (!instance.try_lock()) {
    if (!running.load()) return nullptr;
    std::this_thread::sleep_for(kWaitStep);
  }
  std::string folder = makeWorkFolder();
  if (folder.empty()) return nullptr;
  projectM::Settings s;
  s.meshX = kMeshWidth;
  s.meshY = kMeshHeight;
  s.fps = settings.fps;
  s.textureSize = kTextureSize;
  s.windowWidth = static_cast<int>(settings.width);
  s.windowHeight = static_cast<int>(settings.height);
  s.presetURL = settings.texturePath;
  s.datadir = settings.texturePath;
  s.smoothPresetDuration = static_cast<int>(std::lround(settings.transition));
  s.presetDuration = kPresetSeconds;
  s.hardcutEnabled = false;
  s.aspectCorrection = true;
  s.shuffleEnabled = false;
  try {
    auto renderer = std::make_unique<Renderer>(s, +projectM::FLAG_DISABLE_PLAYLIST_LOAD);
    renderer->setPresetLock(true);
    return std::make_unique<EngineV3>(std::move(instance), std::move(renderer), std::move(folder));
  } catch (const std::exception&) {
    g_rmdir(folder.c_str());
    return nullptr;
  }
}

}  // namespace presetview
