/*
 * Builds the dialog frame, the alert layout on top of it and the routes that put either over a
 * blurred page. The frame's surface is a gradient with a grain image painted over it; the image is
 * computed once and then shared by all dialogs. A route opened from a caller also carries that
 * caller's toast host into the dialog's own tree. The two coroutines at the end reduce a closed
 * dialog's optional answer to a plain bool or to nothing.
 */
#include "ui/fx/dialog.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "theme/fx_theme.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/image.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace fx {

using view::Box;
using view::View;

namespace {

constexpr double kBlur = 6;
constexpr double kTintOpacity = 0.2;

/// A shadow written as CSS writes one (offset down, blur, spread).
view::Shadow css(Color color, double y, double blur, double spread) {
  // CSS takes half the blur as the sigma, and this solves sigma = 0.57735 * blur + 0.5 for the
  // blur: 24 has a sigma of 12 and becomes about 19.92. Blurs below 1 would come out negative; the
  // smallest used here is 2.
  return {.color = color, .offset = {0, y}, .blur = (blur / 2 - 0.5) / 0.57735, .spread = spread};
}

constexpr int kGrainTile = 160;
constexpr double kGrainOpacity = 0.07;
constexpr Color kEdgeHighlight = 0x0DFFFFFF;

/// A fixed generator of reals in [0, 1), so that the grain is the same on every run.
class Noise {
 public:
  // Steps a linear congruential generator, whose unsigned overflow is the intended wrap at 2^64.
  // The top 53 bits are used, as the low ones are the least random and 53 is what a double holds
  // exactly; the result therefore stays below 1.
  double next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) / static_cast<double>(1ULL << 53);
  }

 private:
  // The fixed start value is what makes the grain repeat from run to run.
  std::uint64_t state_ = 160;
};

/// The film-grain tile: soft grey points of varied tone and alpha, made once for the run.
const view::Image& grainTile() {
  // Built on the first call and kept until the program ends, so the reference handed out stays
  // valid.
  static const view::Image tile = [] {
    Noise noise;
    std::vector<std::uint32_t> pixels(kGrainTile * kGrainTile);
    // Three draws summed and centred on 0 give a bell shape, so middle levels are the most
    // frequent. `spread` sets the width: 0.18 reaches levels 2 to 9 and 0.24 levels 1 to 10, out
    // of 0 to 11.
    const auto level = [&noise](double spread) {
      const double sum = noise.next() + noise.next() + noise.next() - 1.5;
      return std::clamp(static_cast<int>(std::floor((sum * spread + 0.5) * 12)), 0, 11);
    };
    // Row by row, each pixel drawing its tone and then its alpha from the noise.
    for (auto& pixel : pixels) {
      const int tone = level(0.18);
      const int alpha = level(0.24);
      // The middle of the level's band on a scale of 255: level 6 gives 6.5 / 12 * 255, rounded to
      // 138.
      const double grey = std::round((tone + 0.5) / 12 * 255);
      const double a = std::round((alpha + 0.5) / 12 * 255);
      // Colour is stored multiplied by alpha: grey 138 at alpha 138 gives 75, and the pixel
      // becomes 0x8A4B4B4B with alpha in the top byte.
      const auto premultiplied = static_cast<std::uint32_t>(std::lround(grey * a / 255));
      pixel = (static_cast<std::uint32_t>(a) << 24) | (premultiplied << 16) | (premultiplied << 8) | premultiplied;
    }
    return view::Image::fromPixels(kGrainTile, kGrainTile, pixels);
  }();
  return tile;
}

/// The grain over a dialog's surface and the hairline of light along its top edge.
void paintGrain(view::Canvas& canvas, view::Size size) {
  // Screen blending can only lighten, so the grain does not darken the panel.
  canvas.tileImage(grainTile(), view::Rect::of({}, size), kGrainOpacity, view::BlendMode::screen);
  // One pixel in from each side, so that the highlight lies inside the border. A dialog too small
  // to have an inside keeps the grain and skips the rest.
  const view::Rect inner{1, 1, size.width - 2, size.height - 2};
  if (inner.empty()) return;
  canvas.save();
  canvas.clipRounded(inner, view::Radii::all(15));
  // The path is a rectangle with the rounded inside, moved down by one pixel, cut out of it.
  // Clipped to the unmoved inside, what is left is a sliver one pixel high along the top. The
  // rectangle is 2 taller than the surface so that the moved shape still lies within it at the
  // bottom.
  view::Path outside;
  outside.addRect(view::Rect{0, 0, size.width, size.height + 2});
  outside.addRounded(inner.translated({0, 1}), view::Radii::all(15));
  canvas.fillPath(outside, kEdgeHighlight, true);
  canvas.restore();
}

