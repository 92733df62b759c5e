/*
 * Draws the foot that lies over the sidebar's list: two buttons, and behind them an analyzer that
 * slides up when the setting turns it on. The setting is the source of truth: a button writes it,
 * build() sees the change and runs the animation, and each tick lays the layers out again and
 * passes the foot's new height to the body. Hover state and the point of the last toggle decide
 * when the buttons show over the open analyzer. The same settings feed the analyzer's inputs and
 * its menu, whose entries depend on whether the sidebar is narrow.
 */
#include "ui/shell/sidebar_foot.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/task.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/shell/icons.hpp"
#include "ui/shell/sidebar_rows.hpp"
#include "ui/visualizer/analyzer_looks.hpp"
#include "ui/visualizer/spectrum_analyzer.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::shell {

using ui::visualizer::labelOf;
using ui::visualizer::shortLabelOf;

using state::AnalyzerColors;
using state::AnalyzerSpeed;
using state::LevelMeter;
using state::PeakHold;
using view::Alignment;
using view::Box;
using view::View;

namespace {

constexpr base::Duration kOpenTime{260};
constexpr base::Duration kButtonsFade{180};
// How far, in the pointer's own units, it may stray from where it toggled the analyzer before that
// counts as a real move.
constexpr double kToggleSlack = 6;

// These lists fix both which values the menus offer and their order there.
constexpr std::array kSpeeds = {AnalyzerSpeed::slow, AnalyzerSpeed::medium, AnalyzerSpeed::fast};
constexpr std::array kPeaks = {PeakHold::off, PeakHold::shortHold, PeakHold::mediumHold, PeakHold::longHold};
constexpr std::array kColors = {AnalyzerColors::kestrune, AnalyzerColors::classic, AnalyzerColors::ice,
                                AnalyzerColors::ember,    AnalyzerColors::mono,    AnalyzerColors::stealth};
constexpr std::array kMeters = {LevelMeter::truePeak,  LevelMeter::vu,        LevelMeter::rms,
                                LevelMeter::momentary, LevelMeter::shortTerm, LevelMeter::integrated};

// One entry of a set of alternatives. Setting a value gives a task, which a tap starts without
// waiting for it; the mark is the value read when the entry was built and does not follow later
// changes.
fx::FxMenuEntry choice(std::string label, bool chosen, std::function<base::Task<>()> set, View trailing = {}) {
  return fx::FxMenuEntry{.label = std::move(label),
                         .leading = fx::FxMenuRadio{.selected = chosen},
                         .trailing = std::move(trailing),
                         .onTap = [set = std::move(set)] { base::spawn(set()); },
                         .checked = chosen};
}

/// A setting's current value beside its entry: small and faint, so the label leads.
View trailingText(std::string text) {
  return view::Text{std::move(text), view::TextStyle{.size = 12, .color = theme::FxColors{}.faint}};
}

}  // namespace

FootHeights footHeights(bool narrow, double pad, double available) {
  // The narrow foot stacks the two buttons, the wide one puts them side by side, hence the greater
  // height.
  const double buttons = narrow ? 66 : 32;
  const double closed = pad + buttons + 10;
  // The open foot takes at most half of the height available but is never lower than the closed
  // one. Wide with a pad of 12, closed is 12 + 32 + 10 = 54 and open 72 + 12 = 84; with 140
  // available open is 70, and with 100 the half, 50, gives way to 54.
  const double open = std::max(closed, std::min((narrow ? 112.0 : 72.0) + pad, available / 2));
  return {closed, open};
}

