/*
 * Fills one `Screens` object with callbacks that build the program's pages, cards, menus and
 * dialogs for the library shell. Building the set shows nothing: the lambdas run later, with the
 * view context the shell hands in, and find the services they need through it. Page callbacks wrap
 * a screen in a `view::View`, while others forward to a function of a screen folder, adapt a type
 * or choose options first. What has to last from one build of a page to the next lives in the
 * shell's `PageMemory`, used here by the home page and the visualizer. The settings window gets
 * its facts and contributed pages put together anew at each opening.
 */
#include "start/program_screens.hpp"

#include "app/app_state.hpp"
#include "app/telemetry.hpp"
#include "eq/ui/eq_window.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "tray/tray.hpp"
#include "ui/album/album_screen.hpp"
#include "ui/albums/albums_screen.hpp"
#include "ui/artists/artist_screen.hpp"
#include "ui/artists/artists_screen.hpp"
#include "ui/bar/now_playing_bar.hpp"
#include "ui/books/book_actions.hpp"
#include "ui/books/book_now.hpp"
#include "ui/books/books_screen.hpp"
#include "ui/compact/collapsed_player.hpp"
#include "ui/compact/compact_rows.hpp"
#include "ui/fx/data_files.hpp"
#include "ui/genres/genres_screen.hpp"
#include "ui/home/home_screen.hpp"
#include "ui/home/no_source_panel.hpp"
#include "ui/lyrics/lyrics_card.hpp"
#include "ui/play/play_screens.hpp"
#include "ui/playlist/playlist_screen.hpp"
#include "ui/playlist/smart_editor.hpp"
#include "ui/queue/queue_card.hpp"
#include "ui/radios/radios_screen.hpp"
#include "ui/scope/source_switcher.hpp"
#include "ui/search/search_palette.hpp"
#include "ui/settings/settings_window.hpp"
#include "ui/settings_pages/artwork_groups.hpp"
#include "ui/settings_pages/commands_page.hpp"
#include "ui/settings_pages/feedback_about_pages.hpp"
#include "ui/settings_pages/scrobble_groups.hpp"
#include "ui/settings_pages/suggestion_groups.hpp"
#include "ui/settings_pages/updates_page.hpp"
#include "ui/shell/shell_lyrics.hpp"
#include "ui/sources/add_server.hpp"
#include "ui/sources/server_picker_screen.hpp"
#include "ui/sources/sign_in_screen.hpp"
#include "ui/sources/sources_page.hpp"
#include "ui/tag_sheet/edit_dialog.hpp"
#include "ui/tracks/favorites_screen.hpp"
#include "ui/tracks/item_menus.hpp"
#include "ui/tracks/tracks_screen.hpp"
#include "ui/visualizer/presets_panel.hpp"
#include "ui/visualizer/tunnel_view.hpp"
#include "ui/visualizer/visualizer_panel.hpp"
#include "updates/update_target.hpp"
#include "windows/native_panel.hpp"
#include "windows/second_window.hpp"

