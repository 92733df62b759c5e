// The render plug-in's channel: the typed C table of functions through which the application creates, feeds and
// disposes MilkDrop render views, and takes their frames. Plain C types only, so that the plug-in, the launcher and
// the application library link none of each other's code. Every function but `releaseFrame` runs on the UI thread
// and answers at once; failures of a view's render thread come back only as fields of the next `addPcm` answer.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

/// What a call answers: 0 or one of the error codes below.
enum KestrunePresetviewStatus {
  KESTRUNE_PRESETVIEW_OK = 0,
  /// The id names no view (never made, or disposed).
  KESTRUNE_PRESETVIEW_NO_VIEW = 1,
  /// "loadPreset" without its bytes.
  KESTRUNE_PRESETVIEW_BAD_ARGS = 2,
};

/// The arguments of `create`; `createDefaults` fills in the plug-in's defaults, which the caller then overrides.
struct KestrunePresetviewCreate {
  int64_t width;
  int64_t height;
  /// The folder the renderer searches for preset textures; NULL or empty for none.
  const char* texturePath;
  int64_t fps;
  /// Seconds of a smooth change from one preset to the next.
  double transition;
  /// Called on the UI main loop when the view has a newer frame (one call for a burst of frames), never after the
  /// view was disposed.
  void (*onFrame)(void* user);
  void* user;
};

/// The view's state, as `addPcm` answers it. The texts stay valid until the next call for the same view.
struct KestrunePresetviewState {
  /// 0 before any load; the request number of the last finished load, negated when it failed.
  int64_t loaded;
  /// Frames taken for display so far.
  int64_t taken;
  /// Why the render thread stopped for good; NULL while it runs.
  const char* error;
  /// Why the last load failed; NULL after a good one.
  const char* loadError;
};

/// A frame held by its reader: upright rows of `width` 32-bit pixels 0xAARRGGBB in native byte order (a cairo image
/// surface's, with no gap between rows), every alpha 255. The render thread never writes a held frame; it stays
/// valid, and unchanged, until `releaseFrame`, also after its view is disposed.
struct KestrunePresetviewFrame {
  const uint8_t* pixels;
  uint32_t width;
  uint32_t height;
  void* hold;
};

struct KestrunePresetview {
  /// kPresetviewAbi of the plug-in.
  int abi;
  void (*createDefaults)(struct KestrunePresetviewCreate* args);
  /// Makes a view and starts its render thread; answers its id (1, 2, …).
  int64_t (*create)(const struct KestrunePresetviewCreate* args);
  /// Appends interleaved stereo samples (NULL or none appends nothing) and answers the view's state.
  int (*addPcm)(int64_t id, const float* samples, size_t count, struct KestrunePresetviewState* state);
  /// Asks for a preset (the whole file's bytes; NULL is bad-args); `request` gets its number, counted per view from 1.
  int (*loadPreset)(int64_t id, const uint8_t* data, size_t size, int smooth, int64_t* request);
  /// Holds the newest frame; before the first one `frame` gets no pixels and a size of 0 by 0.
  int (*snapshot)(int64_t id, struct KestrunePresetviewFrame* frame);
  /// Holds the newest frame for display and counts it as taken; before the first one, one opaque black pixel.
  int (*takeFrame)(int64_t id, struct KestrunePresetviewFrame* frame);
  /// Any thread. Lets a held frame go; a frame with no hold does nothing.
  void (*releaseFrame)(struct KestrunePresetviewFrame* frame);
  /// The size of the following frames (0 becomes 1).
  int (*resize)(int64_t id, int64_t width, int64_t height);
  /// Stops the view's render thread and waits for it; the id is no longer valid.
  int (*dispose)(int64_t id);
  /// Stops and waits for every view's render thread (the program's window is going); the views stay until disposed.
  void (*stopAll)(void);
  /// The error code and message of a status ("no-view" / "no such view", "bad-args" / "data").
  const char* (*errorCode)(int status);
  const char* (*errorMessage)(int status);
};

/// The plug-in's one export: its table, which lives for the whole run.
using KestrunePresetviewEntry = const struct KestrunePresetview* (*)(void);
}

namespace view::embed {

inline constexpr int kPresetviewAbi = 1;
inline constexpr const char* kPresetviewEntrySymbol = "presetview_plugin_channel";
/// The render plug-in, under the bundle folder.
inline constexpr const char* kPresetviewLibrary = "lib/libpresetview_plugin.so";
/// How the plug-in's working folders in the program's private temporary folder begin; the process id and a dash
/// follow, so that a start of the program removes those of copies that ended without removing theirs.
inline constexpr const char* kPresetviewWorkPrefix = "presetview-";

}  // namespace view::embed
