/*
 * The driver's texture is shown beneath a black loading cover that an animation fades away while
 * the picture sharpens. Changes in the driver and ticks of the animation both ask for a rebuild,
 * and `build` reads the driver's problem, its view and the reveal value afresh each time. Data
 * also flows back: the layout step works out the render size and passes it to the driver once the
 * frame is over. The driver is started in `init` and closed in `dispose`.
 */
#include "ui/visualizer/milkdrop_view.hpp"

#include "eq/ui/eq_spectrum_view.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/states.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"
#include "view/texture.hpp"
#include "visualizer/milkdrop_driver.hpp"

namespace ui::visualizer {

namespace {

using view::View;

constexpr auto kReveal = std::chrono::milliseconds(1600);
/// The blur the picture sharpens out of, in pixels.
constexpr double kRevealBlur = 28;
constexpr double kProblemSpace = 24;

class MilkdropViewState final : public view::State<MilkdropView> {
 protected:
  void init() override {
    driver_ = base::make<::visualizer::MilkdropDriver>(context().service<playback::PlayerService>(), view().channel,
                                                       playback::TrackPcm::start);
    reveal_ = std::make_unique<view::Animation>(context(), kReveal);
    revealChanges_ = reveal_->listen([this] { setState(); });
    // The reveal starts only from its dismissed state, so further notices while it is due neither
    // restart nor disturb it.
    driverChanges_ = driver_->listen([this] {
      if (driver_->revealDue() && reveal_->status() == view::Animation::Status::dismissed) reveal_->forward();
      setState();
    });
    // Comes after both listeners are attached, so that a change reported straight away is heard.
    driver_->appear(view().presets, view().autoNext, eq::ui::eqTickersOf(context()));
  }

  // Presets are compared by pointer and handed on only when replaced. The channel is read in
  // `init` alone, so another one takes effect only with a new state.
  void updated(const MilkdropView& before) override {
    if (view().presets != before.presets) driver_->setPresets(view().presets);
    driver_->setAutoNext(view().autoNext);
  }

  // The listeners go first: the driver's callback uses `reveal_` and calls `setState`, and neither
  // may happen once teardown has begun.
  void dispose() override {
    driverChanges_.reset();
    revealChanges_.reset();
    reveal_.reset();
    driver_->close();
  }

  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    const auto secondary = fx.body.withColor(fx.colors.muted);
    // A weak reference, so that a queued after-frame call cannot keep the driver alive; if it is
    // gone, the size is dropped.
    std::weak_ptr<::visualizer::MilkdropDriver> weak = driver_;
    // The render size follows the space given; it is handed over after the frame.
    View sized = view::LayoutBuilder{.builder = [weak](view::Context& at, const view::Constraints& limits) {
      const double ratio = at.stage().scale();
      const auto [w, h] = ::visualizer::milkdropRenderSize(limits.maxWidth, limits.maxHeight, ratio);
      at.afterFrame([weak, w, h] {
        if (auto driver = weak.lock()) driver->want(w, h);
      });
      return View(view::Box{});
    }};
    // The size-reporting layer draws nothing itself and sits in both results below, so the driver
    // hears of size changes even while a problem is shown.
    std::vector<View> layers = {view::Positioned::fill(view::Box{.fill = view::Color(0xFF000000)}),
                                view::Positioned::fill(sized)};
    if (const auto& problem = driver_->problem()) {
      layers.push_back(view::Positioned::fill(
          view::Box{.padding = view::Insets::all(kProblemSpace),
                    .align = view::Alignment::center(),
                    .child = view::Text{*problem, secondary, {.align = view::TextAlign::center}}}));
      return view::Stack{.children = std::move(layers), .fit = view::StackFit::expand, .clip = true};
    }
    const double v = reveal_->value();
    if (driver_->view() && v > 0) {
      layers.push_back(view::Positioned::fill(view::Texture{.source = driver_->view()->texture()}));
      // The blur holds at 28 until a fifth of the reveal has passed, then eases to 0: at v = 0.6
      // it is 14, a sigma of 7. The last trace, under 0.1, is not worth a layer.
      const double blur = kRevealBlur * (1 - view::curves::interval(0.2, 1.0, view::curves::easeInOutCubic)(v));
      if (blur > 0.1) layers.push_back(view::Positioned::fill(view::BackdropBlur{.sigma = blur / 2}));
    }
    if (v < 1) {
      // The words are gone after a fifth of the reveal (320 ms) and the cover after three fifths
      // (960 ms). Once the words reach zero an empty box replaces them, so no spinner is built
      // under a fading cover.
      const double cover = 1 - view::curves::interval(0, 0.6, view::curves::easeOut)(v);
      const double words = 1 - view::curves::interval(0, 0.2, view::curves::easeOut)(v);
      View loading = view::Box{};
      if (words > 0) {
        loading = view::Opacity{.opacity = words,
                                .child = view::Row{.children = {fx::FxSpinner{.size = 14}, view::Gap{8},
                                                                view::Text{"Loading visualizer…", secondary}},
                                                   .cross = view::CrossAxis::center,
                                                   .shrink = true}};
      }
      layers.push_back(view::Positioned::fill(view::Opacity{
          .opacity = cover,
          .child = view::Box{.align = view::Alignment::center(), .fill = view::Color(0xFF000000), .child = loading}}));
    }
    return view::Semantics{
        .label = "MilkDrop visualizer",
        .child = view::Stack{.children = std::move(layers), .fit = view::StackFit::expand, .clip = true}};
  }

 private:
  // Shared rather than unique so that the layout builder can hold a weak reference.
  std::shared_ptr<::visualizer::MilkdropDriver> driver_;
  std::unique_ptr<view::Animation> reveal_;
  base::Subscription revealChanges_;
  base::Subscription driverChanges_;
};

}  // namespace

std::shared_ptr<view::StateBase> MilkdropView::createState() const { return base::make<MilkdropViewState>(); }

}  // namespace ui::visualizer
