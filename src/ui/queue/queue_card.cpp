/*
 * Draws the queue card as one of three faces: the queue, the play history or the bookshelf. Each
 * build fetches the player and the library first, settles the face, then stacks the header, the
 * body and the footer around it; the helper methods rely on those two fields being set. What the
 * user does goes to the player, the history or the card's owner through callbacks that hold weak
 * pointers, and the card shows the outcome when it is next built. Only the face choice, the number
 * of rows shown and the last context label are kept between builds.
 */
#include "ui/queue/queue_card.hpp"

#include <algorithm>
#include <cmath>

#include "app/app_state.hpp"
#include "books/bookshelf.hpp"
#include "core/combined_backend.hpp"
#include "playback/play_history.hpp"
#include "playback/player_service.hpp"
#include "playback/queue_rules.hpp"
#include "theme/fx_theme.hpp"
#include "ui/books/bookshelf_list.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/item_jumps.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/shadow.hpp"
#include "ui/fx/tip.hpp"
#include "ui/play/shuffle_everything.hpp"
#include "ui/play/undo_toast.hpp"
#include "ui/queue/pin_button.hpp"
#include "ui/queue/queue_rows.hpp"
#include "ui/tracks/history_list.hpp"
#include "ui/tracks/item_menus.hpp"
#include "ui/tracks/track_menus.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/reorderable.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::queue {

using view::Box;
using view::View;

namespace {

// The sizes asked of the library for a cover, in an upcoming row and in the row of the track that
// plays.
constexpr int kRowArt = 72;
constexpr int kNowArt = 128;
// This height and the two below are added up in `queueFace` to find the room left for the list.
// The row of the playing track must really be this tall, or the list comes out too long or too
// short.
constexpr double kNowRow = 60;
constexpr double kNoteRow = 40;
constexpr double kNothingRow = 40;
/// How long the undo of a cleared history is offered.
constexpr auto kHistoryUndo = std::chrono::seconds(6);
/// The label of endless play over the whole library, which names no context worth a footer.
constexpr const char* kEverything = "Everything";
/// Under "Queue is empty": the shuffle is promised only while the libraries in view hold something to shuffle.
constexpr const char* kEmptyQueueOffer = "Play something, or press Play for a shuffle of everything.";
constexpr const char* kEmptyQueueNoMusic = "Add music in Settings \u203A Sources, then play something.";

View hairline(view::Context& c) { return Box{.height = 1, .fill = theme::fxOf(c).colors.hairline}; }

/// An icon button of the header: box 32, icon 16.
View headerButton(const std::string& icon, const std::string& tip, view::Action onTap, bool active,
                  const std::string& key) {
  return View(fx::FxIconButton{.icon = fx::namedIcon(icon),
                               .onTap = std::move(onTap),
                               .tooltip = tip,
                               .box = 32,
                               .iconSize = 16,
                               .active = active})
      .keyed(key);
}

// Lives across rebuilds of the card, while the view it reads through `view()` may be replaced with
// new settings.
class QueueCardState final : public view::State<QueueCard> {
 protected:
  View build(view::Context& c) override {
    const auto& in = view();
    const auto& fx = theme::fxOf(c);
    player_ = c.watchService<playback::PlayerService>();
    auto appState = c.watchService<app::AppState>();
    library_ = appState ? appState->library() : nullptr;
    // Without a player there is nothing to draw, and the methods below use `player_` unchecked
    // because of this return. `library_` may still be null, so each request for a cover tests it.
    if (!player_) return Box{};

    const bool history = in.view == QueueView::history;
    const bool bookPlaying = player_->book().has_value();
    bool shelfHasBooks = false;
    // The shelf is only consulted where the service exists. A book that plays counts as a book on
    // the shelf by itself, and the list of books is then not looked at.
    if (c.service<books::Bookshelf>())
      shelfHasBooks = bookPlaying ||
                      c.selectService<books::Bookshelf>([](books::Bookshelf& shelf) { return !shelf.books().empty(); });
    const bool shelf = showsShelf(choice_, history, bookPlaying, shelfHasBooks);
    const Face face = history ? Face::history : shelf ? Face::shelf : Face::queue;
    // The count is assigned without `setState`, since the body that reads it is built further down
    // in this same pass.
    if (face != lastFace_) {
      // A new face builds its list afresh.
      shown_ = kFirstShown;
      lastFace_ = face;
    }

    std::vector<View> column;
    // The compact card has no header. Its narrow form gets a hairline of 1 and a gap of 7, which
    // together take the same 8 as the plain gap of the wide form.
    if (!in.compact) {
      column.push_back(header(c, face, shelfHasBooks));
    } else {
      column.push_back(
          in.wide ? View(view::Gap{8})
                  : View(view::Column{.children = {hairline(c), view::Gap{7}}, .cross = view::CrossAxis::stretch}));
    }
    // The body takes the height that the header and the footer leave, so a footer shortens the
    // list and does not cover it.
    column.push_back(view::Expanded{.child = body(c, face)});
    if (auto footer = playingFrom(face)) {
      column.push_back(hairline(c));
      column.push_back(*footer);
    }
    View content = view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch};
    // The compact card comes without the panel's fill, border and rounded corners, so it shows on
    // whatever its owner draws behind it.
    if (in.compact) return content;
    std::vector<view::Shadow> shadows;
    // The shadow is drawn only for a card that can be closed; it falls to the left, at an offset
    // of -18.
    if (in.onClose) shadows.push_back(fx::boxShadow(0x59000000, {-18, 0}, 44));
    return Box{.fill = fx.colors.panel,
               .radius = 16,
               .border = {.width = 1, .color = fx.colors.hairline},
               .shadows = std::move(shadows),
               .clip = true,
               .child = content};
  }

