// Separating a joined artist ("Ann & Bo") into several: the artist menus' entries, the dialog that proposes the
// names and lets the user edit them, and the separation itself, written into the source's metadata (the files'
// tags, a server's records) where the source can hold it, else kept on this device as an artist split. A turned-off
// joined artist leaves its parts turned off. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/artist_split.hpp"
#include "kz_core/list.hpp"
#include "kz_core/track.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace state {
class LibraryListings;
}

namespace ui::editors {

/// "Separate artists…" unless the artist is split already, and "Undo separation" while a split of it, or naming
/// it, is kept on this device; none without the artist-splits store.
std::vector<fx::FxMenuEntry> separateArtistEntries(view::Context& context, kz::Artist artist,
                                                   std::function<void(std::vector<std::string>)> onSeparated = {},
                                                   std::function<void(std::vector<kz::ArtistSplit>)> onUndone = {});

/// Opens the dialog; the names the artist was separated into, none when it was closed, the artist could not be
/// read, or the view that asked is gone.
base::Task<std::optional<std::vector<std::string>>> showSeparateArtists(view::Context& context, kz::Artist artist);

/// The distinct artist names of one library, from the shared listings, sorted as the kit's tag fields offer them.
base::Task<std::vector<std::string>> knownArtists(std::shared_ptr<state::LibraryListings> listings,
                                                  std::string libraryId);

/// Whether the track names the artist: its artist line, or one of its credited artists by id or name.
bool credits(const kz::Track& track, const kz::Artist& artist);

/// The album's new album artists: the names in place of the joined artist, the album's other artists kept.
std::vector<std::string> newAlbumArtists(const kz::Album& album, const kz::Artist& joined,
                                         const std::vector<std::string>& names);

/// What the dialog knows before it opens.
struct SeparationPlan {
  kz::Artist artist;
  std::string sourceName;
  /// The artist's id is one of the local folders'.
  bool toFiles = false;
  /// A full refresh on the owning server puts the files' artists back.
  bool refreshWarning = false;
  /// The separation goes into the source's metadata; else it is kept on this device.
  bool write = false;
  kz::AlbumList albums;
  kz::TrackList tracks;
};

/// The line under the names that says where the separation goes.
std::string separationWhere(const SeparationPlan& plan);

/// The dialog's content; it closes with the names it separated into.
struct SeparateArtistsDialog {
  SeparationPlan plan;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::editors
