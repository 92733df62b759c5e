// The library shell's sources, playlists and toasts: the start-up, following the sources and the libraries in
// view, new playlists, and the failures and work under way that the shell says.
#include <algorithm>

#include "base/files.hpp"
#include "base/preferences.hpp"
#include "ui/shell/library_shell_state.hpp"

namespace ui::shell {

using state::NavSection;
using view::View;

namespace {

/// A spinner and one line of text: the toast of work under way.
struct BusyToast {
  std::string text;
  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    return view::Row{
        .children = {fx::FxSpinner{.size = 15}, view::Gap{12},
                     view::Flexible{.child = view::Text{text, fx.body, {.ellipsis = true, .wrap = false}}}},
        .shrink = true};
  }
};

}  // namespace

std::string unsavedSettingsText(const std::filesystem::path& file) {
  return "Can\u2019t save settings to " + base::displayPath(file.parent_path()) +
         ". Changes hold until Kestrune quits, and are saved as soon as saving works again.";
}

base::Task<> LibraryShellState::newPlaylist() {
  auto keep = shared_from_this();
  const auto& screens = screensOf(context());
  if (!screens.promptNewPlaylist || !app_ || !playlists_) co_return;
  auto answer = co_await screens.promptNewPlaylist(inside());
  if (!answer || !mounted()) co_return;
  const std::string name(base::text::trim(answer->name));
  if (name.empty()) co_return;
  auto library = app_->library();
  if (!library) co_return;
  try {
    auto playlist = co_await playlists_->create(library, name, answer->home);
    if (mounted()) openPlaylist(playlist);
  } catch (const std::exception& error) {
    // The page stays as it was; the user learns why nothing was made.
    base::log("playlist not created: {}", error.what());
    if (mounted()) showFailure(backends::remote::userMessage(std::current_exception()));
  }
}

base::Task<> LibraryShellState::newSmartPlaylist() {
  auto keep = shared_from_this();
  const auto& screens = screensOf(context());
  if (!screens.newSmartPlaylist) co_return;
  auto playlist = co_await screens.newSmartPlaylist(inside());
  if (playlist && mounted()) openPlaylist(*playlist);
}

base::Task<> LibraryShellState::startUp() {
  auto keep = shared_from_this();
  auto& c = context();
  // A write that failed before the shell could show a toast is told of now.
  tellUnsavedSettings();
  if (auto ratings = c.service<state::RatingsStore>()) ratings->clear();
  auto library = app_ ? app_->library() : nullptr;
  if (library && playlists_) {
    // The playlists come when they come: the queue and the first page do not wait for a slow server.
    playlists_->reset();
    base::spawn(loadPlaylists(playlists_, library, false));
  }
  co_await dropGoneServers();
  if (!mounted()) co_return;
  auto player = context().service<playback::PlayerService>();
  auto queue = context().service<playback::QueuePersistence>();
  if (library && queue && player && !player->hasQueue()) {
    try {
      co_await queue->restoreFor(library);
    } catch (const std::exception& error) {
      base::log("queue restore failed: {}", error.what());
    }
  }
  if (mounted() && app_) app_->markShellReady();
}

base::Task<> LibraryShellState::dropGoneServers() {
  auto keep = shared_from_this();
  auto player = context().service<playback::PlayerService>();
  if (!player || !app_) co_return;
  std::set<std::string> tags;
  for (const auto& server : app_->servers()) tags.insert(server->saved.tag);
  playback::TurnedOffItems gone;
  const auto entries = player->entries();
  for (const auto& entry : entries) {
    auto tag = core::ids::tagOf(entry.track->id);
    if (core::ids::isServerTag(tag) && !tags.contains(*tag)) gone.insert({kz::ItemKind::track, entry.track->id});
  }
  if (gone.empty()) co_return;
  // What is queued is the entry that plays and those after it; the ones played before it stay behind for Previous
  // only, and a queue whose every entry from here on is gone is cleared as a whole.
  const int from = std::max(0, player->currentIndex().value_or(0));
  const bool restGone = std::all_of(
      entries.begin() + std::min<std::ptrdiff_t>(from, std::ssize(entries)), entries.end(),
      [&](const playback::QueueEntry& entry) { return gone.contains({kz::ItemKind::track, entry.track->id}); });
  if (restGone)
    co_await player->clearQueue();
  else
    co_await player->removeTurnedOff(gone);
}