 private:
  enum class Face { queue, history, shelf };

  // For callbacks that may run after the card is gone: they lock this and also ask `mounted()`
  // before they touch the state. It needs the state to be owned by a shared pointer, which
  // `createState` sees to.
  std::weak_ptr<QueueCardState> weak() { return std::static_pointer_cast<QueueCardState>(shared_from_this()); }

  // ---- header ----

  View header(view::Context& c, Face face, bool shelfHasBooks) {
    // The title is plain text in the history, or when there are no books to switch to, and
    // otherwise the switch between queue and shelf. The buttons then depend on the face: the shelf
    // has neither the history button nor a clear button.
    const auto& in = view();
    const auto& fx = theme::fxOf(c);
    std::vector<View> row;
    const auto display = theme::displayStyle(20, 26);
    if (face == Face::history || !shelfHasBooks) {
      row.push_back(
          view::Expanded{.child = view::Text{face == Face::history ? "History" : "Queue", display, view::kSingleLine}});
    } else {
      // The row inside the expanded space lets the switch keep its own width, so the empty part of
      // the header beside it is not part of the tap target.
      row.push_back(view::Expanded{.child = view::Row{.children = {faceSwitch(c, face == Face::shelf)}}});
    }
    // The card doesn't change to the history itself: it asks its owner, and the face follows from
    // the view passed in at the next build. Without `onView` there is no such button.
    if (in.onView && face != Face::shelf) {
      const bool onHistory = face == Face::history;
      const auto onView = in.onView;
      row.push_back(headerButton(
          "clock-arrow-up", onHistory ? "Back to the queue" : "History",
          [onView, onHistory] { onView(onHistory ? QueueView::queue : QueueView::history); }, onHistory,
          "queue.history"));
    }
    if (face == Face::history) {
      row.push_back(clearHistory(c));
    } else if (face == Face::queue) {
      view::Action clear;
      // With nothing upcoming the action stays empty, so the button is drawn but has nothing to
      // run.
      if (!player_->upcoming().empty()) {
        std::weak_ptr<playback::PlayerService> player = player_;
        clear = [player] {
          if (auto p = player.lock()) base::spawn(p->clearUpcoming());
        };
      }
      row.push_back(headerButton("list-x", "Clear queue", clear, false, "queue.clear"));
    }
    if (in.onTogglePin)
      row.push_back(PinButton{.panel = "queue", .pinned = in.pinned, .canPin = in.canPin, .onToggle = in.onTogglePin});
    return view::Column{
        .children = {view::Semantics{.role = view::Role::heading,
                                     .label = face == Face::history ? "History"
                                              : face == Face::shelf ? "Bookshelf"
                                                                    : "Queue",
                                     .child = Box{.height = 56,
                                                  .padding = view::Insets{.left = 18, .right = 10},
                                                  .child = view::Row{.children = std::move(row),
                                                                     .gap = 2,
                                                                     .cross = view::CrossAxis::center}}},
                     Box{.height = 1, .fill = fx.colors.hairline}},
        .cross = view::CrossAxis::stretch};
  }

