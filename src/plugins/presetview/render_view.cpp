/*
 * Renders one view's presets on a thread of its own, paced to the view's frame rate. Callers leave
 * sound, presets and sizes under a mutex; each turn of the loop takes what is waiting, applies it
 * outside the lock, renders, reads the picture back and publishes it. A newly loaded preset is
 * watched until it draws something, or is reported as failed after enough sound without a visible
 * change. Published frames are announced through a GLib idle step that holds the view, with at
 * most one step waiting at a time.
 */
#include "plugins/presetview/render_view.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <epoxy/gl.h>
#include <glib.h>

#include "plugins/presetview/engine.hpp"
#include "plugins/presetview/gl_context.hpp"

namespace presetview {

namespace {

using Clock = std::chrono::steady_clock;

/// The sound's rate: samples come as the player's decode gives them.
constexpr double kFramesPerSecond = 44'100;
/// Sound below this peak is silence, which a preset is not judged on.
constexpr float kSilence = 0.001f;

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Leaves the alpha byte out, as each pixel read back is opaque: black arrives as 0xFF000000.
bool allBlack(const Frame& frame) {
  return std::all_of(frame.pixels.begin(), frame.pixels.end(), [](std::uint32_t p) { return (p & 0xFFFFFF) == 0; });
}

}  // namespace

// The time of the last sound starts at now, so a new view renders for a while before any sound has
// come. The sizes are read from settings_, which must be declared ahead of them, since the
// parameter has been moved from by then.
RenderView::RenderView(ViewSettings settings)
    : settings_(std::move(settings)), width_(settings_.width), height_(settings_.height), lastPcm_(nowNs()) {}

RenderView::~RenderView() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

void RenderView::start() {
  // The thread reaches the view plainly: whoever drops the view stops and joins the thread first.
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "presetview");
    run();
  });
}

void RenderView::stop() {
  // Ends the loop at its next check, so the join can last as long as the turn in progress.
  // Callable repeatedly, but not from the render thread, which would be joining itself.
  running_.exchange(false);
  if (thread_.joinable()) thread_.join();
}

void RenderView::addPcm(const float* samples, std::size_t count) {
  if (!samples || count == 0) return;
  // Stamped for silent samples too: it is the arrival of sound, not its loudness, that keeps the
  // view rendering.
  lastPcm_.exchange(nowNs());
  std::lock_guard lock(stateMutex_);
  pcm_.insert(pcm_.end(), samples, samples + count);
  if (pcm_.size() > kMostWaiting) {
    std::size_t drop = pcm_.size() - kMostWaiting;
    // Drops whole left and right pairs from the oldest end, or the channels would swap. With 5
    // samples too many, 4 go and one stays above the limit.
    if (drop % 2) --drop;
    pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(drop));
  }
}

std::int64_t RenderView::loadPreset(std::vector<char> data, bool smooth) {
  std::lock_guard lock(stateMutex_);
  ++requests_;
  // Replaces a preset still waiting: of two calls between turns only the second is loaded, and the
  // first one's number is never reported.
  pending_ = Preset{requests_, std::move(data), smooth};
  return requests_;
}

void RenderView::resize(std::uint64_t width, std::uint64_t height) {
  std::lock_guard lock(stateMutex_);
  wantWidth_ = std::max<std::uint64_t>(1, width);
  wantHeight_ = std::max<std::uint64_t>(1, height);
  resizePending_ = true;
}

ViewState RenderView::state() const {
  std::lock_guard lock(stateMutex_);
  return {loaded_, taken_.load(), error_, loadError_};
}

Held* RenderView::take() {
  // Never null, because the black pixel stands in before the first frame; that one counts as taken
  // too.
  Held* held = frames_.hold(true);
  taken_.fetch_add(1);
  return held;
}

void RenderView::setError(std::string error) {
  std::lock_guard lock(stateMutex_);
  error_ = std::move(error);
}

void RenderView::run() {
  GlContext context;
  if (!context.make()) {
    setError(context.problem());
    return;
  }
  {
    EngineSettings engineSettings{width_, height_, settings_.fps, settings_.transition, settings_.texturePath};
    std::unique_ptr<Engine> engine = makeEngine(engineSettings, running_);
    if (!engine) {
      // No engine after a stop is not an error; only a view still meant to run reports one.
      if (running_.load()) setError("projectM could not start");
      return;
    }
    RenderTargets targets;
    targets.make(width_, height_);
    loop(*engine, targets);
    // The renderer and the targets go before the context that holds their objects.
  }
  context.destroy();
}

