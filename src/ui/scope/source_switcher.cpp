/*
 * Draws the sidebar trigger from the app state and the library filter, and runs the hover card and
 * the source menu that open from it. Each pass through trigger() leaves its summary in summary_,
 * where the hover timer and the card find it later. hovered_ and menuOpen_ change through setState
 * because the trigger's look depends on them. Card and menu exclude each other: openMenu() hides
 * the card first, and no card is shown while menuOpen_ is set. awaitMenu() clears that flag when
 * the menu's task ends.
 */
#include "ui/scope/source_switcher.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/local_folders.hpp"
#include "backends/local/local_backend.hpp"
#include "base/clock.hpp"
#include "core/combined_backend.hpp"
#include "shell/scope_model.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/marks.hpp"
#include "ui/scope/source_menu.hpp"
#include "ui/scope/source_tokens.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/overlay.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace ui::scope {

using ::shell::TriggerSummary;
using view::Box;
using view::View;

namespace {

constexpr double kWideHeight = 56;
constexpr double kNarrowHeight = 40;
constexpr double kEdge = 8;
constexpr Color kWarn = 0xFFFF9F43;
constexpr Color kMuted = 0xFF9C9CA6;

/// Up to three overlapping dots, each ringed in the trigger's fill so it stands apart from the one before.
View dots(const std::vector<Color>& colors, Color ring) {
  // No colours gives one hollow grey ring. Returning here also keeps the unsigned colors.size() -
  // 1 below from wrapping around.
  if (colors.empty()) return Box{.width = 10, .height = 10, .circle = true, .border = {1.5, 0xFF5A5A64}};
  std::vector<View> shown;
  shown.reserve(colors.size());
  for (std::size_t i = 0; i < colors.size(); ++i)
    shown.push_back(view::Positioned{
        .left = 7.0 * static_cast<double>(i),
        .top = 0,
        .child = Box{
            .width = 10,
            .height = 10,
            .fill = colors[i],
            .circle = true,
            .shadows = {{.color = ring, .spread = 2}, {.color = colors[i].withAlpha(153), .blur = 8, .spread = 1}}}});
  // Dots start 7 px apart and are 10 px wide, so three colours need 2 * 7 + 10 = 24 px.
  return Box{.width = static_cast<double>(colors.size() - 1) * 7 + 10,
             .height = 10,
             .child = view::Stack{.children = std::move(shown)}};
}

/// The detail line, shortened inside a long name so that its offline count stays readable.
View detailLine(const TriggerSummary& summary) {
  const auto style = SourceTokens::triggerLine2(summary.hasOffline ? kWarn : kMuted);
  if (summary.keepSuffix.empty()) return view::Text{summary.detail, style, view::kSingleLine};
  // The room for the text is known only at layout, so the shortening waits for the constraints.
  // The lambda copies the summary and the style because it runs after this function has returned.
  return view::LayoutBuilder{.builder = [summary, style](view::Context&, const view::Constraints& c) -> View {
    return view::Text{fitKeepingSuffix(summary.detail, summary.keepSuffix, style, c.maxWidth), style,
                      view::kSingleLine};
  }};
}

/// The warning when a server in scope is offline, else the spinner while work runs, else nothing.
View statusMark(const TriggerSummary& summary, double warningSize, double spinnerSize) {
  if (summary.hasOffline)
    return fx::FxIcon{.icon = fx::warningIcon(), .size = warningSize, .color = kWarn, .strokeWidth = 2.4};
  if (summary.busy) return SourceSpinner{.size = spinnerSize, .color = kMuted, .stroke = 3};
  // An empty View tests as false, which trigger() uses to fall back to the dots or to leave the
  // mark out of the second line.
  return View();
}

// The narrow trigger has no room for text, so its card opens with the title and detail that the
// wide trigger shows itself.
View hoverCard(const TriggerSummary& summary, bool narrow) {
  std::vector<View> rows;
  if (narrow)
    rows.push_back(
        Box{.padding = {4, 2, 4, 6},
            .child = view::Column{
                .children = {view::Text{summary.title, SourceTokens::ui(13, 16, 0xFFEDEDF2, 500), view::kSingleLine},
                             view::Gap{2}, detailLine(summary)},
                .cross = view::CrossAxis::stretch,
                .shrink = true}});
  for (std::size_t i = 0; i < summary.tips.size() && i < kCardRows; ++i) {
    const auto& tip = summary.tips[i];
    rows.push_back(
        Box{.height = 22,
            .padding = {4, 0, 4, 0},
            .child = view::Row{
                .children = {Box{.width = 8, .height = 8, .fill = tip.color, .circle = true},
                             view::Expanded{.child = view::Text{tip.name, SourceTokens::ui(12, 15), view::kSingleLine}},
                             Box{.maxWidth = 84,
                                 .child = view::Text{tip.group, SourceTokens::ui(11, 14, kMuted), view::kSingleLine}}},
                .gap = 8}});
  }
  // Thirteen tips give ten rows and "3 more"; exactly ten give no extra line.
  if (summary.tips.size() > kCardRows)
    rows.push_back(Box{.height = 22,
                       .padding = {4, 0, 4, 0},
                       .align = view::Alignment::centerLeft(),
                       .child = view::Text{fmt::format("{} more", summary.tips.size() - kCardRows),
                                           SourceTokens::ui(11, 14, kMuted)}});
  return Box{
      .width = kCardWidth,
      .padding = view::Insets::all(8),
      .fill = 0xFF24242B,
      .radius = 8,
      .border = {1, 0xFF34343C},
      .shadows = {{.color = 0x73000000, .offset = {0, 12}, .blur = 28}},
      .child = view::Column{.children = std::move(rows), .gap = 2, .cross = view::CrossAxis::stretch, .shrink = true}};
}

// Holds the trigger's state between builds. The timer, the card and the menu task all call back
// into this object, so their callbacks test mounted() or depend on dispose() having dropped them.
class SourceSwitcherState final : public view::State<SourceSwitcher> {
 protected:
  // The timer's callback and the card's builder both capture this, so neither may stay behind when
  // the state goes away.
  void dispose() override {
    hoverTimer_.reset();
    card_.reset();
  }