  /// "Bookshelf" or "Queue" with the swap arrows; a tap flips to the other face.
  View faceSwitch(view::Context&, bool onShelf) {
    auto self = weak();
    auto flip = [self, onShelf] {
      // Sets the face opposite to the one drawn and doesn't flip the current value, so two quick
      // taps on the same build end on the same face. The choice is a wish: `showsShelf` weighs it
      // against the history, the playing book and the books there are.
      if (auto held = self.lock(); held && held->mounted()) held->setState([&] { held->choice_.shelf = !onShelf; });
    };
    const std::string title = onShelf ? "Bookshelf" : "Queue";
    const std::string tip = onShelf ? "Show the queue" : "Show the bookshelf";
    View target = fx::FxFocusable{
        .onTap = flip,
        .builder = [title](view::Context& c, bool ring) -> View {
          return fx::withFocusRing(
              c,
              view::Hover{.builder = [title](view::Context& c, bool hovered) -> View {
                            const auto& fx = theme::fxOf(c);
                            return view::Row{
                                .children = {view::Text{title, theme::displayStyle(20, 26), view::kSingleLine},
                                             view::Gap{8},
                                             fx::FxIcon{.icon = fx::namedIcon("arrow-left-right"),
                                                        .size = 15,
                                                        .color = hovered ? fx.colors.text : fx.colors.faint}},
                                .cross = view::CrossAxis::center};
                          },
                          .cursor = view::Cursor::click},
              ring, 8);
        },
        .label = title,
        .tooltip = tip};
    return View(fx::FxTip{.text = tip, .side = fx::TipSide::bottom, .child = target}).keyed("queue.face");
  }

  View clearHistory(view::Context& c) {
    auto history = c.watchService<playback::PlayHistory>();
    // Asks for the rows the history list would show, with the same history, player and library, so
    // the button is live only when there is a row to see.
    const bool any = !tracks::HistoryList::shown(history.get(), player_.get(), library_.get()).empty();
    view::Action clear;
    if (any && history) {
      std::weak_ptr<playback::PlayHistory> weakHistory = history;
      auto self = weak();
      clear = [self, weakHistory] {
        auto held = self.lock();
        auto history = weakHistory.lock();
        // The state must still be mounted because the toast needs its context. This is tested
        // before the clearing, so the history is not cleared without an undo being offered.
        if (!held || !held->mounted() || !history) return;
        // `clear` hands back what it removed, and the undo keeps its own copy to restore from. If
        // nothing was removed, no toast appears.
        auto removed = history->clear();
        if (removed.empty()) return;
        // The deadline is a point in wall-clock milliseconds, not a duration: cleared at
        // 1,000,000, the undo is offered until 1,006,000.
        const auto deadline = base::wallMs() + std::chrono::milliseconds(kHistoryUndo).count();
        play::showUndoToast(held->context(), deadline, "History cleared", [weakHistory, removed] {
          if (auto h = weakHistory.lock()) h->restore(removed);
        });
      };
    }
    return headerButton("list-x", "Clear history", clear, false, "queue.clearHistory");
  }

  // ---- body ----

  View body(view::Context& c, Face face) {
    // Compact alone doesn't mean narrow: a compact card that is also wide uses the larger row
    // sizes.
    const auto& in = view();
    const bool narrow = in.compact && !in.wide;
    View inner;
    if (face == Face::history) {
      inner = tracks::HistoryList{.navigator = in.navigatorOf, .compact = in.compact, .wide = in.wide};
    } else if (face == Face::shelf) {
      audiobooks::OpenBook open;
      // Without a navigator, `open` stays empty and the shelf is built with no way to open a book.
      if (in.navigatorOf) open = in.navigatorOf;
      inner = audiobooks::BookshelfList{.onOpen = open, .compact = narrow};
    } else {
      inner = queueFace(c);
    }
    // Each face has its own key, so a change of face builds a new subtree and doesn't hand one
    // list's state to another.
    return View(inner).keyed(face == Face::history ? "history" : face == Face::shelf ? "shelf" : "queue");
  }

