/*
 * Builds a scroll page whose header folds from an open height to a pinned bar, over a photo or
 * backdrop that fades into the page. HeroScrollState lays out a hidden copy of the open content to
 * learn the open height; frame() then draws the header for each collapse t, from 0 (open) to 1
 * (bar). The photo may run on below the header: spillBand() draws that part under the page and has
 * to agree with frame() on the photo's box, the cut and the fade. HeroPhotoState loads the photo
 * for its size in device pixels and dims it by its measured light.
 */
#include "ui/fx/hero.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "base/signal.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/backdrops.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/shadow.hpp"
#include "ui/fx/value_notifier.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/picture.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"

namespace fx {

using view::Box;
using view::Color;
using view::View;

namespace {

constexpr double kTopPadding = 36;
constexpr double kPageLuma = 0.08460235294117646;
constexpr base::Duration kPhotoFade{400};
constexpr base::Duration kDimGlide{250};
/// The photo covers the header, cropped a little above its middle: an artist's face sits high in a photo.
constexpr view::Fit kPhotoFit = view::Fit::coverHigh;
/// A header's width from which it opens at its full size, and the width at which it is smallest.
constexpr double kRoomyWidth = 960;
constexpr double kNarrowWidth = 720;
/// The open artwork's share of its full size and the open title's size in the narrowest header.
constexpr double kNarrowArt = 0.65;
constexpr double kNarrowTitle = 36;

double lerp(double a, double b, double t) { return a + (b - a) * t; }
double unit(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// Falls evenly from 1 at t = 0 to 0 at t = 0.8; t = 0.4 gives 0.5.
double CollapsingHero::photoAt(double t) { return unit(1 - t / 0.8); }

double heroRoom(double width) {
  if (!std::isfinite(width)) return 1;
  return unit((width - kNarrowWidth) / (kRoomyWidth - kNarrowWidth));
}

double heroCollapse(double open, double height) {
  // An open height no larger than the bar has nothing to fold; it counts as collapsed, and the
  // division below does not meet zero.
  if (open <= CollapsingHero::kBar) return 1;
  return unit((open - height) / (open - CollapsingHero::kBar));
}

// The length to add after the content so that a page which scrolls at all can scroll by the whole
// range and fold its header. With a viewport of 800, 900 px of content and a range of 300 it adds
// 200, as 1100 px is exactly one viewport plus the range. Content that fits the viewport gets
// nothing added, and the header stays open.
double heroFoldRoom(double viewport, double preceding, double range) {
  if (preceding <= viewport) return 0;
  return std::clamp(viewport + range - preceding, 0.0, range);
}

// Takes the luma at the 80th percentile of the pixels that are at least half opaque, so a few
// bright spots do not decide it. With five such pixels the index is lround(4 * 0.8) = 3, the
// second brightest. Without any there is no value.
std::optional<double> lightOf(const std::vector<std::uint8_t>& rgba) {
  std::vector<double> luma;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    if (rgba[i + 3] < 128) continue;
    luma.push_back((0.2126 * rgba[i] + 0.7152 * rgba[i + 1] + 0.0722 * rgba[i + 2]) / 255);
  }
  if (luma.empty()) return std::nullopt;
  std::sort(luma.begin(), luma.end());
  return luma[static_cast<std::size_t>(std::lround(static_cast<double>(luma.size() - 1) * 0.8))];
}

namespace {

double easeInOutSine(double x) { return -(std::cos(std::numbers::pi * x) - 1) / 2; }

/// The fade profile at `y` px below the top of a header `open` px high.
double profile(double open, double y) { return easeInOutSine(unit((y - 0.25 * open) / (0.75 * open + 180))); }

}  // namespace

// Thirteen stops follow the fade profile of an open header, which goes over to a straight ramp as
// t reaches 1. With `over`, the box is 2 px taller than the header: the ramp ends at c and the
// last stop holds its value through the extra 2 px. For a header of 398 px, c is 0.995.
view::Gradient heroFade(double open, double t, std::optional<double> over, Color page) {
  const double c = over ? *over / (*over + 2) : 1;
  view::Gradient g;
  for (int i = 0; i <= 12; ++i)
    g.stops.push_back({i / 12.0 * c, page.withOpacity(lerp(profile(open, open * i / 12), i / 12.0, t))});
  if (over) g.stops.push_back({1.0, page.withOpacity(lerp(profile(open, open), 1, t))});
  return g;
}

// Carries the fade on below the header in a box of 182 px: 2 px that overlap the header's end,
// then 180 px. The first two stops have the strength heroFade() ends with, so the two join without
// a step, and the profile reaches 1 at the last.
view::Gradient spillFade(double open, double t, Color page) {
  view::Gradient g;
  g.stops.push_back({0, page.withOpacity(lerp(profile(open, open), 1, t))});
  for (int i = 0; i <= 12; ++i) {
    const double b = profile(open, open + 15 * i);
    g.stops.push_back({2.0 / 182 + (i / 12.0) * 180 / 182, page.withOpacity(b == 1 ? 1 : (1 - t) * b + t)});
  }
  return g;
}

// Rounds down to a whole device pixel: 100.4 at scale 1.5 is 150.6 pixels, cut to 150, which is
// 100. The header and the band below it both cut here, so neither a gap nor a doubled row shows
// between them.
double seam(double y, double scale) { return std::floor(y * scale) / scale; }

// Covering a picture with the page's colour at opacity d leaves 1 - d of their difference in
// light, so 1 - 0.25 / delta brings it down to 0.25. A delta of 0.5 gives 0.5; from about 0.74 the
// cap of 0.66 holds and the difference stays larger.
double dimFor(double light) {
  const double delta = std::abs(light - kPageLuma);
  if (delta <= 0.25) return 0;
  return std::clamp(1 - 0.25 / delta, 0.0, 0.66);
}

namespace {

// ---- measuring ----

/// The open height of a hero, measured from a copy of its open content.
using HeroExtent = ValueNotifier<double>;

/// Lays its child out at the width given and reports the child's height; takes no room, paints nothing and is
/// never hit.
struct Measure {
  std::shared_ptr<HeroExtent> extent;
  View child;
  std::unique_ptr<view::Element> createElement() const;
};

// Measures the child during layout but publishes the height only after the frame, because the
// listener rebuilds the page.
class MeasureElement final : public view::SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<Measure>().child); }
  view::Size performLayout(const view::Constraints& c) override {
    if (!child_) return c.smallest();
    const double height = child_->layout({c.maxWidth, c.maxWidth, 0, view::kInfinity}).height;
    // Only a changed height is announced; otherwise each rebuild would lay out, announce and
    // rebuild again without end. The callback holds the extent itself, so it does not depend on
    // this element.
    if (auto extent = description<Measure>().extent; extent && height != extent->value()) {
      // The header is built again with its new open height after this frame.
      ownStage().afterFrame([extent, height] { extent->set(height); });
    }
    return c.smallest();
  }
  void paint(view::Canvas&) override {}