base::Task<> LibraryShellState::serverGone() {
  auto keep = shared_from_this();
  auto ratings = context().service<state::RatingsStore>();
  auto player = context().service<playback::PlayerService>();
  try {
    co_await dropGoneServers();
    // The queue holds each track as it was when queued, so a rating given since lives only in the ratings about
    // to be forgotten: the queue reads its tracks again first, or the bar would show them unrated.
    if (player) co_await player->refreshTracks(std::nullopt);
  } catch (const std::exception& error) {
    base::log("the queue was not tidied after a server went: {}", error.what());
  }
  if (ratings) ratings->clear();
}

void LibraryShellState::onSources() {
  if (!mounted() || !app_) return;
  if (app_->filterKey() != filterKey_) {
    filterKey_ = app_->filterKey();
    if (filter_) filter_->useSource(filterKey_, true);
  }
  if (app_->serverGeneration() != serverGeneration_) {
    serverGeneration_ = app_->serverGeneration();
    base::spawn(serverGone());
  }
  auto library = app_->library();
  if (!library || library->sourceId() == sources_) return;
  sources_ = library->sourceId();
  if (playlists_) base::spawn(loadPlaylists(playlists_, library, true));
  if (auto off = context().service<state::TurnedOff>()) off->useBackend(*library, true);
}

base::Task<> LibraryShellState::loadPlaylists(std::shared_ptr<state::PlaylistsStore> store,
                                              std::shared_ptr<core::CombinedBackend> library, bool force) {
  try {
    co_await store->load(library, force);
  } catch (...) {
    // The store keeps what it had.
  }
}

void LibraryShellState::checkComposers() {
  if (!mounted() || !app_ || !settings_) return;
  auto library = app_->library();
  if (!library) return;
  base::spawn(state::ComposerCheck::run(library, app_->revision(), app_->filterKey(),
                                        filter_ ? filter_->selection() : std::nullopt, settings_));
}

std::set<std::string> LibraryShellState::bookLibraries() const {
  std::set<std::string> ids;
  if (settings_)
    for (const auto& id : settings_->bookLibraries()) ids.insert(id);
  return ids;
}

void LibraryShellState::booksMoved() {
  if (!mounted()) return;
  auto now = bookLibraries();
  if (now == composerBooks_) return;
  composerBooks_ = std::move(now);
  checkComposers();
}

void LibraryShellState::homeTurnedOff() {
  if (!mounted() || !settings_) return;
  if (section_ == NavSection::home && !settings_->homeOn()) select(startSection());
}

void LibraryShellState::learnPlaylists() {
  if (!mounted() || !app_ || !filter_ || !playlists_) return;
  auto library = app_->library();
  if (library && filter_->selection()) base::spawn(playlists_->learnLibraries(library));
}

view::Context& LibraryShellState::inside() {
  if (auto* anchor = toastAnchor_.element()) return *anchor;
  return context();
}

view::ToastsState* LibraryShellState::toasts() {
  auto* anchor = toastAnchor_.element();
  if (!anchor) return nullptr;
  try {
    return &view::toastsOf(*anchor);
  } catch (const std::logic_error&) {
    return nullptr;
  }
}

void LibraryShellState::showFailure(const std::string& text) {
  if (!mounted()) return;
  const auto now = base::now();
  if (lastFailure_ && lastFailure_->first == text && now - lastFailure_->second < kSameFailureQuiet) return;
  auto* host = toasts();
  if (!host) return;
  lastFailure_ = {text, now};
  host->show(view::Text{text, theme::fxOf(context()).body});
}

void LibraryShellState::tellUnsavedSettings() {
  const std::shared_ptr<base::Preferences> store = settings_ ? settings_->preferences() : nullptr;
  // The failure is taken only where the toast can show it, so that a failure told to nobody stays to be told.
  if (!store || !mounted() || !toasts()) return;
  if (store->takeWriteFailure()) showFailure(unsavedSettingsText(store->path()));
}

void LibraryShellState::showWorking(const std::optional<std::string>& text) {
  if (working_) {
    working_->close();
    working_.reset();
  }
  if (!text || !mounted()) return;
  auto* host = toasts();
  if (!host) return;
  // Work under way takes the place of whatever the toast on screen says, at once.
  if (auto shown = host->current()) shown->dismiss();
  working_ = host->show(BusyToast{*text}, kWorkingToastTime);
}

}  // namespace ui::shell
