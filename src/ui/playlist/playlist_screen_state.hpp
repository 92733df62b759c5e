// The playlist page's state, written in four files: its life, loading and following the store, and playing
// (playlist_screen.cpp), its header and the edits made from it (playlist_header.cpp), its rows and their reordering
// by the grip (playlist_rows.cpp), and the edits of its items, which a queue of their own sends to the source
// (playlist_edits.cpp). Only those files include it. UI thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/log.hpp"
#include "core/combined_backend.hpp"
#include "playback/player_service.hpp"
#include "shell/play_actions.hpp"
#include "state/app_settings.hpp"
#include "state/library_filter.hpp"
#include "state/playlists_store.hpp"
#include "state/smart_playlists.hpp"
#include "state/track_sorting.hpp"
#include "theme/fx_theme.hpp"
#include "ui/album/action_rows.hpp"
#include "ui/album/album_screen.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/hero.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/playlist/item_edit_queue.hpp"
#include "ui/playlist/item_edits.hpp"
#include "ui/playlist/playlist_cover.hpp"
#include "ui/playlist/playlist_facts.hpp"
#include "ui/playlist/playlist_screen.hpp"
#include "ui/playlist/smart_editor.hpp"
#include "ui/playlist/smart_library.hpp"
#include "ui/search/search_palette.hpp"
#include "ui/shell/screens.hpp"
#include "ui/tracks/item_menus.hpp"
#include "ui/tracks/track_list.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/paint.hpp"
#include "view/reorderable.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::playlist {

/// The margin left and right of the rows, which holds a hovered row's grip.
inline constexpr double kSide = 24;
/// The name the page's column sort is kept under.
inline constexpr const char* kSortList = "playlist";
/// The segments after the column header that its list is made of (the gap under it and the rows), over which the
/// header stays pinned; what follows them pushes it away.
inline constexpr std::size_t kHeaderOver = 2;

class PlaylistScreenState final : public view::State<PlaylistScreen> {
 public:
  const kz::Playlist& playlist() const { return playlist_; }

  /// Whether the page is the current page of the place `caller` opens pages in.
  bool onTopFor(view::Context& caller) { return mounted() && browse::onTopFor(context(), caller); }

  SearchHere searchHere();

  /// Picks up the store's record of the playlist and reads the items again (after tracks were added).
  void added();

  /// Selects the row at `index` of the page's order and scrolls it into view.
  void show(std::size_t index);

  void playFrom(std::size_t index);

 protected:
  void init() override;

  void dispose() override;

  view::View build(view::Context& context) override;

 private:
  std::shared_ptr<PlaylistScreenState> self() {
    return std::static_pointer_cast<PlaylistScreenState>(shared_from_this());
  }
  std::shared_ptr<core::CombinedBackend> library() const { return appState_ ? appState_->library() : nullptr; }
  album::Player player() { return album::Player{.owner = self()}; }

  std::optional<smart::SmartRules> rulesFor(const kz::Playlist& playlist) const;
  bool editable() const { return !playlist_->smart; }
  bool plain() const { return editable() && !rules_; }
  bool shownLibrary(const kz::Track& track) const { return !filter_ || filter_->isSelected(track->library); }
  bool busy() const { return heroBusy_ || edits_->sending(); }

  /// The items in the page's order, ordered again only when the items, the rules or the sort changed: the page is
  /// built at every notice of the player.
  const std::vector<kz::PlaylistItem>& ordered();
  /// Every change of the items goes through here.
  void setItems(std::vector<kz::PlaylistItem> items);

  // ---- loading and following the store ----

  base::Task<> start();

  /// Reads the items; a success clears an earlier failure.
  base::Task<> reload();

  base::Task<> keepToRules();

  /// A new set of sources (or one that answers again) reads the items again.
  void libraryChanged();

  bool isListed() const;

  std::optional<kz::Playlist> listedRecord() const;

  void checkGone();

  void selectAll(const std::set<std::string>& ids);

  base::Task<> reveal(std::size_t index);

  /// Plays the visible tracks in page order from the one at `index` of `list`.
  void playAt(const std::vector<kz::PlaylistItem>& list, std::size_t index);

  // ---- the header ----

  std::optional<std::string> art() const;

  bool coverChangeable() const;

  album::PlaySet playSet() const;
  static base::Task<kz::TrackList> justTracks(std::vector<kz::Track> tracks) { co_return kz::TrackList(tracks); }

  fx::CollapsingHero hero(view::Context& context);

  static bool canRename(view::Context& context);

  std::vector<view::View> roundActions(view::Context& context);

  view::View details(view::Context& context);

  view::View emptyState() const;

