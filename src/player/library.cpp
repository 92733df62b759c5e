#include "player/library.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <string>

#include "player/mpv_api.hpp"

namespace player {

const char* const kLibraryNotFoundText =
    "Cannot find libmpv at the usual places. Depending upon your distribution, you can install the libmpv package "
    "to make shared library available globally. On Debian or Ubuntu based systems, you can install it with: apt "
    "install libmpv-dev.";

NotInitialized::NotInitialized()
    : std::logic_error(
          "The player library is not initialised: call player::ensureInitialized before anything else "
          "of it is used.") {}

namespace {

constexpr const char* kUsualNames[] = {"libmpv.so", "libmpv.so.2", "libmpv.so.1"};

// Process-wide by nature: the library is opened once and its path is read by every later user of libmpv.
// Written only by ensureInitialized on the UI thread; read from workers after that.
struct LibraryState {
  std::mutex mutex;
  std::string path;
  void* library = nullptr;                   // kept open for the run
  mpv_handle* held = nullptr;                // the extra handle kept for the run
  std::optional<std::string> ffmpegVersion;  // read from `held` once it is initialised
  bool started = false;
  std::unique_ptr<MpvApi> api;  // bound once from `path`
  std::atomic<const MpvApi*> published{nullptr};
};

LibraryState& state() {
  static LibraryState* instance = new LibraryState;  // never destroyed: libmpv may be used until exit
  return *instance;
}

std::optional<std::string> tryDlopen(const std::string& name, void** out) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    return std::string(error ? error : "cannot open ") + (error ? "" : name);
  }
  *out = handle;
  return std::nullopt;
}

template <class F>
void bind(void* library, F& slot, const char* name) {
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) throw LibraryNotFound(std::string("libmpv lacks the function ") + name);
  slot = reinterpret_cast<F>(symbol);
}

std::unique_ptr<MpvApi> bindApi(void* library) {
  auto api = std::make_unique<MpvApi>();
  bind(library, api->client_api_version, "mpv_client_api_version");
  bind(library, api->error_string, "mpv_error_string");
  bind(library, api->free, "mpv_free");
  bind(library, api->create, "mpv_create");
  bind(library, api->initialize, "mpv_initialize");
  bind(library, api->terminate_destroy, "mpv_terminate_destroy");
  bind(library, api->set_option_string, "mpv_set_option_string");
  bind(library, api->command, "mpv_command");
  bind(library, api->command_async, "mpv_command_async");
  bind(library, api->set_property, "mpv_set_property");
  bind(library, api->set_property_string, "mpv_set_property_string");
  bind(library, api->set_property_async, "mpv_set_property_async");
  bind(library, api->get_property, "mpv_get_property");
  bind(library, api->get_property_string, "mpv_get_property_string");
  bind(library, api->observe_property, "mpv_observe_property");
  bind(library, api->unobserve_property, "mpv_unobserve_property");
  bind(library, api->request_log_messages, "mpv_request_log_messages");
  bind(library, api->wait_event, "mpv_wait_event");
  bind(library, api->wakeup, "mpv_wakeup");
  bind(library, api->set_wakeup_callback, "mpv_set_wakeup_callback");
  bind(library, api->hook_add, "mpv_hook_add");
  bind(library, api->hook_continue, "mpv_hook_continue");
  bind(library, api->free_node_contents, "mpv_free_node_contents");
  return api;
}

// libmpv lists the devices of its PipeWire output, and tries that output first, even where no PipeWire daemon runs;
// libpipewire then writes complaints of its own to standard error for every player (a missing client.conf where
// its common files are not installed). With no daemon to reach, nothing it says concerns the player, so its log
// is turned off; where PipeWire is the sound server, or the user asks for its log, it is left as it is.
void quietUnreachablePipeWire() {
  if (std::getenv("PIPEWIRE_DEBUG") != nullptr) return;
  std::error_code error;
  if (const auto socket = pipeWireSocket(std::getenv); socket && std::filesystem::exists(*socket, error)) return;
  // Only the copy libmpv brought in; a libmpv without PipeWire loads none.
  void* library = ::dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return;
  using SetLevel = void (*)(int);
  if (auto* setLevel = reinterpret_cast<SetLevel>(::dlsym(library, "pw_log_set_level"))) setLevel(0);
  ::dlclose(library);
}

