/*
 * Draws the band at the top of the window, with the brand, navigation, action buttons and caption
 * buttons, and lets the user move the window by dragging it. An action left empty removes its
 * button, or all of the navigation in the case of Back, so the callers choose what the band holds.
 * The row is made inside a LayoutBuilder because the word mark depends on the width, and the whole
 * band sits in DragToMove, which hands a drag to the window's host. Two small state classes keep
 * the gliding width of the brand group and the subscription to changes of the window's state.
 */
#include "ui/shell/app_header.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "base/loop.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/command_hint.hpp"
#include "ui/fx/data_files.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/tip.hpp"
#include "ui/shell/icons.hpp"
#include "view/animated.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/gestures.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/svg.hpp"
#include "view/text.hpp"

namespace ui::shell {

using fx::FxIconData;
using view::Alignment;
using view::Box;
using view::Color;
using view::View;

namespace {

// Also taken off the lead width, which counts from the band's edge while the row starts after this
// inset.
constexpr double kLeftInset = 20;
constexpr double kTopInset = 7;
constexpr double kRightInset = 6;
constexpr double kMarkHeight = 15;
constexpr double kSquare = 30;
constexpr double kWordmarkHeight = 9.5;
/// The drawings' proportions (width over height), so that they take their width before the files are read.
constexpr double kMarkAspect = 64.0 / 74.0;
// At a height of 9.5 the word mark is 9.5 × 11 = 104.5 wide.
constexpr double kWordmarkAspect = 242.0 / 22.0;
constexpr base::Duration kLeadGlide{220};
constexpr Color kCloseHover = 0xFFC42B1C;

const FxIconData kFeedback{
    {"M22 17a2 2 0 0 1-2 2H6.828a2 2 0 0 0-1.414.586l-2.202 2.202A.71.71 0 0 1 2 21.286V5a2 2 0 0 1 2-2h16a2 2 0 0 "
     "1 2 2z"}};
const FxIconData kCollapse{{"m14 10 7-7", "M20 10h-6V4", "m3 21 7-7", "M4 14h6v6"}};
const FxIconData kMinimise{{"M6 12h12"}};
const FxIconData kMaximise{{"M6 6h12v12H6z"}};
const FxIconData kRestore{{"M8 8h10v10H8z", "M6 16V6h10"}};
const FxIconData kClose{{"M7 7l10 10M17 7 7 17"}};

// A file that isn't found leaves an empty box of the same size, so the layout doesn't change. An
// empty label means that the picture gets no image role; the mark uses this, as the word mark
// beside it carries the name.
View brandImage(const std::string& relative, double height, double aspect, const std::string& label) {
  const auto file = fx::dataFile(relative);
  View image = file ? View(view::Svg{.file = file->string(), .width = height * aspect, .height = height})
                    : View(Box{.width = height * aspect, .height = height});
  if (label.empty()) return image;
  return view::Semantics{.role = view::Role::image, .label = label, .child = image};
}

/// A 30 px square action with an outline and a tip below it.
struct SquareButton {
  FxIconData icon;
  std::string label;
  view::Action onTap;
  // Pairs of what a shortcut does and its keys, for the tip. When empty, the tip has just the
  // label.
  std::vector<std::pair<std::string, std::string>> hints;

  View build(view::Context&) const {
    // The builders run after this call has returned, so they capture a copy of the button rather
    // than this.
    const SquareButton b = *this;
    View button = view::Hover{
        .builder = [b](view::Context& c, bool hovered) -> View {
          // Hover and focus come from two nested builders: the outer one knows whether the pointer
          // is over the button, the inner one whether to draw the ring. The ring's radius of 8
          // matches the box's.
          return fx::FxFocusable{
              .onTap = b.onTap,
              .builder = [b, hovered](view::Context& c, bool ring) -> View {
                const auto& fx = theme::fxOf(c);
                return fx::withFocusRing(
                    c,
                    view::AnimatedBox{
                        .box = Box{.width = 30,
                                   .height = 30,
                                   .align = Alignment::center(),
                                   .fill = hovered ? fx.colors.raised : fx.colors.panel,
                                   .radius = 8,
                                   .border = {1, fx.colors.border},
                                   .child = fx::FxIcon{.icon = b.icon,
                                                       .size = 16,
                                                       .color = hovered ? fx.colors.text : fx.colors.muted}},
                        .duration = fx.motion.hover},
                    ring, 8);
              },
              .label = b.label};
        },
        .cursor = view::Cursor::click};
    return fx::FxTip{.text = label, .keys = hints, .side = fx::TipSide::bottom, .child = button};
  }
};

/// One of the window's caption buttons: 44 × 48, red under the pointer when it closes.
struct CaptionButton {
  FxIconData icon;
  std::string label;
  view::Action onTap;
  // Changes the colours under the pointer and nothing else; what a press does is up to onTap.
  bool close = false;

