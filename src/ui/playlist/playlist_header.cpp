// The playlist page's header: the cover, kind, title, facts and round actions, and what they change: the name,
// the cover, the tracks added and the rules.
#include "ui/playlist/playlist_screen_state.hpp"

namespace ui::playlist {

using view::Box;
using view::View;

namespace {

constexpr double kArtSize = 232;
// The hero's value for imageUri; the search entry asks for the same thumb with kSearchArt instead.
constexpr int kArtRequest = 600;

}  // namespace

// Without a library or a thumb there is no address, and PlaylistCover then keeps its pill visible.
std::optional<std::string> PlaylistScreenState::art() const {
  auto lib = library();
  if (lib && playlist_->thumb) return lib->imageUri(*playlist_->thumb, kArtRequest);
  return std::nullopt;
}

// Support for covers is asked of the backend that owns this playlist, found by its id, since the
// combined library may join several. No owner means no change of cover.
bool PlaylistScreenState::coverChangeable() const {
  auto lib = library();
  if (!lib || !editable() || busy()) return false;
  auto owner = core::ownerFor(lib, playlist_->id);
  return owner && owner->supportsPlaylistCovers();
}

// The loader holds a copy of visible_, so a set already handed out does not change when deriveRows
// refills that list. Tracks of hidden libraries are not in it.
album::PlaySet PlaylistScreenState::playSet() const {
  auto tracks = visible_;
  return album::PlaySet{.load = [tracks]() -> base::Task<kz::TrackList> { return justTracks(tracks); },
                        .label = playlist_->title,
                        .thumb = playlist_->thumb};
}

fx::CollapsingHero PlaylistScreenState::hero(view::Context& context) {
  const auto cover = art();
  const bool enabled = !visible_.empty();
  const auto set = playSet();
  // The callbacks built here can outlive the page, so they hold it weakly and check that it is
  // still mounted before they act. The same pattern is used across the page's rows and actions.
  auto weak = std::weak_ptr(self());
  const bool changeable = coverChangeable();
  view::Action onTitle;
  if (editable() && canRename(context) && !busy())
    onTitle = [weak] {
      if (auto state = weak.lock(); state && state->mounted()) base::spawn(state->rename());
    };
  return fx::CollapsingHero{
      .image = cover,
      .art = [cover, changeable, weak](view::Context&, bool expanded) -> View {
        // Left empty when the header is collapsed or the cover can't be changed, and PlaylistCover
        // then draws the artwork without its pill.
        view::Action change;
        if (expanded && changeable)
          change = [weak] {
            if (auto state = weak.lock(); state && state->mounted()) base::spawn(state->changeCover());
          };
        return PlaylistCover{.art = cover, .onChange = change};
      },
      .kind = playlist_->smart || rules_ ? "Smart playlist" : "Playlist",
      .title = playlist_->title,
      .onTitle = onTitle,
      .details = details(context),
      .actions = album::ActionButtons{.player = player(),
                                      .set = set,
                                      .enabled = enabled,
                                      .shuffle = true,
                                      .controls = roundActions(context),
                                      .size = 42,
                                      .menuActions = {fx::PlayAction::playNext, fx::PlayAction::addToQueue}},
      .barActions = album::BarActions{.player = player(), .set = set, .enabled = enabled},
      .artSize = kArtSize,
      .pinned = true};
}

// The prompt is a function that may be empty. Without it neither the title tap nor the Rename
// button is offered.
bool PlaylistScreenState::canRename(view::Context& context) {
  return static_cast<bool>(::shell::PlaySite::of(context).prompts.promptForName);
}

std::vector<View> PlaylistScreenState::roundActions(view::Context& context) {
  auto weak = std::weak_ptr(self());
  std::vector<View> actions;
  // An action that is off keeps its place in the row but gets no tap handler. The function
  // receives a page that was just locked and found mounted, so it need not check again.
  const auto action = [&](const char* icon, const char* tip, bool on, std::function<void(PlaylistScreenState&)> fn) {
    view::Action tap;
    if (on)
      tap = [weak, fn] {
        if (auto state = weak.lock(); state && state->mounted()) fn(*state);
      };
    actions.push_back(fx::Unavailable{
        .off = !on, .child = fx::RoundAction{.icon = fx::namedIcon(icon), .onTap = tap, .tooltip = tip}});
  };
  // Also off while keepToRules is running, which editRules checks once more before it opens the
  // editor.
  if (rules_)
    action("sparkles", "Edit rules", !busy() && !updating_,
           [](PlaylistScreenState& state) { base::spawn(state.editRules()); });
  if (plain()) action("list-plus", "Add tracks", !busy(), [](PlaylistScreenState& state) { state.addTracks(); });
  if (editable() && canRename(context))
    action("pencil", "Rename", !busy(), [](PlaylistScreenState& state) { base::spawn(state.rename()); });
  if (editable())
    action("trash", "Delete playlist", !busy(),
           [](PlaylistScreenState& state) { tracks::deletePlaylist(state.context(), state.playlist_); });
  return actions;
}

View PlaylistScreenState::details(view::Context& context) {
  const auto& fx = theme::fxOf(context);
  std::vector<View> column;
  // Playlists with rules are described from the rules themselves. For others the stored summary
  // passes through withoutRules first, and a result that is blank after trimming adds no text.
  std::optional<std::string> description =
      rules_ ? std::optional(rules_->describe()) : smart::SmartRules::withoutRules(playlist_->summary);
  if (description && !base::text::trim(*description).empty())
    column.push_back(
        Box{.padding = {0, 0, 0, 8},
            .child = view::Text{*description, fx.body.withColor(fx.colors.muted), {.maxLines = 3, .ellipsis = true}}});
  // items_ is unset until the first read ends, so no count of 0 tracks appears while the list is
  // loading.
  if (items_) column.push_back(playlistFacts(context, visible_, ordered_, updating_, filter_.get()));
  return view::Column{.children = std::move(column), .cross = view::CrossAxis::start, .shrink = true};
}

// Used when the items have been read and there are none. An unread list shows the loading view
// instead.
View PlaylistScreenState::emptyState() const {
  if (rules_) return fx::FxEmpty{.title = "Nothing matches its rules", .message = "Change them with Edit rules above."};
  return fx::FxEmpty{
      .title = "Empty playlist",
      .message = "Add tracks with the button above, or \"Add to playlist\" on any track, album or artist."};
}

// Runs one header operation with heroBusy_ set around it and turns any exception into a toast. The
// operation is taken by value so that its closure lives in this frame until the wait ends.
base::Task<> PlaylistScreenState::guard(std::function<base::Task<>()> operation) {
  // Fetched before the wait, because the page may be gone when a failure has to be shown.
  auto toasts = fx::toastHostOf(context());
  setState([&] { heroBusy_ = true; });
  try {
    co_await operation();
  } catch (...) {
    fx::showToast(toasts, "Failed: " + base::describe(std::current_exception()));
  }
  if (mounted()) setState([&] { heroBusy_ = false; });
}

base::Task<> PlaylistScreenState::rename() {
  auto site = ::shell::PlaySite::of(context());
  auto lib = library();
  if (busy() || !editable() || !lib || !store_ || !site.prompts.promptForName) co_return;
  const auto current = playlist_->title;
  const auto typed = co_await site.prompts.promptForName("Rename playlist", current, "Name");
  if (!typed || !mounted()) co_return;
  const std::string name(base::text::trim(*typed));
  // The name is compared after trimming, so typing " Mix " for a playlist called "Mix" sends
  // nothing.
  if (name.empty() || name == current) co_return;
  auto store = store_;
  const auto id = playlist_->id;
  auto weak = std::weak_ptr(self());
  // The lambda is no coroutine itself. It returns the task of a static function that takes its
  // arguments by value, so the running rename does not lean on the closure or on the page.
  co_await guard([store, lib, id, name, weak]() -> base::Task<> { return renameAndKeep(store, lib, id, name, weak); });
}

base::Task<> PlaylistScreenState::renameAndKeep(std::shared_ptr<state::PlaylistsStore> store,
                                                std::shared_ptr<core::CombinedBackend> lib, std::string id,
                                                std::string name, std::weak_ptr<PlaylistScreenState> weak) {
  // A failure leaves here as an exception and reaches the toast in guard, with the old title still
  // showing.
  co_await store->rename(lib, id, name);
  auto state = weak.lock();
  if (!state || !state->mounted()) co_return;
  // The record is copied, changed and wrapped anew, so playlist_ is replaced as a whole.
  auto data = *state->playlist_;
  data.title = name;
  state->setState([&] { state->playlist_ = kz::Playlist(data); });
}

base::Task<> PlaylistScreenState::changeCover() {
  auto lib = library();
  if (!coverChangeable() || !store_) co_return;
  auto chosen = co_await chooseCoverFile(context());
  // The page may have been closed while the dialog was open.
  if (!chosen || !mounted()) co_return;
  auto store = store_;
  const auto id = playlist_->id;
  auto weak = std::weak_ptr(self());
  auto toasts = fx::toastHostOf(context());
  co_await guard([=, file = *chosen]() -> base::Task<> { return setCover(store, lib, id, file, weak, toasts); });
}

base::Task<> PlaylistScreenState::setCover(std::shared_ptr<state::PlaylistsStore> store,
                                           std::shared_ptr<core::CombinedBackend> lib, std::string id, std::string file,
                                           std::weak_ptr<PlaylistScreenState> weak,
                                           std::weak_ptr<view::ToastsState> toasts) {
  // The file is read in full before the store is called, so an unreadable file throws while the
  // cover is still untouched.
  auto bytes = co_await readCoverFile(file);
  co_await store->setCover(lib, id, std::move(bytes));
  // The new record is taken from the store's list, if the playlist is there. The toast below does
  // not depend on the page being open.
  if (auto state = weak.lock(); state && state->mounted())
    if (auto record = state->listedRecord()) state->setState([&] { state->playlist_ = *record; });
  fx::showToast(toasts, "Cover updated");
}

// The callback checks only that the page still exists, since added() tests for mounted itself.
void PlaylistScreenState::addTracks() {
  auto weak = std::weak_ptr(self());
  base::spawn(search::showSearchPalette(context(), {.addTo = playlist_, .onAdded = [weak] {
                                                      if (auto state = weak.lock()) state->added();
                                                    }}));
}

// The rules are looked up afresh instead of taken from rules_, which dates from the last build. A
// cancelled editor changes nothing.
base::Task<> PlaylistScreenState::editRules() {
  auto rules = rulesFor(playlist_);
  if (!rules || busy() || updating_) co_return;
  auto answer = co_await showSmartPlaylistEditor(context(), playlist_, rules);
  if (!answer || !mounted()) co_return;
  // Set before the re-read, because reload takes the id from playlist_.
  setState([&] { playlist_ = *answer; });
  co_await reload();
}

}  // namespace ui::playlist