  // Collects what stands above the list in `top` and below it in `bottom`, adding each piece's
  // height to `fixed`. The layout at the end subtracts that sum to size the list, so a piece added
  // to either must add its height as well.
  View queueFace(view::Context& c) {
    const auto& in = view();
    const auto current = player_->queueEntry();
    // No current entry means an empty queue. The message waits for the shuffle offer's answer, so
    // it promises a shuffle only when there is something to play.
    if (!current) {
      return play::WithShuffleOffer{.builder = [](view::Context&, bool something) -> View {
        return fx::FxEmpty{.title = "Queue is empty", .message = something ? kEmptyQueueOffer : kEmptyQueueNoMusic};
      }};
    }
    const auto upcoming = player_->upcoming();
    const auto label = player_->contextLabel();
    // A new context starts again with the first rows, however far the old one had been unfolded.
    // `lastLabel_` is unset at first and so differs even from an empty label.
    if (label != lastLabel_) {
      shown_ = kFirstShown;
      lastLabel_ = label;
    }
    const bool narrow = in.compact && !in.wide;
    const double extent = narrow ? 40 : 52;
    // The list draws at most `shown_` rows: with 130 upcoming and `shown_` at 100, 100 are drawn
    // and 30 are left for the row that shows more. When everything fits, `hidden` is 0 and that
    // row is left out.
    const std::size_t shown = std::min(upcoming.size(), shown_);
    const std::size_t hidden = upcoming.size() - shown;

    std::vector<View> top;
    double fixed = 0;
    if (!in.compact) {
      top.push_back(view::Gap{4});
      fixed += 4;
    }
    if (in.nowPlayingRow) {
      top.push_back(nowPlaying(*current));
      fixed += kNowRow;
    }
    // The note stands only where the card would otherwise be blank; with the playing track's row
    // on top, an empty list needs no words. When both that row and a list are there, a gap of 8
    // parts them.
    if (upcoming.empty() && !in.nowPlayingRow) {
      const auto& fx = theme::fxOf(c);
      top.push_back(Box{
          .height = kNothingRow,
          .padding = view::Insets::horizontal(narrow ? 4 : 12),
          .align = view::Alignment::centerLeft(),
          .child = view::Text{"Nothing up next", theme::makeStyle("Geist", 400, 13, 18, {.color = fx.colors.faint})}});
      fixed += kNothingRow;
    } else if (!upcoming.empty() && in.nowPlayingRow) {
      top.push_back(view::Gap{8});
      fixed += 8;
    }

    std::vector<View> bottom;
    if (hidden > 0) {
      auto self = weak();
      bottom.push_back(Box{.margin = view::Insets::vertical(4),
                           .child = MoreRow{.hidden = hidden, .narrow = narrow, .onTap = [self, shown] {
                                              if (auto held = self.lock(); held && held->mounted())
                                                held->setState([&] { held->shown_ = shown + kMoreStep; });
                                            }}});
      // The row's height plus its margins of 4 above and below: 44 in all when narrow, 52
      // otherwise.
      fixed += (narrow ? 36 : 44) + 8;
    }
    if (!upcoming.empty()) {
      // The note is asked for only when something is upcoming, and its icon is the shuffle during
      // endless play and the repeat sign otherwise.
      if (auto text = queueNote(*player_)) {
        const auto& fx = theme::fxOf(c);
        bottom.push_back(Box{
            .height = kNoteRow,
            .padding = view::Insets::horizontal(narrow ? 4 : 12),
            .child = view::Row{
                .children = {fx::FxIcon{.icon = fx::namedIcon(player_->endless() ? "shuffle" : "repeat"),
                                        .size = 14,
                                        .color = fx.colors.faint},
                             view::Gap{8},
                             view::Expanded{.child = view::Text{*text, fx.rowSub, {.maxLines = 2, .ellipsis = true}}}},
                .cross = view::CrossAxis::center}});
        fixed += kNoteRow;
      }
    }

    View list = upcoming.empty() ? View(Box{.height = 0}) : upcomingList(upcoming, shown, extent, narrow);
    const double rows = extent * static_cast<double>(shown);
    const double side = in.compact ? 0 : 8;
    return view::LayoutBuilder{.builder = [top, bottom, list, rows, fixed, extent, side](
                                              view::Context&, const view::Constraints& limits) -> View {
      // The list is as tall as its rows up to the room left, but at least one row. With 20 rows of
      // 52 the rows need 1040; a limit of 600 less 112 fixed leaves 488, so the list is 488 tall
      // and scrolls. Three rows take 156, and what is in `bottom` follows right under them. With
      // an unbounded height the list takes the height of all its rows.
      double height = rows;
      if (std::isfinite(limits.maxHeight)) height = std::min(rows, std::max(extent, limits.maxHeight - fixed));
      std::vector<View> children = top;
      if (rows > 0) children.push_back(Box{.height = height, .child = fx::ScrollShadow{.child = list}});
      for (const auto& view : bottom) children.push_back(view);
      return Box{.padding = view::Insets::horizontal(side),
                 .child = view::Column{.children = std::move(children), .cross = view::CrossAxis::stretch}};
    }};
  }