  View build(view::Context& context) override {
    auto appState = context.watchService<app::AppState>();
    auto filter = context.watchService<state::LibraryFilter>();
    auto library = appState ? appState->library() : nullptr;
    // Without a library or a filter there is nothing to summarise, and the trigger takes no part
    // in the sidebar.
    if (!library || !filter) return View();
    // Brings the filter in line with the present libraries before trigger() reads it, so the
    // summary is not built from a selection that no longer matches them.
    filter->reconcile(library->libraries(), ::shell::downTags(*appState));
    // Only the trigger rebuilds on scan progress and on artists passes starting or ending.
    std::shared_ptr<const base::ChangeNotifier> local = appState->folders().localFolders();
    // The aliasing constructor below points at the notifier inside the artists pass but shares
    // ownership of the combined backend, so the backend stays alive as long as a listener holds
    // this pointer. It stays null when there is no combined backend.
    std::shared_ptr<const base::ChangeNotifier> passes;
    if (appState->combined())
      passes = std::shared_ptr<const base::ChangeNotifier>(appState->combined(),
                                                           &appState->combined()->artistsPass().startsAndEnds());
    View trigger = view::Listen{.notifier = passes, .builder = [this, appState, library, filter](view::Context&) {
                                  return View(this->trigger(*appState, *library, *filter));
                                }};
    // The lambda copies the inner view before the assignment replaces it, so the outer listener
    // wraps the inner one and not itself.
    if (local) trigger = view::Listen{.notifier = local, .builder = [trigger](view::Context&) { return trigger; }};
    return trigger;
  }

