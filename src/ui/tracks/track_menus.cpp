/*
 * Builds the menus for one track and for a selection of tracks by gathering entries from helpers
 * and handing them to fx::playEntries, which also gets a loader for the tracks. Building a menu
 * changes nothing: playback, rating, editing and page opening wait for an entry's action. Those
 * actions run later, so they own copies of the tracks and hold a ContextRef in place of the row's
 * context, which may be gone by then. Artist entries and openCredit meet in openRef, which opens
 * by id at once or starts a lookup by name. Lookups and edits run as spawned tasks that catch
 * their own failures.
 */
#include "ui/tracks/track_menus.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "kz_core/album.hpp"
#include "state/app_settings.hpp"
#include "state/ratings_store.hpp"
#include "state/turned_off.hpp"
#include "ui/books/book_actions.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/credits/track_credits.hpp"
#include "ui/editors/delete_files.hpp"
#include "ui/editors/found_in.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/item_entries.hpp"
#include "ui/fx/play_entries.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/shell/screens.hpp"
#include "ui/tracks/rating.hpp"
#include "view/context_ref.hpp"

namespace ui::tracks {

using fx::FxMenuEntry;
using ::shell::PlayAction;

namespace {

// The form in which names are compared, so " Nina " and "nina" count as one artist.
std::string trimmedLower(std::string_view text) { return base::text::foldCase(base::text::trim(text)); }

// Equal ids settle it, but differing ids don't rule a match out: the names are still compared, so
// ids 1 and 2 that are both named "Nina" count as the same artist.
bool sameArtist(const kz::ArtistRef& a, const kz::ArtistRef& b) {
  if (a.id && b.id && *a.id == *b.id) return true;
  return trimmedLower(a.name) == trimmedLower(b.name);
}

::shell::TrackLoader loaderOf(std::vector<kz::Track> tracks) {
  // The list is made once, when the menu is built, and every call of the loader hands out that
  // same list.
  return [list = kz::TrackList(std::move(tracks))] { return ::shell::loaded(list); };
}

/// Where a menu entry opens a page: on the page area the navigator gives, else where the row that opened the menu
/// is (or was, when it has gone meanwhile).
view::Context* pageTarget(const NavigatorFor& navigator, const view::ContextRef& own) {
  // The navigator is asked when the entry is used, not when the menu is built. An empty navigator
  // and one that returns null both fall through to the row's own page area.
  if (auto* target = navigator ? navigator() : nullptr) return target;
  return browse::pagesNear(own);
}

/// Opens artist pages from a menu: on the page area the navigator gives, else on the menu's own.
std::function<void(kz::Artist)> artistOpener(view::Context& context, const NavigatorFor& navigator) {
  // Keeps a ContextRef because the opener can run after a name lookup, long after `context` has
  // gone. With no page area left, nothing opens.
  return [own = view::ContextRef(context), navigator](kz::Artist artist) {
    if (auto* target = pageTarget(navigator, own)) base::spawn(browse::openArtist(*target, std::move(artist)));
  };
}

// Finds an artist by name and opens the result. The parameters are taken by value because the task
// outlives the call that spawned it; references would dangle across the co_await.
base::Task<> openByName(std::shared_ptr<core::CombinedBackend> library, kz::ArtistRef ref, kz::Library in,
                        std::function<void(kz::Artist)> open, std::weak_ptr<view::ToastsState> toasts,
                        std::function<bool()> shown) {
  std::optional<kz::Artist> found;
  try {
    if (library) found = co_await library->artistNamed(ref.name, in);
  } catch (...) {
    // A failed lookup is treated like an unknown name, and so is a null library: both end in the
    // same toast.
    found.reset();
  }
  // Checked after the wait, since the interface may have closed meanwhile; then neither the page
  // nor the toast appears.
  if (!shown()) co_return;
  if (!found) {
    fx::showToast(toasts, ref.name + " isn\u2019t in your library");
    co_return;
  }
  open(*found);
}

void openRef(view::Context& context, const kz::Track& track, kz::ArtistRef ref, std::function<void(kz::Artist)> open) {
  // A known id needs no lookup: a minimal artist is put together from the credit, with its name
  // doubling as the sort name and the track's library as its own.
  if (ref.id) {
    open(kz::Artist(kz::ArtistData{.id = *ref.id, .name = ref.name, .sortName = ref.name, .library = track->library}));
    return;
  }
  auto appState = context.service<app::AppState>();
  auto toasts = fx::toastHostOf(context);
  // The weak toast host serves two ends: it shows the message, and its expiry tells openByName
  // that there is nothing left to open a page in.
  base::spawn(openByName(appState ? appState->library() : nullptr, std::move(ref), track->library, std::move(open),
                         toasts, [toasts] { return !toasts.expired(); }));
}

}  // namespace

void openCredit(view::Context& context, const kz::Track& track, kz::ArtistRef ref) {
  // The empty navigator makes the page open near `context`.
  openRef(context, track, std::move(ref), artistOpener(context, {}));
}

std::vector<FxMenuEntry> goToArtistEntries(view::Context& context, const kz::Track& track,
                                           std::function<void(kz::Artist)> open) {
  if (core::ids::isOpenedItem(track->id)) return {};
  std::vector<kz::ArtistRef> artists;
  for (const auto& ref : track.credits())
    if (!base::text::trim(ref.name).empty()) artists.push_back(ref);
  // The track's own artist goes after the credits, unless a credit matches it by id or by name. A
  // credit that matches by name alone stays as it is, so without an id it is still opened by name
  // lookup.
  if (track->artistId) {
    const kz::ArtistRef own{.name = fx::albumArtistLine(track), .id = track->artistId};
    const bool listed = std::any_of(artists.begin(), artists.end(), [&](const kz::ArtistRef& a) {
      return (a.id && *a.id == *own.id) || trimmedLower(a.name) == trimmedLower(own.name);
    });
    if (!listed) artists.push_back(own);
  }
  std::vector<kz::ArtistRef> composers;
  if (!books::isBookTrack(track, audiobooks::BookActions::libraries(context))) {
    for (const auto& credit : track.contributorsAs(kz::CreditRole::composer)) {
      const kz::ArtistRef ref{.name = credit.name, .id = credit.id};
      if (base::text::trim(ref.name).empty()) continue;
      // A composer is skipped when already listed as an artist or as an earlier composer. With
      // artist "Ann" and composers "ann", "Bo" and "bo", just "Bo" is left.
      const auto matches = [&](const kz::ArtistRef& other) { return sameArtist(ref, other); };
      if (std::any_of(artists.begin(), artists.end(), matches)) continue;
      if (std::any_of(composers.begin(), composers.end(), matches)) continue;
      composers.push_back(ref);
    }
  }
  std::vector<FxMenuEntry> out;
  const view::ContextRef own(context);
  // The helper itself works on this function's locals by reference, but the tap action copies what
  // it needs because it runs after the function has returned.
  const auto entry = [&](const kz::ArtistRef& ref, const std::string& alone, bool single, const fx::FxIconData& icon) {
    out.push_back(
        FxMenuEntry{.label = single ? alone : "Go to " + ref.name, .icon = icon, .onTap = [own, track, ref, open] {
                      // The row may have gone while the menu was open: its page still knows the library.
                      if (auto* at = own.nearest()) openRef(*at, track, ref, open);
                    }});
  };
  // Artists and composers are counted apart: two artists and one composer give two "Go to" entries
  // with names and one "Go to composer".
  for (const auto& ref : artists) entry(ref, "Go to artist", artists.size() == 1, fx::personIcon());
  for (const auto& ref : composers) entry(ref, "Go to composer", composers.size() == 1, fx::scoreIcon());
  return out;
}

namespace {

/// Runs `onEdited` once an edit saved something.
base::Task<> editThen(base::Task<bool> edit, view::Action onEdited) {
  // Stays false when the edit reports nothing saved or throws, so the caller's refresh is skipped
  // in both cases.
  bool saved = false;
  try {
    saved = co_await std::move(edit);
  } catch (...) {
    saved = false;
  }
  if (saved && onEdited) onEdited();
}

}  // namespace

std::optional<FxMenuEntry> editTrackEntry(view::Context& context, const kz::Track& track, view::Action onEdited) {
  // `edit` is a reference into the screens; the tap action below captures a copy of it.
  const auto& edit = ui::shell::screensOf(context).editTracks;
  if (!edit) return std::nullopt;
  return FxMenuEntry{.label = "Edit metadata\u2026",
                     .icon = fx::pencilIcon(),
                     .shortcut = "E",
                     .onTap = [own = view::ContextRef(context), edit, track, onEdited] {
                       if (auto* at = own.nearest())
                         base::spawn(editThen(edit(*at, ui::shell::editTitle(track), {track}), onEdited));
                     }};
}

std::vector<FxMenuEntry> trackMenu(view::Context& context, const kz::Track& track, TrackMenuOptions options) {
  std::vector<FxMenuEntry> extra;
  // Without a play action the entry is still shown, and choosing it does nothing.
  extra.push_back(FxMenuEntry{.label = "Play",
                              .icon = fx::playActionIcon(PlayAction::play),
                              .shortcut = "\u21B5",
                              .onTap = options.play ? options.play : view::Action([] {})});
  extra.push_back(fx::radioEntry(context, kz::RadioSeed::track(track), track));
  extra.push_back(fx::rateMenuEntry({track->id}, {shownRating(context, track)}, raterFor(context), "L"));
  const auto [album, artist] = fx::offParentsOf(track);
  extra.push_back(fx::turnOffEntry(context, state::OffItem::track(track), album, artist));
  // One opener is shared by the go-to and credits entries, so both follow the same navigator.
  const auto open = artistOpener(context, options.navigator);
  for (auto& entry : goToArtistEntries(context, track, open)) extra.push_back(std::move(entry));
  if (track->albumId && browse::canOpenAlbum(context)) {
    extra.push_back(FxMenuEntry{
        .label = "Go to album",
        .icon = fx::discIcon(),
        .onTap = [own = view::ContextRef(context), navigator = options.navigator, album = kz::Album::ofTrack(track)] {
          if (auto* target = pageTarget(navigator, own)) base::spawn(browse::openAlbum(*target, album));
        }});
  }
  if (auto shown = credits::creditsEntry(context, track, open)) extra.push_back(std::move(*shown));
  if (!core::ids::isOpenedItem(track->id))
    extra.push_back(editors::foundInEntry(context, track->title, std::nullopt, {track->id}, options.navigator));
  if (auto remove = editors::deleteFilesEntry(context, {track}, options.onEdited)) extra.push_back(std::move(*remove));
  // The edit entry comes before the caller's own. `options` is this function's copy, so its
  // entries can be moved out.
  std::vector<FxMenuEntry> tail;
  if (auto edit = editTrackEntry(context, track, options.onEdited)) tail.push_back(std::move(*edit));
  for (auto& entry : options.tail) tail.push_back(std::move(entry));
  return fx::playEntries(context, track->title, loaderOf({track}),
                         {.actions = {PlayAction::playNext, PlayAction::addToQueue, PlayAction::addToPlaylist},
                          .extra = std::move(extra),
                          .tail = std::move(tail),
                          .instead = std::move(options.instead),
                          .picked = {track->id}});
}

std::vector<FxMenuEntry> selectionMenuFor(view::Context& context, std::vector<kz::Track> tracks, view::Action onEdited,
                                          std::vector<FxMenuEntry> tail) {
  const std::string name = fx::countOf(tracks.size(), "track", "tracks");
  std::vector<std::string> ids;
  std::vector<double> ratings;
  std::vector<state::OffItem> items;
  auto turnedOff = context.service<state::TurnedOff>();
  // Starts true and falls at the first track that is still on. With two of three tracks off the
  // entry reads "Turn off 3 tracks" and turns off all three; used again from a new menu, it reads
  // "Turn on 3 tracks".
  bool allOff = true;
  for (const auto& track : tracks) {
    // `ids`, `ratings` and `items` are filled in step, so the same index means the same track in
    // each.
    ids.push_back(track->id);
    ratings.push_back(shownRating(context, track));
    items.push_back(state::OffItem::track(track));
    if (!turnedOff || !turnedOff->isOff(kz::ItemKind::track, track->id)) allOff = false;
  }
  std::vector<FxMenuEntry> extra;
  extra.push_back(fx::rateMenuEntry(ids, ratings, raterFor(context), "L"));
  FxMenuEntry power{.label = (allOff ? "Turn on " : "Turn off ") + name, .icon = fx::powerIcon()};
  if (turnedOff) power.onTap = [turnedOff, items, allOff] { turnedOff->set(items, !allOff); };
  extra.push_back(std::move(power));
  if (auto remove = editors::deleteFilesEntry(context, tracks, onEdited)) extra.push_back(std::move(*remove));
  std::set<std::string> picked(ids.begin(), ids.end());
  const auto& screens = ui::shell::screensOf(context);
  if (screens.editTracks && screens.canEditTracks && screens.canEditTracks(context, tracks.size())) {
    // Put at the front so that editing precedes the caller's entries. `tracks` is copied here, not
    // moved, because the loader below still needs it.
    tail.insert(tail.begin(), FxMenuEntry{.label = "Edit metadata for " + name + "\u2026",
                                          .icon = fx::pencilIcon(),
                                          .shortcut = "E",
                                          .onTap = [own = view::ContextRef(context), edit = screens.editTracks, tracks,
                                                    title = name, onEdited] {
                                            if (auto* at = own.nearest())
                                              base::spawn(editThen(edit(*at, title, tracks), onEdited));
                                          }});
  }
  return fx::playEntries(
      context, name, loaderOf(tracks),
      {.actions = {PlayAction::play, PlayAction::playNext, PlayAction::addToQueue, PlayAction::addToPlaylist},
       .extra = std::move(extra),
       .tail = std::move(tail),
       .picked = std::move(picked)});
}

}  // namespace ui::tracks
