// The menus a track row opens (on a secondary click, a long press, its "More" button or a key): one track's, and
// that of two or more selected tracks; the entries that go to a track's credited artists and composers; and the
// step that opens a credited artist's page. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "kz_core/artist.hpp"
#include "kz_core/artist_ref.hpp"
#include "kz_core/track.hpp"
#include "shell/play_action.hpp"
#include "ui/fx/menu.hpp"
#include "ui/tracks/track_list.hpp"
#include "view/core.hpp"

namespace ui::tracks {

struct TrackMenuOptions {
  /// What "Play" does (the row plays in its list).
  view::Action play;
  /// Replaces what a play entry does.
  std::map<::shell::PlayAction, view::Action> instead;
  NavigatorFor navigator;
  /// Runs after an edit or a deletion started here.
  view::Action onEdited;
  /// Entries after the editing entries.
  std::vector<fx::FxMenuEntry> tail;
};

/// Play next, Add to queue, Add to playlist | Play, Start radio, Rate, the turn-off entry, the go-to entries and
/// "Go to album" | the tail.
std::vector<fx::FxMenuEntry> trackMenu(view::Context& context, const kz::Track& track, TrackMenuOptions options);

/// "Edit metadata…" for one track, when the program has the editor; `onEdited` runs once something was saved.
std::optional<fx::FxMenuEntry> editTrackEntry(view::Context& context, const kz::Track& track, view::Action onEdited);

/// For two or more tracks in list order: Play | Play next, Add to queue, Add to playlist | Rate, turn them all off
/// or on | the tail.
std::vector<fx::FxMenuEntry> selectionMenuFor(view::Context& context, std::vector<kz::Track> tracks,
                                              view::Action onEdited, std::vector<fx::FxMenuEntry> tail);

/// One entry per credited artist ("Go to artist" when alone, else "Go to <name>") with the track's own artist when
/// no credit names it, then (not for audiobooks) one per further composer ("Go to composer" when alone). None for
/// a file opened from the desktop. Each opens its artist with `open`.
std::vector<fx::FxMenuEntry> goToArtistEntries(view::Context& context, const kz::Track& track,
                                               std::function<void(kz::Artist)> open);

/// Opens the credited artist's page: by its id, else by its name in the track's library, else says
/// "<name> isn’t in your library".
void openCredit(view::Context& context, const kz::Track& track, kz::ArtistRef ref);

}  // namespace ui::tracks