std::vector<fx::FxMenuEntry> analyzerMenu(const std::shared_ptr<state::AppSettings>& settings, bool narrow) {
  std::vector<fx::FxMenuEntry> menu;
  // Without settings there is nothing to choose, so the menu is empty.
  if (!settings) return menu;
  // The name is a reference, but the closures that capture s copy the shared pointer, so an entry
  // keeps the settings alive for as long as the menu holds it.
  const auto& s = settings;
  const auto withTrailing = [](fx::FxMenuEntry entry, std::string value) {
    entry.trailing = trailingText(std::move(value));
    return entry;
  };
  // The narrow foot shows levels and not the spectrum, so the choice between spectrum and scope is
  // left out there.
  if (!narrow) {
    menu.push_back(choice("Spectrum", !s->analyzerScope(), [s] { return s->setAnalyzerScope(false); }));
    menu.push_back(choice("Scope", s->analyzerScope(), [s] { return s->setAnalyzerScope(true); }));
    menu.push_back(fx::kMenuDivider);
  }
  menu.push_back(choice("Pre EQ", !s->analyzerPostEq(), [s] { return s->setAnalyzerPostEq(false); }));
  menu.push_back(choice("Post EQ", s->analyzerPostEq(), [s] { return s->setAnalyzerPostEq(true); }));
  menu.push_back(fx::kMenuDivider);
  // Built ahead of the branch because both menus end with this entry and the color one. The
  // submenu reads the setting when its callback runs, while the value beside the label is the one
  // from now.
  const auto peakHold =
      withTrailing(fx::FxMenuEntry{.submenu =
                                       [s] {
                                         std::vector<fx::FxMenuEntry> out;
                                         out.reserve(std::size(kPeaks));
                                         for (auto p : kPeaks)
                                           out.push_back(choice(labelOf(p), s->analyzerPeaks() == p,
                                                                [s, p] { return s->setAnalyzerPeaks(p); }));
                                         return out;
                                       },
                                   .label = "Peak hold",
                                   .icon = icons::peak},
                   labelOf(s->analyzerPeaks()));
  const auto color = withTrailing(
      fx::FxMenuEntry{.submenu =
                          [s] {
                            std::vector<fx::FxMenuEntry> out;
                            out.reserve(std::size(kColors));
                            for (auto c : kColors)
                              out.push_back(choice(
                                  labelOf(c), s->analyzerColors() == c, [s, c] { return s->setAnalyzerColors(c); },
                                  ui::visualizer::AnalyzerColorsSwatch{.colors = c}));
                            return out;
                          },
                      .label = "Color",
                      .icon = icons::palette},
      labelOf(s->analyzerColors()));
  // The narrow menu lists meters and ranges directly under headers and returns early; bands and
  // speed, added below, belong to the wide menu alone.
  if (narrow) {
    menu.push_back(fx::FxMenuEntry{.header = true, .label = "Meters"});
    for (auto m : kMeters)
      menu.push_back(choice(
          labelOf(m), s->analyzerMeter() == m, [s, m] { return s->setAnalyzerMeter(m); },
          trailingText(shortLabelOf(m))));
    menu.push_back(fx::kMenuDivider);
    menu.push_back(fx::FxMenuEntry{.header = true, .label = "Range"});
    // The list is spelled as 64-bit integers so that r has one fixed type in the comparison and in
    // the captured setter.
    for (std::int64_t r : {24, 36, 48, 60})
      menu.push_back(
          choice(std::to_string(r) + " dB", s->analyzerRange() == r, [s, r] { return s->setAnalyzerRange(r); }));
    menu.push_back(fx::kMenuDivider);
    menu.push_back(peakHold);
    menu.push_back(color);
    return menu;
  }
  menu.push_back(withTrailing(fx::FxMenuEntry{.submenu =
                                                  [s] {
                                                    std::vector<fx::FxMenuEntry> out;
                                                    for (std::int64_t b : {20, 32, 48, 64})
                                                      out.push_back(choice(std::to_string(b), s->analyzerBands() == b,
                                                                           [s, b] { return s->setAnalyzerBands(b); }));
                                                    return out;
                                                  },
                                              .label = "Bands",
                                              .icon = icons::bands},
                              std::to_string(s->analyzerBands())));
  menu.push_back(withTrailing(fx::FxMenuEntry{.submenu =
                                                  [s] {
                                                    std::vector<fx::FxMenuEntry> out;
                                                    out.reserve(std::size(kSpeeds));
                                                    for (auto v : kSpeeds)
                                                      out.push_back(choice(labelOf(v), s->analyzerSpeed() == v,
                                                                           [s, v] { return s->setAnalyzerSpeed(v); }));
                                                    return out;
                                                  },
                                              .label = "Speed",
                                              .icon = icons::gauge},
                              labelOf(s->analyzerSpeed())));
  menu.push_back(peakHold);
  menu.push_back(color);
  return menu;
}

