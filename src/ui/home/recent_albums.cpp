/*
 * Shows a page of albums lately added or lately played, under a header with play actions. The
 * build takes the scope of the library view, loads the albums through an Await keyed by a text
 * input, and hands the result to page(), which lays out the header and the grid. The header's
 * actions share one loader made from the same albums, so what they play follows what the page
 * lists. open() pushes the page and its task ends when the page is popped.
 */
#include "ui/home/recent_albums.hpp"

#include <fmt/format.h>

#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/card_grid.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/home/home_parts.hpp"
#include "ui/home/library_view.hpp"
#include "ui/shell/screens.hpp"
#include "view/await.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::home {

using view::Box;
using view::View;

namespace {

constexpr int kMostAlbums = 100;
constexpr std::size_t kPlayedAlbums = 60;
constexpr double kCellWidth = 168;
constexpr double kPagePadding = 32;
constexpr double kButtons = 36;

// The one text serves as heading, as part of the load's input and as the name given to runPlay and
// openPage, so the two kinds need different titles.
std::string titleOf(RecentKind kind) { return kind == RecentKind::added ? "Recently added" : "Recently played"; }

class RecentAlbumsState final : public view::State<RecentAlbumsScreen> {
 protected:
  View build(view::Context& context) override {
    const auto scope = libraryView(context, true);
    // Without a library the page is empty; this return has to come first, since the code below
    // reads through the pointer.
    if (!scope.library) return View();
    const auto kind = view().kind;
    auto library = scope.library;
    // Names what is being listed: the kind, the scope's generation, the selection and the address
    // of the library object. Switching from added to played, or to another library object,
    // therefore gives a different input.
    const auto input = fmt::format("{}:{}:{}:{}", titleOf(kind), scope.generation, selectedText(scope.selection, "*"),
                                   static_cast<const void*>(library.get()));
    return view::Await<std::vector<kz::Album>>{
        .input = input,
        .load =
            [library, selection = scope.selection, books = scope.bookLibraries, kind] {
              // The captures are copies, because the load can run after build has returned and its
              // locals are gone. The library query goes in as a function, so musicAlbumsOf decides
              // which library ids it is called with.
              return books::musicAlbumsOf(
                  [library, kind](kz::LibraryFilter ids) {
                    return kind == RecentKind::added ? library->recentlyAdded(ids, kMostAlbums)
                                                     : library->recentlyPlayed(ids, kMostAlbums);
                  },
                  selection, library->libraries(), books);
            },
        .builder = [this, library, kind](view::Context& c,
                                         const view::Pending<std::vector<kz::Album>>& pending) -> View {
          // An error takes the page over only when there is no value. With both an error and a
          // value, the albums already loaded stay in view; with neither, the loading state shows.
          if (pending.error && !pending.value) return fx::FxError{.error = pending.error, .onRetry = pending.retry};
          if (!pending.value) return fx::FxLoading{};
          return page(c, library, kind, *pending.value);
        }};
  }

 private:
  View page(view::Context& context, std::shared_ptr<core::CombinedBackend> library, RecentKind kind,
            const std::vector<kz::Album>& albums) {
    const auto& fx = theme::fxOf(context);
    const auto title = titleOf(kind);
    const auto load = albumTracks(library, albums, kPlayedAlbums);
    // With no albums each play handler in the header is null, so nothing can be started from an
    // empty list.
    const bool any = !albums.empty();
    const auto count = fx::countOf(std::ssize(albums), "album", "albums");
    // Makes the handler for one action. The handler runs on a tap, long after page() has returned,
    // so it owns copies of the loader and the title and checks mounted() before it uses the state.
    // It writes this->context() because page()'s parameter hides the method of that name.
    const auto act = [this, load, title](fx::PlayAction action) -> view::Action {
      return [this, load, title, action] {
        if (mounted()) runPlay(this->context(), action, load, title);
      };
    };
    std::vector<fx::FxMenuEntry> more = {
        {.label = "Play next",
         .icon = fx::namedIcon("list-start"),
         .shortcut = std::string(::shell::playActionShortcut(fx::PlayAction::playNext)),
         .onTap = any ? act(fx::PlayAction::playNext) : nullptr},
        {.label = "Add to queue",
         .icon = fx::namedIcon("list-plus"),
         .shortcut = std::string(::shell::playActionShortcut(fx::PlayAction::addToQueue)),
         .onTap = any ? act(fx::PlayAction::addToQueue) : nullptr}};
    View header = Box{
        .padding = {kPagePadding, kPagePadding, kPagePadding, 24},
        .child =
            view::Row{.children = {view::Expanded{
                                       .child = view::Column{.children = {view::Semantics{.role = view::Role::heading,
                                                                                          .label = title,
                                                                                          .child = view::Text{title,
                                                                                                              fx.title,
                                                                                                              {.maxLines =
                                                                                                                   1,
                                                                                                               .ellipsis =
                                                                                                                   true}}},
                                                                          view::Gap{4},
                                                                          fx::Mono{.text = count,
                                                                                   .size = 12,
                                                                                   .color = fx.colors.muted}},
                                                             .cross = view::CrossAxis::start,
                                                             .shrink = true}},
                                   fx::FxPill{.label = "Play",
                                              .onTap = any ? act(fx::PlayAction::play) : nullptr,
                                              .icon = fx::namedIcon("play"),
                                              .prominent = true,
                                              .height = kButtons},
                                   view::Gap{10},
                                   fx::FxPill{.label = "Shuffle",
                                              .onTap = any ? act(fx::PlayAction::shuffle) : nullptr,
                                              .icon = fx::namedIcon("shuffle"),
                                              .height = kButtons},
                                   view::Gap{10},
                                   addToPlaylist(context, any ? act(fx::PlayAction::addToPlaylist) : nullptr),
                                   fx::FxMenuButton{.entries = [more] { return more; },
                                                    .box = kButtons,
                                                    .outlined = true,
                                                    .always = true}}}};
    // An empty list has nothing to scroll, so the header stays fixed and the message expands over
    // the height left below it.
    if (albums.empty())
      return view::Column{
          .children = {header,
                       view::Expanded{.child = fx::FxEmpty{.title = kind == RecentKind::added ? "Nothing added yet"
                                                                                              : "Nothing played yet"}}},
          .cross = view::CrossAxis::stretch};
    std::vector<View> cells;
    for (const auto& album : albums) {
      // An album without a thumb gets no image, and the library is not asked for one.
      const auto image = album->thumb ? library->imageUri(*album->thumb, 400) : std::nullopt;
      // Keyed by album id, so a card belongs to its album and not to its place in the list.
      cells.push_back(View(AlbumCover{.album = album, .image = image}).keyed(album->id));
    }
    // The header is the first piece of the scroll and moves away with the grid. The controller
    // that SmoothWheel hands to its builder must be the one given to Scroll, so that both work on
    // the same position.
    return fx::ScrollShadow{
        .child = fx::SmoothWheel{
            .builder = [header, cells](view::Context&, const std::shared_ptr<fx::SmoothWheelController>& c) {
              return View(view::Scroll{
                  .segments = {view::Piece{.child = header},
                               view::Piece{.child = Box{.padding = {kPagePadding, 0, kPagePadding, kPagePadding},
                                                        .child = GridOf{cells}}}},
                  .controller = c});
            }}};
  }

