/*
 * Draws the tray popover and feeds its natural height back to the object behind the window.
 * TrayPopoverWindow puts the content in a window root and a Measured, whose element lays it out at
 * a fixed width and passes each new size to the popover's measured value. The content's state
 * watches the player and the app state and rebuilds the head, seek row and transport buttons from
 * them. Callbacks hold the popover weakly and lock it when they run, so the views do not keep it
 * alive.
 */
#include "tray/popover_view.hpp"

#include <limits>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "theme/fx_theme.hpp"
#include "theme/window_root.hpp"
#include "tray/tray_popover.hpp"
#include "ui/bar/now_playing_bar.hpp"
#include "ui/bar/seek_row.hpp"
#include "ui/bar/transport_row.hpp"
#include "ui/books/book_now.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/menu.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace tray {

using view::View;

namespace {

constexpr double kPadding = 14;
constexpr double kCover = 56;
constexpr double kCoverRadius = 6;
constexpr double kCoverGap = 12;
constexpr double kRowGap = 10;
constexpr double kLineGap = 2;
constexpr int kLines = 2;
constexpr view::TextOptions kTwoLines{.maxLines = kLines, .ellipsis = true, .align = view::TextAlign::left};

// Keeps the size last seen, so that a layout with an unchanged result does not report again and
// start another round of resizing.
class MeasuredElement final : public view::SingleChildElement {
 protected:
  void rebuild() override { updateChild(child_, description<Measured>().child); }
  view::Size performLayout(const view::Constraints& c) override {
    if (!child_) return c.smallest();
    const auto& measured = description<Measured>();
    // The width is fixed by an equal minimum and maximum; the height runs from 0 to infinity, so
    // the child takes the height it wants, not the one the window has now.
    const auto size = child_->layout({measured.width, measured.width, 0, std::numeric_limits<double>::infinity()});
    child_->setOffset({});
    if (size != last_) {
      last_ = size;
      // The report waits for the end of the frame because the receiver may resize the window,
      // which must not happen in the middle of a layout. The size is captured by value for that
      // later call.
      if (auto report = measured.onSize) ownStage().afterFrame([report, size] { report(size); });
    }
    // The parent's limits apply only to what is returned: a child 180 px high under a limit of 120
    // reports 180 and takes 120.
    return c.constrain(size);
  }

