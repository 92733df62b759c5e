// The screens the library shell and the root view show without making them: the root page of each library
// section, a playlist's page, the sidebar's source switcher, the panel over the pages while no source answers, the
// sign-in screens and the dialog that adds a source. The program's start fills one `Screens` with the builders of
// the screens it has and provides it above the root view; an entry left empty is a screen the program does not
// have yet, and the shell then offers nothing that leads there (no section row, no command, no page).
// UI thread only.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/track.hpp"
#include "state/setting_enums.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace ui::shell {

/// What the shell keeps for its pages while it lives, one object of each type, made on first use (the home page's
/// remembered rows, for instance). It goes with the shell, so a new shell starts afresh.
class PageMemory {
 public:
  template <class T>
  std::shared_ptr<T> get() {
    auto& slot = held_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> held_;
};

/// Makes a root page; called each time the page is installed (and again for Forward).
using PageBuilder = std::function<view::View(view::Context&, PageMemory&)>;

/// The answer of the new-playlist prompt.
struct NewPlaylist {
  std::string name;
  /// The source the playlist is made in; the library's first when none.
  std::optional<std::string> home;
};

/// What a side-slot card is given.
struct SlotCard {
  /// The queue's card shows the queue or the history.
  bool history = false;
  /// The card's own switch between queue and history.
  std::function<void(bool history)> onFace;
  /// Closes the floating card; absent while pinned.
  view::Action onClose;
  /// Pins (true) or unpins the card.
  std::function<void(bool)> onPin;
  bool pinned = false;
  bool canPin = true;
  /// The lyrics card takes the keyboard focus (it was opened with a key).
  bool takeFocus = false;
  /// Embedded in the collapsed player: no frame and no header, and row menus in their compact form (pages they
  /// lead to open on the navigator nearest to the card).
  bool compact = false;
  /// Embedded beside other panes (the collapsed player's wide layout): rows keep their full size.
  bool wide = false;
  /// The queue face starts with the row of the track playing now and ends with the "PLAYING FROM" footer.
  bool nowPlayingRow = true;
  bool playingFrom = true;
};

/// What the collapsed player is given.
struct CollapsedSlot {
  /// Returns to the full window.
  view::Action expand;
  /// Returns to the full window, then opens the settings window.
  view::Action openSettings;
  /// The lyrics card was showing when the window collapsed: the player opens on the lyrics.
  bool lyricsFirst = false;
};

/// What the shell asks of the collapsed player while it shows: the player's state implements it, and the shell
/// sends it the keys and commands that belong to the player (Escape, the queue, history, lyrics and search).
class CollapsedControls {
 public:
  virtual ~CollapsedControls() = default;
  virtual void showQueue() = 0;
  virtual void showHistory() = 0;
  virtual void toggleLyrics(bool byKey) = 0;
  /// The search palette; `scoped` starts it in the kind of the page on screen.
  virtual void openSearch(bool scoped) = 0;
  /// One step back; false when the player already shows its first page.
  virtual bool back() = 0;
  virtual bool lyricsShown() const = 0;
};

/// What the now-playing bar is given.
struct NowPlayingBar {
  view::Action onQueue;
  view::Action onLyrics;
  bool lyricsShown = false;
  bool queueShown = false;
  /// Toggles the visualizer panel; none while the program has none.
  view::Action onVisualizer;
  bool visualizerShown = false;
};

struct Screens {
  /// The root page of each section that has a screen.
  std::map<state::NavSection, PageBuilder> sections;
  /// The page of one playlist, shown as root page.
  std::function<view::View(view::Context&, kz::Playlist)> playlist;
  /// The page of one playlist opened over the current page, selecting the tracks given.
  std::function<view::View(view::Context&, kz::Playlist, std::optional<std::set<std::string>> highlight)> playlistPage;
  /// The pages of one album and of one artist, opened over the current page.
  std::function<view::View(view::Context&, kz::Album)> album;
  std::function<view::View(view::Context&, kz::Artist)> artist;
  /// Shows an album where `context` opens pages: acts on that album's page when it is already the one on top
  /// (selecting the track, when one is named), else opens a new page.
  std::function<void(view::Context&, kz::Album, std::optional<std::string> select)> goToAlbum;

  /// Edits tracks (the edit dialog for one, the tag sheet for several), an album or an artist; true when something
  /// was saved. `canEditTracks` says whether that many tracks can be edited at once.
  std::function<base::Task<bool>(view::Context&, std::string title, std::vector<kz::Track>)> editTracks;
  std::function<bool(view::Context&, std::size_t count)> canEditTracks;
  std::function<base::Task<bool>(view::Context&, kz::Album)> editAlbum;
  std::function<base::Task<bool>(view::Context&, kz::Artist)> editArtist;