 private:
  // Computes the summary afresh and builds the trigger from the inside out: content, focusable
  // box, semantics, pointer handling, hover region. It runs inside the listener's builder, so a
  // notification from the artists pass refreshes the summary without a full build().
  View trigger(const app::AppState& appState, const core::CombinedBackend& library,
               const state::LibraryFilter& filter) {
    const auto model = ::shell::ScopeModel::of(appState, library, filter, fx::FxLibraryColors::forLibrary);
    // Kept in the member because the card appears long after this build and must show what the
    // trigger last showed.
    summary_ = model.summary();
    const auto summary = summary_;
    const bool narrow = view().narrow;
    const bool open = menuOpen_;
    const bool hovered = hovered_;
    // Also passed to dots() as the ring colour, so the gaps between the dots match the background
    // when hovering changes it.
    const Color fill = hovered ? Color(0xFF1E1E24) : Color(0xFF18181D);
    View content;
    if (narrow) {
      View mark = statusMark(summary, 14, 12);
      // There is room for one mark only, so a warning or spinner takes the place of the dots.
      content = Box{.align = view::Alignment::center(), .child = mark ? mark : dots(summary.dots, fill)};
    } else {
      std::vector<View> second;
      if (auto mark = statusMark(summary, 11, 10)) second.push_back(mark);
      // Expanded gives the line what the status mark leaves over, and that is the width
      // detailLine() fits its text to.
      second.push_back(view::Expanded{.child = detailLine(summary)});
      content = Box{
          .padding = {14, 0, 10, 0},
          .child = view::Row{
              .children = {dots(summary.dots, fill),
                           view::Expanded{
                               .child = view::Column{.children = {view::Text{summary.title,
                                                                             SourceTokens::triggerLine1(),
                                                                             {.maxLines = 1,
                                                                              .ellipsis = true,
                                                                              .wrap = false}},
                                                                  view::Row{.children = std::move(second), .gap = 6}},
                                                     .gap = 2,
                                                     .main = view::MainAxis::center,
                                                     .cross = view::CrossAxis::start,
                                                     .shrink = true}},
                           view::AnimatedValue{.value = open ? 1.0 : 0.0,
                                               .duration = base::Duration(120),
                                               .builder = [](view::Context&, double t) -> View {
                                                 // t runs from 0 to 1, so an open menu turns the
                                                 // chevron by half a circle and it points up.
                                                 return view::Transform{
                                                     .matrix = view::Matrix::rotation(t * 3.14159265358979323846),
                                                     .child = fx::FxIcon{.icon = fx::chevronDownIcon(),
                                                                         .size = 14,
                                                                         .color = Color(0xFF8A8A94),
                                                                         .strokeWidth = 2}};
                                               }}},
              .gap = 12}};
    }
    View box = view::Focusable{.onKey = [this](const view::KeyEvent& e) { return onKey(e); },
                               .builder = [narrow, hovered, fill, content](view::Context& c, bool, bool ring) -> View {
                                 std::vector<View> layers = {view::AnimatedBox{
                                     .box = Box{.height = narrow ? kNarrowHeight : kWideHeight,
                                                .fill = fill,
                                                .radius = 10,
                                                .border = {1, hovered ? Color(0xFF3A3A44) : Color(0xFF27272E)},
                                                .child = content},
                                     .duration = base::Duration(120)}};
                                 // Added last so that the ring is painted over the box.
                                 if (ring) layers.push_back(fx::focusRingLayer(c, ring, 10));
                                 return view::Stack{.children = std::move(layers)};
                               }};
    // While the menu is open the button is said to be disabled and has no press, in step with the
    // tap below, which is empty then too.
    box = view::Semantics{.role = view::Role::button,
                          .label = summary.title + ". " + summary.detail,
                          .value = open ? "expanded" : "",
                          .enabled = !open,
                          .onPress = open ? view::Action() : view::Action([this] { openMenu(false); }),
                          .child = box};
    // The card goes as soon as the pointer is pressed, without waiting for the tap to complete.
    box = view::PointerListener{
        .onEvent =
            [this](const view::PointerEvent& e, view::Point) {
              if (e.kind == view::PointerKind::down) hideCard();
            },
        .child = view::Gestures{.onTap = open ? view::Action() : view::Action([this] { openMenu(false); }),
                                .cursor = view::Cursor::click,
                                .child = box}};
    // The handle sits on the outermost view, so triggerBox() measures the whole trigger and
    // awaitMenu() can search everything below it for the focus node.
    return View(view::MouseRegion{.onEnter = [this] { enter(); }, .onExit = [this] { leave(); }, .child = box})
        .withHandle(trigger_);
  }

  // Repeats and releases of these keys are reported as handled too, but only the first down opens
  // the menu. Opening this way passes true, which tells the menu that it was opened from the
  // keyboard.
  bool onKey(const view::KeyEvent& e) {
    const bool ours = e.key == "Return" || e.key == "KP_Enter" || e.key == "space" || e.key == "Down";
    if (!ours) return false;
    if (e.action == view::KeyAction::down) openMenu(true);
    return true;
  }

  void enter() {
    // Set even while the menu is open, so the box still looks right when the menu closes under a
    // resting pointer.
    setState([this] { hovered_ = true; });
    if (menuOpen_) return;
    // emplace replaces a timer left from an earlier visit. The conditions are tested again when it
    // fires, since the menu may have opened or the libraries gone during the wait.
    hoverTimer_.emplace(base::after(kCardDelay, [this] {
      if (!mounted() || menuOpen_ || card_ || summary_.tips.empty()) return;
      showCard();
    }));
  }

  void leave() {
    setState([this] { hovered_ = false; });
    hideCard();
  }

  // May be called at any time, as resetting an empty timer or card does nothing.
  void hideCard() {
    hoverTimer_.reset();
    card_.reset();
  }

  std::optional<view::Rect> triggerBox() const {
    auto* element = trigger_.element();
    // Before the first layout there is no size to measure, so callers get nullopt and have to do
    // without a position.
    if (!element || !element->hasSize()) return std::nullopt;
    return element->globalRect();
  }

