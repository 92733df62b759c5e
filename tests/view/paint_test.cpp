// Painting: only the damaged region is painted, an idle window paints nothing, and what damage-by-damage painting
// shows equals a fresh paint of the whole window.
#include "view/paint.hpp"

#include <gtest/gtest.h>

#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/stack.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace view {
namespace {

constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

/// Counts the pixels that differ between two pictures of the same size.
int differing(const Image& a, const Image& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

/// Counts the pixels where a channel differs by more than `units`: a turned shape's smoothed edge, painted within a
/// damaged rectangle, may round a unit apart from the same edge painted with the whole window.
int differingBeyond(const Image& a, const Image& b, int units) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const std::uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
      bool beyond = false;
      for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF);
        beyond = beyond || d > units || d < -units;
      }
      n += beyond;
    }
  return n;
}

View rows(int n) {
  std::vector<View> list;
  for (int i = 0; i < n; ++i) {
    list.push_back(View(Hover{.builder = [i](Context&, bool hovered) {
                     return View(Box{.height = 30,
                                     .padding = Insets::horizontal(8),
                                     .fill = hovered ? Color(0xFF303030) : Color(0xFF101010),
                                     .child = Text{"Row " + std::to_string(i), {.size = 13, .height = 18.0 / 13}}});
                   }}).keyed(i));
  }
  return Box{.fill = 0xFF000000, .child = Column{.children = list, .cross = CrossAxis::stretch}};
}

TEST(Paint, HoverRepaintsOnlyItsRowAndIdleDrawsNothing) {
  Tester t(rows(10), {.size = {300, 400}});
  const auto before = t.framesDrawn();
  t.advance(base::Duration(1000));
  EXPECT_EQ(t.framesDrawn(), before) << "an idle window drew frames";

  t.hoverAt({150, 3 * 30 + 10});
  EXPECT_EQ(t.lastDamage(), (Rect{0, 90, 300, 30}));
  EXPECT_EQ(t.image().pixel(2, 95), 0xFF303030u);
  t.hoverAt({150, 5 * 30 + 10});
  EXPECT_EQ(t.lastDamage(), (Rect{0, 90, 300, 90}));  // the old row and the new one, merged with the row between
  EXPECT_EQ(t.image().pixel(2, 95), 0xFF101010u);
  EXPECT_EQ(differing(t.image(), t.freshImage()), 0);
}

TEST(Paint, MovedAndRemovedViewsLeaveNoTrace) {
  struct Root {
    double x;
    bool second;
    View build(Context&) const {
      std::vector<View> kids{Box{.width = 40, .height = 40, .fill = kRed}};
      if (second) kids.push_back(Box{.width = 40, .height = 40, .fill = kBlue});
      return Box{.padding = Insets{x, 10, 0, 0},
                 .align = Alignment::topLeft(),
                 .fill = 0xFFFFFFFF,
                 .child = Row{.children = kids, .gap = 5, .shrink = true}};
    }
  };
  Tester t(Root{10, true}, {.size = {200, 100}});
  t.setRoot(Root{60, true});
  t.setRoot(Root{30, false});
  EXPECT_EQ(differing(t.image(), t.freshImage()), 0);
  EXPECT_EQ(t.image().pixel(35, 20), kRed);
  EXPECT_EQ(t.image().pixel(85, 20), 0xFFFFFFFFu);
}

TEST(Paint, ShapesGroupsAndFilters) {
  Tester t(Column{.children =
                      {
                          Box{.width = 40, .height = 40, .fill = kRed, .radius = 20},
                          Opacity{.opacity = 0.5, .child = Box{.width = 40, .height = 40, .fill = kGreen}},
                          Desaturate{.child = Box{.width = 40, .height = 40, .fill = kRed}},
                          Box{.width = 40,
                              .height = 40,
                              .gradient = Gradient{.from = Alignment::centerLeft(),
                                                   .to = Alignment::centerRight(),
                                                   .stops = {{0, kRed}, {1, kBlue}}}},
                          Box{.width = 40, .height = 40, .border = {2, kBlue}},
                      },
                  .cross = CrossAxis::start},
           {.size = {100, 200}});
  const Image img = t.image();
  EXPECT_EQ(img.pixel(20, 20), kRed);
  EXPECT_EQ(img.pixel(1, 1), 0u) << "the rounded corner is cut";
  const std::uint32_t half = img.pixel(20, 60);
  EXPECT_NEAR(static_cast<int>(half >> 24), 128, 1);
  EXPECT_NEAR(static_cast<int>((half >> 8) & 0xFF), 128, 1);
  const std::uint32_t grey = img.pixel(20, 100);
  EXPECT_EQ((grey >> 16) & 0xFF, (grey >> 8) & 0xFF);
  EXPECT_EQ((grey >> 8) & 0xFF, grey & 0xFF);
  EXPECT_GT(img.pixel(2, 140) & 0xFF0000, img.pixel(37, 140) & 0xFF0000) << "red fades to blue";
  EXPECT_EQ(img.pixel(1, 180), kBlue);
  EXPECT_EQ(img.pixel(20, 180), 0u);
}