void printBanner(const std::string& error) {
  const std::string line(80, '-');
  std::fprintf(stdout,
               "\n%s\nplayer::ensureInitialized failed: %s\nThis indicates that one or more required dependencies "
               "could not be located. Install libmpv (on Debian or Ubuntu: apt install libmpv2), or set "
               "LIBMPV_LIBRARY_PATH to the libmpv file to use.\n%s\n",
               line.c_str(), error.c_str(), line.c_str());
  std::fflush(stdout);
}

}  // namespace

std::optional<std::filesystem::path> pipeWireSocket(const std::function<const char*(const char*)>& environment) {
  const auto value = [&](const char* name) -> std::string {
    const char* v = environment(name);
    return v ? v : "";
  };
  std::filesystem::path name = value("PIPEWIRE_REMOTE").empty() ? "pipewire-0" : value("PIPEWIRE_REMOTE");
  if (name.is_absolute()) return name;
  for (const char* folder : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"})
    if (!value(folder).empty()) return std::filesystem::path(value(folder)) / name;
  return std::nullopt;
}

std::string resolveLibrary(const std::optional<std::string>& given, const std::optional<std::string>& fromEnvironment,
                           const std::function<std::optional<std::string>(const std::string&)>& tryOpen) {
  if (given) {
    if (auto error = tryOpen(*given)) throw LibraryNotFound(*error);
    return *given;
  }
  if (fromEnvironment && !fromEnvironment->empty() && !tryOpen(*fromEnvironment)) return *fromEnvironment;
  for (const char* name : kUsualNames)
    if (!tryOpen(name)) return name;
  throw LibraryNotFound(kLibraryNotFoundText);
}

void ensureInitialized(std::optional<std::string> path) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.started) return;
  try {
    if (s.api == nullptr) {
      std::optional<std::string> environment;
      if (const char* value = std::getenv("LIBMPV_LIBRARY_PATH")) environment = value;
      void* opened = nullptr;
      const std::string resolved = resolveLibrary(path, environment, [&](const std::string& name) {
        void* handle = nullptr;
        auto error = tryDlopen(name, &handle);
        if (!error) {
          if (opened) ::dlclose(opened);
          opened = handle;
        }
        return error;
      });
      auto api = bindApi(opened);
      quietUnreachablePipeWire();
      s.library = opened;
      s.path = resolved;
      s.api = std::move(api);
      s.published.store(s.api.get(), std::memory_order_release);
    }
    if (s.held == nullptr) {
      // One handle kept for the whole run, so that libmpv's global set-up (FFmpeg's log routing among it)
      // is made once and never torn down while players come and go.
      s.held = s.api->create();
      if (s.held != nullptr) {
        s.api->loadNoScripts(s.held);
        // The version of FFmpeg libmpv was built with is asked of this handle now, on the loading thread, so that
        // nothing needs a handle of its own to learn it.
        if (s.api->initialize(s.held) >= 0) {
          if (char* text = s.api->get_property_string(s.held, "ffmpeg-version")) {
            s.ffmpegVersion = text;
            s.api->free(text);
          }
        }
      }
    }
    s.started = true;
  } catch (const std::exception& error) {
    printBanner(error.what());
    throw;
  }
}

std::string libraryPath() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (s.api == nullptr) throw NotInitialized();
  return s.path;
}

std::optional<std::string> ffmpegVersion() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.started) throw NotInitialized();
  return s.ffmpegVersion;
}

const MpvApi& MpvApi::get() {
  const MpvApi* api = state().published.load(std::memory_order_acquire);
  if (api == nullptr) throw NotInitialized();
  return *api;
}

void MpvApi::loadNoScripts(mpv_handle* handle) const {
  // libmpv loads its built-in scripts at initialisation, each on a thread of its own with a Lua state of a few MB,
  // and scripts from the user's mpv folder: the on-screen controller, the stream downloader's hook, the statistics
  // overlay, the console (whose option was load-osd-console before libmpv 0.36) and the conditional profiles. An
  // option this libmpv does not know is refused and changes nothing.
  for (const char* option :
       {"load-scripts", "osc", "ytdl", "load-stats-overlay", "load-console", "load-osd-console", "load-auto-profiles"})
    set_option_string(handle, option, "no");
}

bool MpvApi::hasFilterCommandTarget() const {
  // Asked once of the held handle, which has no filters: a libmpv whose af-command has no target argument refuses
  // the extra word as an invalid parameter; one that has it only finds no entry of that label.
  static const bool answer = [this] {
    mpv_handle* held = state().held;
    if (held == nullptr) return false;
    const char* arguments[] = {"af-command", "kestrune-probe", "command", "argument", "target", nullptr};
    return command(held, arguments) != MPV_ERROR_INVALID_PARAMETER;
  }();
  return answer;
}

}  // namespace player