 public:
  bool hitTest(view::HitTest&, view::Point) override { return false; }
};

std::unique_ptr<view::Element> Measure::createElement() const { return std::make_unique<MeasureElement>(); }

// ---- the photo ----

/// The lights measured so far and the measurements running, by the photo's key in the picture cache: some servers
/// hand out a new address for the same photo at each call (UI thread, kept for the run).
struct PhotoLights {
  std::map<std::string, double> light;
  std::map<std::string, base::Task<std::optional<double>>> measuring;
};

PhotoLights& lightsMeasured() {
  static PhotoLights lights;
  return lights;
}

// Runs on after its caller, so the cache and the address are taken by value. The photo is squeezed
// into 48 by 48 without a crop, so all of it counts, and a failed load gives no value instead of
// an exception.
base::Task<std::optional<double>> measureLight(std::shared_ptr<view::PictureCache> cache, std::string uri) {
  const auto key = artKey(uri);
  std::optional<double> light;
  try {
    const auto small = co_await cache->get(uri, key, 48, 48, view::Fit::fill, 1);
    light = lightOf(straightRgba(small));
  } catch (const std::exception&) {
  }
  auto& lights = lightsMeasured();
  if (light) lights.light[key] = *light;
  lights.measuring.erase(key);  // without a value the next showing measures again
  co_return light;
}

/// Whether the photo has fully faded in (the backdrop under it then goes).
using Shown = ValueNotifier<bool>;

struct HeroPhoto {
  std::string uri;
  std::shared_ptr<Shown> shown;
  std::shared_ptr<view::StateBase> createState() const;
};