TEST(Paint, ShadowsAndTransformsHitAndPaintWhereTheyShow) {
  int taps = 0;
  Tester t(
      Center{Transform{.matrix = Matrix::scaling(2, 2),
                       .child = Tap{.onTap = [&] { ++taps; },
                                    .child = Box{.width = 20,
                                                 .height = 20,
                                                 .fill = kRed,
                                                 .shadows = {{.color = 0xFF000000, .offset = {0, 4}, .blur = 3}}}}}},
      {.size = {100, 100}});
  // The 20 px box is drawn at 40 px about its centre: from 30 to 70.
  EXPECT_EQ(t.image().pixel(32, 32), kRed);
  t.tapAt({32, 32});
  EXPECT_EQ(taps, 1);
  t.tapAt({28, 50});
  EXPECT_EQ(taps, 1);
  // The shadow shows below the box, blurred: dark right under it, fading further down.
  const std::uint32_t near = t.image().pixel(50, 72) >> 24, far = t.image().pixel(50, 84) >> 24;
  EXPECT_GT(near, far);
  EXPECT_GT(near, 0u);
}

// A box whose fill or child hides most of its shadow paints the shadow only around it; what shows must equal the
// whole shadow painted under the same box, at fractional places and at scale 2 too.
TEST(Paint, AShadowLeftOutUnderAnOpaqueBoxLooksTheSame) {
  constexpr Color kCard = 0xFF3050A0, kGround = 0xFFE8E4DC;
  const std::vector<Shadow> shadows = {{.color = 0x47000000, .offset = {0, 6}, .blur = 11},
                                       {.color = 0x80000000, .offset = {-3, 1}, .blur = 2}};
  struct Case {
    const char* name = nullptr;
    Insets at;
    double scale = 1;
    double radius = 0;
    bool byChild = false;
  };
  for (const Case& c : {Case{"fill", Insets{30, 24, 0, 0}, 1, 6, false},
                        Case{"fill, between pixels", Insets{30.3, 24.6, 0, 0}, 1, 12, false},
                        Case{"fill at scale 2", Insets{30.25, 24.5, 0, 0}, 2, 6, false},
                        Case{"opaque child", Insets{31.5, 20.2, 0, 0}, 1, 6, true},
                        Case{"opaque child at scale 2", Insets{29, 25.75, 0, 0}, 2, 40, true}}) {
    SCOPED_TRACE(c.name);
    auto placed = [&](View card) {
      return Box{.padding = c.at, .align = Alignment::topLeft(), .fill = kGround, .child = card};
    };
    auto card = [&](std::vector<Shadow> under) {
      if (!c.byChild)
        return View(Box{.width = 80, .height = 80, .fill = kCard, .radius = c.radius, .shadows = std::move(under)});
      return View(Box{.width = 80,
                      .height = 80,
                      .radius = c.radius,
                      .shadows = std::move(under),
                      .opaqueChild = true,
                      .clip = true,
                      .child = Box{.fill = kCard}});
    };
    // The same shadows under a box that hides nothing, then the card without them painted over it.
    View whole = Stack{.children = {Box{.width = 80, .height = 80, .radius = c.radius, .shadows = shadows}, card({})}};
    Tester left(placed(card(shadows)), {.size = {150, 150}, .scale = c.scale});
    Tester full(placed(whole), {.size = {150, 150}, .scale = c.scale});
    EXPECT_EQ(differing(left.image(), full.image()), 0);
    // The shadow shows beside the card, so the comparison covers it.
    EXPECT_NE(left.image().pixel(static_cast<int>(60 * c.scale), static_cast<int>(118 * c.scale)), kGround.argb);
  }
}

