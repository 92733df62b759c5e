// The collapsed player's own stack of pages: the root page at its bottom (now playing, the queue, the play history,
// the lyrics, a library section or a playlist), the compact pages pushed over it, and the name the back row shows.
// A new root makes a new navigator with that one page, shown without a transition. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kz_core/playlist.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/search/palette_model.hpp"
#include "ui/shell/nav_sections.hpp"
#include "view/core.hpp"
#include "view/navigator.hpp"

namespace ui::compact {

/// The page that stands at the bottom of the player's stack.
struct Root {
  enum class Kind { nowPlaying, queue, history, lyrics, section, playlist };
  Kind kind = Kind::nowPlaying;
  shell::NavSection section = shell::NavSection::home;
  std::optional<kz::Playlist> playlist;

  bool is(Kind k) const { return kind == k; }
  bool isSection(shell::NavSection s) const { return kind == Kind::section && section == s; }
  bool isPlaylist(const std::string& id) const { return kind == Kind::playlist && playlist && (*playlist)->id == id; }
};

/// The kind the search palette takes when it searches what the root shows.
search::SearchScope scopeOf(const Root& root);

/// A library section's compact page; none for a section the player has no page for.
view::View sectionPage(shell::NavSection section);

class PlayerPages {
 public:
  using PageBuilder = std::function<view::View(view::Context&)>;

  /// Starts at the root with its page; `changed` runs whenever a page is pushed or popped or the root changes.
  PlayerPages(view::Stage& stage, view::Action changed, Root root, std::string title, PageBuilder page);

  const Root& root() const { return root_; }
  /// The name of the page on top, else "Now playing".
  std::string title() const;
  /// Whether a page stands over the root.
  bool pushed() const { return stack_->routes().size() >= 2; }
  /// Now playing at the root with nothing over it: there is nowhere to go back to.
  bool onNowPlaying() const { return !pushed() && root_.is(Root::Kind::nowPlaying); }
  /// Goes back from the page on top.
  void pop();
  /// A new root with its own navigator.
  void open(Root root, std::string title, PageBuilder page);
  void openSection(shell::NavSection section);
  void openPlaylist(const kz::Playlist& playlist);

  /// The navigator of the current root, made anew for each root.
  view::View navigator();
  /// The navigator, once it is on screen.
  const view::Handle<view::NavigatorState>& handle() const { return nav_; }

 private:
  void makeStack();

  view::Stage& stage_;
  view::Action changed_;
  Root root_;
  std::string rootTitle_;
  PageBuilder rootPage_;
  int generation_ = 0;
  view::Handle<view::NavigatorState> nav_;
  std::shared_ptr<fx::RouteStack> stack_;
};

}  // namespace ui::compact