namespace {

class SidebarFootState final : public view::State<SidebarFoot> {
 protected:
  void init() override {
    auto settings = context().service<state::AppSettings>();
    // Without settings the analyzer counts as closed.
    openTarget_ = settings && settings->analyzerOpen();
    // The animation starts at the end that matches the setting, so an analyzer left open is there
    // at once and does not slide in when the sidebar is made.
    open_ = std::make_shared<view::Animation>(context(), kOpenTime, openTarget_ ? 1 : 0);
    listening_ = open_->listen([this] { setState(); });
  }

  View build(view::Context& c) override {
    auto settings = c.watchService<state::AppSettings>();
    const bool on = settings && settings->analyzerOpen();
    // openTarget_ remembers the last direction, so the animation is started only when the setting
    // flips and not on the rebuild that every tick causes.
    if (on != openTarget_) {
      openTarget_ = on;
      if (on)
        open_->forward();
      else
        open_->reverse();
    }
    const SidebarFoot v = view();
    return view::LayoutBuilder{.builder = [this, v, settings](view::Context& lc, const view::Constraints& limits) {
      return layers(lc, v, settings, limits.maxHeight);
    }};
  }

 private:
  View layers(view::Context& c, const SidebarFoot& v, const std::shared_ptr<state::AppSettings>& settings,
              double available) {
    const auto& fx = theme::fxOf(c);
    const bool on = openTarget_;
    const double t = open_->curved(view::curves::easeOutCubic);
    const auto heights = footHeights(v.narrow, v.pad, available);
    const double foot = heights.at(t);
    const double buttonArea = v.narrow ? 66 : 32;
    std::weak_ptr<SidebarFootState> self = std::static_pointer_cast<SidebarFootState>(shared_from_this());

    // Later entries lie on top: pointer barrier, panel shade, hover shade, analyzer, buttons. The
    // buttons must stay last to receive presses over the analyzer.
    std::vector<View> area;
    // While the analyzer is on, the foot keeps the pointer from the list behind it.
    if (on) area.push_back(view::Barrier{.absorb = true, .child = Box{}});
    // The share of the foot, from the bottom, that is fully opaque. Closed and wide, it covers the
    // buttons: (32 + 12) / 54, about 0.81. Fully open at a height of 84 it shrinks to the pad, 12
    // / 84 or about 0.14, and the rest fades out.
    const double solid = std::clamp((buttonArea * (1 - t) + v.pad) / foot, 0.0, 1.0);
    area.push_back(
        Box{.gradient = view::Gradient{
                .from = Alignment::bottomCenter(),
                .to = Alignment::topCenter(),
                .stops = {{0, fx.colors.panel}, {solid, fx.colors.panel}, {1, fx.colors.panel.withOpacity(0)}}}});
    // This shade stays in the tree at opacity 0 while it is not wanted, so that it can fade both
    // in and out.
    area.push_back(view::AnimatedOpacity{
        .opacity = on && hovering_ ? 1.0 : 0.0,
        .duration = fx.motion.hover,
        .child = Box{
            .gradient = view::Gradient{
                .from = Alignment::bottomCenter(),
                .to = Alignment::topCenter(),
                .stops = {{0, fx.colors.raised}, {0.55, fx.colors.raised}, {1, fx.colors.raised.withOpacity(0)}}}}});
    // The test is on the animation and not on the setting, so the analyzer is still drawn while it
    // slides away and is dropped once the value reaches 0.
    if (open_->value() > 0 && settings) area.push_back(analyzer(c, v, settings, heights.open, t));
    area.push_back(view::Positioned{.left = v.pad, .right = v.pad, .bottom = v.pad, .child = buttons(v, settings)});

    View footArea = view::MouseRegion{
        .onEnter =
            [self] {
              auto held = self.lock();
              if (held && held->mounted() && !held->hovering_) held->setState([&] { held->hovering_ = true; });
            },
        .onExit =
            [self] {
              auto held = self.lock();
              if (!held || !held->mounted()) return;
              // Leaving the foot ends the quiet period after a toggle, so the buttons show at once
              // when the pointer comes back.
              held->togglePoint_.reset();
              if (held->hovering_) held->setState([&] { held->hovering_ = false; });
            },
        .onHover =
            [self](view::Point at) {
              auto held = self.lock();
              if (!held || !held->mounted()) return;
              // Stored before the early return below, so that the toggle action always has the
              // latest position to remember.
              held->lastPoint_ = at;
              // Small movements right after a toggle do not bring the buttons back. Toggled at
              // (20, 10), a pointer at (23, 14) is 5 away and is ignored; at (26, 18) it is 10
              // away, which clears the point and shows them.
              if (held->togglePoint_ &&
                  std::hypot(at.x - held->togglePoint_->x, at.y - held->togglePoint_->y) < kToggleSlack)
                return;
              held->togglePoint_.reset();
              if (!held->hovering_) held->setState([&] { held->hovering_ = true; });
            },
        .child = Box{.clip = true, .child = view::Stack{.children = std::move(area), .fit = view::StackFit::expand}}};
    // The body fills the whole area and the foot lies over its lower end, which is why the body is
    // told the foot's height of this frame.
    return view::Stack{
        .children = {view::Positioned::fill(v.body ? v.body(c, foot) : View(Box{})),
                     view::Positioned{.left = 0, .right = 0, .bottom = 0, .height = foot, .child = footArea}},
        .fit = view::StackFit::expand};
  }