  /// The menus of an album and of a playlist wherever they show as items (cards, sidebar rows).
  std::function<std::vector<fx::FxMenuEntry>(view::Context&, kz::Album)> albumMenu;
  std::function<std::vector<fx::FxMenuEntry>(view::Context&, kz::Playlist)> playlistMenu;

  /// The source switcher at the top of the sidebar, told whether the sidebar is narrow.
  std::function<view::View(view::Context&, bool narrow)> sourceSwitcher;
  /// Laid over the page area; shows itself only while the library has no source to show.
  std::function<view::View(view::Context&)> noSourcePanel;
  /// True while the library waits for sources to answer (the caller rebuilds when that changes).
  std::function<bool(view::Context&)> waitingOnSources;
  /// Opens the dialog that adds a server or a folder.
  std::function<void(view::Context&)> addSource;

  /// The screen that offers the kinds of sources and signs in (no source yet, a PIN waiting for approval).
  std::function<view::View(view::Context&)> signIn;
  /// The screen that picks among the servers of an account.
  std::function<view::View(view::Context&)> serverPicker;

  /// Opens the search palette over the page, starting in the scope of the sidebar page on screen (none: all).
  std::function<void(view::Context&, std::optional<state::NavSection> section)> searchPalette;
  /// Opens the settings window, scrolled to a row when one is named.
  std::function<void(view::Context&, std::optional<std::string> row)> openSettings;
  /// Asks for a new playlist's name and its home source; none when cancelled.
  std::function<base::Task<std::optional<NewPlaylist>>(view::Context&)> promptNewPlaylist;
  /// Opens the smart-playlist editor; the playlist it made, none when cancelled.
  std::function<base::Task<std::optional<kz::Playlist>>(view::Context&)> newSmartPlaylist;
  /// Opens the smart-playlist editor on a playlist's rules; the playlist as saved, none when closed without saving.
  std::function<base::Task<std::optional<kz::Playlist>>(view::Context&, kz::Playlist)> editSmartPlaylist;

  /// The cards of the side slot (queue or history, lyrics) and the bar along the bottom of the full window.
  std::function<view::View(view::Context&, const SlotCard&)> queueCard;
  std::function<view::View(view::Context&, const SlotCard&)> lyricsCard;
  std::function<view::View(view::Context&, const NowPlayingBar&)> nowPlayingBar;
  /// Plays a book on from its place, given the album it stands for and its files, and says so when it cannot.
  std::function<void(view::Context&, kz::Album, kz::TrackList)> playBook;
  /// Takes the playing book's place and asks for a bookmark's note there.
  std::function<void(view::Context&)> addBookmark;
  /// The visualizer laid over the page area while it is on; `forceTunnel` asks for the tunnel whatever the settings
  /// say. What it keeps for the shell's life lives in the shell's memory.
  std::function<view::View(view::Context&, PageMemory&, bool forceTunnel)> visualizer;
  /// What the window shows while collapsed: a view whose state implements CollapsedControls.
  std::function<view::View(view::Context&, const CollapsedSlot&)> collapsedPlayer;
  /// Told the shell's place once it is up (null as it goes), and how to bring the full window back from the
  /// collapsed player (ending a frame later): what opens over the window finds its place there while the button
  /// that opens it is not shown.
  std::function<void(view::Context* shell, std::function<base::Task<>()> toFullWindow)> shellPlaced;

  bool hasSection(state::NavSection section) const { return sections.contains(section); }
};

/// The title of one track's editor: its artist, its album when it has one, and its title, joined by " · ".
std::string editTitle(const kz::Track& track);

/// The screens provided above `context`; an empty set when none are (tests of a single screen).
const Screens& screensOf(view::Context& context);

/// Makes the view of a page; it runs again when Forward brings the page back.
using PageView = std::function<view::View(view::Context&)>;

/// The page area of the library shell: pages opened here join its Back and Forward history. Views outside the
/// page area (the now-playing bar, the side slot) reach the same one. UI thread only.
class PageArea {
 public:
  virtual ~PageArea() = default;
  /// Opens a page over the current one, with the theme's page transition; ends with what it was popped with.
  virtual base::Task<std::any> open(PageView page, std::string name) = 0;
};

/// Opens a page in the shell's page area (outside a shell, on the nearest navigator); ends when it is popped.
base::Task<std::any> openPage(view::Context& context, PageView page, std::string name = "page");

/// Sent up the tree by a playlist's page that finds its playlist deleted; the shell then leaves the page.
struct PlaylistGone {};

}  // namespace ui::shell