void RenderView::loop(Engine& engine, RenderTargets& targets) {
  // At least 1, or the loop that hands over the sound in pieces would never advance.
  const std::size_t most = std::max<std::size_t>(1, engine.maxFrames());
  // Whole microseconds: 60 frames a second give 16,666.
  const auto period = std::chrono::nanoseconds(std::chrono::microseconds(1'000'000 / settings_.fps));
  bool presetLoaded = false;
  auto frameStart = Clock::now();
  while (running_.load()) {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> size;
    std::optional<Preset> preset;
    std::vector<float> pcm;
    {
      // Held only to take what is waiting, so a slow load or render does not keep callers of
      // addPcm or state waiting.
      std::lock_guard lock(stateMutex_);
      if (resizePending_) {
        size.emplace(wantWidth_, wantHeight_);
        resizePending_ = false;
      }
      preset = std::exchange(pending_, std::nullopt);
      pcm.swap(pcm_);
    }
    if (size && (size->first != width_ || size->second != height_)) {
      width_ = size->first;
      height_ = size->second;
      targets.make(width_, height_);
      engine.setSize(width_, height_);
    }
    if (preset) {
      preset->data.push_back('\0');
      // A hard cut starts from a black picture: what the preset before it drew would otherwise live on in the
      // renderer's feedback, and a preset that draws nothing would never be seen to.
      if (!preset->smooth && presetLoaded) engine.setSize(width_, height_);
      const LoadResult result = engine.load(preset->data, preset->smooth);
      {
        std::lock_guard lock(stateMutex_);
        // The sign carries the outcome: request 3 is reported as 3 when loaded and -3 when it
        // failed.
        loaded_ = result.failed ? -preset->request : preset->request;
        loadError_ = result.message;
      }
      if (!result.failed) {
        // Stays true when a later load fails, so frames go on being published.
        presetLoaded = true;
        const auto blend =
            preset->smooth ? std::chrono::duration<double>(settings_.transition) : std::chrono::duration<double>(0);
        // Judging starts over with each load, and sound counts only once the blend is over, as
        // until then the preset before it may still be in the picture.
        judging_ = Judging{.request = preset->request,
                           .soundSeconds = 0,
                           .from = Clock::now() + std::chrono::duration_cast<Clock::duration>(blend)};
      } else {
        judging_.reset();
      }
    }
    if (pcm.size() >= 2) {
      // Samples are interleaved in pairs; an odd one at the end is dropped with the batch.
      const std::size_t frames = pcm.size() / 2;
      for (std::size_t at = 0; at < frames;) {
        const std::size_t n = std::min(frames - at, most);
        engine.addStereo(pcm.data() + at * 2, n);
        at += n;
      }
      if (judging_ && Clock::now() >= judging_->from) {
        // Compares by size but returns the sample itself, sign included: of -0.5 and 0.3 it gives
        // -0.5, hence the second fabs.
        const auto peak = std::ranges::max(pcm, {}, [](float v) { return std::fabs(v); });
        // One loud sample counts the whole batch: 735 frames add 1/60 of a second.
        if (std::fabs(peak) >= kSilence) judging_->soundSeconds += static_cast<double>(frames) / kFramesPerSecond;
      }
    }
    // Without new sound for this long nothing is rendered and the last frame stays the newest,
    // while loads and resizes are still carried out.
    if (nowNs() - lastPcm_.load() <= std::chrono::nanoseconds(kQuietAfter).count()) {
      glBindFramebuffer(GL_FRAMEBUFFER, targets.framebuffer());
      glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
      engine.render(targets.framebuffer());
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      if (presetLoaded) {
        auto back = frames_.back();
        if (targets.readBack(*back)) {
          // Before publishing, while the newest frame is still the previous picture; afterwards
          // the frame would be compared with itself.
          if (judging_) judge(*back, frames_.newest());
          frames_.publish(std::move(back));
          markFrame();
        }
      }
    }
    const auto target = frameStart + period;
    const auto now = Clock::now();
    if (now >= target) {
      // A late turn starts the count afresh instead of catching up. At 60 a second, a 10 ms turn
      // sleeps about 6.7 ms, while a 25 ms one is followed at once by the next, timed from now.
      frameStart = now;
    } else {
      std::this_thread::sleep_until(target);
      frameStart = target;
    }
  }
}

void RenderView::judge(const Frame& frame, const std::shared_ptr<Frame>& before) {
  if (judging_->unjudged > 0) {
    --judging_->unjudged;
    return;
  }
  const bool same =
      before && before->width == frame.width && before->height == frame.height && before->pixels == frame.pixels;
  // A single picture that is neither black nor a repeat clears the preset for good.
  if (!same && !allBlack(frame)) {
    judging_.reset();
    return;
  }
  // Until enough audible sound has been played a still picture proves nothing, so the judging
  // stays open.
  if (judging_->soundSeconds < kJudgeSeconds) return;
  std::lock_guard lock(stateMutex_);
  // Only while no later load has finished meanwhile.
  if (loaded_ == judging_->request) {
    loaded_ = -judging_->request;
    loadError_ = "the preset draws nothing";
  }
  judging_.reset();
}

/// Orders the hand-over of a frame-ready step's holder to the UI thread: GLib's queue orders it too, but out of
/// sight of the race checker, which does not look into GLib.
std::atomic<std::uint64_t>& stepsHandedOver() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

void RenderView::markFrame() {
  // A step already waiting will announce this frame too, so a busy UI thread gets one call for
  // several frames.
  if (framePending_.exchange(true)) return;
  // The step holds the view, so that it can never reach a freed one.
  auto* holder = new std::shared_ptr<RenderView>(shared_from_this());
  stepsHandedOver().fetch_add(1, std::memory_order_release);
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &RenderView::markFrameStep, holder, [](gpointer data) {
    // Repeated here because GLib can drop a source without having run its step.
    stepsHandedOver().load(std::memory_order_acquire);
    delete static_cast<std::shared_ptr<RenderView>*>(data);
  });
}

int RenderView::markFrameStep(void* data) {
  stepsHandedOver().load(std::memory_order_acquire);
  auto& self = *static_cast<std::shared_ptr<RenderView>*>(data);
  // Cleared before the callback, so a frame published while it runs queues a step of its own and
  // is not missed.
  self->framePending_.exchange(false);
  if (self->running_.load() && self->settings_.onFrame) self->settings_.onFrame(self->settings_.user);
  // Runs once; removing the source deletes the holder, which may be the view's last owner.
  return G_SOURCE_REMOVE;
}

}  // namespace presetview
