/*
 * Runs the tunnel as a view, from ticker to screen. Each tick gathers the settings, track, sound
 * features and position and steps the flight; the scene then notifies its listener, which records
 * a frame and hands it to the renderer. One frame is in the works at a time: steps that arrive
 * meanwhile only mark the picture stale, and the finished draw paints the newest state. The canvas
 * size comes from layout, so nothing is painted before the first one. Callbacks and coroutines can
 * come back late, so they check that the state is still mounted.
 */
#include "ui/visualizer/tunnel_view.hpp"

#include <vector>

#include "playback/player_service.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/visualizer/tunnel_flight.hpp"
#include "ui/visualizer/tunnel_frame.hpp"
#include "ui/visualizer/tunnel_loop.hpp"
#include "ui/visualizer/tunnel_painter.hpp"
#include "view/box.hpp"
#include "view/host.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/mesh_canvas.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"
#include "view/texture.hpp"
#include "view/ticker.hpp"

namespace ui::visualizer {

namespace {

using view::View;

/// Frame costs are handed to the level-of-detail rule in batches of this many frames.
constexpr std::size_t kTimingBatch = 10;
/// The playback position is read this far ahead, for the sound's way to the speakers.
constexpr std::chrono::microseconds kAhead{80'000};
constexpr double kProblemSpace = 24;

class TunnelViewState final : public view::State<TunnelView> {
 protected:
  // Takes the flight it is given or starts a fresh one. The ticker starts last, when all that a
  // tick reads is in place.
  void init() override {
    flight_ =
        view().flight ? view().flight : std::make_shared<TunnelFlight>(::visualizer::tunnel::TunnelScene::fresh());
    renderer_ = base::make<view::MeshRenderer>();
    frames_ = renderer_->source();
    player_ = context().service<playback::PlayerService>();
    calm_ = context().stage().host().reduceMotion();
    flight_->setInk(kDefaultInk, true);
    if (view().feed) view().feed->attach();
    // A flight passed in can outlive this state, so its listener holds only a weak reference.
    auto weak = base::weakFrom(this);
    flight_->scene().listen([weak] {
      if (auto self = weak.lock(); self && self->mounted()) self->paint();
    });
    ticker_.emplace(context(), [this](base::Duration elapsed) { tick(elapsed); });
    ticker_->start();
  }

  // Only a change of feed is followed here; the flight chosen in init stays. Each attach is paired
  // with one detach, here or in dispose.
  void updated(const TunnelView& before) override {
    if (before.feed != view().feed) {
      if (before.feed) before.feed->detach();
      if (view().feed) view().feed->attach();
    }
  }

  void dispose() override {
    // The ticker goes first, so that no tick runs during the teardown. The empty flight pointer
    // then tells draws and palette lookups still under way to stop.
    ticker_.reset();
    if (view().feed) view().feed->detach();
    flight_.reset();
  }

  // Shows either the rendered texture or, once a problem is set, a message in its place, both over
  // the plain background.
  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    std::vector<View> layers = {view::Positioned::fill(view::Box{.fill = view::Color(kBackground)})};
    if (!problem_.empty()) {
      layers.push_back(
          view::Positioned::fill(view::Box{.padding = view::Insets::all(kProblemSpace),
                                           .align = view::Alignment::center(),
                                           .child = view::Text{"The tunnel can't be drawn here: " + problem_ + ".",
                                                               fx.body.withColor(fx.colors.muted),
                                                               {.align = view::TextAlign::center}}}));
    } else {
      auto weak = base::weakFrom(this);
      View sized =
          view::LayoutBuilder{.builder = [weak, frames = frames_](view::Context& at, const view::Constraints& limits) {
            const view::Size size{limits.maxWidth, limits.maxHeight};
            const double scale = at.stage().scale();
            // The size is passed on after the layout pass, because the first one leads straight to
            // painting.
            at.afterFrame([weak, size, scale] {
              if (auto self = weak.lock(); self && self->mounted()) self->resized(size, scale);
            });
            return View(view::RepaintBoundary{.child = view::Texture{.source = frames}});
          }};
      layers.push_back(view::Positioned::fill(
          view::PointerListener{.onEvent =
                                    [weak](const view::PointerEvent& e, view::Point local) {
                                      if (e.kind != view::PointerKind::move) return;
                                      if (auto self = weak.lock(); self && self->mounted())
                                        self->flight_->pointer(local, self->size_, self->view().mouse);
                                    },
                                .child = sized}));
    }
    return view::Semantics{
        .label = "Tunnel visualizer",
        .child = view::Stack{.children = std::move(layers), .fit = view::StackFit::expand, .clip = true}};
  }

 private:
  // The first usable size paints at once instead of waiting for a tick; later sizes are picked up
  // by the next paint.
  void resized(view::Size size, double scale) {
    const bool first = size_.width <= 0;
    size_ = size;
    scale_ = scale;
    if (first) paint();
  }

  /// One displayed frame: the world moves on, and its notification paints it.
  void tick(base::Duration elapsed) {
    if (!flight_) return;
    // Read again on each tick, so that a change of the system's reduced motion setting takes
    // effect in mid-flight.
    calm_ = context().stage().host().reduceMotion();
    FlightInputs in{.speed = view().speed, .roll = view().roll, .calm = calm_};
    std::optional<kz::Track> track;
    if (player_) {
      if (auto entry = player_->currentEntry()) track = entry->track;
    }
    // Runs before the step, so a change to the default ink already applies to it.
    followArt(track);
    if (track) in.trackId = (*track)->id;
    if (view().feed) in.features = view().feed->featuresFor(track);
    // The position is passed only while playing; otherwise the input keeps its default. At 12.5
    // seconds the flight is told 12.58.
    if (player_ && track && player_->playing())
      in.position = static_cast<double>((player_->positionNow() + kAhead).count()) / 1e6;
    flight_->tick(std::chrono::duration_cast<std::chrono::microseconds>(elapsed), in);
  }

  /// Records the scene as it stands and hands it to the drawing thread; while a frame is being drawn the newest
  /// step waits for it.
  void paint() {
    if (!flight_ || size_.width <= 0 || size_.height <= 0) return;
    // Frames are never queued: a slow renderer skips steps instead of falling behind.
    if (busy_) {
      stale_ = true;
      return;
    }
    auto frame = TunnelPainter(flight_->scene()).paint(size_, scale_, renderer_->takeSpare());
    // Set before the draw is started, since the draw clears it and may do so early.
    busy_ = true;
    stale_ = false;
    base::spawn(draw(renderer_, std::move(frame)));
  }

  // Waits for one frame and deals with its outcome. The renderer is passed by value, which keeps
  // it alive across the wait.
  base::Task<> draw(std::shared_ptr<view::MeshRenderer> renderer, std::shared_ptr<const view::MeshFrame> frame) {
    std::optional<view::MeshTiming> timing;
    try {
      // An exception leaves `timing` empty, so it is handled like a render that returns none.
      timing = co_await renderer->render(std::move(frame));
    } catch (...) {
    }
    // Cleared on success and failure alike; if it stayed set, no further frame would be painted.
    busy_ = false;
    if (!mounted() || !flight_) co_return;
    if (!timing) {
      const auto why = renderer->problem();
      if (why != problem_) setState([&] { problem_ = why.empty() ? "drawing failed" : why; });
      co_return;
    }
    batch_.push_back(*timing);
    // Costs go on in tens, so at 60 frames a second the level of detail is reconsidered about six
    // times a second.
    if (batch_.size() >= kTimingBatch) {
      flight_->onTimings(batch_);
      batch_.clear();
    }
    // Records the scene as it is now, not as it was when the skipped paint was asked for.
    if (stale_) paint();
  }

  // Called on every tick, so it returns at once unless the track has changed. Tracks that share
  // artwork keep the ink they have, and a track without any goes back to the default.
  void followArt(const std::optional<kz::Track>& track) {
    const auto id = track ? std::optional((*track)->id) : std::nullopt;
    if (id == artTrackId_) return;
    artTrackId_ = id;
    const auto uri = track && view().artFor ? view().artFor(*track) : std::nullopt;
    if (uri == artUri_) return;
    artUri_ = uri;
    if (!uri) {
      flight_->setInk(kDefaultInk);
      return;
    }
    // Without the palette service the ink stays as it was.
    if (auto palettes = context().service<fx::ArtPalette>()) base::spawn(inkFrom(palettes, *uri));
  }

  // Takes the address by value, because the member it came from can change during the wait;
  // comparing the two afterwards shows whether the answer still applies. Artwork without a vivid
  // colour gets the default ink.
  base::Task<> inkFrom(std::shared_ptr<fx::ArtPalette> palettes, std::string uri) {
    const auto colours = co_await palettes->of(uri);
    // An answer for artwork the tunnel has moved on from is dropped.
    if (!mounted() || !flight_ || artUri_ != uri) co_return;
    flight_->setInk(vivid(colours).value_or(view::Color(kDefaultInk)));
  }

  std::shared_ptr<TunnelFlight> flight_;
  std::shared_ptr<view::MeshRenderer> renderer_;
  std::shared_ptr<view::TextureSource> frames_;
  std::shared_ptr<playback::PlayerService> player_;
  std::optional<view::Ticker> ticker_;
  // In logical pixels, and empty until the first layout; paint does nothing until then.
  view::Size size_;
  double scale_ = 1;
  bool calm_ = false;
  bool busy_ = false;
  // A step came in while a frame was being drawn; cleared when the next frame is recorded.
  bool stale_ = false;
  std::string problem_;
  std::vector<view::MeshTiming> batch_;
  // The track last looked up, stored even if it has no artwork, so that each change asks only
  // once.
  std::optional<std::string> artTrackId_;
  std::optional<std::string> artUri_;
};

}  // namespace

std::shared_ptr<view::StateBase> TunnelView::createState() const { return base::make<TunnelViewState>(); }

}  // namespace ui::visualizer