  // ---- the list ----

  view::View columnHeader();

  /// Rows move only while the page shows the stored order of a plain playlist.
  bool reorderable() const { return plain() && !sort_.column; }

  /// The page's scroll view: `above` and `below` the rows, which move by their grips, or without rows.
  view::View trackList(fx::CollapsingHero hero, std::vector<view::View> above, bool rows,
                       std::vector<view::View> below);

  /// The row at `position`: the grip in the left margin (shown while the row is hovered or held) and the track's
  /// row; as the dragged row's floating copy, the track's row alone, lifted.
  view::View row(std::size_t position);

  view::View gripFor(view::Context& context);

  static view::View floating(view::Context& context, const tracks::TrackTile& tile);

  /// The row of the item at `position` of the page's order.
  tracks::TrackTile tile(std::size_t position);

  // ---- edits ----

  /// Moves the item from `from` to `to` of the stored order (the same as the page's order while rows can move).
  void move(std::size_t from, std::size_t to);

  /// The item named by its track and occurrence in the stored list, as ids given by position may name another item
  /// once the list has been read again (a menu opened before an earlier removal was answered is pressed after it).
  std::optional<ItemTarget> targetOf(const kz::PlaylistItem& item) const;

  /// Removes the item the target names in the list shown now; nothing when it is no longer there.
  void removeTarget(const ItemTarget& target);

  /// Removes the items with these ids from the list shown.
  void removeItems(const std::vector<std::string>& ids);

  /// Sends the edit of the list shown to the source, after those sent before it.
  void queueEdit(ItemEdit edit);
  /// Shows the list once no edit waits: the outcome, else the list shown, else the last edit's list before it.
  void settle(std::optional<std::vector<kz::PlaylistItem>> outcome, std::vector<kz::PlaylistItem> before);

  /// Runs a header edit under the busy flag; a failure is said.
  base::Task<> guard(std::function<base::Task<>()> operation);

  base::Task<> rename();

  static base::Task<> renameAndKeep(std::shared_ptr<state::PlaylistsStore> store,
                                    std::shared_ptr<core::CombinedBackend> lib, std::string id, std::string name,
                                    std::weak_ptr<PlaylistScreenState> weak);

  base::Task<> changeCover();

  static base::Task<> setCover(std::shared_ptr<state::PlaylistsStore> store, std::shared_ptr<core::CombinedBackend> lib,
                               std::string id, std::string file, std::weak_ptr<PlaylistScreenState> weak,
                               std::weak_ptr<view::ToastsState> toasts);

  /// Opens the search palette as a picker for this playlist; the page reads its items again after each add.
  void addTracks();

  base::Task<> editRules();

  kz::Playlist playlist_;
  std::shared_ptr<app::AppState> appState_;
  std::shared_ptr<state::PlaylistsStore> store_;
  std::shared_ptr<state::SmartPlaylists> smart_;
  std::shared_ptr<state::LibraryFilter> filter_;
  base::Subscription heard_;
  base::Subscription heardApp_;
  int revision_ = 0;
  bool listed_ = true;
  std::optional<std::vector<kz::PlaylistItem>> items_;
  std::uint64_t itemsVersion_ = 0;
  ItemOrder order_;
  std::exception_ptr error_;
  bool heroBusy_ = false;
  bool updating_ = false;
  state::TrackSort sort_;
  std::shared_ptr<state::TrackSelection> selection_ = std::make_shared<state::TrackSelection>();
  std::shared_ptr<fx::SmoothWheelController> controller_ = std::make_shared<fx::SmoothWheelController>();
  view::Handle<> list_;
  /// The item edits on their way to the source; a load started before the latest edit is not applied.
  std::shared_ptr<ItemEditQueue> edits_;

  // Derived on each build.
  std::optional<smart::SmartRules> rules_;

  // Derived from the order and the library filter, and made again only when either changed: the page is built at
  // every notice of the player.
  struct RowsMade {
    std::uint64_t order = 0;
    std::optional<std::set<std::string>> libraries;
    friend bool operator==(const RowsMade&, const RowsMade&) = default;
  };
  void deriveRows();
  std::optional<RowsMade> rowsMade_;
  std::vector<kz::PlaylistItem> ordered_;
  /// Each row's key: its track and how many rows of that track come before it. The source may number the items
  /// by position, and a row keyed by that number would be built anew whenever an edit before it was read back.
  std::vector<std::string> rowKeys_;
  std::vector<kz::Track> visible_;
  std::vector<kz::Track> allTracks_;
  kz::TrackList visibleList_;
  kz::TrackList allList_;
};

}  // namespace ui::playlist