namespace start {

namespace {

/// The new-playlist dialog's answer as the shell takes it.
base::Task<std::optional<ui::shell::NewPlaylist>> forTheShell(base::Task<std::optional<::shell::NewPlaylist>> asked) {
  // `asked` is taken by value, so the dialog's task lives in this coroutine's frame while the user
  // decides; a reference could dangle once the callback that started it has returned.
  auto answer = co_await std::move(asked);
  // No answer stays no answer, so the shell can tell it from a playlist whose name is empty.
  if (!answer) co_return std::nullopt;
  // Two different structs share the name NewPlaylist, and their fields are copied by hand: one
  // added to the dialog's struct reaches the shell only when it is copied here too.
  co_return ui::shell::NewPlaylist{.name = answer->name, .home = answer->home};
}

/// The settings window at a row, or at a page when the text names one ("sources"); the pages and groups that
/// other parts of the program add go into `contributions` here.
settings::SettingsOpening settingsOpening(std::optional<std::string> row, std::weak_ptr<app::Telemetry> telemetry) {
  // Filled at the moment of opening, so the facts below describe the program as it is then, not as
  // it was when the screens were registered.
  settings::SettingsOpening opening;
  opening.facts.trayStarted = tray::Tray::started();
  opening.facts.secondWindows = windows::SecondWindows::on();
  // The displays are asked for only when second windows are on; otherwise the list keeps its
  // default.
  if (opening.facts.secondWindows) opening.facts.displays = windows::NativePanel::displays();
  // A snapshot for the opening, while `installedNow` below asks the same question again whenever
  // it is called, so its answer can change while the window is open.
  opening.facts.installedCopy = updates::UpdateTarget::linux().updatable();
  opening.facts.installedNow = [] { return updates::UpdateTarget::linux().updatable(); };
  opening.contributions.pages[settings::SettingsPage::updates] = settings_pages::updatesPage;
  opening.contributions.pages[settings::SettingsPage::commands] = settings_pages::commandsPage;
  opening.contributions.pages[settings::SettingsPage::feedback] = settings_pages::feedbackPage;
  // Unlike the three pages above, `aboutPage` is called here and its result is stored: that is how
  // the telemetry reaches the page. The pointer is weak, so handing it over does not keep the
  // telemetry alive.
  opening.contributions.pages[settings::SettingsPage::about] = settings_pages::aboutPage(std::move(telemetry));
  // The elements are moved out of the lists, which relies on these three functions returning a
  // fresh list per call. The groups are appended in this order: scrobbling, artwork, suggestions.
  for (auto& group : settings_pages::scrobbleGroups()) opening.contributions.groups.push_back(std::move(group));
  for (auto& group : settings_pages::artworkGroups()) opening.contributions.groups.push_back(std::move(group));
  for (auto& group : settings_pages::suggestionGroups()) opening.contributions.groups.push_back(std::move(group));
  // The text is tried as a page name first and taken for a row otherwise, so a row that shares its
  // name with a page cannot be reached this way. Without a text both `page` and `row` keep their
  // defaults.
  if (row) {
    if (auto page = kz::enumNamed<settings::SettingsPage>(*row)) {
      opening.page = page;
    } else {
      // Moving is fine here because the page lookup has already read the text and found no match.
      opening.row = std::move(row);
    }
  }
  return opening;
}

/// The preset library and the feed the visualizer shares for the shell's life: made when it is first shown, let go
/// with the shell.
struct VisualizerMemory {
  std::shared_ptr<visualizer::MilkdropPresets> presets;
  std::shared_ptr<visualizer::VisualizerFeed> feed;
  // The panel is handed these same pointers, so letting go of them here need not end the objects;
  // `dispose()` ends their work explicitly. Either may be null: the two are made separately, and
  // there is no feed without a player.
  ~VisualizerMemory() {
    if (presets) presets->dispose();
    if (feed) feed->dispose();
  }
};

}  // namespace

// `presetview` is captured as a bare pointer and handed on, null included, whenever the visualizer
// is built. The table therefore has to outlive the returned set.
std::shared_ptr<ui::shell::Screens> programScreens(const KestrunePresetview* presetview) {
  auto screens = std::make_shared<ui::shell::Screens>();
  // The one section that uses its page memory: the home screen gets the same HomeMemory back when
  // it is built again. The other sections ignore the parameter.
  screens->sections[state::NavSection::home] = [](view::Context&, ui::shell::PageMemory& memory) {
    return view::View(ui::home::HomeScreen{.memory = memory.get<ui::home::HomeMemory>()});
  };
  screens->sections[state::NavSection::albums] = [](view::Context&, ui::shell::PageMemory&) {
    return view::View(ui::albums::AllAlbumsScreen{});
  };
  screens->sections[state::NavSection::tracks] = [](view::Context&, ui::shell::PageMemory&) {
    return view::View(ui::tracks::TracksScreen{});
  };
  screens->sections[state::NavSection::favorites] = [](view::Context&, ui::shell::PageMemory&) {
    return view::View(ui::tracks::FavoritesScreen{});
  };
  screens->sections[state::NavSection::books] = [](view::Context&, ui::shell::PageMemory&) {
    return view::View(ui::audiobooks::BooksScreen{});
  };
  screens->sections[state::NavSection::radios] = [](view::Context&, ui::shell::PageMemory&) {
    return view::View(ui::radios::RadiosScreen{});
  };
  screens->album = [](view::Context&, kz::Album album) {
    return view::View(ui::album::AlbumScreen{.album = std::move(album)});
  };
  // Returns no view, unlike `album` above, which builds a page for the caller to place: here the
  // called function does the going, through the context.
  screens->goToAlbum = [](view::Context& context, kz::Album album, std::optional<std::string> select) {
    ui::album::goToAlbum(context, std::move(album), std::move(select));
  };
  screens->albumMenu = [](view::Context& context, kz::Album album) { return ui::tracks::albumMenu(context, album); };
  screens->editTracks = [](view::Context& context, std::string title, std::vector<kz::Track> tracks) {
    return ui::tag_sheet::editTracks(context, std::move(title), std::move(tracks));
  };
  screens->canEditTracks = [](view::Context& context, std::size_t count) {
    return ui::tag_sheet::canEditTracks(context, count);
  };
  screens->editAlbum = [](view::Context& context, kz::Album album) { return ui::tag_sheet::editAlbum(context, album); };
  screens->editArtist = [](view::Context& context, kz::Artist artist) {
    return ui::tag_sheet::editArtist(context, artist);
  };
  screens->playlistMenu = [](view::Context& context, kz::Playlist playlist) {
    return ui::tracks::playlistMenu(context, playlist);
  };
  screens->sections[state::NavSection::artists] = [](view::Context&, ui::shell::PageMemory&) {
    return view::View(ui::artists::ArtistsScreen{});
  };
  // The same screen as the artists section with a flag set, so a change to ArtistsScreen shows in
  // both sections.
  screens->sections[state::NavSection::composers] = [](view::Context&, ui::shell::PageMemory&) {
    return view::View(ui::artists::ArtistsScreen{.composers = true});
  };
  screens->sections[state::NavSection::genres] = [](view::Context&, ui::shell::PageMemory&) {
    return view::View(ui::genres::GenresScreen{});
  };
  screens->artist = [](view::Context&, kz::Artist artist) {
    return view::View(ui::artists::ArtistScreen{.artist = std::move(artist)});
  };
  screens->playlist = [](view::Context&, kz::Playlist playlist) {
    return view::View(ui::playlist::PlaylistScreen{.playlist = std::move(playlist)});
  };
  // The same screen as `playlist` above, with a set of strings to highlight; when the caller gives
  // none, the empty optional is handed on.
  screens->playlistPage = [](view::Context&, kz::Playlist playlist, std::optional<std::set<std::string>> highlight) {
    return view::View(ui::playlist::PlaylistScreen{.playlist = std::move(playlist), .highlight = std::move(highlight)});
  };
  screens->newSmartPlaylist = [](view::Context& context) { return ui::playlist::showSmartPlaylistEditor(context); };
  screens->editSmartPlaylist = [](view::Context& context, kz::Playlist playlist) {
    return ui::playlist::editSmartPlaylist(context, std::move(playlist));
  };
  screens->sourceSwitcher = [](view::Context&, bool narrow) {
    return view::View(ui::scope::SourceSwitcher{.narrow = narrow});
  };
  // Returns the task, so the shell can wait for the answer; `forTheShell` turns the dialog's type
  // into the shell's.
  screens->promptNewPlaylist = [](view::Context& context) {
    return forTheShell(ui::play::promptForNewPlaylist(context));
  };
  screens->queueCard = [](view::Context&, const ui::shell::SlotCard& slot) {
    // The compact form has no close, pin or view callbacks and brings its own menus; the full form
    // below has them and leaves the menus at their default.
    if (slot.compact) {
      // Inside the collapsed player: its short menus, whose entries open compact pages on its own navigator.
      return view::View(ui::queue::QueueCard{.compactMenu = ui::compact::compactTrackMenu,
                                             .canPin = true,
                                             .nowPlayingRow = slot.nowPlayingRow,
                                             .playingFrom = slot.playingFrom,
                                             .compact = true,
                                             .wide = slot.wide});
    }
    // Copied out of `slot`, which is a reference and may be gone by the time the user switches
    // between queue and history.
    auto onFace = slot.onFace;
    return view::View(ui::queue::QueueCard{
        .onClose = slot.onClose,
        .view = slot.history ? ui::queue::QueueView::history : ui::queue::QueueView::queue,
        .onView =
            [onFace](ui::queue::QueueView face) {
              // The reverse of `.view` above: the shell keeps the face as a bool, so history
              // becomes true and queue false. A slot may come without a callback, hence the test.
              if (onFace) onFace(face == ui::queue::QueueView::history);
            },
        // Full menus; with no navigator of its own the card opens pages through the shell's page area.
        .navigatorOf = [] { return static_cast<view::Context*>(nullptr); },
        .onTogglePin = slot.onPin,
        .pinned = slot.pinned,
        .canPin = slot.canPin});
  };
  screens->playBook = [](view::Context& context, kz::Album album, kz::TrackList files) {
    ui::audiobooks::BookActions::playFrom(context, std::move(album), std::move(files));
  };
  // The player is looked up when the bookmark is asked for, not when the set is built.
  screens->addBookmark = [](view::Context& context) {
    ui::audiobooks::addBookmark(context, context.service<playback::PlayerService>());
  };
  screens->noSourcePanel = [](view::Context&) { return view::View(ui::home::NoSourcePanel{}); };
  // True as long as the list has an entry: one source waited on gives true, an empty list false.
  screens->waitingOnSources = [](view::Context& context) { return !ui::home::watchWaitingOn(context).empty(); };
  screens->signIn = [](view::Context&) { return view::View(sources::SignInScreen{}); };
  screens->serverPicker = [](view::Context&) { return view::View(sources::ServerPickerScreen{}); };
  // This callback returns nothing, so there is no caller to await the dialog's task and
  // `base::spawn` runs it on its own. The search palette and the settings window below are started
  // the same way.
  screens->addSource = [](view::Context& context) { base::spawn(sources::showAddServerDialog(context)); };
  screens->searchPalette = [](view::Context& context, std::optional<state::NavSection> section) {
    // Over a playlist's page the palette starts by searching that page.
    auto here = ui::playlist::playlistSearchHere(context);
    // Settled before `here` is moved into the options below. With a playlist page open, `section`
    // plays no part; otherwise `scopeFor` gets it, even when it is empty.
    const auto scope = here ? ui::search::SearchScope::here : ui::search::scopeFor(section);
    base::spawn(ui::search::showSearchPalette(
        context, {.scope = scope, .here = std::move(here), .openPage = ui::search::pagesOf(context)}));
  };
  screens->openSettings = [](view::Context& context, std::optional<std::string> row) {
    base::spawn(
        settings::showSettingsDialog(context, settingsOpening(std::move(row), context.service<app::Telemetry>())));
  };
  screens->nowPlayingBar = [](view::Context& context, const ui::shell::NowPlayingBar& bar) {
    // The queue and lyrics buttons act only where there is a card to open.
    const auto& screens = ui::shell::screensOf(context);
    // Read from the set found through the context instead of the outer `screens`. Capturing that
    // shared pointer in a lambda stored inside the object it points to would make a cycle, and the
    // set would never be freed.
    const bool lyrics = static_cast<bool>(screens.lyricsCard);
    const bool queue = static_cast<bool>(screens.queueCard);
    // An empty action stands in for a missing card: with no `lyricsCard`, `onLyrics` is empty even
    // if the shell supplied one. The visualizer's action is passed on without such a test.
    return view::View(ui::bar::NowPlayingBar{.onQueue = queue ? bar.onQueue : view::Action(),
                                             .onLyrics = lyrics ? bar.onLyrics : view::Action(),
                                             .lyricsShown = bar.lyricsShown,
                                             .queueShown = bar.queueShown,
                                             .onVisualizer = bar.onVisualizer,
                                             .visualizerShown = bar.visualizerShown});
  };
  screens->visualizer = [presetview](view::Context& context, ui::shell::PageMemory& memory, bool forceTunnel) {
    // The panel may be built many times, but the presets and the feed are kept here and reused, so
    // a rebuild does not start them again.
    auto kept = memory.get<VisualizerMemory>();
    if (!kept->presets) {
      // The program's data folder, where the shipped presets lie under "assets/milkdrop".
      std::optional<std::filesystem::path> assets;
      // Two steps up from the folder found: "/data/kes/assets/milkdrop" gives "/data/kes/assets",
      // then "/data/kes". If the folder is not found, `assets` stays empty and `standard` is
      // called without one.
      if (const auto milkdrop = fx::dataFile("assets/milkdrop")) assets = milkdrop->parent_path().parent_path();
      kept->presets = base::make<visualizer::MilkdropPresets>(context.service<state::AppSettings>(),
                                                              visualizer::MilkdropSources::standard(assets));
    }
    // Kept apart from the presets: with no player service the feed stays null, the panel is built
    // with that null, and the next build tries again.
    if (!kept->feed)
      if (auto player = context.service<playback::PlayerService>())
        kept->feed = base::make<visualizer::VisualizerFeed>(player);
    // Weak, because the tunnel's callbacks are handed to the panel and should not keep the app
    // state alive through it.
    std::weak_ptr<app::AppState> app = context.service<app::AppState>();
    auto tunnel = [app](view::Context&, const ui::visualizer::TunnelInputs& in) {
      return view::View(ui::visualizer::TunnelView{.feed = in.feed,
                                                   .speed = in.speed,
                                                   .mouse = in.mouse,
                                                   .roll = in.roll,
                                                   .artFor = [app](const kz::Track& track) {
                                                     // Locked anew at each call, so a library opened or
                                                     // changed since the panel was built is the one asked
                                                     // for art.
                                                     const auto state = app.lock();
                                                     const auto library = state ? state->library() : nullptr;
                                                     // `artFor` takes a raw pointer, so the local
                                                     // `library` holds the object until the call returns.
                                                     // With the app state gone or no library open, it is
                                                     // given null.
                                                     return ui::bar::artFor(library.get(), &track);
                                                   }});
    };
    return view::View(ui::visualizer::VisualizerPanel{.feed = kept->feed,
                                                      .presets = kept->presets,
                                                      .forceTunnel = forceTunnel,
                                                      .channel = presetview,
                                                      .tunnel = tunnel,
                                                      .presetsPanel = ui::visualizer::milkdropPresetsPanel});
  };
  screens->collapsedPlayer = [](view::Context&, const ui::shell::CollapsedSlot& slot) {
    return view::View(ui::compact::CollapsedPlayer{
        .onExpand = slot.expand, .onSettings = slot.openSettings, .lyricsFirst = slot.lyricsFirst});
  };
  screens->shellPlaced = [](view::Context* shell, std::function<base::Task<>()> toFullWindow) {
    // A null `shell` means there is none any more: the popover's reference to the earlier one is
    // cleared, so that it does not point at a context that has gone, and `toFullWindow` is
    // dropped.
    if (shell) {
      eq::ui::EqPopover::setShell(view::ContextRef(*shell), std::move(toFullWindow));
    } else {
      eq::ui::EqPopover::clearShell();
    }
  };
  screens->lyricsCard = [](view::Context& context, const ui::shell::SlotCard& card) {
    auto lyrics = context.service<ui::shell::ShellLyrics>();
    // A compact card gets no close and no pin callback, even when the slot carries them, and is
    // drawn bare; `pinned` and `canPin` pass through unchanged. Without the lyrics service the
    // card is still built, with a null service.
    return view::View(ui::lyrics::LyricsCard{.service = lyrics ? lyrics->get() : nullptr,
                                             .onClose = card.compact ? view::Action() : card.onClose,
                                             .onTogglePin = card.compact ? nullptr : card.onPin,
                                             .pinned = card.pinned,
                                             .canPin = card.canPin,
                                             .autofocus = card.takeFocus,
                                             .bare = card.compact});
  };
  return screens;
}

}  // namespace start