// Keeps one image, its fade-in and its dim. Each layout asks for the photo at the current size;
// the answer comes at once from the cache or later through load(), and the old image stays until
// then.
class HeroPhotoState final : public view::State<HeroPhoto> {
 protected:
  void init() override {
    fade_ = std::make_shared<view::Animation>(context(), kPhotoFade, 0.0);
    dim_ = std::make_shared<view::Animation>(context(), kDimGlide, 0.0);
    fadeDone_ = fade_->onStatus([this](view::Animation::Status s) {
      if (s == view::Animation::Status::completed) tell();
    });
  }
  void updated(const HeroPhoto& previous) override {
    // The keys are compared, not the addresses, so a new address for the same photo loads nothing
    // again.
    if (artKey(previous.uri) == artKey(view().uri)) return;
    // An empty wish makes the next layout ask again, and the new generation drops loads still
    // running for the old photo.
    wanted_ = {};
    ++generation_;
  }
  void dispose() override {
    fadeDone_.reset();
    fade_.reset();
    dim_.reset();
  }
  View build(view::Context&) override {
    return view::LayoutBuilder{[this](view::Context& c, const view::Constraints& cons) { return shown(c, cons); }};
  }

 private:
  View shown(view::Context& c, const view::Constraints& cons) {
    const view::Size box = cons.biggest();
    const double scale = c.stage().scale();
    const int w = static_cast<int>(std::ceil(box.width * scale)), h = static_cast<int>(std::ceil(box.height * scale));
    if (w > 0 && h > 0) ask(c, w, h, scale);
    // Comes after ask(), which starts the measurement that this looks up.
    followLight();
    const Color panel = theme::fxOf(c).colors.panel;
    auto painter = [img = image_, fade = fade_, dim = dim_, panel](view::Canvas& canvas, view::Size s) {
      if (!img) return;
      const double a = view::curves::easeOut(fade->value());
      if (a <= 0) return;
      // Photo, dim and scrim are joined into one group, so they fade in as one picture; faded
      // singly, each would let the backdrop through by itself.
      canvas.beginGroup();
      const view::Size logical = img.logicalSize();
      canvas.drawImage(img, view::Rect::of({(s.width - logical.width) / 2, (s.height - logical.height) / 2}, logical));
      if (dim->value() > 0) canvas.fillRect(view::Rect::of({}, s), panel.withOpacity(dim->value()));
      view::Gradient scrim{
          .from = view::Alignment::centerLeft(),
          .to = view::Alignment::centerRight(),
          .stops = {{0, panel.withOpacity(0.72)}, {0.3, panel.withOpacity(0.5)}, {0.65, panel.withOpacity(0)}}};
      canvas.fillRounded(view::Rect::of({}, s), view::Radii{}, scrim);
      canvas.endGroup(a);
    };
    // The fade repaints it frame by frame; a change of dim (a short glide, now and then) builds it again.
    return view::RepaintBoundary{.child =
                                     view::Listen{.notifier = dim_, .builder = [painter, fade = fade_](view::Context&) {
                                                    return View(view::CustomPaint{.painter = painter, .repaint = fade});
                                                  }}};
  }

  void ask(view::Context& c, int w, int h, double scale) {
    const std::string& uri = view().uri;
    const auto key = artKey(uri);
    const auto want = std::tuple{key, w, h};
    if (want == wanted_) return;
    wanted_ = want;
    // A load for the size the photo had before must not land after this one.
    ++generation_;
    auto cache = c.service<view::PictureCache>();
    if (!cache) return;
    auto& lights = lightsMeasured();
    // The header and its band show the same photo; the shared maps keep them from measuring it
    // twice.
    if (!lights.light.count(key) && !lights.measuring.count(key))
      lights.measuring.emplace(key, measureLight(cache, uri));
    // A cached image is set during this build, before the painter copies it, so it needs no
    // setState().
    if (auto hit = cache->cached(key, w, h, kPhotoFit)) {
      arrived(*hit, true);
      return;
    }
    base::spawn(load(cache, uri, w, h, scale, generation_));
  }