// A vertical shade that is transparent at one end or both is blended only over the rows where it shows; the picture
// must equal the same shade blended over the whole box (a direction a hair off vertical, which is never cut), at
// fractional places and at scale 2 too.
TEST(Paint, AShadeFadingFromNothingLooksTheSameWhereItIsLeftOut) {
  constexpr Color kGround = 0xFFE8E4DC, kClear = Color::transparent, kDark = 0x8C000000;
  struct Case {
    const char* name = nullptr;
    Gradient::Stop first, second, third;
    Alignment from, to;
    Insets at;
    double scale = 1;
  };
  const Alignment top = Alignment::topCenter(), bottom = Alignment::bottomCenter();
  for (const Case& c : {Case{"fading in downwards", {0.45, kClear}, {1, kDark}, {1, kDark}, top, bottom, {20, 14}, 1},
                        Case{"between pixels", {0.45, kClear}, {1, kDark}, {1, kDark}, top, bottom, {20.3, 14.6}, 1},
                        Case{"at scale 2", {0.3, kClear}, {0.8, kDark}, {1, kDark}, top, bottom, {20.25, 13.5}, 2},
                        Case{"fading in upwards", {0, kDark}, {0.6, kClear}, {1, kClear}, top, bottom, {21.5, 14}, 1},
                        Case{"a band", {0.2, kClear}, {0.5, kDark}, {0.7, kClear}, bottom, top, {20.7, 15.2}, 2}}) {
    SCOPED_TRACE(c.name);
    auto shade = [&](Alignment to) {
      return Box{.padding = Insets{c.at.left, c.at.top, 0, 0},
                 .align = Alignment::topLeft(),
                 .fill = kGround,
                 .child = Box{.width = 90,
                              .height = 70,
                              .gradient = Gradient{.from = c.from, .to = to, .stops = {c.first, c.second, c.third}},
                              .radius = 8}};
    };
    Tester cut(shade(c.to), {.size = {130, 110}, .scale = c.scale});
    Tester whole(shade({c.to.x + 1e-9, c.to.y}), {.size = {130, 110}, .scale = c.scale});
    EXPECT_EQ(differing(cut.image(), whole.image()), 0);
    // The shade shows, so the comparison covers it.
    Tester ground(Box{.fill = kGround}, {.size = {130, 110}, .scale = c.scale});
    EXPECT_GT(differing(cut.image(), ground.image()), 0);
  }
}