  /// The "Add to playlist" button and its gap; adding to a playlist needs the program's play actions, so
  /// without them there is no button.
  static View addToPlaylist(view::Context& context, view::Action onTap) {
    // The caller puts the result straight into its list of children, so there must be a view even
    // without a button. The gap of zero adds no width, and the button's own spacing goes away with
    // it.
    if (!context.service<fx::PlayRunner>()) return view::Gap{0};
    return view::Row{.children = {fx::FxIconButton{.icon = fx::namedIcon("list-plus"),
                                                   .onTap = std::move(onTap),
                                                   .tooltip = "Add to playlist",
                                                   .box = kButtons,
                                                   .outlined = true},
                                  view::Gap{10}},
                     .shrink = true};
  }

  /// The cards in as many columns as fit, each column about 168 px wide.
  struct GridOf {
    std::vector<View> cells;
    View build(view::Context&) const {
      // The builder runs at layout, possibly again when the width changes, so it owns the cards
      // instead of pointing into this GridOf.
      const auto cards = cells;
      return view::LayoutBuilder{.builder = [cards](view::Context&, const view::Constraints& constraints) -> View {
        const auto metrics = fx::cellsOf(constraints.maxWidth, kCellWidth);
        std::vector<View> rows;
        // Each step takes one row of cards. With 7 cards in 3 columns the rows start at 0, 3 and
        // 6, and the last holds one card, because the minimum ends the inner loop at 7. The loop
        // advances by the column count, so that count must be at least one.
        for (std::size_t i = 0; i < cards.size(); i += metrics.columns) {
          std::vector<View> row;
          for (std::size_t j = i; j < std::min(cards.size(), i + metrics.columns); ++j) {
            // The gap goes before each card but the row's first, so three cards have two gaps. The
            // box below gives each card the same width, which keeps a short last row in line with
            // the columns above.
            if (j > i) row.push_back(view::Gap{fx::kCardColumnGap});
            row.push_back(Box{.width = metrics.cellWidth, .child = cards[j]});
          }
          rows.push_back(view::Row{.children = std::move(row), .cross = view::CrossAxis::start});
        }
        return view::Column{
            .children = std::move(rows), .gap = fx::kCardRowGap, .cross = view::CrossAxis::start, .shrink = true};
      }};
    }
  };
};

}  // namespace

std::shared_ptr<view::StateBase> RecentAlbumsScreen::createState() const {
  return std::make_shared<RecentAlbumsState>();
}

namespace {
// Drops the page's result and keeps just the moment it closes. The task is taken by value, so it
// lives in this coroutine until the wait is over.
base::Task<> untilPopped(base::Task<std::any> popped) { co_await popped; }
}  // namespace

// Not a coroutine itself, so openPage is called at once, while the caller's context is surely
// valid. The page builder copies the kind because it can run later.
base::Task<> RecentAlbumsScreen::open(view::Context& context, RecentKind kind) {
  return untilPopped(ui::shell::openPage(
      context, [kind](view::Context&) { return View(RecentAlbumsScreen{.kind = kind}); }, titleOf(kind)));
}

}  // namespace ui::home