  /// Sets the dim for the photo's light: the first at once, later changes over 250 ms.
  void followLight() {
    auto& lights = lightsMeasured();
    const auto key = artKey(view().uri);
    const auto it = lights.light.find(key);
    const double target = it != lights.light.end() ? dimFor(it->second) : 0;
    if (target == dimTarget_) return;
    dimTarget_ = target;
    if (!dimSet_) {
      dimSet_ = true;
      dim_->setValue(target);
    } else {
      dim_->animateTo(target);
    }
    if (it == lights.light.end()) {
      if (auto m = lights.measuring.find(key); m != lights.measuring.end())
        base::spawn(rebuildWhenMeasured(m->second, key));
    }
  }

  base::Task<> rebuildWhenMeasured(base::Task<std::optional<double>> measuring, std::string key) {
    const auto light = co_await std::move(measuring);
    if (light && mounted() && artKey(view().uri) == key) setState();
  }

  base::Task<> load(std::shared_ptr<view::PictureCache> cache, std::string uri, int w, int h, double scale,
                    std::uint64_t generation) {
    view::Image image;
    try {
      image = co_await cache->get(uri, artKey(uri), w, h, kPhotoFit, scale);
    } catch (const std::exception&) {
    }
    // A load that failed, or that ends after the size or the photo has changed, leaves the image
    // as it is.
    if (!mounted() || generation != generation_ || !image) co_return;
    arrived(image, false);
    setState();
  }

  void arrived(const view::Image& image, bool fromMemory) {
    // Only the first image fades in; a later one, such as one for a new size, replaces it at once.
    const bool first = !image_;
    image_ = image;
    if (!first) return;
    if (fromMemory) {
      fade_->setValue(1);
      tell();
    } else {
      fade_->forward();
    }
  }

  void tell() {
    // Put off until after the frame, as arrived() can run inside a layout and the page's listener
    // on `shown` calls setState().
    context().afterFrame([weak = std::weak_ptr<StateBase>(base::sharedFrom(static_cast<StateBase*>(this))), this] {
      if (weak.lock() && mounted() && view().shown) view().shown->set(true);
    });
  }

  std::shared_ptr<view::Animation> fade_;
  std::shared_ptr<view::Animation> dim_;
  base::Subscription fadeDone_;
  view::Image image_;
  std::tuple<std::string, int, int> wanted_;
  std::uint64_t generation_ = 0;
  // Lies outside the 0 to 0.66 that dimFor() gives, so the first followLight() does set a value.
  double dimTarget_ = -1;
  bool dimSet_ = false;
};

std::shared_ptr<view::StateBase> HeroPhoto::createState() const { return base::make<HeroPhotoState>(); }

// ---- the header ----

/// A child folded along one axis by `factor`, at `opacity`, hit only while `interactive`.
View fold(View child, double factor, double opacity, view::Alignment align, bool vertical, bool interactive) {
  View folded = view::Fold{.factor = unit(factor), .vertical = vertical, .align = align, .child = std::move(child)};
  if (opacity < 1) folded = view::Opacity{.opacity = unit(opacity), .child = folded};
  // Folded away, it takes neither the pointer nor the keyboard's focus.
  return view::Barrier{.ignore = !interactive, .child = view::ExcludeFocus{.exclude = !interactive, .child = folded}};
}

