// The render plug-in's one export: the channel through which the application makes and drives render views. Every
// entry but `releaseFrame` runs on the UI thread, which alone touches the map of views.
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "plugins/presetview/render_view.hpp"
#include "view/embed/presetview.hpp"

namespace presetview {

namespace {

constexpr std::int64_t kDefaultWidth = 640;
constexpr std::int64_t kDefaultHeight = 360;
constexpr std::int64_t kDefaultFps = 60;
// Rates outside these bounds are pulled to the nearer one. The lower bound also keeps the render
// loop, which divides by the rate, from dividing by zero.
constexpr std::int64_t kSlowestFps = 15;
constexpr std::int64_t kFastestFps = 240;
constexpr double kDefaultTransition = 3.0;

/// The plug-in's views by id, and the texts of their last answers (UI thread only).
struct Entry {
  std::shared_ptr<RenderView> view;
  // Own the characters that addPcm's answer points to, so those pointers last until the next
  // addPcm for this view or until its disposal.
  std::string error, loadError;
};

std::map<std::int64_t, Entry>& views() {
  // Allocated once and not deleted, so no view is destroyed by static destruction when the process
  // exits.
  static auto* const map = new std::map<std::int64_t, Entry>;
  return *map;
}

// Raised before use: the first view is 1, and the id of a disposed view is not given out again.
std::int64_t lastId = 0;

// The pointer stays good while other views come and go, as map nodes do not move, but not past the
// erasure of this entry.
Entry* find(std::int64_t id) {
  auto it = views().find(id);
  return it == views().end() ? nullptr : &it->second;
}

// Compared while still signed: -5 becomes 1, where a cast first would have made it a huge size.
std::uint64_t atLeastOne(std::int64_t size) { return static_cast<std::uint64_t>(std::max<std::int64_t>(1, size)); }

void createDefaults(KestrunePresetviewCreate* args) {
  *args = KestrunePresetviewCreate{.width = kDefaultWidth,
                                   .height = kDefaultHeight,
                                   .texturePath = nullptr,
                                   .fps = kDefaultFps,
                                   .transition = kDefaultTransition,
                                   .onFrame = nullptr,
                                   .user = nullptr};
}

std::int64_t create(const KestrunePresetviewCreate* given) {
  KestrunePresetviewCreate args{};
  createDefaults(&args);
  // The caller's struct replaces the defaults whole; they do not fill in its gaps. An fps left at
  // 0 becomes 15, not 60, and a width left at 0 becomes 1. That is why a caller begins with
  // createDefaults.
  if (given) args = *given;
  ViewSettings settings{.width = atLeastOne(args.width),
                        .height = atLeastOne(args.height),
                        .texturePath = args.texturePath ? args.texturePath : "",
                        .fps = static_cast<int>(std::clamp(args.fps, kSlowestFps, kFastestFps)),
                        .transition = std::isfinite(args.transition) ? std::max(0.0, args.transition) : 0.0,
                        .onFrame = args.onFrame,
                        .user = args.user};
  // Has to be owned by a shared_ptr before the thread starts, because the render thread calls
  // shared_from_this() when it announces a frame.
  auto view = std::make_shared<RenderView>(std::move(settings));
  view->start();
  const std::int64_t id = ++lastId;
  views()[id] = Entry{std::move(view), {}, {}};
  return id;
}

// Feeds sound and reports the view's state in one call. Null or empty samples add nothing but
// still get the state, so this also serves for polling.
int addPcm(std::int64_t id, const float* samples, std::size_t count, KestrunePresetviewState* out) {
  Entry* entry = find(id);
  if (!entry) return KESTRUNE_PRESETVIEW_NO_VIEW;
  entry->view->addPcm(samples, count);
  ViewState state = entry->view->state();
  // Moved into the entry even when out is null, which ends the life of the texts handed out
  // before.
  entry->error = std::move(state.error);
  entry->loadError = std::move(state.loadError);
  if (out)
    *out = KestrunePresetviewState{.loaded = state.loaded,
                                   .taken = state.taken,
                                   .error = entry->error.empty() ? nullptr : entry->error.c_str(),
                                   .loadError = entry->loadError.empty() ? nullptr : entry->loadError.c_str()};
  return KESTRUNE_PRESETVIEW_OK;
}

// Returns before the preset is loaded. The number written to request later shows up as loaded in
// addPcm's answer: request 4 gives 4 once loaded, or -4 if it failed.
int loadPreset(std::int64_t id, const std::uint8_t* data, std::size_t size, int smooth, std::int64_t* request) {
  Entry* entry = find(id);
  if (!entry) return KESTRUNE_PRESETVIEW_NO_VIEW;
  if (!data) return KESTRUNE_PRESETVIEW_BAD_ARGS;
  // Copies the bytes, so the caller may free its own as soon as this returns.
  const std::int64_t number = entry->view->loadPreset(std::vector<char>(data, data + size), smooth != 0);
  if (request) *request = number;
  return KESTRUNE_PRESETVIEW_OK;
}

// Takes over the hold: it passes to the caller in out, who gives it back through releaseFrame, or
// is released here when there is no out to carry it. Otherwise the frame would count as held for
// good and could not be written again.
void fill(KestrunePresetviewFrame* out, Held* held) {
  if (!out) {
    FrameExchange::release(held);
    return;
  }
  if (!held) {
    *out = KestrunePresetviewFrame{.pixels = nullptr, .width = 0, .height = 0, .hold = nullptr};
    return;
  }
  *out = KestrunePresetviewFrame{.pixels = reinterpret_cast<const std::uint8_t*>(held->frame->pixels.data()),
                                 .width = held->frame->width,
                                 .height = held->frame->height,
                                 .hold = held};
}

int snapshot(std::int64_t id, KestrunePresetviewFrame* out) {
  Entry* entry = find(id);
  if (!entry) return KESTRUNE_PRESETVIEW_NO_VIEW;
  // Before the first published frame this gives an empty answer with status OK, where takeFrame
  // gives one black pixel; nor does it add to the taken count.
  fill(out, entry->view->frames().hold(false));
  return KESTRUNE_PRESETVIEW_OK;
}

int takeFrame(std::int64_t id, KestrunePresetviewFrame* out) {
  Entry* entry = find(id);
  if (!entry) return KESTRUNE_PRESETVIEW_NO_VIEW;
  fill(out, entry->view->take());
  return KESTRUNE_PRESETVIEW_OK;
}

void releaseFrame(KestrunePresetviewFrame* frame) {
  // The struct is cleared after a release, so releasing the same one twice does nothing the second
  // time. A copy of it is not cleared and must not be released as well.
  if (!frame || !frame->hold) return;
  FrameExchange::release(static_cast<Held*>(frame->hold));
  *frame = KestrunePresetviewFrame{.pixels = nullptr, .width = 0, .height = 0, .hold = nullptr};
}

// Only leaves the wish with the view; frames of the old size may still come until the render loop
// picks it up.
int resize(std::int64_t id, std::int64_t width, std::int64_t height) {
  Entry* entry = find(id);
  if (!entry) return KESTRUNE_PRESETVIEW_NO_VIEW;
  entry->view->resize(atLeastOne(width), atLeastOne(height));
  return KESTRUNE_PRESETVIEW_OK;
}

int dispose(std::int64_t id) {
  auto it = views().find(id);
  if (it == views().end()) return KESTRUNE_PRESETVIEW_NO_VIEW;
  // Taken out of the map before the stop, so the id is already unknown while the render thread is
  // being joined. The error texts last handed out for this view go with the entry.
  std::shared_ptr<RenderView> view = std::move(it->second.view);
  views().erase(it);
  // Frames still held and frame-ready steps still queued keep what they need; the view goes with the last of them.
  view->stop();
  return KESTRUNE_PRESETVIEW_OK;
}

void stopAll() {
  // The views stay in the map, so their ids still answer and their last frames can still be taken.
  // A later dispose stops them again, which is harmless.
  for (auto& [id, entry] : views()) entry.view->stop();
}

const char* errorCode(int status) {
  switch (status) {
    case KESTRUNE_PRESETVIEW_NO_VIEW:
      return "no-view";
    case KESTRUNE_PRESETVIEW_BAD_ARGS:
      return "bad-args";
    default:
      // Covers OK as well as statuses not listed, so a caller can print the result without a null
      // check.
      return "";
  }
}

const char* errorMessage(int status) {
  switch (status) {
    case KESTRUNE_PRESETVIEW_NO_VIEW:
      return "no such view";
    case KESTRUNE_PRESETVIEW_BAD_ARGS:
      return "data";
    default:
      return "";
  }
}

constexpr KestrunePresetview kChannel{.abi = view::embed::kPresetviewAbi,
                                      .createDefaults = createDefaults,
                                      .create = create,
                                      .addPcm = addPcm,
                                      .loadPreset = loadPreset,
                                      .snapshot = snapshot,
                                      .takeFrame = takeFrame,
                                      .releaseFrame = releaseFrame,
                                      .resize = resize,
                                      .dispose = dispose,
                                      .stopAll = stopAll,
                                      .errorCode = errorCode,
                                      .errorMessage = errorMessage};

}  // namespace

}  // namespace presetview

// C linkage keeps the name unmangled and the visibility attribute exports it, so it can be looked
// up by name. The table is constant and lives as long as the library is loaded.
extern "C" __attribute__((visibility("default"))) const KestrunePresetview* presetview_plugin_channel() {
  return &presetview::kChannel;
}