TEST(Paint, SharpAtScaleTwo) {
  Tester t(Box{.align = Alignment::topLeft(),
               .fill = 0xFFFFFFFF,
               .child = Box{.width = 10, .height = 10, .border = {1, kBlue}}},
           {.size = {20, 20}, .scale = 2});
  const Image img = t.image();
  EXPECT_EQ(img.width(), 40);
  EXPECT_EQ(img.pixel(0, 5), kBlue);
  EXPECT_EQ(img.pixel(1, 5), kBlue);
  EXPECT_EQ(img.pixel(2, 5), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace view

#include "view/svg.hpp"

namespace view {
namespace {

TEST(Paint, SvgDocumentsDrawAtTheirBoxAndTakeATint) {
  const std::string doc =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="5" fill="#ff0000"/></svg>)";
  Tester t(
      Box{.align = Alignment::topLeft(),
          .child = Column{.children = {Svg{.data = doc, .width = 40}, Svg{.data = doc, .width = 40, .tint = kBlue}}}},
      {.size = {100, 100}, .scale = 2});
  const Image img = t.image();
  EXPECT_EQ(img.pixel(70, 30), kRed);  // 40 logical, 80 device pixels wide; the red half is the top
  EXPECT_EQ(img.pixel(70, 50), 0u);
  EXPECT_EQ(img.pixel(70, 110), kBlue);
  EXPECT_FALSE(svgReadable("", "<svg broken"));
  EXPECT_FALSE(svgReadable("/no/such/file.svg", ""));
}

}  // namespace
}  // namespace view

#include "view/provide.hpp"
#include "view/stack.hpp"

namespace view {
namespace {

/// A value a test changes in a tree that is built once: each change rebuilds only the view that listens.
template <class T>
class Knob : public base::ChangeNotifier {
 public:
  explicit Knob(T v) : value(v) {}
  void set(T v) {
    value = v;
    notifyListeners();
  }
  T value;
};

TEST(Paint, WhatChangesUnderOrOverAFrostedPaneRepaintsAsAFullRepaintWould) {
  // Stripes under a frosted, tinted pane; a square changes colour under the pane, and a card with a shadow over it
  // grows and shrinks: what frame by frame painting shows is what painting the whole window again shows.
  for (double scale : {1.0, 2.0}) {
    auto under = std::make_shared<Knob<Color>>(kRed);
    auto height = std::make_shared<Knob<double>>(80);
    std::vector<View> stripes;
    for (int i = 0; i < 40; ++i) stripes.push_back(Box{.width = 8, .fill = i % 2 ? 0xFF000000 : 0xFFFFFFFF});
    const View square =
        Listen{.notifier = under, .builder = [under](Context&) { return View(Box{.fill = under->value}); }};
    const View card = Listen{.notifier = height, .builder = [height](Context&) {
                               return View(Box{.width = 60,
                                               .height = height->value,
                                               .fill = 0xFF202028,
                                               .shadows = {Shadow{.color = 0xB3000000, .offset = {0, 8}, .blur = 16}}});
                             }};
    Tester t(Stack{.children = {Row{.children = stripes, .cross = CrossAxis::stretch},
                                Positioned{.left = 30, .top = 30, .width = 20, .height = 20, .child = square},
                                Positioned::fill(BackdropBlur{.sigma = 6, .child = Box{.fill = 0x330F0E12}}),
                                Positioned{.left = 200, .top = 30, .child = card}},
                   .fit = StackFit::expand},
             {.size = {320, 200}, .scale = scale});
    under->set(kBlue);
    t.pump();
    EXPECT_LT(t.lastDamage().width, 160) << "the test needs a frame that repaints part of the window";
    EXPECT_EQ(differing(t.image(), t.freshImage()), 0) << "scale " << scale << ": a change under the pane";
    height->set(110);
    t.pump();
    height->set(60);
    t.pump();
    EXPECT_LT(t.lastDamage().width, 320);
    EXPECT_EQ(differing(t.image(), t.freshImage()), 0) << "scale " << scale << ": a card over the pane";
  }
}

TEST(Paint, BackdropBlurSoftensWhatLiesBehind) {
  // A hard red/blue edge at x = 50, half covered by a frosted pane.
  for (double scale : {1.0, 2.0}) {
    Tester t(Stack{.children = {Row{.children = {Box{.width = 50, .fill = kRed}, Box{.width = 50, .fill = kBlue}},
                                    .cross = CrossAxis::stretch},
                                Positioned{
                                    .left = 0, .top = 0, .right = 0, .height = 50, .child = BackdropBlur{.sigma = 4}}},
                   .fit = StackFit::expand},
             {.size = {100, 100}, .scale = scale});
    const Image img = t.image();
    const auto at = [&](double x, double y) { return img.pixel(int(x * scale), int(y * scale)); };
    EXPECT_NE(at(49, 25), kRed) << "scale " << scale << ": the edge under the pane stays sharp";
    EXPECT_NE(at(50, 25), kBlue);
    EXPECT_EQ(at(49, 75), kRed) << "scale " << scale << ": the blur leaked outside the pane";
    EXPECT_EQ(at(50, 75), kBlue);
    EXPECT_EQ(at(10, 25), kRed);
  }
}

}  // namespace
}  // namespace view

#include <thread>

#include "base/loop.hpp"
#include "view/texture.hpp"

namespace view {
namespace {

TEST(Paint, TexturesShowFramesPublishedFromAnotherThread) {
  auto source = base::make<TextureSource>();
  Tester t(Column{.children = {Box{.height = 20, .child = Texture{source}}, Box{.height = 20, .fill = kGreen}},
                  .cross = CrossAxis::stretch},
           {.size = {40, 40}});
  std::thread producer([source] {
    for (std::uint32_t c : {kRed, kBlue}) {
      std::vector<std::uint32_t> px(16, c);
      source->publish(Image::fromPixels(4, 4, px));
    }
  });
  producer.join();
  ASSERT_TRUE(base::runUntil([&] {
    t.pump();
    return t.image().pixel(20, 10) == kBlue;
  }));
  EXPECT_EQ(t.lastDamage(), (Rect{0, 0, 40, 20})) << "a new frame repaints more than its view";
  EXPECT_EQ(t.image().pixel(20, 30), kGreen);
}

}  // namespace
}  // namespace view

namespace view {
namespace {

/// The leftmost and rightmost columns with any ink.
std::pair<int, int> inkColumns(const Image& img) {
  int left = img.width(), right = -1;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) >> 24) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return {left, right};
}

// The interface reads left to right, so a paragraph in a right-to-left script starts at the left edge too (its
// letters still run right to left), and lines up with the labels beside it.
TEST(Paint, RightToLeftTextStartsAtTheLeftAndDashesLeaveGaps) {
  const TextStyle s{.size = 16, .color = 0xFFFFFFFF};
  Tester ltr(Text{"Kestrune", s, {.wrap = true}}, {.size = {300, 30}});
  Tester rtl(Text{"مرحبا بالعالم", s, {.wrap = true}}, {.size = {300, 30}});
  EXPECT_LT(inkColumns(ltr.image()).first, 5);
  EXPECT_LT(inkColumns(rtl.image()).first, 5) << "right-to-left text does not start at the left";
  EXPECT_LT(inkColumns(rtl.image()).second, 200);

  Tester dashes(CustomPaint{.painter =
                                [](Canvas& c, Size) {
                                  c.strokePath(Path().moveTo({0, 5.5}).lineTo({100, 5.5}),
                                               Stroke{.width = 1, .color = kBlue, .dashes = {3, 2.5}});
                                }},
                {.size = {100, 10}});
  const Image d = dashes.image();
  EXPECT_EQ(d.pixel(1, 5), kBlue);
  EXPECT_EQ(d.pixel(4, 5), 0u);
  EXPECT_EQ(d.pixel(6, 5), kBlue);
}

}  // namespace
}  // namespace view