  // The summary and the narrow flag are copied when the card opens, so a card already shown keeps
  // its rows. The trigger's rectangle is read again each time the card builds.
  void showCard() {
    const auto summary = summary_;
    const bool narrow = view().narrow;
    card_ = view::overlayOf(context(), true).insert([this, summary, narrow](view::Context& c) -> View {
      const auto box = triggerBox();
      if (!box) return View();
      const auto overlay = c.stage().windowSize();
      View card = hoverCard(summary, narrow);
      // Hidden from assistive technology; the button's own label already says the title and the
      // detail.
      return view::Semantics{
          .hidden = true,
          .child = view::Barrier{
              .ignore = true,
              .child = view::Place{
                  .childConstraints =
                      [overlay](const view::Constraints&) {
                        // The 16 px are kEdge on both sides, which lets placeHoverCard() keep its
                        // margins. Loose constraints let a short card stay short.
                        return view::Constraints::loose({overlay.width - 16, overlay.height - 16});
                      },
                  .position = [box = *box, overlay, narrow](
                                  view::Size, view::Size child) { return placeHoverCard(box, overlay, child, narrow); },
                  .child = card}}};
    });
  }

  // Does nothing while a menu is open, so clicks and keys cannot stack two of them. The settings
  // may be null and are passed on as they are.
  void openMenu(bool keyboard) {
    if (menuOpen_ || !mounted()) return;
    auto appState = context().service<app::AppState>();
    auto filter = context().service<state::LibraryFilter>();
    auto settings = context().service<state::AppSettings>();
    // Leaves before menuOpen_ is set; otherwise the flag would stay true with no menu task to
    // clear it.
    if (!appState || !filter) return;
    hideCard();
    setState([this] { menuOpen_ = true; });
    // The menu asks for the trigger's position while it is open and may outlast the switcher, so
    // it gets a weak pointer and nullopt once the switcher is gone.
    std::weak_ptr<SourceSwitcherState> weak = std::static_pointer_cast<SourceSwitcherState>(shared_from_this());
    base::spawn(awaitMenu(showSourceMenu(
        context(), appState,
        [weak]() -> std::optional<view::Rect> {
          auto self = weak.lock();
          return self && self->mounted() ? self->triggerBox() : std::nullopt;
        },
        filter, keyboard, settings)));
  }

  // menuOpen_ stays true for the whole wait and falls back here. The task's result says whether
  // the menu was escaped from; only then does the focus return to the trigger, and otherwise it
  // stays where it is.
  base::Task<> awaitMenu(base::Task<bool> menu) {
    const bool escaped = co_await menu;
    if (!mounted()) co_return;
    setState([this] { menuOpen_ = false; });
    if (escaped)
      if (auto* element = trigger_.element()) {
        // trigger_ marks the hover region, which lies outside the Focusable, so the node has to be
        // looked for among its descendants.
        std::function<void(view::Element&)> find = [&](view::Element& e) {
          if (auto* node = e.focusNode()) {
            node->request(true);
            return;
          }
          e.forEachChild(find);
        };
        find(*element);
      }
  }

  view::Handle<> trigger_;
  TriggerSummary summary_;
  bool hovered_ = false;
  bool menuOpen_ = false;
  // Emptied by hideCard() as well as replaced by enter(), so at most one wait is pending.
  std::optional<base::Timer> hoverTimer_;
  // Set while the card is shown; the timer's callback tests it so that a second card is not
  // inserted.
  std::shared_ptr<view::OverlayEntry> card_;
};

}  // namespace

view::Point placeHoverCard(view::Rect trigger, view::Size overlay, view::Size card, bool narrow) {
  double x = 0, y = 0;
  if (narrow) {
    x = trigger.right() + kEdge;
    y = trigger.top();
  } else {
    x = trigger.left();
    y = trigger.bottom() + kEdge;
    // With an overlay 600 high, a trigger from 500 to 556 and a card 100 high, y starts at 564.
    // The card would end at 664, past 592, so it goes above, at 500 - 8 - 100 = 392.
    if (y + card.height > overlay.height - kEdge) y = trigger.top() - kEdge - card.height;
  }
  // std::clamp needs its upper bound to be no less than its lower one. For a card 208 wide in an
  // overlay of 200 the bound would be -16, so max raises it to 8 and the card starts at the edge
  // margin.
  x = std::clamp(x, kEdge, std::max(kEdge, overlay.width - kEdge - card.width));
  y = std::clamp(y, kEdge, std::max(kEdge, overlay.height - kEdge - card.height));
  return {x, y};
}

std::shared_ptr<view::StateBase> SourceSwitcher::createState() const { return std::make_shared<SourceSwitcherState>(); }

}  // namespace ui::scope