/// The header's content at collapse `t` in a header `width` wide; `measuring` leaves out what does not change its
/// open height.
View contentAt(view::Context& c, const CollapsingHero& hero, double t, bool measuring, double width) {
  // The changes are staged along t: kind and details fade by 0.35 and fold by 0.5, the title is
  // held to two lines from 0.5, the bar's actions come in from 0.5, and the page's own actions
  // fade from 0.5 to 0.6 and fold by 0.7. Artwork, title size and padding change over the whole
  // range.
  const auto& fx = theme::fxOf(c);
  // A narrow page opens with smaller artwork and title, so that the tracks still show under them.
  const double room = heroRoom(width);
  // For an artSize of 200 in a header 840 px wide, room is 0.5, the share 0.825 and the open
  // artwork 165 px.
  const double d = lerp(hero.artSize * lerp(kNarrowArt, 1, room), CollapsingHero::kBarArt, t);
  const view::TextStyle& hero52 = fx.pageHero;
  const double size = lerp(lerp(kNarrowTitle, hero52.size, room), 24, t);
  const view::TextStyle titleStyle = hero52.withSize(size).withTracking(hero52.tracking * size / hero52.size);
  const double m = hero52.height > 0 ? hero52.height : 1;
  // p folds the bar's actions in from t = 0.5 to 0.6; q fades and slides them over 0.5 to 0.8.
  // They take input once p is 1 and the page's actions while it is below, so just one of the two
  // rows answers at a time.
  const double p = view::curves::easeInOut(unit((t - 0.5) / 0.1));
  const double q = view::curves::easeOut(unit((t - 0.5) / 0.3));

  // For measuring, an empty box of the same size will do, and hero.art is not called a second
  // time.
  View art = Box{.width = d, .height = d};
  if (!measuring) {
    art = Box{.width = d,
              .height = d,
              .radius = hero.roundArt ? d / 2 : 8,
              .shadows = {boxShadow(Color(0x73000000), {0, lerp(22, 4, t)}, lerp(50, 14, t))},
              .child = hero.art ? hero.art(c, t == 0) : View()};
  }

  // The page's title is its heading for assistive technology, as the list pages' titles are.
  std::vector<View> titleRow = {view::Expanded{
      .child = view::Semantics{
          .role = view::Role::heading,
          .label = hero.title,
          .child = view::ExcludeSemantics{.child = view::Tap{.onTap = hero.onTitle,
                                                             .child = view::Text{hero.title,
                                                                                 titleStyle,
                                                                                 {.maxLines = t >= 0.5   ? 2
                                                                                              : room < 1 ? 3
                                                                                                         : 4,
                                                                                  .ellipsis = true}}}}}}};
  if (!measuring && hero.barActions) {
    titleRow.push_back(fold(
        view::Transform::translate(
            (1 - q) * 12, 0,
            Box{.height = 32, .padding = {16, 0, 0, 0}, .align = view::Alignment::center(), .child = hero.barActions}),
        p, q, view::Alignment::centerRight(), false, p >= 1));
  }

  std::vector<View> column;
  if (!hero.kind.empty()) {
    column.push_back(fold(
        view::Column{.children = {FxLabel{hero.kind}, view::Gap{12}}, .cross = view::CrossAxis::start, .shrink = true},
        1 - unit(t / 0.5), 1 - unit(t / 0.35), view::Alignment::bottomLeft(), true, false));
  }
  column.push_back(view::Row{.children = std::move(titleRow), .main = view::MainAxis::spaceBetween});
  if (hero.details)
    column.push_back(fold(hero.details, 1 - unit(t / 0.5), 1 - unit(t / 0.35), view::Alignment::topLeft(), true, true));
  if (hero.actions) {
    // The row has faded out (as the bar's pills fold in) before it folds, so a header left half folded never shows
    // the tops of its buttons cut off under the bar's.
    column.push_back(
        fold(view::Column{.children = {view::Gap{18}, hero.actions}, .cross = view::CrossAxis::start, .shrink = true},
             1 - unit((t - 0.6) / 0.1), 1 - unit((t - 0.5) / 0.1), view::Alignment::topLeft(), true, p < 1));
  }
  // At t = 1 the gap lifts the title row, whose height is its 24 px text or the 32 px actions if
  // those are taller, to the middle of a 48 px row: with m = 1 it is (48 - 32) / 2 = 8 px. At t =
  // 0 it is nothing.
  const double lineBox = std::max(24 * m, 32.0);
  column.push_back(view::Gap{(48 - lineBox) / 2 * t});

  // Only the measured copy has the top padding. The real content hangs from the header's bottom,
  // where the measured height already leaves that room above it.
  return Box{.padding = {32, measuring ? kTopPadding : 0, 32, lerp(40, 16, t)},
             .child = view::Row{
                 .children = {art, view::Gap{lerp(lerp(24, 32, room), 16, t)},
                              view::Expanded{.child = Box{.minHeight = d,
                                                          .align = view::Alignment::bottomLeft(),
                                                          .child = view::Column{.children = std::move(column),
                                                                                .cross = view::CrossAxis::stretch,
                                                                                .shrink = true}}}},
                 .cross = view::CrossAxis::start}};
}

/// The header's content at collapse `t`, laid out for the width it is given.
View content(view::Context&, const CollapsingHero& hero, double t, bool measuring) {
  return view::LayoutBuilder{[hero, t, measuring](view::Context& c, const view::Constraints& constraints) {
    return contentAt(c, hero, t, measuring, constraints.maxWidth);
  }};
}