#include <filesystem>
#include <fstream>
#include <set>

#include "support/threads.hpp"
#include "view/shader.hpp"

namespace view {
namespace {

/// The ids of the threads named "shader" (those the driver starts from one take its name too).
std::set<std::string> shaderThreads() { return support::threadsNamed("shader"); }

TEST(Paint, ShadersShareOneThreadThatEndsWithTheLastOfThem) {
  const auto before = shaderThreads();
  auto red = base::make<ShaderRenderer>("void main() { gl_FragColor = vec4(params[0], 0.0, 0.0, 1.0); }");
  auto blue = base::make<ShaderRenderer>("void main() { gl_FragColor = vec4(0.0, 0.0, params[0], 1.0); }", 1);
  std::set<std::string> ours;
  ASSERT_TRUE(base::runUntil([&] {
    ours.clear();
    std::ranges::set_difference(shaderThreads(), before, std::inserter(ours, ours.end()));
    return !ours.empty();
  }));
  ASSERT_EQ(ours.size(), 1u) << "one thread for both, made before either draws";

  // Each draws its own program in the shared context, in turns.
  for (int round = 0; round < 2; ++round) {
    auto a = red->render(4, 4, 0, {1});
    auto b = blue->render(6, 2, 0, {1});
    ASSERT_TRUE(base::runUntil([&] { return a.ready() && b.ready(); }));
    if (!base::runSync(std::move(a))) GTEST_SKIP() << "no OpenGL here: " << red->problem();
    ASSERT_TRUE(base::runSync(std::move(b))) << blue->problem();
    EXPECT_EQ(red->source()->latest().pixel(1, 1), 0xFFFF0000u);
    EXPECT_EQ(blue->source()->latest().width(), 6);
    EXPECT_EQ(blue->source()->latest().pixel(5, 1), 0xFF0000FFu);
  }

  const auto thread = "/proc/self/task/" + *ours.begin();
  red.reset();
  EXPECT_TRUE(std::filesystem::exists(thread)) << "still drawing for the other";
  blue.reset();
  EXPECT_FALSE(std::filesystem::exists(thread)) << "ended with the last renderer";
}

TEST(Paint, ShadersRenderOffScreenAndShowThroughATexture) {
  auto renderer = base::make<ShaderRenderer>("void main() { gl_FragColor = vec4(uv.x, 0.0, params[0], 1.0); }");
  auto first = renderer->render(16, 8, 0, {1});
  ASSERT_TRUE(base::runUntil([&] { return first.ready(); }));
  if (!base::runSync(std::move(first))) GTEST_SKIP() << "no OpenGL here: " << renderer->problem();
  ASSERT_TRUE(base::runUntil([&] { return static_cast<bool>(renderer->source()->latest()); }));
  const Image frame = renderer->source()->latest();
  EXPECT_EQ(frame.width(), 16);
  EXPECT_LT((frame.pixel(0, 4) >> 16) & 0xFF, 0x20u);
  EXPECT_GT((frame.pixel(15, 4) >> 16) & 0xFF, 0xE0u);
  EXPECT_EQ(frame.pixel(8, 4) & 0xFF, 0xFFu);

  // A broken shader says why and draws nothing.
  auto broken = base::make<ShaderRenderer>("void main() { this is not glsl }");
  auto none = broken->render(4, 4, 0, {});
  ASSERT_TRUE(base::runUntil([&] { return none.ready(); }));
  EXPECT_FALSE(base::runSync(std::move(none)));
  EXPECT_NE(broken->problem().find("compile"), std::string::npos);

  // As a view: rendered at half the size, shown over the box.
  Tester t(Shader{.renderer = renderer, .resolution = 0.5, .params = {0}}, {.size = {40, 20}});
  ASSERT_TRUE(base::runUntil([&] {
    t.advance(base::Duration(16));
    return renderer->source()->latest().width() == 20;
  }));
  t.pump();
  EXPECT_GT((t.image().pixel(38, 10) >> 16) & 0xFF, 0xC0u);
}

}  // namespace
}  // namespace view

