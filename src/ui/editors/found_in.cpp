/*
 * Lists the playlists that hold an album's tracks or a given set of tracks, in a dialog whose rows
 * fill in while the playlists are still being read. showFoundIn starts the load in the background
 * and opens the dialog at once; the two meet through the playlists store, which the dialog's state
 * watches, and a shared notifier carrying the text of a failed load. Every build derives the rows
 * and messages afresh from the store, the library filter and that notifier, so the state keeps no
 * results. Tapping a row closes the dialog, then opens the playlist's page through a callback
 * bound to the target chosen when the dialog opened.
 */
#include "ui/editors/found_in.hpp"

#include "app/app_state.hpp"
#include "base/error.hpp"
#include "core/combined_backend.hpp"
#include "state/library_filter.hpp"
#include "state/playlists_store.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/editors/editor_dialog.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/states.hpp"
#include "ui/shell/screens.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/scroll.hpp"
#include "view/text.hpp"

namespace ui::editors {

using view::Box;
using view::View;

namespace {

constexpr double kWidth = 380;
constexpr view::Insets kLineInset{10, 12, 10, 12};

using LoadFailure = fx::ValueNotifier<std::optional<std::string>>;

// Runs detached from the dialog, which may close before the load ends, so it shares ownership of
// everything it uses.
base::Task<> loadAndLearn(std::shared_ptr<state::PlaylistsStore> store, std::shared_ptr<core::CombinedBackend> library,
                          std::shared_ptr<LoadFailure> failure) {
  try {
    co_await store->load(library);
  } catch (...) {
    // Cancellation is passed on, so it never appears in the dialog as a failed load.
    if (base::isCancelled(std::current_exception())) throw;
    failure->set(base::describe(std::current_exception()));
    co_return;
  }
  // Reached only once the load has succeeded. A failure here is not put into the notifier, so the
  // dialog shows no error text for it.
  co_await base::ignoringFailure(store->learnLibraries(library));
}

class FoundInState final : public view::State<FoundIn> {
 protected:
  void init() override {
    // The notifier is not one of the services build watches, so a failure needs its own listener
    // to cause a rebuild.
    if (view().loadFailure)
      heard_ = view().loadFailure->listen([this] {
        if (mounted()) setState();
      });
  }
  // The callback captures this, and the background load can keep the notifier alive longer than
  // the dialog, so the subscription has to end here.
  void dispose() override { heard_.reset(); }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    auto store = context.watchService<state::PlaylistsStore>();
    auto filter = context.watchService<state::LibraryFilter>();
    const auto selection = filter ? filter->selection() : state::LibrarySelection();
    std::vector<std::pair<kz::Playlist, int>> rows;
    // Playlists outside the current library selection are dropped, so the "No playlist" texts
    // below speak only for the visible ones.
    if (store)
      for (auto& row : store->holding(view().albumId, view().trackIds))
        if (store->isVisible(row.first->id, selection)) rows.push_back(std::move(row));
    const auto failure = view().loadFailure ? view().loadFailure->value() : std::nullopt;
    // A failure ends the looking state whatever the store says. Without one, a loaded store is not
    // enough: a playlist whose contents are still unlearned may yet add a row.
    const bool looking = !failure && (!store || !store->loaded() || store->unlearned() > 0);

    std::vector<View> column{
        view::Text{view().title, fx.row.withSize(12).withColor(fx.colors.muted), {.maxLines = 1, .ellipsis = true}},
        view::Gap{10}};
    // Rows already found take precedence over the failure text, and the "No playlist" text waits
    // until looking is over, so it is not claimed too early.
    if (!rows.empty()) {
      std::vector<View> list;
      list.reserve(rows.size());
      for (const auto& [playlist, count] : rows) list.push_back(rowView(context, playlist, count));
      column.push_back(
          Box{.maxHeight = 360,
              .child = view::Scroll{.segments = {view::Piece{.child = view::Column{.children = std::move(list),
                                                                                   .cross = view::CrossAxis::stretch,
                                                                                   .shrink = true}}},
                                    .shrink = true}});
    } else if (failure) {
      column.push_back(
          Box{.padding = kLineInset,
              .child = view::Text{"Could not load the playlists: " + *failure, fx.row.withColor(fx.colors.warn)}});
    } else if (!looking) {
      column.push_back(Box{.padding = kLineInset,
                           .child = view::Text{view().forAlbum ? "No playlist has a track of this album."
                                                               : "No playlist has this track.",
                                               fx.row.withColor(fx.colors.muted)}});
    }
    // Also shown beneath rows, which marks a partial list as unfinished.
    if (looking) {
      std::string line = "Loading playlists";
      if (store && store->loaded()) {
        // With 40 playlists shown and 15 of them unlearned, the line reads "25 of 40 playlists
        // looked through".
        const auto loaded = static_cast<int>(store->shown().size());
        line =
            std::to_string(loaded - store->unlearned()) + " of " + std::to_string(loaded) + " playlists looked through";
      }
      column.push_back(Box{
          .padding = kLineInset,
          .child =
              view::Row{.children = {fx::FxSpinner{.size = 12}, view::Gap{10},
                                     view::Flexible{.child = view::Text{line, fx.small.withColor(fx.colors.faint)}}},
                        .cross = view::CrossAxis::center}});
    }
    return EditorDialog{
        .title = "Found in",
        .width = kWidth,
        .body = {view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true}}};
  }