  View build(view::Context&) const {
    const CaptionButton b = *this;
    return view::Hover{
        .builder = [b](view::Context& c, bool hovered) -> View {
          const auto& fx = theme::fxOf(c);
          // Without the pointer the button has no fill of its own, so the band's background shows
          // through.
          const Color fill = !hovered ? Color::transparent : b.close ? kCloseHover : fx.colors.raised;
          const Color ink = hovered && b.close ? Color(0xFFFFFFFF) : fx.colors.muted;
          // On the Tab cycle like the header's other buttons, though Alt+F4 and the desktop's keys also reach them.
          return fx::FxFocusable{
              .onTap = b.onTap,
              .builder = [b, fill, ink, hover = fx.motion.hover](view::Context& c, bool ring) -> View {
                return fx::withFocusRing(
                    c,
                    view::AnimatedBox{
                        .box = Box{.width = 44,
                                   .height = kHeaderHeight,
                                   .align = Alignment::center(),
                                   .fill = fill,
                                   .radius = 8,
                                   .child = fx::FxIcon{.icon = b.icon, .size = 16, .color = ink, .strokeWidth = 1.25}},
                        .duration = hover},
                    ring, 8);
              },
              .label = b.label};
        },
        .cursor = view::Cursor::click};
  }
};

/// The small caption buttons of the collapsed player: 26 px, the name in a tip at the right.
struct SmallCaptionButton {
  FxIconData icon;
  std::string label;
  view::Action onTap;

  View build(view::Context&) const {
    const SmallCaptionButton b = *this;
    View button = view::Hover{
        .builder = [b](view::Context& c, bool hovered) -> View {
          const auto& fx = theme::fxOf(c);
          return fx::FxFocusable{
              .onTap = b.onTap,
              .builder = [b, ink = hovered ? fx.colors.text : fx.colors.muted](view::Context& c, bool ring) -> View {
                // Unlike the larger caption buttons this one doesn't change its fill under the
                // pointer, just the icon's colour. The fill's alpha is 1 of 255: it can't be
                // noticed, but it gives the pointer the whole square to meet and not just the thin
                // lines of the icon.
                return fx::withFocusRing(
                    c,
                    Box{.width = 26,
                        .height = 26,
                        .align = Alignment::center(),
                        .fill = Color(0x01000000),
                        .child = fx::FxIcon{.icon = b.icon, .size = 14, .color = ink, .strokeWidth = 1.25}},
                    ring, 6);
              },
              .label = b.label};
        },
        .cursor = view::Cursor::click};
    return fx::FxTip{.text = label, .side = fx::TipSide::right, .child = button};
  }
};

/// The brand group's box: at least as wide as the current (gliding) lead width. A change of the target alone (the
/// sidebar went wide or narrow) glides over 220 ms; a change that comes with a new available width (the window was
/// resized) jumps, and so does the first showing.
struct Lead {
  double target = 0;
  // Not used for the layout. It is compared with its previous value to tell a resized window from
  // a sidebar that changed.
  double available = 0;
  View child;
  std::shared_ptr<view::StateBase> createState() const;
};

class LeadState final : public view::State<Lead> {
 protected:
  void init() override {
    // The animation starts at 1, its end, and both ends of the glide are the target, so the first
    // build has the final width at once.
    animation_ = std::make_shared<view::Animation>(context(), kLeadGlide, 1);
    from_ = to_ = view().target;
    // Each step of the animation rebuilds the box, and build then asks width() again.
    listening_ = animation_->listen([this] { setState(); });
  }
  void updated(const Lead& previous) override {
    // Compared with the end of the current glide, not with the previous view, so a rebuild halfway
    // with the same target lets the glide run on. A change of the available width alone stops here
    // too.
    if (view().target == to_) return;
    const bool jump = view().available != previous.available;
    // A glide starts from the width on screen, so a change of mind halfway doesn't jump. Going
    // from 200 to 80, a turn at the halfway width starts at 140. This must come before to_ is
    // changed, because width() reads both ends and the animation's value.
    from_ = jump ? view().target : width();
    to_ = view().target;
    if (jump) {
      // Stops a glide that may still be running, then puts the value at its end, where width() is
      // exactly the new target.
      animation_->stop();
      animation_->setValue(1);
    } else {
      // Back to 0 before running, so that width() begins at the new from_.
      animation_->setValue(0);
      animation_->forward();
    }
  }
  // A minimum rather than a fixed width, so a brand group wider than the lead makes the box grow
  // instead of being squeezed.
  View build(view::Context&) override { return Box{.minWidth = width(), .child = view().child}; }

