// The screens' side of the play actions: the add-to-playlist chooser, the name dialogs, the question asked before
// a large add and the toasts, bound to the view an action starts from. Provided once above every screen.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/playlist.hpp"
#include "shell/play_actions.hpp"
#include "ui/fx/play_action.hpp"
#include "view/navigator.hpp"

namespace app {
class AppState;
}
namespace core {
class CombinedBackend;
}

namespace ui::play {

/// The chooser's width, its rows' height and their pictures' size.
inline constexpr double kChooserWidth = 380;
inline constexpr double kChooserRow = 44;
inline constexpr double kChooserArt = 28;
/// Rows beyond this many scroll inside the chooser.
inline constexpr int kChooserRowsShown = 7;

/// The dialogs and toasts the play actions use, for every view below it.
std::shared_ptr<::shell::PlayScreens> playScreens();
/// Runs the kit's Play and Shuffle controls through the play actions.
std::shared_ptr<fx::PlayRunner> playRunner();

/// The add-to-playlist chooser on `dialogs` (the window's navigator): the label, "New playlist…" and the choices;
/// none when dismissed.
base::Task<std::optional<::shell::PlaylistChoice>> choosePlaylist(std::weak_ptr<view::NavigatorState> dialogs,
                                                                  std::weak_ptr<core::CombinedBackend> library,
                                                                  std::vector<kz::Playlist> choices, std::string label);
/// A dialog with one text field and Cancel and Save; the text as typed, none when cancelled.
base::Task<std::optional<std::string>> promptForName(std::weak_ptr<view::NavigatorState> dialogs, std::string title,
                                                     std::string initial, std::string label);
/// Yes at once for 25 tracks or fewer; above, asks "Add <count> tracks?".
base::Task<bool> confirmMany(std::weak_ptr<view::NavigatorState> dialogs, int count, std::string what,
                             std::string playlist);
/// A name and, when the library has two or more places for playlists, the place (chips under "Save in").
base::Task<std::optional<::shell::NewPlaylist>> promptForNewPlaylist(
    std::weak_ptr<view::NavigatorState> dialogs, std::weak_ptr<core::CombinedBackend> library,
    std::vector<std::pair<std::string, std::string>> homes);

/// The new-playlist dialog for a view, offering the places of the library above it.
base::Task<std::optional<::shell::NewPlaylist>> promptForNewPlaylist(view::Context& context);

/// The places a new playlist can live in (source tags, in the library's order), with the names their chips show:
/// "Folders" for the local folders, a saved server's own label, else the server's own name, else what the combined
/// library calls it.
std::vector<std::pair<std::string, std::string>> playlistHomeNames(const app::AppState& appState,
                                                                   const core::CombinedBackend& library);

}  // namespace ui::play