  View analyzer(view::Context&, const SidebarFoot& v, const std::shared_ptr<state::AppSettings>& s, double open,
                double t) {
    // Narrow means levels, so scope is forced off there whatever the setting says; the setting
    // itself is left as it is and applies again when the sidebar is wide.
    const ui::visualizer::AnalyzerInputs inputs{.levels = v.narrow,
                                                .scope = !v.narrow && s->analyzerScope(),
                                                .speed = s->analyzerSpeed(),
                                                .peaks = s->analyzerPeaks(),
                                                .colors = s->analyzerColors(),
                                                .meter = s->analyzerMeter(),
                                                .rangeDb = static_cast<int>(s->analyzerRange()),
                                                .bands = static_cast<int>(s->analyzerBands()),
                                                .postEq = s->analyzerPostEq()};
    std::weak_ptr<SidebarFootState> self = std::static_pointer_cast<SidebarFootState>(shared_from_this());
    // The settings are fetched again when the menu opens, and the state is checked first, since
    // the press can arrive after the foot is gone.
    auto onMenu = [self, narrow = v.narrow](view::Point at) {
      auto held = self.lock();
      if (!held || !held->mounted()) return;
      base::spawn(
          fx::showFxMenu(held->context(), at, analyzerMenu(held->context().service<state::AppSettings>(), narrow)));
    };
    // Stays empty when narrow, so a tap and the Enter key do nothing there; the cursor below is
    // chosen to match.
    view::Action toggleScope;
    if (!v.narrow) toggleScope = [s] { base::spawn(s->setAnalyzerScope(!s->analyzerScope())); };
    View shown = ui::visualizer::SpectrumAnalyzer{.inputs = inputs};
    if (v.narrow) shown = Box{.padding = {0, 0, 0, v.pad}, .child = shown};
    // Enter switches spectrum and scope, the menu key opens the settings, as the pointer's clicks do.
    shown = fx::FxCardFocus{
        .onOpen = toggleScope, .onMenu = onMenu, .builder = [shown](view::Context&, bool) { return shown; }};
    shown = view::Gestures{.onTap = toggleScope,
                           .onLongPress = onMenu,
                           .onSecondaryTap = onMenu,
                           .cursor = v.narrow ? view::Cursor::basic : view::Cursor::click,
                           .child = shown};
    // The analyzer keeps its full open height and only its bottom edge moves, so it is not resized
    // during the slide. At a height of 84 and t = 0.25 the bottom is at -63, and the foot's clip
    // hides what lies below.
    return view::Positioned{.left = v.narrow ? v.pad : 0,
                            .right = v.narrow ? v.pad : 0,
                            .bottom = -(1 - t) * open,
                            .height = open,
                            .child = shown};
  }