namespace view {
namespace {

/// A notifier a test can fire.
class Bell : public base::ChangeNotifier {
 public:
  void ring() { notifyListeners(); }
};

TEST(Paint, RepaintBoundariesKeepTheirPictureUntilSomethingInsideChanges) {
  int paints = 0;
  auto inside = std::make_shared<Bell>();
  // The same boundary in every tree (a new painter would rightly paint again).
  const View boundary = RepaintBoundary{CustomPaint{.painter =
                                                        [&](Canvas& c, Size s) {
                                                          ++paints;
                                                          c.fillRect(Rect::of({}, s), kRed);
                                                        },
                                                    .repaint = inside}};
  auto tree = [&](Color over) {
    return Stack{.children = {boundary,
                              Positioned{.left = 10, .top = 10, .width = 20, .height = 20, .child = Box{.fill = over}}},
                 .fit = StackFit::expand};
  };
  Tester t(tree(kGreen), {.size = {60, 60}, .scale = 2});
  EXPECT_EQ(paints, 1);
  t.setRoot(tree(kBlue));  // damage over the boundary: its picture is reused
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(t.image().pixel(40, 40), kBlue);
  EXPECT_EQ(t.image().pixel(100, 100), kRed);
  inside->ring();
  t.pump();
  EXPECT_EQ(paints, 2);
  EXPECT_EQ(differing(t.image(), t.freshImage()), 0);
}

/// A turned wall of tiles, as a page's backdrop of covers is: `changed` gets another colour, `onTop` is painted last.
/// The tiles are the same views from tree to tree, as a wall keeps what it built; what holds them is made anew.
View wall(int changed, int onTop, bool clip = false, double opacity = 1, double turn = 0.2) {
  static const View red = Box{.fill = kRed}, green = Box{.fill = kGreen}, blue = Box{.fill = kBlue};
  std::vector<View> tiles;
  for (int i = 0; i < 24; ++i) {
    const int at = i == 23 ? onTop : i == onTop ? 23 : i;
    const View fill = at == changed ? blue : at % 2 ? red : green;
    const int row = at / 6, column = at % 6;
    tiles.push_back(View(Positioned{.left = column * 30.0,
                                    .top = row * 30.0,
                                    .width = at == 23 ? 60 : 26,
                                    .height = at == 23 ? 60 : 26,
                                    .child = Opacity{.opacity = opacity, .child = fill}})
                        .keyed(at));
  }
  // The backdrop is the same view in every tree, as what a build keeps is.
  static const View backdrop = Box{.fill = 0xFF000000};
  return Stack{
      .children = {backdrop, Positioned{.left = 20,
                                        .top = 20,
                                        .child = Transform{.matrix = Matrix::rotation(turn),
                                                           .origin = Alignment::topLeft(),
                                                           .child = Box{.width = 180,
                                                                        .height = 120,
                                                                        .child = Stack{.children = std::move(tiles),
                                                                                       .clip = clip}}}}},
      .fit = StackFit::expand};
}

TEST(Paint, AChangeWithinPlacedViewsRepaintsOnlyWhatChanged) {
  Tester t(wall(-1, 23), {.size = {260, 220}});
  // One tile of the wall: only its turned square is painted again, not the wall the stack and its holders cover.
  t.setRoot(wall(8, 23));
  EXPECT_LT(t.lastDamage().width * t.lastDamage().height, 45 * 45) << "a tile repainted the wall";
  EXPECT_EQ(differingBeyond(t.image(), t.freshImage(), 1), 0);
  // Every other change that does show is painted as a full paint would.
  const struct {
    const char* what = "";
    View tree;
  } changes[] = {
      {"another tile on top", wall(8, 5)},
      {"the stack clips", wall(8, 5, true)},
      {"the tiles fade", wall(8, 5, false, 0.5)},
      {"the wall turns", wall(8, 5, false, 0.5, 0.3)},
      {"the same again", wall(8, 5, false, 0.5, 0.3)},
      {"back", wall(-1, 23)},
  };
  for (const auto& change : changes) {
    t.setRoot(change.tree);
    EXPECT_EQ(differingBeyond(t.image(), t.freshImage(), 1), 0) << change.what;
  }
}

/// A time label that may be off stage, as a page under another route or the full window behind the small one are.
View offstageLabel(bool hidden, std::string text) {
  return Offstage{
      .offstage = hidden,
      .child = Row{.children = {Box{.width = 60, .child = Text{std::move(text), {}, {.wrap = false}}}, Spacer{}}}};
}

TEST(Paint, ATextChangedOffStageShowsItsNewWordsWhenItIsBack) {
  Tester want(offstageLabel(false, "0:44"), {.size = {200, 40}});
  // Shown, put away, changed while away, then given again as it is: it shows what it was changed to.
  Tester t(offstageLabel(false, "0:00"), {.size = {200, 40}});
  t.pump();
  t.setRoot(offstageLabel(true, "0:00"));
  t.pump();
  t.setRoot(offstageLabel(true, "0:44"));
  t.pump();
  t.setRoot(offstageLabel(false, "0:44"));
  EXPECT_EQ(differing(t.image(), want.image()), 0);
}

/// A list under a pinned header, with striped rows that a hover shades, a badge laid over it and its scroll bar,
/// over a flat colour or a gradient, with a shade painted over the list's top below the header, and in a card with
/// rounded corners and a border.
struct ScrolledPage {
  std::optional<Gradient> behind;
  bool shade = false;
  bool card = false;
  View build(Context&) const {
    const auto row = [](Context&, std::size_t i) {
      return View(Hover{.builder = [i](Context&, bool hovered) {
        const Color fill = hovered ? Color(0x60FFFFFF) : i % 2 ? Color(0x18FFFFFF) : Color::transparent;
        return View(Box{.padding = Insets::horizontal(8),
                        .align = Alignment::centerLeft(),
                        .fill = fill,
                        .child = Text{"Row " + std::to_string(i), {.size = 13}}});
      }});
    };
    const auto header = [](Context&, double) {
      return View(Box{.padding = Insets::horizontal(8),
                      .align = Alignment::centerLeft(),
                      .fill = 0xFF304060,
                      .child = Text{"Pinned", {.size = 13, .weight = 700}}});
    };
    View list = Scroll{.segments = {Header{.minExtent = 30, .maxExtent = 30, .pinned = true, .builder = header},
                                    Items{.count = 300, .extent = 30, .builder = row}}};
    if (shade) {
      const Rect band{0, 30, 300, 12};
      list = CustomPaint{.foreground =
                             [band](Canvas& canvas, Size) {
                               canvas.fillRounded(band, Radii{}, Gradient{.stops = {{0, 0x80000000}, {1, 0}}});
                             },
                         .foregroundArea = [band](Size) { return band; },
                         .child = list};
    }
    // As the program's cards are: clipped to rounded corners, with a border.
    const View holder = card ? View(Box{.margin = Insets::all(6),
                                        .fill = 0xFF202020,
                                        .radius = 16,
                                        .border = {1, 0x40FFFFFF},
                                        .clip = true,
                                        .child = list})
                             : View(Box{.fill = 0xFF202020, .gradient = behind, .child = list});
    return Stack{.children = {holder, Positioned{.right = 24,
                                                 .bottom = 24,
                                                 .child = Box{.width = 70,
                                                              .height = 26,
                                                              .align = Alignment::center(),
                                                              .fill = 0xC0E04040,
                                                              .radius = 13,
                                                              .child = Text{"Badge", {.size = 12}}}}},
                 .fit = StackFit::expand};
  }
};

double paintedArea(const Tester& t) {
  double area = 0;
  for (const Rect& r : t.lastPainted().rects()) area += r.width * r.height;
  return area;
}

/// What the frames of one scroll did, each checked against a fresh paint of the whole window as it was drawn.
struct ScrollFrames {
  int drawn = 0;
  int moved = 0;
  /// The most that one frame painted, and one that moved pixels.
  double mostPainted = 0;
  double mostPaintedMoving = 0;
};

/// Scrolls at `at` by `dy` and draws the frames that follow one by one, 16 ms apart, up to `frames`.
ScrollFrames scrollFrameByFrame(Tester& t, base::TestClock& clock, Point at, double dy, bool precise,
                                const std::string& what, int frames = 12) {
  ScrollFrames out;
  t.stage().dispatchPointer({.kind = PointerKind::scroll, .position = at, .scrollY = dy, .precise = precise});
  for (int frame = 0; frame < frames; ++frame) {
    if (frame > 0) clock.advance(base::Duration(16));
    if (!t.drawFrame()) continue;
    ++out.drawn;
    const double area = paintedArea(t);
    out.mostPainted = std::max(out.mostPainted, area);
    if (!t.lastMoves().empty()) {
      ++out.moved;
      out.mostPaintedMoving = std::max(out.mostPaintedMoving, area);
    }
    EXPECT_EQ(differing(t.image(false), t.freshImage(false)), 0) << what << ", frame " << frame;
  }
  t.pump();
  return out;
}

TEST(Paint, AScrollBarFollowsContentThatGrowsOrShrinksWithoutAScroll) {
  // Rows that fit, and at their end a block that grows under the pointer and shrinks when it leaves (a list's
  // suggestions arriving): the bar comes and goes where nothing else near it changed.
  View block = Hover{.builder = [](Context&, bool hovered) {
    return View(Box{.height = hovered ? 700.0 : 40.0, .fill = 0xFF101010});
  }};
  Tester t(Box{.fill = 0xFF000000, .child = Scroll{.segments = {Piece{.child = rows(8)}, Piece{.child = block}}}},
           {.size = {300, 400}});
  t.hoverAt({150, 260});
  EXPECT_EQ(differing(t.image(), t.freshImage()), 0) << "the bar came";
  t.leaveWindow();
  EXPECT_EQ(differing(t.image(), t.freshImage()), 0) << "the bar went";
}

TEST(Paint, AScrollMovesWhatStaysInViewAndPaintsTheRest) {
  // A touchpad's steps move at once, a wheel's glide over several frames; the pointer stays over the list, so the
  // row under it changes as it scrolls.
  struct Step {
    double dy = 0;
    bool precise = false;
  };
  const std::vector<Step> steps{{30, true}, {7, true}, {-12, true}, {48, false}, {100, false}, {-48, false}};
  struct Page {
    double scale = 1;
    bool shade = false;
    bool card = false;
  };
  for (const Page& page : {Page{1}, Page{2}, Page{1, true}, Page{2, false, true}}) {
    const double scale = page.scale;
    const bool shade = page.shade;
    base::TestClock clock;
    Tester t(ScrolledPage{.shade = page.shade, .card = page.card},
             {.size = {300, 320}, .scale = scale, .clock = &clock});
    t.hoverAt({100, 130});
    int moved = 0;
    for (const Step& step : steps) {
      const std::string what = "scale " + std::to_string(scale) + (shade ? " under a shade" : "") +
                               (page.card ? " in a card" : "") + ", a step of " + std::to_string(step.dy);
      const ScrollFrames frames = scrollFrameByFrame(t, clock, {100, 160}, step.dy, step.precise, what);
      EXPECT_LT(frames.mostPaintedMoving, 0.5 * 300 * 320) << what << ": a frame that moved pixels painted most";
      moved += frames.moved;
    }
    EXPECT_GT(moved, 10) << "scale " << scale << ": the scrolls moved few pixels";
  }
}

TEST(Paint, AScrollPaintsAllWherePixelsCannotMove) {
  // By more than the list's height, and over a gradient, which does not move with the rows.
  const Gradient gradient{.stops = {{0, 0xFF203040}, {1, 0xFF402010}}};
  struct Case {
    std::optional<Gradient> behind;
    double dy = 0;
  };
  for (const Case& c : {Case{std::nullopt, 900}, Case{gradient, 30}, Case{gradient, -20}}) {
    base::TestClock clock;
    Tester t(ScrolledPage{.behind = c.behind}, {.size = {300, 320}, .clock = &clock});
    t.hoverAt({100, 130});
    if (c.dy < 0) t.scrollAt({100, 160}, 200);
    const std::string what = "a step of " + std::to_string(c.dy);
    const ScrollFrames frames = scrollFrameByFrame(t, clock, {100, 160}, c.dy, true, what);
    EXPECT_EQ(frames.moved, 0) << what;
    EXPECT_GE(frames.mostPainted, 300 * 320) << what;
  }
}

}  // namespace
}  // namespace view