const std::vector<view::Shadow>& darkShadows() {
  static const std::vector<view::Shadow> shadows = {css(0x80000000, 1, 2, 0), css(0x99000000, 10, 24, -8),
                                                    css(0xB3000000, 32, 64, -24)};
  return shadows;
}

}  // namespace

// Nests the layers from the outside in: inset and alignment, then the announced role and label,
// then a focus scope, then the visible frame. The frame clips, which keeps the grain and the child
// within the rounded corners.
View FxDialog::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const Color panel = fx.colors.panel;
  return Box{.padding = inset,
             .align = align,
             .child = view::Semantics{
                 .role = role,
                 .label = label,
                 .child = view::FocusScope{
                     .child = Box{.gradient = view::Gradient{.from = {-0.42, -0.91},
                                                             .to = {0.42, 0.91},
                                                             .stops = {{0, Color::lerp(panel, Color::white, 0.03)},
                                                                       {0.45, panel},
                                                                       {1, Color::lerp(panel, Color::black, 0.03)}}},
                                  .radius = fx.radii.dialog,
                                  .border = {1, fx.colors.border},
                                  .shadows = darkShadows(),
                                  .clip = true,
                                  .child = view::CustomPaint{.painter = paintGrain, .child = child}}}}};
}

View FxAlertDialog::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // Each pill is converted to a view here, as the row below takes views.
  std::vector<View> pills(actions.begin(), actions.end());
  std::vector<View> middle;
  // Text and content each bring their own gap above, so leaving one out leaves no hole.
  if (!text.empty()) {
    middle.push_back(view::Gap{12});
    middle.push_back(view::Text{text, fx.row.withSize(13.5).withColor(fx.colors.muted)});
  }
  if (content) {
    middle.push_back(view::Gap{12});
    middle.push_back(content);
  }
  std::vector<View> column = {view::Text{title, fx.heading}};
  // Only the middle goes into the scroll area, and it is flexible, so the title and the pills stay
  // in sight when a long text or form runs out of height.
  if (scrollable) {
    column.push_back(view::Flexible{
        .child = view::Scroll{
            .segments = {view::Piece{
                .child = view::Column{.children = middle, .cross = view::CrossAxis::stretch, .shrink = true}}},
            .shrink = true}});
  } else {
    column.insert(column.end(), middle.begin(), middle.end());
  }
  column.push_back(view::Gap{24});
  column.push_back(view::Row{.children = pills, .gap = 8, .main = view::MainAxis::end});
  // The title doubles as the name the alert is announced with.
  return FxDialog{
      .child = Box{.maxWidth = 440,
                   .padding = view::Insets::all(24),
                   .child = view::Column{.children = column, .cross = view::CrossAxis::start, .shrink = true}},
      .role = view::Role::alertDialog,
      .label = title};
}

view::Route fxDialogRoute(std::function<View(view::Context&)> builder, bool barrierDismissible) {
  // The blur and tint are drawn here as the lowest layer of the stack, which is why the route's
  // own barrier colour is passed as transparent. The tint is read while building, so it follows
  // the theme.
  auto route = view::dialogRoute(
      [builder](view::Context& c) -> View {
        const Color tint = theme::fxOf(c).colors.base.withOpacity(kTintOpacity);
        return view::Stack{
            .children = {view::Positioned::fill(view::Barrier{
                             .ignore = true, .child = view::BackdropBlur{.sigma = kBlur, .child = Box{.fill = tint}}}),
                         builder(c)},
            .align = view::Alignment::center(),
            .fit = view::StackFit::expand};
      },
      barrierDismissible, Color::transparent);
  route.name = "dialog";
  return route;
}

view::Route fxDialogRoute(view::Context& caller, std::function<View(view::Context&)> builder, bool barrierDismissible) {
  // What the dialog starts says how it went where its caller's messages show.
  auto host = toastHostOf(caller);
  // The dialog is built below the host it is given, so that its own views find it.
  return fxDialogRoute(
      [builder, host](view::Context&) -> View {
        return withToastHost(
            host, view::LayoutBuilder{[builder](view::Context& c, const view::Constraints&) { return builder(c); }});
      },
      barrierDismissible);
}

// Takes the task by value so that it lives in the coroutine's frame while the dialog is open. A
// dismissed dialog yields no value, which counts as false.
base::Task<bool> answeredYes(base::Task<std::optional<bool>> shown) {
  auto answer = co_await std::move(shown);
  co_return answer.value_or(false);
}

base::Task<> untilClosed(base::Task<std::optional<bool>> shown) { co_await std::move(shown); }

}  // namespace fx
