/*
 * Builds the rows of a lyrics column and a compact page header from the values their owner passes
 * in. LyricLine picks a target style from its mode and the hover, and GlidingText moves the shown
 * style towards it, so a row can be rebuilt at any time without a visible jump. LyricDots avoids
 * rebuilding altogether by letting its painter read the progress. The header hands a copy of
 * itself to each pill, which looks up the PlayRunner only when tapped.
 */
#include "ui/fx/lyric_rows.hpp"

#include <algorithm>

#include "base/log.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icons.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/gestures.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace fx {

using view::Box;
using view::Color;
using view::View;

namespace {

constexpr base::Duration kStyleGlide{220};
constexpr base::Duration kBoxGlide{120};
constexpr double kLitSize = 22;
constexpr double kLineSize = 18;
constexpr double kLineHeight = 1.35;

/// The style `t` of the way from `a` to `b`: size, weight (and its axis) and colour.
view::TextStyle lerpStyle(const view::TextStyle& a, const view::TextStyle& b, double t) {
  const double size = a.size + (b.size - a.size) * t;
  // The weight goes in twice: rounded for the style's integer weight, exact on the axis, so the
  // glide does not move in whole steps. From 500 to 600 at t 0.255 that is 526 and 525.5.
  const double weight = a.weight + (b.weight - a.weight) * t;
  return lyricLineStyle(size, static_cast<int>(std::lround(weight)), Color::lerp(a.color, b.color, t))
      .withAxis("wght", weight);
}

/// The line's text, gliding to each new style.
struct GlidingText {
  std::string text;
  view::TextStyle style;
  bool reduceMotion = false;
  std::shared_ptr<view::StateBase> createState() const;
};

// Holds the two ends of the current glide. The animation starts at 1, so the first build shows the
// given style without moving; the text itself is read from the view and changes at once.
class GlidingTextState final : public view::State<GlidingText> {
 protected:
  void init() override {
    glide_ = std::make_shared<view::Animation>(context(), kStyleGlide, 1.0);
    from_ = to_ = view().style;
  }
  void updated(const GlidingText& previous) override {
    // Compared with the glide's target, not with the previous view: a rebuild that asks for the
    // same style in the middle of a glide lets it run on.
    if (view().style == to_) return;
    // Must come before to_ and the animation's value change, because shown() reads both. A glide
    // that is interrupted thus goes on from the look it had reached.
    from_ = shown();
    to_ = view().style;
    if (view().reduceMotion) {
      glide_->setValue(1);
      return;
    }
    glide_->setValue(0);
    glide_->forward();
  }
  void dispose() override { glide_.reset(); }
  View build(view::Context&) override {
    return view::Listen{.notifier = glide_,
                        .builder = [this](view::Context&) -> View { return view::Text{view().text, shown()}; }};
  }

 private:
  view::TextStyle shown() const {
    const double v = glide_->value();
    // The end returns to_ itself, so a settled line carries exactly the style asked for and no
    // blended copy.
    return v >= 1 ? to_ : lerpStyle(from_, to_, view::curves::easeOut(v));
  }
  std::shared_ptr<view::Animation> glide_;
  view::TextStyle from_, to_;
};

std::shared_ptr<view::StateBase> GlidingText::createState() const { return base::make<GlidingTextState>(); }

}  // namespace

// The line height follows the size, 24.3 for 18 and 29.7 for 22, so a line that becomes lit also
// grows taller during the glide.
view::TextStyle lyricLineStyle(double size, int weight, Color color) {
  return theme::makeStyle("Geist", weight, size, size * kLineHeight, {.color = color});
}

View LyricLine::build(view::Context&) const {
  // The builder runs after this call has returned, so it captures a copy of the line and not this.
  const LyricLine line = *this;
  return view::Hover{
      .builder = [line](view::Context& c, bool hovered) -> View {
        const auto& colors = theme::fxOf(c).colors;
        const bool lit = line.mode == LyricMode::current;
        // Lit and hovered come first: a past line under the pointer gets the full text colour, not
        // its faint one.
        const Color ink = lit || hovered                 ? colors.text
                          : line.mode == LyricMode::past ? colors.faint.withOpacity(0.7)
                                                         : colors.muted;
        const auto style = lit ? lyricLineStyle(kLitSize, 600, ink) : lyricLineStyle(kLineSize, 500, ink);
        // The resting fill is the raised colour at alpha 0, so the fade changes only the alpha.
        // The text is hidden from readers here because the button around it already carries it as
        // its label.
        const auto box =
            Box{.padding = {12, 6, 12, 6},
                .fill = hovered ? colors.raised : colors.raised.withAlpha(0),
                .radius = 9,
                .child = view::Semantics{.hidden = true, .child = GlidingText{line.text, style, line.reduceMotion}}};
        return view::Semantics{
            .role = view::Role::button,
            .label = line.text,
            .selected = lit,
            .onPress = line.onTap,
            .child = view::Gestures{
                .onTap = line.onTap,
                // The ring's layer stays in the stack while empty, so that the gliding text keeps its state.
                .child = view::Stack{
                    .children = {view::AnimatedBox{.box = box,
                                                   .duration = line.reduceMotion ? base::Duration(0) : kBoxGlide,
                                                   .curve = view::curves::linear},
                                 focusRingLayer(c, line.ringed, 9)}}}};
      },
      .cursor = view::Cursor::click};
}

