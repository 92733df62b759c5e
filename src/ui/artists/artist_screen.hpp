// The page of one artist, composer or artist made up from a joined name: its photo, name, album count, rating and
// summary over the play actions, then its own albums by release type, the albums it appears on and those it is
// credited on, by role. It follows library changes while it is shown. UI thread only.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/credit.hpp"
#include "kz_core/list.hpp"
#include "kz_core/music_backend.hpp"
#include "view/core.hpp"

namespace ui::artists {

struct ArtistScreen {
  kz::Artist artist;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The heading of a credited role's section ("Composed", "Performs on" ...).
std::string roleHeading(kz::CreditRole role);

/// One credited role's albums, in role order.
struct CreditedSection {
  kz::CreditRole role = kz::CreditRole::other;
  kz::AlbumList albums;
};

/// The credited sections a page shows: each role's albums less the artist's own albums (for performers also less
/// those it appears on) and less the audiobooks; roles left empty are dropped.
std::vector<CreditedSection> creditedSections(const kz::CreditedAlbums& credited, const kz::AlbumList& own,
                                              const kz::AlbumList& appears, const std::set<std::string>& bookLibraries);

}  // namespace ui::artists