/// The header's layers at collapse `t` and height `h`, for an open height `open`.
View frame(view::Context& c, const CollapsingHero& hero, double open, double t, double h,
           const std::shared_ptr<Shown>& shown) {
  const auto& colors = theme::fxOf(c).colors;
  const double spillBy = hero.spill && hero.photo ? CollapsingHero::kSpill : 0;
  const bool spilling = spillBy > 0 && t < 1;
  // A spilling header is cut at a whole device pixel, where the band takes over; otherwise the
  // pictures stop 1 px short and the panel fills the last row.
  const double edge = spilling ? seam(h, c.stage().scale()) : h - 1;
  std::vector<View> pictures;
  // The backdrop stays until the photo has fully faded in. The keys let the photo keep its state
  // when the backdrop before it leaves the list.
  if (!hero.photo || !shown->value())
    pictures.push_back(View(view::RepaintBoundary{.child = ArtBackdrop{.uri = hero.image}}).keyed("backdrop"));
  if (hero.photo) {
    pictures.push_back(View(view::Opacity{.opacity = CollapsingHero::photoAt(t),
                                          .child = HeroPhoto{.uri = *hero.photo, .shown = shown}})
                           .keyed("photo"));
  }
  // A layer hung from the top at `height`, cut off at `bottom`.
  auto hung = [](View child, double height, double bottom) -> View {
    return view::Positioned{
        .left = 0,
        .top = 0,
        .right = 0,
        .height = std::max(0.0, bottom),
        .child = view::Stack{.children = {view::Positioned{
                                 .left = 0, .top = 0, .right = 0, .height = height, .child = std::move(child)}},
                             .fit = view::StackFit::expand,
                             .clip = true}};
  };
  // The pictures keep the open height plus the spill while the header shrinks, and only the cut
  // moves. So the photo keeps its size and place and is not loaded again at each scroll step.
  std::vector<View> layers = {
      spilling ? hung(Box{.fill = colors.panel}, h, edge) : View(view::Positioned::fill(Box{.fill = colors.panel})),
      hung(view::Stack{.children = pictures, .fit = view::StackFit::expand}, std::max(open, h) + spillBy, edge)};
  if (spilling) {
    layers.push_back(hung(Box{.gradient = heroFade(open, t, h, colors.panel)}, h + 2, edge));
  } else {
    const view::Gradient plain{
        .stops = {{0, colors.panel.withOpacity(0)}, {0.55, colors.panel.withOpacity(0.55)}, {1, colors.panel}}};
    layers.push_back(
        view::Positioned::fill(Box{.gradient = spillBy > 0 ? heroFade(open, t, std::nullopt, colors.panel) : plain}));
  }
  layers.push_back(view::Positioned{.left = 0, .right = 0, .bottom = 0, .child = content(c, hero, t, false)});
  // The top moves up with the fold: with 50 px folded it is 36 - 50 = -14, so the piece travels
  // with the scrolled page until it has faded out at 0.35.
  if (hero.library && t < 0.35) {
    layers.push_back(view::Positioned{
        .top = kTopPadding - (open - h),
        .right = 32,
        .child =
            view::Barrier{.ignore = true, .child = view::Opacity{.opacity = 1 - t / 0.35, .child = hero.library}}});
  }
  if (hero.pinned && t >= 1) {
    layers.push_back(
        view::Positioned{.left = 0, .right = 0, .bottom = 0, .height = 1, .child = Box{.fill = colors.hairline}});
  }
  return view::Stack{.children = std::move(layers), .fit = view::StackFit::expand, .clip = true};
}

/// The photo's band below the header of a page scrolled by `offset`: the same photo, placed as in the header, cut to
/// the strip under the header's bottom edge and faded into the page.
View spillBand(view::Context& c, const std::string& photo, double open, double offset) {
  if (open <= 0) return View();
  // The same collapse as the header's, worked out from the scroll offset, so that photo and fade
  // agree on both sides of the cut.
  const double t = open > CollapsingHero::kBar ? unit(offset / (open - CollapsingHero::kBar)) : 1;
  const double top = seam(open - offset, c.stage().scale());
  const double bottom = open - offset + CollapsingHero::kSpill;
  if (bottom <= 0 || t >= 1) return View();
  const Color page = theme::fxOf(c).colors.panel;
  // The strip starts at the cut, and the photo in it is moved up by the same amount, so it fills
  // the same box as in the header, open height plus spill. The gradient starts 2 px above the
  // unrounded edge, which is the overlap spillFade() reckons with.
  return view::Barrier{
      .ignore = true,
      .child = view::Opacity{
          .opacity = CollapsingHero::photoAt(t),
          .child = view::Stack{
              .children = {view::Positioned{
                  .left = 0,
                  .top = top,
                  .right = 0,
                  .height = std::max(0.0, bottom - top),
                  .child = view::Stack{.children = {view::Positioned{.left = 0,
                                                                     .top = -top,
                                                                     .right = 0,
                                                                     .height = open + CollapsingHero::kSpill,
                                                                     .child = HeroPhoto{.uri = photo}},
                                                    view::Positioned{
                                                        .left = 0,
                                                        .top = open - offset - 2 - top,
                                                        .right = 0,
                                                        .height = CollapsingHero::kSpill + 2,
                                                        .child = Box{.gradient = spillFade(open, t, page)}}},
                                       .fit = view::StackFit::expand,
                                       .clip = true}}},
              .fit = view::StackFit::expand}}};
}