// The dots fill in turn, a third of the gap each. At value 0.5 the three get 1.5, 0.5 and -0.5,
// clamped to 1, 0.5 and 0: full, half way and faint.
Color lyricDotColor(int index, double value, Color text) {
  const double t = std::clamp(3 * value - index, 0.0, 1.0);
  return Color::lerp(text.withOpacity(0.22), text, t);
}

View LyricDots::build(view::Context& context) const {
  constexpr double kDot = 8, kGap = 10;
  const Color text = theme::fxOf(context).colors.text;
  // Only the playing gap listens: its dots are painted again on each move, nothing is built.
  const bool follows = mode == LyricMode::current && progress;
  // Null for a past or coming gap, or when no progress was given. The painter then uses 0, so the
  // three dots stay faint, and there is nothing to repaint for.
  std::shared_ptr<const GapProgress> source = follows ? progress : nullptr;
  return view::Semantics{
      .hidden = true,
      .child = Box{.height = 40,
                   .padding = {13.5, 0, 0, 0},
                   .align = view::Alignment::centerLeft(),
                   .child = view::CustomPaint{.painter =
                                                  [source, text](view::Canvas& canvas, view::Size s) {
                                                    const double v = source ? source->value() : 0;
                                                    for (int i = 0; i < 3; ++i)
                                                      canvas.fillOval(
                                                          {i * (kDot + kGap), (s.height - kDot) / 2, kDot, kDot},
                                                          lyricDotColor(i, v, text));
                                                  },
                                              .repaint = source,
                                              .size = view::Size{3 * kDot + 2 * kGap, kDot}}}};
}

namespace {

/// The play triangle of the icon set, filled.
FxIconData playGlyph() { return {namedIcon("play").paths, {0}}; }

/// A pill that runs a play action on the header's tracks through the PlayRunner above it.
struct PlayPill {
  CompactHead head;
  PlayAction action;
  std::string label;
  FxIconData icon;
  bool primary = false;
  std::shared_ptr<view::StateBase> createState() const;
};

// Is a state so that a tap reads the pill's current view and context, not those of the build that
// made the button.
class PlayPillState final : public view::State<PlayPill> {
 protected:
  View build(view::Context&) override {
    const PlayPill& p = view();
    return FxPill{.label = p.label,
                  .onTap = [this] { run(); },
                  .icon = p.icon,
                  .primary = p.primary,
                  .height = 32,
                  .compact = true};
  }

 private:
  void run() {
    // Checked first, since the rest uses the context. A missing runner or loader is logged and the
    // tap does nothing else.
    if (!mounted()) return;
    const PlayPill& p = view();
    auto runner = context().service<PlayRunner>();
    if (!runner || !p.head.load) {
      base::log("compact header: nothing to play {} with", p.label);
      return;
    }
    runner->run(context(), p.action, p.head.load, p.head.title, p.head.thumb, p.head.picked);
  }
};

std::shared_ptr<view::StateBase> PlayPill::createState() const { return base::make<PlayPillState>(); }

}  // namespace

View CompactHead::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // The heading's display face at 17 px on 22 px lines, keeping the 19 px style's tracking and axes.
  view::TextStyle titleStyle = fx.heading;
  titleStyle.size = 17;
  // The height is a multiple of the size, so 22 px lines are written as 22 / 17.
  titleStyle.height = 22.0 / 17;
  std::vector<View> lines = {view::Text{title, titleStyle, {.maxLines = 2, .ellipsis = true}}};
  // Credits win over the subtitle. The gap is added with the second line, so a header with neither
  // has no empty space under its title.
  if (credits) {
    lines.push_back(view::Gap{4});
    lines.push_back(credits);
  } else if (!subtitle.empty()) {
    lines.push_back(view::Gap{4});
    lines.push_back(view::Tap{.onTap = onSubtitle, .child = view::Text{subtitle, fx.small, view::kSingleLine}});
  }
  // Each pill keeps its own copy of the header, with the loader, title, thumb and picked set its
  // run needs later. The Wrap below moves the second pill to a new line where the width is short.
  const std::vector<View> pills = {
      PlayPill{.head = *this, .action = PlayAction::play, .label = "Play", .icon = playGlyph(), .primary = true},
      PlayPill{.head = *this, .action = PlayAction::shuffle, .label = "Shuffle", .icon = namedIcon("shuffle")}};
  const bool noGlyph = icon.paths.empty();
  return Box{
      .padding = {16, 16, 16, 8},
      .child = view::Column{
          .children = {view::Row{.children = {Box{.width = 72,
                                                  .height = 72,
                                                  .child = FxArt{.uri = uri,
                                                                 .radius = 6,
                                                                 .icon = noGlyph ? discIcon() : icon,
                                                                 .oval = oval,
                                                                 .fade = true}},
                                              view::Gap{14},
                                              view::Expanded{.child = view::Column{.children = std::move(lines),
                                                                                   .cross = view::CrossAxis::start,
                                                                                   .shrink = true}}},
                                 .cross = view::CrossAxis::center},
                       view::Gap{14}, view::Wrap{.children = pills, .spacing = 8, .runSpacing = 8}},
          .cross = view::CrossAxis::start,
          .shrink = true}};
}

}  // namespace fx