  View nowPlaying(const playback::QueueEntry& entry) {
    const auto& track = entry.track;
    auto self = weak();
    // The track counts as playing only while no book is on, so the row doesn't show itself as
    // playing during a book.
    return NowPlayingRow{
        .track = track,
        .art = library_ && track->thumb ? library_->imageUri(*track->thumb, kNowArt) : std::nullopt,
        .playing = player_->playing() && !player_->book(),
        .onMenu = [self, track](view::Point at) {
          auto held = self.lock();
          if (!held || !held->mounted()) return;
          // The context and the navigator are read when the menu opens, not when the row was
          // built, so the menu uses the card's present settings.
          auto& c = held->context();
          base::spawn(fx::showFxMenu(c, at, tracks::nowPlayingMenu(c, track, held->view().navigatorOf)));
        }};
  }

  View upcomingList(const playback::Entries& upcoming, std::size_t shown, double extent, bool narrow) {
    // Copies the first `shown` entries, so the builder can run after this call whatever happens to
    // the queue. `shown` must not exceed the number of upcoming entries, which the caller's `min`
    // ensures.
    std::vector<playback::QueueEntry> rows(upcoming.begin(), upcoming.begin() + static_cast<std::ptrdiff_t>(shown));
    std::weak_ptr<playback::PlayerService> player = player_;
    std::weak_ptr<core::CombinedBackend> library = library_;
    auto self = weak();
    // The index `i` counts from the front of the upcoming entries, as `rows` starts there, so it
    // can go straight to `moveUpcoming`. Skipping and removing pass the entry itself instead and
    // don't depend on its position.
    auto builder = [rows, player, library, self, narrow](view::Context&, std::size_t i) -> View {
      const auto& entry = rows[i];
      auto lib = library.lock();
      auto skip = [player, entry] {
        if (auto p = player.lock()) base::spawn(p->skipTo(entry));
      };
      // Makes the action for one step up or down: `move(-1)` on row 3 asks to move 3 to 2. The
      // first row gets no way up and the last row shown no way down, even when more entries are
      // hidden below it.
      auto move = [player, i](int by) -> view::Action {
        return [player, i, by] {
          if (auto p = player.lock()) base::spawn(p->moveUpcoming(static_cast<int>(i), static_cast<int>(i) + by));
        };
      };
      // The page keys move the focus among the rows shown, as they move it among a track list's rows.
      return View(fx::JumpItem{
          .index = i,
          .count = rows.size(),
          .child = View(NextUpRow{.track = entry.track,
                                  .entryId = entry.id,
                                  .art = lib && entry.track->thumb ? lib->imageUri(*entry.track->thumb, kRowArt)
                                                                   : std::nullopt,
                                  .narrow = narrow,
                                  .onPlay = skip,
                                  .onRemove =
                                      [player, entry] {
                                        if (auto p = player.lock()) base::spawn(p->remove(entry));
                                      },
                                  .onMenu =
                                      [self, entry](view::Point at) {
                                        if (auto held = self.lock(); held && held->mounted()) held->showMenu(entry, at);
                                      },
                                  .onMoveUp = i > 0 ? move(-1) : view::Action(),
                                  .onMoveDown = i + 1 < rows.size() ? move(1) : view::Action()})
                       .keyed(std::to_string(entry.id))});
    };
    // The wheel's controller is also the reorderable list's, so wheel scrolling and the scrolling
    // while a row is dragged to the edge act on one position.
    return fx::SmoothWheel{
        .builder = [rows, builder, extent, player](view::Context&,
                                                   const std::shared_ptr<fx::SmoothWheelController>& wheel) -> View {
          return view::Reorderable{.count = rows.size(),
                                   .extent = extent,
                                   .builder = builder,
                                   .onReorder =
                                       [player](std::size_t from, std::size_t to) {
                                         // A row dropped where it was picked up sends nothing to
                                         // the player.
                                         if (auto p = player.lock(); p && from != to)
                                           base::spawn(p->moveUpcoming(static_cast<int>(from), static_cast<int>(to)));
                                       },
                                   .controller = wheel,
                                   .edgeSpeed = 50 * 18,
                                   // The dragged row keeps its own look.
                                   .proxy = [](view::Context&, View row, double) { return row; }};
        }};
  }

