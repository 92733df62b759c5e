/*
 * Turns a chosen hit into one action on the palette's behalf. activate() and enter() pick the
 * action from the kind of hit and the modifiers held, and menuOf() offers the same steps as menu
 * entries. The palette's context is reached through a weak pointer, so the steps that leave the
 * palette take what they need from the context first, then close it, and then spawn the work. An
 * add is the exception: the palette stays open, and the model keeps the add's mark from beginAdd()
 * until runAdd() ends it.
 */
#include "ui/search/hit_actor.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "ui/books/book_actions.hpp"
#include "ui/fx/play_entries.hpp"
#include "ui/radios/radios_screen.hpp"
#include "ui/search/hit_actions.hpp"
#include "ui/shell/screens.hpp"
#include "view/navigator.hpp"

namespace ui::search {

using ::shell::PlayAction;

HitActor::HitActor(Parts parts) : parts_(std::move(parts)) {}

// Both tests are needed: the state object can still be held by someone after it has been
// unmounted.
bool HitActor::live() const {
  auto palette = parts_.palette.lock();
  return palette && palette->mounted();
}

// The palette's state must still exist, as the lock is dereferenced untested. Call this before
// close(), or after live() has said yes.
view::Context& HitActor::context() const { return parts_.palette.lock()->context(); }

void HitActor::close() {
  try {
    // A logic_error from the lookup or the pop is swallowed, so the action that asked for the
    // close still goes on.
    view::navigatorOf(context(), true).pop();
  } catch (const std::logic_error&) {
  }
}

::shell::TrackLoader HitActor::loaderFor(const Hit& hit) const {
  // The library and the selected ids are read now, not when the loader runs. The closure holds its
  // own copies and no pointer to the actor, so it can run after the palette is gone.
  auto library = parts_.library();
  return [library, store = parts_.playlists, selection = parts_.scope->ids(), hit] {
    return tracksOf(library, store, selection, hit);
  };
}

void HitActor::openHit(const Hit& hit) {
  const auto album = albumOf(hit);
  // A hit with no artist, album or playlist, such as a radio, has no page, and the palette stays
  // open.
  if (!hit.artist && !album && !hit.playlist) return;
  // openItem wins over openPage: it takes the item itself, so no page is built here.
  if (auto openItem = parts_.options.openItem) {
    close();
    openItem(hit.artist, album, hit.playlist);
    return;
  }
  auto opener = parts_.options.openPage;
  const auto& screens = shell::screensOf(context());
  std::optional<std::pair<shell::PageView, std::string>> page;
  if (hit.artist && screens.artist) {
    // The builder and the item are captured by value, because the page is built later, when the
    // hit may be gone.
    page = {[build = screens.artist, artist = *hit.artist](view::Context& c) { return build(c, artist); }, "artist"};
  } else if (album && screens.album) {
    page = {[build = screens.album, album = *album](view::Context& c) { return build(c, album); }, "album"};
  } else if (hit.playlist && screens.playlist) {
    page = {[build = screens.playlist, playlist = *hit.playlist](view::Context& c) { return build(c, playlist); },
            "playlist"};
  }
  // Still empty when the screens have no builder for this kind of item; nothing closes then.
  if (!page) return;
  if (opener) {
    close();
    opener(std::move(page->first), std::move(page->second));
  } else {
    // The navigator is looked up while the context can still be reached. The pop comes before the
    // push, since the other way round it would take off the new page instead of the palette.
    auto& navigator = view::navigatorOf(context(), true);
    close();
    base::spawn(navigator.push(view::Route{.builder = std::move(page->first), .name = std::move(page->second)}));
  }
}

// Takes the same three routes as openHit(), in the same order, for an artist that is not itself a
// hit.
void HitActor::openArtist(const kz::Artist& artist) {
  if (auto openItem = parts_.options.openItem) {
    close();
    openItem(artist, std::nullopt, std::nullopt);
    return;
  }
  const auto& build = shell::screensOf(context()).artist;
  if (!build) return;
  shell::PageView page = [build, artist](view::Context& c) { return build(c, artist); };
  if (auto opener = parts_.options.openPage) {
    close();
    opener(std::move(page), "artist");
    return;
  }
  auto& navigator = view::navigatorOf(context(), true);
  close();
  base::spawn(navigator.push(view::Route{.builder = std::move(page), .name = "artist"}));
}

void HitActor::playHit(const Hit& hit) {
  if (hit.book && hit.album) {
    // A book resumes from its place on the shelf; it says itself why it could not play.
    auto books = audiobooks::BookSite::of(context());
    close();
    base::spawn(audiobooks::BookActions::play(std::move(books), *hit.album));
    return;
  }
  auto site = ::shell::PlaySite::of(context());
  close();
  base::spawn(search::playHit(std::move(site), parts_.playlists, parts_.scope->ids(), hit));
}

void HitActor::queueHit(const Hit& hit, PlayAction action) {
  // The play site is made from the context, so it has to come before the close; loaderFor() needs
  // no context and can follow it.
  auto site = ::shell::PlaySite::of(context());
  close();
  base::spawn(::shell::run(std::move(site), action, loaderFor(hit), hit.name(), {.picked = pickedOf(hit)}));
}

void HitActor::playRadio(const Hit& hit) {
  if (!hit.radio) return;
  auto& target = context();
  const auto radio = *hit.radio;
  // Unlike the other plays, this one is handed the context itself, so it runs before the palette
  // closes.
  radios::RadioActions::play(target, radio);
  close();
}

void HitActor::radioHit(const Hit& hit) {
  // A saved radio is played as it is; any other hit must give a seed, and without one the palette
  // stays open.
  if (hit.radio) return playRadio(hit);
  const auto seed = seedOf(hit);
  if (!seed) return;
  auto site = ::shell::PlaySite::of(context());
  close();
  base::spawn(::shell::startRadio(std::move(site), *seed, hit.track));
}

void HitActor::showHere(const Hit& hit, bool play) {
  const auto& here = parts_.options.here;
  if (!here || !hit.position) return;
  // Copied before the close, and possibly empty, in which case the palette just closes. The
  // position passed on counts in the page's whole track list, not among the matches.
  const auto callback = play ? here->playFrom : here->show;
  close();
  if (callback) callback(*hit.position);
}

void HitActor::addHit(const Hit& hit) {
  const auto& playlist = parts_.options.addTo;
  auto model = parts_.model.lock();
  // beginAdd() stands last because it marks the hit as busy: it must not run when there is no
  // playlist to add to. It refuses a hit whose add is still running, so a second press starts
  // nothing.
  if (!playlist || !model || !model->beginAdd(hit)) return;
  base::spawn(runAdd(::shell::PlaySite::of(context()), *playlist, hit));
}

// The hit is taken by value, since it is needed again after the wait to find its mark in the
// model.
base::Task<> HitActor::runAdd(::shell::PlaySite site, kz::Playlist playlist, Hit hit) {
  auto outcome = co_await addHitTo(std::move(site), parts_.playlists, parts_.scope->ids(), std::move(playlist), hit);
  if (outcome && outcome->added && parts_.options.onAdded) parts_.options.onAdded();
  auto model = parts_.model.lock();
  if (!live() || !model) co_return;
  // Called for a declined add too, whose outcome is empty, so that the busy mark goes away.
  model->endAdd(hit, std::move(outcome));
}

// The order matters: a hit with a position is also a track, so the position is tested first, or a
// click would play it instead of showing it.
void HitActor::activate(const Hit& hit) {
  if (parts_.options.addTo) return addHit(hit);
  if (hit.position) return showHere(hit, false);
  if (hit.radio) return playRadio(hit);
  if (hit.track) return playHit(hit);
  openHit(hit);
}

void HitActor::enter(const Hit& hit, const view::Modifiers& held) {
  // Super counts as Ctrl. For a hit on the page Shift and Alt are tested before it, for other hits
  // after it: Ctrl+Shift+Enter queues a page row but starts the radio of a found album.
  const bool ctrl = held.control || held.super;
  if (parts_.options.addTo) return addHit(hit);
  if (hit.position) {
    if (held.shift) return queueHit(hit, PlayAction::addToQueue);
    if (held.alt) return queueHit(hit, PlayAction::playNext);
    return showHere(hit, ctrl);
  }
  // Playlists and books seed no radio, so Ctrl+Enter plays them instead.
  if (ctrl) return hit.playlist || hit.book ? playHit(hit) : radioHit(hit);
  // A radio or a book joins no queue: the key is taken and nothing happens.
  if ((hit.radio || hit.book) && (held.shift || held.alt)) return;
  if (hit.radio) return playRadio(hit);
  if (held.shift) return queueHit(hit, PlayAction::addToQueue);
  if (held.alt) return queueHit(hit, PlayAction::playNext);
  if (hit.track) return playHit(hit);
  openHit(hit);
}

std::vector<fx::FxMenuEntry> HitActor::menuOf(const Hit& hit) {
  auto& c = context();
  std::weak_ptr<HitActor> weak = base::sharedFrom(this);
  auto run = [weak](std::function<void(HitActor&)> step) -> view::Action {
    return [weak, step] {
      // The menu can outlive the palette, so each step holds the actor weakly and does nothing
      // once the palette has gone.
      if (auto held = weak.lock(); held && held->live()) step(*held);
    };
  };
  if (hit.position) {
    std::vector<fx::FxMenuEntry> entries{
        {.label = "Show in playlist", .shortcut = "↵", .onTap = run([hit](HitActor& s) { s.showHere(hit, false); })},
        {.label = "Play from here", .shortcut = "Ctrl ↵", .onTap = run([hit](HitActor& s) { s.showHere(hit, true); })},
        {.divider = true}};
    for (auto& entry :
         fx::playEntries(c, hit.name(), loaderFor(hit),
                         {.actions = {PlayAction::playNext, PlayAction::addToQueue, PlayAction::addToPlaylist},
                          .picked = pickedOf(hit)}))
      entries.push_back(std::move(entry));
    return entries;
  }
  if (hit.radio) {
    std::vector<fx::FxMenuEntry> entries{{.label = "Play",
                                          .icon = fx::playActionIcon(PlayAction::play),
                                          .shortcut = "↵",
                                          .onTap = run([hit](HitActor& s) { s.playRadio(hit); })},
                                         {.divider = true}};
    for (auto& entry : radios::RadioActions::menu(c, *hit.radio)) entries.push_back(std::move(entry));
    return entries;
  }
  if (hit.book) {
    std::vector<fx::FxMenuEntry> entries{{.label = "Play",
                                          .icon = fx::playActionIcon(PlayAction::play),
                                          .shortcut = "Ctrl ↵",
                                          .onTap = run([hit](HitActor& s) { s.playHit(hit); })},
                                         {.divider = true}};
    if (auto shelf = audiobooks::BookActions::shelfEntry(c, *hit.album)) entries.push_back(std::move(*shelf));
    entries.push_back({.label = "Open page", .shortcut = "↵", .onTap = run([hit](HitActor& s) { s.openHit(hit); })});
    return entries;
  }
  // Enter plays a track but opens the other hits left here, so only those show the Enter key. A
  // track without an album id gets an empty action.
  const fx::FxMenuEntry open{
      .label = hit.track ? "Open album" : "Open page",
      .shortcut = hit.track ? "" : "↵",
      .onTap = hit.track && !(*hit.track)->albumId ? view::Action() : run([hit](HitActor& s) { s.openHit(hit); })};
  if (hit.track) {
    auto entries =
        fx::playEntries(c, hit.name(), loaderFor(hit),
                        {.actions = {PlayAction::playNext, PlayAction::addToQueue, PlayAction::addToPlaylist},
                         .picked = pickedOf(hit)});
    entries.push_back({.divider = true});
    entries.push_back(fx::radioEntry(c, *seedOf(hit), hit.track, "Ctrl ↵"));
    entries.push_back(open);
    return entries;
  }
  fx::PlayEntryOptions options{.tail = {open}, .picked = pickedOf(hit)};
  // The keys shown must agree with enter(): Ctrl+Enter plays a playlist, but starts the radio of
  // an artist or album.
  if (hit.playlist) {
    options.shortcutFor[PlayAction::play] = "Ctrl ↵";
  } else {
    options.shortcutFor[PlayAction::play] = "";
    options.radio = seedOf(hit);
    options.radioShortcut = "Ctrl ↵";
  }
  return fx::playEntries(c, hit.name(), loaderFor(hit), std::move(options));
}

}  // namespace ui::search