 private:
  // From 200 to 80 with the curve at 0.75, the width is 200 - 120 × 0.75 = 110.
  double width() const { return from_ + (to_ - from_) * animation_->curved(view::curves::easeOutCubic); }
  std::shared_ptr<view::Animation> animation_;
  base::Subscription listening_;
  double from_ = 0;
  double to_ = 0;
};

std::shared_ptr<view::StateBase> Lead::createState() const { return std::make_shared<LeadState>(); }

/// The caption buttons with the window's maximised state, which follows the window's maximise and restore events
/// while the buttons are shown.
struct CaptionRow {
  // When false the middle button is left out, as in the compact header.
  bool maximize = true;
  std::shared_ptr<view::StateBase> createState() const;
};

class CaptionRowState final : public view::State<CaptionRow> {
 protected:
  void init() override {
    // The event's content isn't needed: build asks the host again, so the icon and label follow
    // the window even when the desktop changed it and not the button.
    listening_ = context().stage().host().windowStateChanged().listen([this] { setState(); });
  }

  View build(view::Context& context) override {
    // The handlers keep a pointer to the stage, since the context is just a reference given for
    // this call.
    view::Stage* stage = &context.stage();
    const bool maximized = stage->host().maximized();
    std::vector<View> buttons;
    buttons.push_back(
        CaptionButton{.icon = kMinimise, .label = "Minimize", .onTap = [stage] { stage->host().minimize(); }});
    if (view().maximize) {
      // The same action serves both ways, as the host toggles; the icon and the label are what
      // tell the user which way it goes.
      buttons.push_back(CaptionButton{.icon = maximized ? kRestore : kMaximise,
                                      .label = maximized ? "Restore" : "Maximize",
                                      .onTap = [stage] { stage->host().toggleMaximize(); }});
    }
    buttons.push_back(
        CaptionButton{.icon = kClose, .label = "Close", .onTap = [stage] { stage->host().close(); }, .close = true});
    return view::Row{.children = std::move(buttons), .shrink = true};
  }