  void showMenu(const playback::QueueEntry& entry, view::Point at) {
    base::spawn(fx::showFxMenu(context(), at, menuFor(entry)));
  }

  /// The menu of an upcoming entry: its "Play next" moves the entry, and a last group removes it.
  std::vector<fx::FxMenuEntry> menuFor(const playback::QueueEntry& entry) {
    // The actions copy the entry and hold the player weakly, so an open menu neither refers to a
    // row that has gone nor keeps the player alive.
    auto& c = context();
    std::weak_ptr<playback::PlayerService> player = player_;
    const auto& in = view();
    view::Action skip = [player, entry] {
      if (auto p = player.lock()) base::spawn(p->skipTo(entry));
    };
    // Replaces the usual action of "Play next": the entry is already in the queue, so it is moved
    // and not added a second time.
    std::map<::shell::PlayAction, view::Action> instead{{::shell::PlayAction::playNext, [player, entry] {
                                                           if (auto p = player.lock())
                                                             base::spawn(p->playNextEntry(entry));
                                                         }}};
    std::vector<fx::FxMenuEntry> tail{fx::FxMenuEntry{.label = "Remove from queue",
                                                      .icon = fx::crossIcon(),
                                                      .onTap =
                                                          [player, entry] {
                                                            if (auto p = player.lock()) base::spawn(p->remove(entry));
                                                          },
                                                      .danger = true}};
    // The owner's compact menu is used only when there is no navigator. Moving `instead` and
    // `tail` here doesn't empty them for the menu below, since this branch returns.
    if (!in.navigatorOf && in.compactMenu) return in.compactMenu(c, entry.track, std::move(instead), std::move(tail));
    return tracks::trackMenu(
        c, entry.track,
        {.play = skip, .instead = std::move(instead), .navigator = in.navigatorOf, .tail = std::move(tail)});
  }

  // ---- footer ----

  std::optional<View> playingFrom(Face face) {
    // The footer belongs to the queue face alone, and needs both the owner's wish and a current
    // entry. Endless play of everything gets none.
    if (face != Face::queue || !view().playingFrom) return std::nullopt;
    if (!player_->queueEntry()) return std::nullopt;
    const auto label = player_->contextLabel();
    if (label == kEverything) return std::nullopt;
    const auto& radio = player_->radioMix();
    const auto entries = player_->entries();
    const auto tracks = fromContext(entries, label);
    // A label found only behind the entry that plays is that of a context played before; it still names what plays
    // while it is the context's (queued tracks after its end), not once that context has gone from the queue.
    const auto current = player_->currentIndex();
    // If entry 5 plays and the label is found at entry 2, the footer stays only while those tracks
    // are part of the player's present context. A label found at 5 or later, or not at all, passes
    // this test without that check.
    const auto labelled = playback::labelledIndex(entries, current);
    if (labelled && current && *labelled < *current && !partOfContext(tracks, player_->contextTracks()))
      return std::nullopt;
    // The radio caption needs a radio mix whose label is the one shown, so a mix with another
    // label doesn't change the caption. An empty label is shown as "Queue".
    return View(PlayingFromFooter{.caption = radio && radio->label() == label ? "PLAYING FROM RADIO" : "PLAYING FROM",
                                  .label = label.empty() ? "Queue" : label,
                                  .detail = playingFromDetail(tracks)});
  }

  // Both pointers are fetched again at the start of each build, and the callbacks take weak copies
  // of them, so a waiting action doesn't prolong their lives.
  std::shared_ptr<playback::PlayerService> player_;
  std::shared_ptr<core::CombinedBackend> library_;
  FaceChoice choice_;
  Face lastFace_ = Face::queue;
  // How many upcoming rows may be drawn. It grows by a step when more are asked for and falls back
  // to the first count on a new face or a new context label.
  std::size_t shown_ = kFirstShown;
  std::optional<std::string> lastLabel_;
};

}  // namespace

std::shared_ptr<view::StateBase> QueueCard::createState() const { return std::make_shared<QueueCardState>(); }

}  // namespace ui::queue
