/*
 * Builds the context menus for albums, artists, playlists and the playing track, and carries out
 * the playlist rename and delete behind them. Each menu function gathers its own entries and
 * passes them to `fx::playEntries` with a loader that fetches the tracks on demand. Entries
 * outlive the call that builds them, so they capture copies, weak library pointers and a
 * `ContextRef` that is resolved on the tap, and do nothing when the target has gone. Work that
 * waits runs in coroutines started with `base::spawn`, which take their arguments by value and
 * report failures through toasts.
 */
#include "ui/tracks/item_menus.hpp"

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/radio_seed.hpp"
#include "shell/play_actions.hpp"
#include "state/library_filter.hpp"
#include "state/playlists_store.hpp"
#include "state/ratings_store.hpp"
#include "state/smart_playlists.hpp"
#include "state/turned_off.hpp"
#include "ui/books/book_actions.hpp"
#include "ui/browse/card_grid.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/browse/play.hpp"
#include "ui/credits/artist_music.hpp"
#include "ui/credits/track_credits.hpp"
#include "ui/editors/fix_match.hpp"
#include "ui/editors/found_in.hpp"
#include "ui/editors/separate_artists.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/play_entries.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/play/undo_toast.hpp"
#include "ui/shell/screens.hpp"
#include "ui/tracks/rating.hpp"
#include "ui/tracks/track_menus.hpp"
#include "view/context_ref.hpp"

