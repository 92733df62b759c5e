#include "eq/eq_engine.hpp"

#include <charconv>
#include <dlfcn.h>
#include <stdexcept>

#include "base/log.hpp"
#include "base/worker.hpp"
#include "eq/eq_engine_impl.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"

namespace eq {

namespace detail {

const EqChainPtr& failedChain() {
  static const EqChainPtr chain =
      std::make_shared<const EqChain>(std::vector<EqFilter>{EqFilter{.filter = "anull", .label = "failed"}});
  return chain;
}

}  // namespace detail

template class EqEngineOf<player::PlayerBridge>;

namespace {

// A leading number of `text` from `at`, moving `at` past it.
std::optional<int> numberAt(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
  int value = 0;
  const auto* first = text.data() + at;
  const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
  if (error != std::errc() || end == first) return std::nullopt;
  at += static_cast<std::size_t>(end - first);
  return value;
}

// The few libmpv functions the probe calls, bound from the library the player loaded. The handle stays opaque.
struct MpvProbeApi {
  using Handle = void;
  Handle* (*create)() = nullptr;
  int (*setOptionString)(Handle*, const char*, const char*) = nullptr;
  int (*initialize)(Handle*) = nullptr;
  char* (*getPropertyString)(Handle*, const char*) = nullptr;
  void (*free)(void*) = nullptr;
  void (*destroy)(Handle*) = nullptr;

  explicit MpvProbeApi(void* library) {
    bind(library, create, "mpv_create");
    bind(library, setOptionString, "mpv_set_option_string");
    bind(library, initialize, "mpv_initialize");
    bind(library, getPropertyString, "mpv_get_property_string");
    bind(library, free, "mpv_free");
    bind(library, destroy, "mpv_terminate_destroy");
  }

  template <class F>
  static void bind(void* library, F& function, const char* name) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    if (function == nullptr) throw std::runtime_error(std::string("libmpv has no ") + name);
  }
};

struct LibraryHandle {
  void* library;
  explicit LibraryHandle(const std::string& path) : library(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (library == nullptr) {
      const char* error = ::dlerror();
      throw std::runtime_error(error ? error : "the library did not open");
    }
  }
  ~LibraryHandle() { ::dlclose(library); }
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;
};

EqCapabilities askLibmpv() {
  LibraryHandle library(player::libraryPath());
  const MpvProbeApi mpv(library.library);
  auto* handle = mpv.create();
  if (handle == nullptr) return EqCapabilities::permissive();
  struct Destroy {
    const MpvProbeApi& mpv;
    void* handle;
    ~Destroy() { mpv.destroy(handle); }
  } destroy{mpv, handle};
  // Its own scripts would start threads of their own for a handle that only answers one question.
  for (const auto& [name, value] :
       {std::pair{"config", "no"}, {"video", "no"}, {"ao", "null"}, {"terminal", "no"}, {"load-scripts", "no"}})
    mpv.setOptionString(handle, name, value);
  if (mpv.initialize(handle) < 0) return EqCapabilities::permissive();
  char* text = mpv.getPropertyString(handle, "ffmpeg-version");
  if (text == nullptr) return EqCapabilities::permissive();
  const std::string version = text;
  mpv.free(text);
  return EqCapabilities::forFfmpeg(version);
}

}  // namespace

EqCapabilities EqCapabilities::forFfmpeg(std::string_view version) {
  std::size_t at = version.starts_with('n') ? 1 : 0;
  const auto major = numberAt(version, at);
  if (!major || at >= version.size() || version[at] != '.') return permissive();
  ++at;
  const auto minor = numberAt(version, at);
  if (!minor) return permissive();
  return EqCapabilities{.dynamicBands = *major >= 7,
                        .limiterLatency = *major >= 6 || (*major == 5 && *minor >= 1),
                        .ffmpeg = std::string(version)};
}

base::Task<EqCapabilities> EqCapabilities::probe(bool bundled) {
  if (bundled) co_return permissive();
  // Starting and ending a libmpv handle takes tens of milliseconds: on a worker, so that the loop goes on.
  co_return co_await base::runInWorker([] {
    try {
      return askLibmpv();
    } catch (const std::exception& error) {
      base::log("libmpv could not be asked for its FFmpeg: {}", error.what());
    }
    return permissive();
  });
}

std::optional<std::string> EqCapabilities::whyNotDynamic(const EqBand& band) const {
  if (!carriesGain(band.shape)) return "This shape has no gain, so it can\u2019t be dynamic.";
  if (band.shape == EqShape::tilt) return "A tilt can\u2019t be dynamic. Use a shelf or a bell.";
  if (band.place != EqPlace::both) return "Only a band on both channels can be dynamic.";
  if (dynamicBands) return std::nullopt;
  return "Dynamic bands need FFmpeg 7.0 or later; this system\u2019s libmpv has " + ffmpeg.value_or("an older one") +
         ".";
}

}  // namespace eq
