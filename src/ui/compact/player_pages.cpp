/*
 * Maps a root to its search kind and a section to its page, and keeps the navigator and route
 * stack that belong to the current root. `open` swaps the root, its title and its builder, and
 * gives them a new generation, handle and stack before it reports the change. `navigator` then
 * builds the view from those fields, with the stack as its observer. `title` and `pushed` read
 * that stack, so they follow what the navigator reports to it.
 */
#include "ui/compact/player_pages.hpp"

#include <utility>

#include "theme/page_transition.hpp"
#include "ui/books/bookshelf_list.hpp"
#include "ui/compact/compact_pages.hpp"
#include "view/box.hpp"

namespace ui::compact {

using shell::NavSection;
using view::Box;
using view::View;

namespace {

/// The bookshelf's narrow rows sit 4 px in; the compact pages' covers 16.
constexpr double kShelfInset = 12;

}  // namespace

// The section is looked at only after the kind is known, since other roots carry the default one.
// The queue, history, lyrics and now playing all search everything.
search::SearchScope scopeOf(const Root& root) {
  if (root.is(Root::Kind::playlist)) return search::SearchScope::playlists;
  if (!root.is(Root::Kind::section)) return search::SearchScope::all;
  return search::scopeFor(root.section);
}

View sectionPage(NavSection section) {
  switch (section) {
    case NavSection::home:
      return CompactHome{};
    case NavSection::albums:
      return CompactAlbums{};
    case NavSection::artists:
      return CompactArtists{};
    case NavSection::composers:
      return CompactArtists{.composers = true};
    case NavSection::tracks:
      return CompactTracks{};
    case NavSection::genres:
      return CompactGenres{};
    case NavSection::radios:
      return CompactRadios{};
    case NavSection::favorites:
      return CompactFavorites{};
    case NavSection::books:
      // Its rows line up with the covers of the other compact pages.
      return Box{.padding = view::Insets::horizontal(kShelfInset), .child = audiobooks::BookshelfList{.compact = true}};
    default:
      // The empty view is a signal as well: `playerMenuEntries` leaves out a section that gets it.
      return View();
  }
}

PlayerPages::PlayerPages(view::Stage& stage, view::Action changed, Root root, std::string title, PageBuilder page)
    : stage_(stage),
      changed_(std::move(changed)),
      root_(std::move(root)),
      rootTitle_(std::move(title)),
      rootPage_(std::move(page)) {
  // The stack must exist from the start, because `title` and `pushed` dereference it without a
  // check. `changed_` is not run for the first root.
  makeStack();
}

std::string PlayerPages::title() const {
  // While no route is on the stack, the name falls back to now playing, whatever the root is.
  if (auto top = stack_->top()) return top->name;
  return "Now playing";
}

void PlayerPages::pop() {
  // The handle has no state until the navigator is on screen, and then a pop does nothing.
  if (auto* navigator = nav_.state()) navigator->pop();
}

void PlayerPages::open(Root root, std::string title, PageBuilder page) {
  root_ = std::move(root);
  rootTitle_ = std::move(title);
  rootPage_ = std::move(page);
  // The generation is part of the navigator's key: the first root has "pages 0", the next "pages
  // 1". Opening the same root again also counts up, which drops the pages pushed over it.
  ++generation_;
  nav_ = view::Handle<view::NavigatorState>();
  makeStack();
  // Runs last, so that a listener reading `root`, `title` or `navigator` finds the new root and
  // not half of the old one.
  if (changed_) changed_();
}

void PlayerPages::openSection(NavSection section) {
  open(Root{.kind = Root::Kind::section, .section = section}, shell::sectionLabel(section),
       [section](view::Context&) { return sectionPage(section); });
}

void PlayerPages::openPlaylist(const kz::Playlist& playlist) {
  // The builder holds its own copy of the playlist, as it runs long after the caller's reference
  // may have ended.
  open(Root{.kind = Root::Kind::playlist, .playlist = playlist}, playlist->title,
       [playlist](view::Context&) -> View { return CompactPlaylist{.playlist = playlist}; });
}

View PlayerPages::navigator() {
  View navigator =
      view::Navigator{.initial = view::Route{.builder = rootPage_, .duration = base::Duration(0), .name = rootTitle_},
                      .transition = theme::fxPageTransition(),
                      .observer = stack_};
  // Within one generation the key stays the same, so a redraw keeps the navigator and its pushed
  // pages.
  return View(navigator).keyed("pages " + std::to_string(generation_)).withHandle(nav_);
}

void PlayerPages::makeStack() { stack_ = std::make_shared<fx::RouteStack>(stage_, changed_); }

}  // namespace ui::compact