namespace ui::tracks {

using fx::FxMenuEntry;
using ::shell::PlayAction;

namespace {

// The store gets the item's own rating along with its id. Without a store that own rating counts,
// and an unrated item gives 0.
double ratingOf(view::Context& context, const std::string& id, std::optional<double> own) {
  auto store = context.service<state::RatingsStore>();
  return store ? store->ratingOf(id, own) : own.value_or(0);
}

/// Its own tracks, else those that credit it on the albums it appears on or is credited on.
base::Task<kz::TrackList> artistTracks(std::weak_ptr<core::CombinedBackend> library, kz::Artist artist) {
  // The weak pointer is locked when the task runs, and the strong one then moves into the call. A
  // library that has closed by then gives an empty list, not an error.
  auto held = library.lock();
  if (!held) co_return kz::TrackList();
  co_return co_await credits::tracksOfArtist(std::move(held), std::move(artist));
}

// `id` is taken by value because the coroutine frame must own it: the menu's loader may be gone
// before the task ends.
base::Task<kz::TrackList> albumTracks(std::weak_ptr<core::CombinedBackend> library, std::string id) {
  auto held = library.lock();
  if (!held) co_return kz::TrackList();
  co_return co_await held->tracksForAlbum(std::move(id));
}

// Wraps a track already at hand as a task, the form `playEntries` expects of its loader.
base::Task<kz::TrackList> oneTrack(kz::Track track) { co_return kz::TrackList({track}); }

// Built on first use and kept for the life of the program, so the returned reference stays valid.
const fx::FxIconData& binIcon() {
  static const fx::FxIconData icon{{"M10 11v6", "M14 11v6", "M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6", "M3 6h18",
                                    "M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2"},
                                   {}};
  return icon;
}

/// The artist an album is filed under, for a credited name the library does not know.
std::optional<kz::Artist> filedUnderArtist(const kz::Album& album) {
  if (!album->artistId) return std::nullopt;
  std::string name = album->artistName;
  // The first credit's name wins when it carries the same id as the album's artist. With artist id
  // 7 named "A & B" and a first credit of id 7 named "A", the result is "A".
  if (!album->artists.empty() && album->artists.front().id == album->artistId) name = album->artists.front().name;
  return kz::Artist(kz::ArtistData{.id = *album->artistId, .name = name, .sortName = name, .library = album->library});
}

// Opens a credited artist known only by name: first by looking the name up in library `in`, then
// by falling back to `instead`, and with neither it shows a toast.
base::Task<> openAlbumArtist(std::shared_ptr<core::CombinedBackend> library, kz::ArtistRef ref, kz::Library in,
                             std::optional<kz::Artist> instead, std::function<void(kz::Artist)> open,
                             std::weak_ptr<view::ToastsState> toasts) {
  std::optional<kz::Artist> found;
  try {
    if (library) found = co_await library->artistNamed(ref.name, in);
  } catch (...) {
    // A failed lookup counts as no match, so the fallback artist still gets its turn.
    found.reset();
  }
  // The lookup may take a while. If the toast host has gone in the meantime, neither a page nor a
  // message is wanted any more.
  if (toasts.expired()) co_return;
  if (!found) found = instead;
  if (!found) {
    fx::showToast(toasts, ref.name + " isn\u2019t in your library");
    co_return;
  }
  open(*found);
}

base::Task<> renameWith(::shell::PlaySite site, std::shared_ptr<state::PlaylistsStore> store,
                        std::weak_ptr<view::ToastsState> toasts, kz::Playlist playlist) {
  if (!site.prompts.promptForName) co_return;
  auto typed = co_await site.prompts.promptForName("Rename playlist", playlist->title, "Name");
  // No value means the prompt was left without an answer.
  if (!typed) co_return;
  const std::string name(base::text::trim(*typed));
  // Asked for after the prompt has closed, so the rename uses the library the site gives at that
  // moment and not one held since the menu opened.
  auto library = site.library();
  // The name is already trimmed here, so blank input and a change of outer spaces alone both end
  // without a request.
  if (name.empty() || name == playlist->title || !library || !store) co_return;
  try {
    co_await store->rename(library, playlist->id, name);
  } catch (...) {
    // Cancellation is not a failure to report, so it ends without a toast.
    if (base::isCancelled(std::current_exception())) co_return;
    fx::showToast(toasts, "Could not rename \"" + playlist->title + "\": " + base::describe(std::current_exception()));
  }
}

// Waits for the outcome of a delayed delete. `pending` must not be null, which `deleteWith` checks
// before it starts this.
base::Task<> settleDelete(std::shared_ptr<state::PendingDelete> pending, std::shared_ptr<state::SmartPlaylists> smart,
                          std::weak_ptr<view::ToastsState> toasts) {
  const bool deleted = co_await pending->completion();
  if (deleted) {
    // The smart playlist rules are forgotten only after the delete has gone through, so a playlist
    // that stays keeps its rules. An outcome of false without an error ends silently.
    if (smart && pending->library) smart->forget(*pending->library, pending->playlist->id);
  } else if (pending->error) {
    fx::showToast(toasts, "Could not delete \"" + pending->playlist->title + "\": " + base::describe(pending->error));
  }
}

}  // namespace

namespace {

void deleteWith(std::shared_ptr<state::PlaylistsStore> store, std::shared_ptr<core::CombinedBackend> library,
                std::shared_ptr<state::SmartPlaylists> smart, std::weak_ptr<view::ToastsState> toasts,
                const kz::Playlist& playlist) {
  if (!store || !library) return;
  // The store schedules the delete and returns a record with its due time. Null means nothing was
  // scheduled, so there is no toast and nothing to wait for.
  auto pending = store->deleteLater(library, playlist);
  if (!pending) return;
  // The toast is given the delete's own due time, which ties the undo offer to it. Its callback
  // holds the store strongly, so undo works for as long as the toast exists.
  play::showUndoToastOn(toasts, pending->dueMs, "Deleted \"" + playlist->title + "\"",
                        [store, id = playlist->id] { store->undoDelete(id); });
  base::spawn(settleDelete(pending, std::move(smart), toasts));
}

}  // namespace

// For callers with a live context. The entry in `playlistMenu` calls `deleteWith` directly with
// services it collected when the menu was built.
void deletePlaylist(view::Context& context, const kz::Playlist& playlist) {
  deleteWith(context.service<state::PlaylistsStore>(), browse::combinedLibrary(context),
             context.service<state::SmartPlaylists>(), fx::toastHostOf(context), playlist);
}

std::vector<FxMenuEntry> goToAlbumArtistEntries(view::Context& context, const kz::Album& album,
                                                std::function<void(kz::Artist)> open) {
  std::vector<kz::ArtistRef> refs;
  // The filing artist stands in only when the album has no credits at all. Credits with blank
  // names are skipped, and if all are blank there are no entries.
  if (!album->artists.empty()) {
    for (const auto& ref : album->artists)
      if (!base::text::trim(ref.name).empty()) refs.push_back(ref);
  } else if (album->artistId) {
    refs.push_back({.name = album->artistName, .id = album->artistId});
  }
  std::weak_ptr<core::CombinedBackend> library = browse::combinedLibrary(context);
  auto toasts = fx::toastHostOf(context);
  std::vector<FxMenuEntry> out;
  out.reserve(refs.size());
  for (const auto& ref : refs) {
    // A single artist needs no name in its label. With two, the entries read "Go to A" and "Go to
    // B".
    out.push_back(FxMenuEntry{
        .label = refs.size() == 1 ? "Go to artist" : "Go to " + ref.name,
        .icon = fx::personIcon(),
        .onTap = [library, ref, album, open, toasts] {
          // A credit with an id opens at once from its id and name. Only a credit without one
          // needs the lookup by name, with the album's filing artist as its fallback.
          if (ref.id) {
            open(kz::Artist(
                kz::ArtistData{.id = *ref.id, .name = ref.name, .sortName = ref.name, .library = album->library}));
            return;
          }
          base::spawn(openAlbumArtist(library.lock(), ref, album->library, filedUnderArtist(album), open, toasts));
        }});
  }
  return out;
}

std::vector<FxMenuEntry> albumMenu(view::Context& context, const kz::Album& album) {
  using audiobooks::BookActions;
  std::weak_ptr<core::CombinedBackend> library = browse::combinedLibrary(context);
  const auto title = browse::albumTitle(album);
  // Decides the shape of the whole menu: a book gets its shelf entry and a single play action,
  // other albums get an entry to play them as a book, "found in" and radio.
  const bool book = BookActions::isBook(context, album);
  std::vector<FxMenuEntry> extra;
  if (book) {
    if (auto shelf = BookActions::shelfEntry(context, album)) extra.push_back(std::move(*shelf));
  } else {
    extra.push_back(BookActions::playAsBookEntry(context, album));
  }
  extra.push_back(fx::rateMenuEntry({album->id}, {ratingOf(context, album->id, album->rating)}, raterFor(context)));
  // Passed along with the album so that the turn-off entry knows the artist above it. An album
  // without an artist id leaves it empty.
  std::optional<state::OffItem> artist;
  if (album->artistId)
    artist = state::OffItem{.kind = kz::ItemKind::artist, .id = *album->artistId, .name = album->artistName};
  extra.push_back(fx::turnOffEntry(context, state::OffItem::album(album), std::nullopt, artist));
  // The page to open in is looked up on the tap, because the context used here may no longer exist
  // then.
  for (auto& entry : goToAlbumArtistEntries(context, album, [own = view::ContextRef(context)](kz::Artist found) {
         if (auto* at = browse::pagesNear(own)) base::spawn(browse::openArtist(*at, std::move(found)));
       }))
    extra.push_back(std::move(entry));
  if (auto fix = editors::fixMatchEntry(context, album)) extra.push_back(std::move(*fix));
  if (!book) extra.push_back(editors::foundInEntry(context, title, album->id));
  const std::string id = album->id;
  std::vector<FxMenuEntry> tail;
  const auto& screens = ui::shell::screensOf(context);
  // The edit screen is an optional hook, and the entry appears only where one is installed.
  if (screens.editAlbum)
    tail.push_back(FxMenuEntry{.label = "Edit metadata\u2026",
                               .icon = fx::pencilIcon(),
                               .shortcut = "E",
                               .onTap = [own = view::ContextRef(context), edit = screens.editAlbum, album] {
                                 if (auto* at = own.nearest()) base::spawn(base::ignoringFailure(edit(*at, album)));
                               }});
  fx::PlayEntryOptions options{
      .extra = std::move(extra), .tail = std::move(tail), .picked = state::albumPick(album), .thumb = album->thumb};
  if (book) {
    // A book plays as one whole from its place on the shelf: no shuffle, queue entries or radio.
    options.actions = {PlayAction::play};
    // Replaces what the play action does with the tap of the book entry, so the tracks are not
    // simply queued from the first.
    options.instead[PlayAction::play] = BookActions::playAsBookEntry(context, album).onTap;
  } else {
    options.radio = kz::RadioSeed::album(album);
  }
  // The loader holds the library weakly and fetches only when an action needs the tracks, so
  // opening the menu costs no request.
  return fx::playEntries(context, title, [library, id] { return albumTracks(library, id); }, std::move(options));
}

// For a composer the menu leaves out turning off, editing, separating and radio. Rating and the
// play actions remain.
std::vector<FxMenuEntry> artistMenu(view::Context& context, const kz::Artist& artist, bool composer) {
  std::weak_ptr<core::CombinedBackend> library = browse::combinedLibrary(context);
  std::vector<FxMenuEntry> extra{
      fx::rateMenuEntry({artist->id}, {ratingOf(context, artist->id, artist->rating)}, raterFor(context))};
  if (!composer)
    extra.push_back(fx::turnOffEntry(
        context,
        state::OffItem{
            .kind = kz::ItemKind::artist, .id = artist->id, .name = artist->name, .library = artist->library.id}));
  std::vector<FxMenuEntry> tail;
  if (!composer) tail = editors::separateArtistEntries(context, artist);
  const std::string id = artist->id;
  // Inserted at the front so that editing comes before the entries for separating artists. The
  // callback captures `edit` by copy although it is a reference here.
  if (const auto& edit = ui::shell::screensOf(context).editArtist; edit && !composer)
    tail.insert(tail.begin(), FxMenuEntry{.label = "Edit metadata\u2026",
                                          .icon = fx::pencilIcon(),
                                          .shortcut = "E",
                                          .onTap = [own = view::ContextRef(context), edit, artist] {
                                            if (auto* at = own.nearest())
                                              base::spawn(base::ignoringFailure(edit(*at, artist)));
                                          }});
  return fx::playEntries(context, artist->name, [library, artist] { return artistTracks(library, artist); },
                         {.extra = std::move(extra),
                          .tail = std::move(tail),
                          .picked = {id},
                          .radio = composer ? std::nullopt : std::optional(kz::RadioSeed::artist(artist)),
                          .thumb = artist->thumb});
}

std::vector<FxMenuEntry> playlistMenu(view::Context& context, const kz::Playlist& playlist) {
  std::weak_ptr<core::CombinedBackend> library = browse::combinedLibrary(context);
  auto store = context.service<state::PlaylistsStore>();
  auto filter = context.service<state::LibraryFilter>();
  std::vector<FxMenuEntry> tail;
  auto rules = context.service<state::SmartPlaylists>();
  const auto& edit = ui::shell::screensOf(context).editSmartPlaylist;
  // Needs an open library, the rules service, an edit screen and rules found for this playlist.
  if (auto held = library.lock(); held && rules && edit && rules->rulesOf(*held, playlist)) {
    tail.push_back(FxMenuEntry{.label = "Edit rules\u2026",
                               .icon = fx::namedIcon("sparkles"),
                               .onTap = [own = view::ContextRef(context), edit, playlist] {
                                 if (auto* at = own.nearest()) base::spawn(edit(*at, playlist));
                               }});
  }
  // Tested apart from the rules above, so a playlist that has rules but isn't flagged `smart`
  // offers editing them as well as rename and delete.
  if (!playlist->smart) {
    // The play site, toast host and rules service are fetched now and captured, so neither
    // callback needs the context after the menu closes.
    auto site = ::shell::PlaySite::of(context);
    auto toasts = fx::toastHostOf(context);
    auto playlistRules = context.service<state::SmartPlaylists>();
    tail.push_back(
        FxMenuEntry{.label = "Rename playlist", .icon = fx::pencilIcon(), .onTap = [site, store, toasts, playlist] {
                      base::spawn(renameWith(site, store, toasts, playlist));
                    }});
    tail.push_back(
        FxMenuEntry{.label = "Delete playlist",
                    .icon = binIcon(),
                    .onTap = [store, library, playlistRules, toasts,
                              playlist] { deleteWith(store, library.lock(), playlistRules, toasts, playlist); },
                    .danger = true});
  }
  return fx::playEntries(
      context, playlist->title,
      [library, store, filter, playlist] {
        // The filter's selection is read when the tracks are loaded, so a change made while the
        // menu is open counts. Without the service a default filter is used.
        return browse::playlistTracks(library.lock(), store, filter ? filter->selection() : kz::LibraryFilter(),
                                      playlist);
      },
      {.actions = {PlayAction::play, PlayAction::shuffle, PlayAction::playNext, PlayAction::addToQueue},
       .tail = std::move(tail),
       .thumb = playlist->thumb});
}

std::vector<FxMenuEntry> nowPlayingMenu(view::Context& context, const kz::Track& track, NavigatorFor navigator) {
  // Radio is added here as an ordinary entry, since the play options below carry no seed.
  std::vector<FxMenuEntry> extra{fx::radioEntry(context, kz::RadioSeed::track(track), track),
                                 fx::rateMenuEntry({track->id}, {shownRating(context, track)}, raterFor(context), "L")};
  const auto [album, artist] = fx::offParentsOf(track);
  extra.push_back(fx::turnOffEntry(context, state::OffItem::track(track), album, artist));
  if (navigator) {
    const view::ContextRef own(context);
    // Where pages open: the navigator's context if it gives one, else the pages near this menu. It
    // runs on the tap, and null from both means nothing happens.
    const auto target = [own, navigator]() -> view::Context* {
      if (auto* given = navigator()) return given;
      return browse::pagesNear(own);
    };
    auto open = [target](kz::Artist found) {
      if (auto* at = target()) base::spawn(browse::openArtist(*at, std::move(found)));
    };
    // Artist entries, the credits entry and "found in" all share the same target, so everything
    // opened from this menu lands in one place.
    for (auto& entry : goToArtistEntries(context, track, open)) extra.push_back(std::move(entry));
    // Needs both an album id on the track and a context that can open albums.
    if (track->albumId && browse::canOpenAlbum(context)) {
      extra.push_back(FxMenuEntry{
          .label = "Go to album", .icon = fx::discIcon(), .onTap = [target, album = kz::Album::ofTrack(track)] {
            if (auto* at = target()) browse::goToAlbum(*at, album);
          }});
    }
    if (auto shown = credits::creditsEntry(context, track, open)) extra.push_back(std::move(*shown));
    extra.push_back(editors::foundInEntry(context, track->title, std::nullopt, {track->id}, target));
  }
  std::vector<FxMenuEntry> tail;
  if (auto edit = editTrackEntry(context, track, {})) tail.push_back(std::move(*edit));
  // Adding to a playlist is the only standard action kept, and its loader returns the track at
  // hand without asking the library.
  return fx::playEntries(context, track->title, [track] { return oneTrack(track); },
                         {.actions = {PlayAction::addToPlaylist},
                          .extra = std::move(extra),
                          .tail = std::move(tail),
                          .picked = {track->id}});
}

}  // namespace ui::tracks