 private:
  base::Subscription listening_;
};

std::shared_ptr<view::StateBase> CaptionRow::createState() const { return std::make_shared<CaptionRowState>(); }

/// The pointer pressed on a drag area, remembered until it is released or the drag moves the window.
struct PressMemory {
  bool down = false;
  // Where the button went down. The distance of the drag is measured from here, and the window's
  // move starts from here.
  view::Point at;
};

}  // namespace

View DragToMove::build(view::Context& context) const {
  view::Stage* stage = &context.stage();
  // Shared and kept outside the listener, because what the press left behind has to last from one
  // event to the next.
  auto press = std::make_shared<PressMemory>();
  std::vector<View> layers;
  // This layer goes in before the child, so the header's controls are stacked over the surface
  // that takes double clicks. Without double clicks a plain fill is enough, and without a
  // background either, the child is the sole layer.
  if (doubleClick) {
    layers.push_back(
        view::Positioned::fill(view::Gestures{.onDoubleTap = [stage] { stage->host().toggleMaximize(); },
                                              .child = Box{.fill = background ? *background : Color::transparent}}));
  } else if (background) {
    layers.push_back(view::Positioned::fill(Box{.fill = *background}));
  }
  layers.push_back(child);
  return view::PointerListener{.onEvent =
                                   [stage, press](const view::PointerEvent& event, view::Point) {
                                     switch (event.kind) {
                                       case view::PointerKind::down:
                                         // Other buttons leave the memory alone, so they can't
                                         // start a drag.
                                         if (event.button == view::Button::primary)
                                           *press = {.down = true, .at = event.position};
                                         break;
                                       case view::PointerKind::move: {
                                         // Both tests are needed: down says that the press began
                                         // on this area, pressed that a button is still held. A
                                         // release that never arrived here thus doesn't turn a
                                         // later movement of the pointer into a drag.
                                         if (!press->down || !event.pressed) break;
                                         const double dx = event.position.x - press->at.x,
                                                      dy = event.position.y - press->at.y;
                                         // A hand that shakes a little is still clicking. The
                                         // distance is in a straight line from the press, so 3
                                         // across and 4 down count as 5.
                                         if (std::hypot(dx, dy) < view::kTapSlop) break;
                                         // Cleared before the move is started, so that further
                                         // movement in the same press doesn't ask for a second
                                         // one.
                                         press->down = false;
                                         // Gets the point of the press, not the present one, which
                                         // is already at least the slop away from it.
                                         stage->host().startMove(press->at);
                                         // The window manager keeps the release, so the views that saw the press are
                                         // told it ended; the next click then works at once.
                                         base::post([stage, at = event.position] {
                                           // Posted to the loop, so that the cancel isn't sent
                                           // from inside the handling of the move that caused it.
                                           // It may reach this listener as well, where it clears a
                                           // flag that is already false.
                                           stage->dispatchPointer({.kind = view::PointerKind::cancel, .position = at});
                                         });
                                         break;
                                       }
                                       case view::PointerKind::up:
                                       case view::PointerKind::cancel:
                                         press->down = false;
                                         break;
                                       default:
                                         break;
                                     }
                                   },
                               .child = view::Stack{.children = std::move(layers)}};
}

View WindowButtons::build(view::Context&) const { return CaptionRow{.maximize = maximize}; }

View AppHeader::build(view::Context& context) const {
  const AppHeader h = *this;
  const auto& fx = theme::fxOf(context);
  // Looked up just when there is a collapse button to show it on, and passed into the builder by
  // value.
  auto collapseHint = onCollapse ? fx::commandHint(context, "view.collapse") : std::nullopt;
  View band = view::LayoutBuilder{.builder = [h, collapseHint](view::Context& c, const view::Constraints& limits) {
    // The band's width less its two insets; the caption buttons' share is still in it.
    const double rowWidth = limits.maxWidth - kLeftInset - kRightInset;
    // Back decides for the pair: without onBack, Forward isn't shown either.
    const bool navigation = static_cast<bool>(h.onBack);
    std::vector<View> row;
    if (h.showBrand) {
      std::vector<View> brand = {brandImage("assets/brand/mark-dark.svg", kMarkHeight, kMarkAspect, "")};
      // The word mark also leaves when the lead is too short to hold it (the narrow sidebar), so that Back still
      // starts where the content card starts.
      const double wordmarkGroup = kMarkHeight * kMarkAspect + 10 + kWordmarkHeight * kWordmarkAspect + 20;
      // The group needs about 12.97 + 10 + 104.5 + 20 = 147.5, so with navigation a lead width of
      // 168 keeps the word mark and 167 drops it. The 10 and the 20 are the gaps added below and
      // must change together with them. Without navigation or a lead width there is nothing to
      // line up with, so this test passes.
      const bool leadHoldsWordmark = !navigation || !h.leadWidth || *h.leadWidth - kLeftInset >= wordmarkGroup;
      if (rowWidth >= kWordmarkRoom && leadHoldsWordmark) {
        brand.push_back(view::Gap{10});
        brand.push_back(brandImage("assets/brand/wordmark-dark.svg", kWordmarkHeight, kWordmarkAspect, "Kestrune"));
      }
      if (navigation) brand.push_back(view::Gap{20});
      View group = view::Row{.children = std::move(brand), .shrink = true};
      // A lead width of 240 gives a target of 220. With the left inset of 20 in front, Back then
      // starts 240 from the band's edge.
      if (navigation && h.leadWidth)
        group = Lead{.target = *h.leadWidth - kLeftInset, .available = rowWidth, .child = group};
      row.push_back(group);
    }
    if (navigation) {
      const auto& fx = theme::fxOf(c);
      // With nowhere to go, Back and Forward get an empty action but stay in the row, so the
      // controls after them don't move about.
      row.push_back(fx::FxIconButton{.icon = fx::chevronLeftIcon(),
                                     .onTap = h.canGoBack ? h.onBack : view::Action(),
                                     .tooltip = "Back",
                                     .box = 28,
                                     .iconSize = 16,
                                     .color = fx.colors.text});
      row.push_back(view::Gap{2});
      row.push_back(fx::FxIconButton{.icon = fx::chevronRightIcon(),
                                     .onTap = h.canGoForward ? h.onForward : view::Action(),
                                     .tooltip = "Forward",
                                     .box = 28,
                                     .iconSize = 16,
                                     .color = fx.colors.text});
    }
    // Takes up the width that is left and so pushes the action buttons to the right, next to the
    // caption buttons.
    row.push_back(view::Expanded{.child = view::Gap{}});
    if (h.onSearch) {
      row.push_back(SquareButton{.icon = fx::searchIcon(),
                                 .label = "Search",
                                 .onTap = h.onSearch,
                                 .hints = {{"Search", "Ctrl+K"}, {"Search this view", "Ctrl+L"}}});
      row.push_back(view::Gap{8});
    }
    if (h.onFeedback) {
      row.push_back(SquareButton{.icon = kFeedback, .label = "Send feedback", .onTap = h.onFeedback});
      if (h.onSettings) row.push_back(view::Gap{8});
    }
    if (h.onCollapse) {
      std::vector<std::pair<std::string, std::string>> hints;
      // Without a shortcut for the command the list stays empty and the tip shows the label alone.
      if (collapseHint) hints.emplace_back("Collapse", *collapseHint);
      row.push_back(SquareButton{
          .icon = kCollapse, .label = "Collapse the window", .onTap = h.onCollapse, .hints = std::move(hints)});
      // Settings comes last, so when it is absent no gap is added after this button.
      if (h.onSettings) row.push_back(view::Gap{8});
    }
    if (h.onSettings) {
      row.push_back(SquareButton{.icon = icons::settings, .label = "Settings", .onTap = h.onSettings});
    }
    // The controls line up on the middle of the square buttons; the caption buttons take the band's full height.
    return View(
        Box{.height = kHeaderHeight,
            .padding = {kLeftInset, 0, kRightInset, 0},
            .child = view::Row{
                .children = {view::Expanded{.child = Box{.height = kHeaderHeight,
                                                         .padding = {0, kTopInset, 0, 0},
                                                         .align = Alignment::topLeft(),
                                                         .child = Box{.height = kSquare,
                                                                      .child = view::Row{.children = std::move(row)}}}},
                             view::Gap{10}, WindowButtons{.maximize = true}},
                .cross = view::CrossAxis::start}});
  }};
  // The drag area wraps the whole band, its buttons included. A press on a button can therefore
  // become a drag too, and the slop is what keeps it a click.
  return DragToMove{.child = Box{.height = kHeaderHeight, .child = band}, .background = fx.colors.window};
}

View CompactHeader::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // The maximise button is left out and the double click is turned off, so neither can maximise
  // the window from here. The title gets the width that is left and is cut with an ellipsis rather
  // than wrapped, so that it stays on one line and the caption buttons keep their place.
  return DragToMove{
      .child =
          Box{.height = kHeaderHeight,
              .padding = {8, 7, kRightInset, 0},
              .child = view::Row{.children = {view::Gap{8},
                                              view::Expanded{.child = view::Text{title,
                                                                                 fx.small.withWeight(500),
                                                                                 {.ellipsis = true, .wrap = false}}},
                                              view::Gap{10}, WindowButtons{.maximize = false}}}},
      .doubleClick = false,
      .background = fx.colors.window};
}

// There is no maximise button here, so nothing depends on the window's state and the row needs
// neither a state class nor a subscription. The handlers hold the stage, as in CaptionRowState.
View WindowCaptionButtons::build(view::Context& context) const {
  view::Stage* stage = &context.stage();
  return view::Row{
      .children = {SmallCaptionButton{
                       .icon = kMinimise, .label = "Minimize", .onTap = [stage] { stage->host().minimize(); }},
                   SmallCaptionButton{.icon = kClose, .label = "Close", .onTap = [stage] { stage->host().close(); }}},
      .shrink = true};
}

}  // namespace ui::shell