 private:
  View rowView(view::Context& context, const kz::Playlist& playlist, int count) {
    const auto& fx = theme::fxOf(context);
    auto library = browse::combinedLibrary(context);
    std::optional<std::string> art;
    if (library && playlist->thumb) art = library->imageUri(*playlist->thumb, 64);
    // For an album the count found by the store is shown, as in "3 of its 20 tracks"; for given
    // tracks only the playlist's size is.
    const std::string detail =
        view().forAlbum ? std::to_string(count) + " of its " + std::to_string(playlist->trackCount) + " tracks"
                        : std::to_string(playlist->trackCount) + " tracks";
    // The tap handler works on copies because it carries on after pop has closed the dialog this
    // state belongs to.
    auto onOpen = view().onOpen;
    std::optional<std::set<std::string>> highlight;
    // An empty set becomes no highlight at all, so the page is not handed a set that matches
    // nothing.
    if (!view().trackIds.empty()) highlight = view().trackIds;
    return Box{
        .height = 44,
        .child = ListRow{
            .onTap =
                [&context, onOpen, playlist, highlight] {
                  // The dialog is popped before the page opens; in the other order the pop could
                  // take away the new page instead.
                  view::navigatorOf(context, true).pop();
                  if (onOpen) onOpen(playlist, highlight);
                },
            .label = playlist->title,
            .padding = {10, 0, 10, 0},
            .child = view::Row{
                .children = {Box{.width = 28,
                                 .height = 28,
                                 .child = fx::FxArt{.uri = art, .radius = 4, .icon = fx::namedIcon("list-music")}},
                             view::Gap{12},
                             view::Expanded{
                                 .child = view::Column{.children = {view::Text{playlist->title,
                                                                               fx.rowTitle,
                                                                               {.maxLines = 1, .ellipsis = true}},
                                                                    view::Text{detail, fx.rowSub, {.maxLines = 1}}},
                                                       .cross = view::CrossAxis::stretch,
                                                       .shrink = true}}},
                .cross = view::CrossAxis::center}}};
  }

  base::Subscription heard_;
};

}  // namespace

std::shared_ptr<view::StateBase> FoundIn::createState() const { return base::make<FoundInState>(); }

base::Task<> showFoundIn(view::Context& context, std::optional<std::string> albumId, std::string title,
                         NavigatorFor navigator, std::set<std::string> trackIds) {
  view::ContextRef target(context);
  // The navigator is asked once, now, so the target stays fixed however long the dialog is open. A
  // null answer leaves the caller's own context as the target.
  if (navigator)
    if (auto* given = navigator()) target = view::ContextRef(*given);
  auto library = browse::combinedLibrary(context);
  auto store = context.service<state::PlaylistsStore>();
  auto failure = std::make_shared<LoadFailure>();
  // Spawned rather than awaited, so the dialog opens at once and shows the progress.
  if (library && store) base::spawn(loadAndLearn(store, library, failure));
  // Has to be read before albumId is moved into the content below.
  const bool forAlbum = albumId.has_value();
  FoundIn content{
      .title = std::move(title),
      .trackIds = std::move(trackIds),
      .albumId = std::move(albumId),
      .forAlbum = forAlbum,
      .onOpen =
          [target](kz::Playlist playlist, std::optional<std::set<std::string>> highlight) {
            // The target is resolved only at the tap, since it may have gone while the dialog was
            // open; the tap then just closes the dialog.
            auto* at = browse::pagesNear(target);
            if (!at) return;
            const auto& page = shell::screensOf(*at).playlistPage;
            if (!page) return;
            base::spawn(base::ignoringFailure(shell::openPage(
                *at, [page, playlist, highlight](view::Context& inner) { return page(inner, playlist, highlight); },
                "playlist")));
          },
      .loadFailure = failure};
  co_await fx::untilClosed(fx::showFxDialog<bool>(context, [content](view::Context&) -> View { return content; }));
}

fx::FxMenuEntry foundInEntry(view::Context& context, std::string title, std::optional<std::string> albumId,
                             std::set<std::string> trackIds, NavigatorFor navigator) {
  return fx::FxMenuEntry{.label = "Found in\u2026",
                         .icon = fx::namedIcon("list-music"),
                         .onTap = [own = view::ContextRef(context), title, albumId, trackIds, navigator] {
                           // The entry holds a ContextRef because it may be tapped after the
                           // context it was built for has gone; nothing opens in that case.
                           if (auto* at = browse::pagesNear(own))
                             base::spawn(showFoundIn(*at, albumId, title, navigator, trackIds));
                         }};
}

}  // namespace ui::editors