 private:
  std::optional<view::Size> last_;
};

// Wraps a call that returns a task as an action for taps and menu entries: it does nothing once
// the popover is gone, and a failure of the task is dropped.
template <class F>
view::Action run(std::weak_ptr<TrayPopover> weak, F fn) {
  return [weak, fn] {
    if (auto popover = weak.lock()) base::spawn(base::ignoringFailure(fn(popover)));
  };
}

/// The cover and up to three lines of what plays; a tap brings the main window.
View head(view::Context& c, const playback::PlayerService& player, const std::weak_ptr<TrayPopover>& popover) {
  const auto& fx = theme::fxOf(c);
  const auto app = c.service<app::AppState>();
  const auto library = app ? app->library() : nullptr;
  const auto track = player.current();
  const auto& book = player.book();
  const auto art = ui::bar::artFor(library.get(), track ? &*track : nullptr);
  const std::string title = ui::audiobooks::BookNow::nowTitle(player).value_or("Nothing playing");
  std::string second = ui::audiobooks::BookNow::nowBookLine(player).value_or("");
  // The second line is the book's line, else the track's trimmed artist, else the program's name,
  // so it is not left empty.
  if (second.empty() && track) second = base::text::trimmed((*track)->artistName);
  if (second.empty()) second = "Kestrune";
  std::vector<View> lines = {
      view::Text{title, fx.cardTitle.withColor(track ? fx.colors.text : fx.colors.muted), kTwoLines},
      view::Gap{kLineGap}, view::Text{second, fx.rowSub, kTwoLines}};
  // For a book the album line is left out; an album name of blanks adds neither a line nor a gap.
  if (track && !book) {
    const std::string album = base::text::trimmed((*track)->albumTitle);
    if (!album.empty()) {
      lines.push_back(view::Gap{kLineGap});
      lines.push_back(view::Text{album, fx.rowSub.withColor(fx.colors.faint), kTwoLines});
    }
  }
  View cover = view::Box{.width = kCover,
                         .height = kCover,
                         .child = fx::FxArt{.uri = art, .radius = kCoverRadius, .icon = fx::namedIcon("eighth-note")}};
  View row = view::Row{.children = {view::Semantics{.hidden = true, .child = cover}, view::Gap{kCoverGap},
                                    view::Flexible{.child = view::Column{.children = std::move(lines),
                                                                         .cross = view::CrossAxis::start,
                                                                         .shrink = true}}},
                       .cross = view::CrossAxis::center};
  // Press and tap run the same action, one for assistive tools and one for the pointer; a change
  // to either belongs in both.
  return view::Semantics{
      .role = view::Role::button,
      .label = track ? "Show Kestrune: " + title + ", " + second : "Show Kestrune",
      .onPress = run(popover, [](std::shared_ptr<TrayPopover> p) { return p->showApp(); }),
      .child =
          view::Tap{.onTap = run(popover, [](std::shared_ptr<TrayPopover> p) { return p->showApp(); }), .child = row}};
}

class PopoverViewState final : public view::State<TrayPopoverView> {
 protected:
  View build(view::Context& c) override {
    const auto player = c.watchService<playback::PlayerService>();
    // The result is not needed: the watch is there so that the popover rebuilds when the app
    // state, from which head takes the library, changes.
    c.watchService<app::AppState>();
    auto popover = view().popover;
    auto held = popover.lock();
    std::vector<View> column;
    if (player) {
      column.push_back(head(c, *player, popover));
      if (player->current()) {
        column.push_back(view::Gap{kRowGap});
        column.push_back(ui::bar::SeekRow{.service = player, .live = held ? held->shown() : nullptr});
      }
      column.push_back(view::Gap{kRowGap});
      column.push_back(ui::bar::TransportRow{.service = player,
                                             .buttonSize = 36,
                                             .iconSize = 18,
                                             .playSize = 44,
                                             .showModes = false,
                                             .keyTips = false,
                                             .gap = 16});
    }
    // The handler lives in the tree this state builds, so it holds the state weakly and checks
    // that it is still mounted before using its context for the menu.
    std::weak_ptr<PopoverViewState> weak = std::static_pointer_cast<PopoverViewState>(shared_from_this());
    return view::Gestures{
        .onSecondaryTap =
            [weak, popover](view::Point at) {
              auto self = weak.lock();
              if (!self || !self->mounted()) return;
              base::spawn(fx::showFxMenu(
                  self->context(), at,
                  {fx::FxMenuEntry{.label = "Quit Kestrune",
                                   .onTap = run(popover, [](std::shared_ptr<TrayPopover> p) { return p->quit(); })}}));
            },
        // A hairline edge keeps the panel apart from a dark desktop behind it.
        .child = view::Box{.padding = view::Insets::all(kPadding),
                           .border = {1, theme::fxOf(c).colors.border},
                           .child = view::Column{.children = std::move(column), .shrink = true}}};
  }
};

}  // namespace

std::unique_ptr<view::Element> Measured::createElement() const { return std::make_unique<MeasuredElement>(); }

View TrayPopoverWindow::build(view::Context&) const {
  auto weak = popover;
  return theme::TagSheetWindowRoot{.title = "Kestrune tray",
                                   .child = Measured{.width = kPopoverSize.width,
                                                     .onSize =
                                                         [weak](view::Size size) {
                                                           if (auto held = weak.lock()) held->measured()->set(size);
                                                         },
                                                     .child = TrayPopoverView{.popover = weak}}};
}

std::shared_ptr<view::StateBase> TrayPopoverView::createState() const { return std::make_shared<PopoverViewState>(); }

}  // namespace tray