  View buttons(const SidebarFoot& v, const std::shared_ptr<state::AppSettings>& settings) {
    const bool on = openTarget_;
    const bool collapsed = settings && settings->sidebarCollapsed();
    std::weak_ptr<SidebarFootState> self = std::static_pointer_cast<SidebarFootState>(shared_from_this());
    view::Action toggle;
    // Without settings the action stays empty, as there is nothing to write to.
    if (settings)
      toggle = [self, settings] {
        auto held = self.lock();
        if (!held || !held->mounted()) return;
        // The new value is worked out from the setting at the time of the press and not from the
        // one seen when the button was built.
        base::spawn(settings->setAnalyzerOpen(!settings->analyzerOpen()));
        // Treats the pointer as not hovering although it still rests on the button, so a freshly
        // opened analyzer is seen without the buttons over it. Remembering the point lets onHover
        // tell a resting pointer from one that moves on.
        held->setState([&] {
          held->hovering_ = false;
          held->togglePoint_ = held->lastPoint_;
        });
      };
    View analyzerButton = footIconButton(FootButton{
        .icon = icons::sliders,
        .onTap = toggle,
        .active = on,
        .overAnalyzer = on,
        .pressed = on,
        .narrow = v.narrow,
        .text = on ? "Hide the analyzer" : "Spectrum analyzer",
        .detail = on ? "" : "What is playing, in twenty bands; left and right levels while the sidebar is collapsed."});
    view::Action collapse;
    // The new value is the opposite of what is drawn: a narrow sidebar writes false, a wide one
    // true.
    if (settings) collapse = [settings, narrow = v.narrow] { base::spawn(settings->setSidebarCollapsed(!narrow)); };
    View collapseButton = footButton(v.narrow, v.forcedNarrow, collapsed, collapse, on);
    View row = v.narrow ? View(view::Column{.children = {analyzerButton, view::Gap{2}, collapseButton},
                                            .cross = view::CrossAxis::center,
                                            .shrink = true})
                        : View(view::Row{.children = {analyzerButton, view::Expanded{.child = Box{}}, collapseButton}});
    // With the analyzer closed the buttons always show; with it open they show only under the
    // pointer.
    const bool shown = !on || hovering_;
    // Hidden, they take no press only while the pointer rests where it toggled the analyzer: a pointer that has
    // just come onto the foot presses them even in the frame before they show.
    return view::AnimatedOpacity{.opacity = shown ? 1.0 : 0.0,
                                 .duration = kButtonsFade,
                                 .child = view::Barrier{.ignore = !shown && togglePoint_.has_value(), .child = row}};
  }

  std::shared_ptr<view::Animation> open_;
  base::Subscription listening_;
  bool openTarget_ = false;
  bool hovering_ = false;
  view::Point lastPoint_{};
  // Set by a toggle, and cleared when the pointer leaves the foot or moves at least kToggleSlack
  // away. While it is set and the buttons are hidden, they ignore presses.
  std::optional<view::Point> togglePoint_;
};

}  // namespace

std::shared_ptr<view::StateBase> SidebarFoot::createState() const { return std::make_shared<SidebarFootState>(); }

}  // namespace ui::shell