// The open height is not known in the first build: the extent is 0 and the scroll is laid out at
// opacity 0. Measure then reports the height, which rebuilds the page with its real header. A new
// width or text that changes the height takes the same way.
class HeroScrollState final : public view::State<HeroScroll> {
 protected:
  void init() override {
    extentHeard_ = extent_->listen([this] { setState(); });
    shownHeard_ = shown_->listen([this] { setState(); });
  }
  void updated(const HeroScroll& previous) override {
    if (!view().hero.photo) shown_->set(false);
  }
  void dispose() override {
    extentHeard_.reset();
    shownHeard_.reset();
  }

  View build(view::Context& context) override {
    const HeroScroll& v = view();
    const double open = extent_->value();
    const double range = std::max(0.0, open - CollapsingHero::kBar);
    view::Header header{.minExtent = CollapsingHero::kBar,
                        .maxExtent = std::max(open, CollapsingHero::kBar),
                        .pinned = true,
                        .builder = [hero = v.hero, open, range, shown = shown_](view::Context& c, double shrink) {
                          const double t = open > CollapsingHero::kBar ? shrink : 1;
                          return frame(c, hero, open, t, std::max(open, CollapsingHero::kBar) - shrink * range, shown);
                        }};
    std::vector<View> segments = {v.hero.pinned ? withPinnedShadow(header, v.controller) : header};
    // The filler comes last, as its length depends on all that precedes it.
    segments.insert(segments.end(), v.body.begin(), v.body.end());
    segments.push_back(view::Filler{
        .length = [range](double viewport, double preceding) { return heroFoldRoom(viewport, preceding, range); }});
    // Stacked from the back: the measuring copy, which paints nothing and is kept from assistive
    // technology and focus, then the photo's band, then the page, so that the page's content lies
    // over the band.
    return view::Stack{
        .children = {view::Positioned{
                         .left = 0,
                         .top = 0,
                         .right = 0,
                         .child =
                             Measure{.extent = extent_,
                                     .child =
                                         view::Semantics{
                                             .hidden = true,
                                             .child = view::ExcludeFocus{.child = content(context, v.hero, 0, true)}}}},
                     view::Positioned::fill(band(context)),
                     view::Positioned::fill(view::Opacity{
                         .opacity = open > 0 ? 1.0 : 0.0,
                         .child = view::Scroll{.segments = std::move(segments), .controller = v.controller}})},
        .fit = view::StackFit::expand};
  }

 private:
  /// Under the page: the photo's band, following the scroll without a build of the page.
  View band(view::Context&) {
    const CollapsingHero& hero = view().hero;
    if (!hero.spill || !hero.photo || !view().controller) return View(view::Box{});
    return view::Listen{.notifier = view().controller,
                        .builder = [photo = *hero.photo, open = extent_->value(), controller = view().controller](
                                       view::Context& c) { return spillBand(c, photo, open, controller->offset()); }};
  }

  // Shared, as the callback that Measure leaves for after the frame may outlive this state.
  std::shared_ptr<HeroExtent> extent_ = std::make_shared<HeroExtent>();
  std::shared_ptr<Shown> shown_ = std::make_shared<Shown>();
  base::Subscription extentHeard_;
  base::Subscription shownHeard_;
};

}  // namespace

std::shared_ptr<view::StateBase> HeroScroll::createState() const { return base::make<HeroScrollState>(); }

}  // namespace fx
