// Turning the server's items (objects with capitalised keys) into model records. None of these touches a source's
// state, so tracks can be mapped in a worker beside the parse of a large page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/artist_ref.hpp"
#include "kz_core/credit.hpp"
#include "kz_core/library.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/track.hpp"

namespace backends::jellyfin {

/// The Fields asked for with every track, album and artist.
std::string trackFields(bool emby);
inline constexpr std::string_view kAlbumFields =
    "SortName,Genres,DateCreated,ChildCount,ProductionYear,Overview,Studios";
inline constexpr std::string_view kArtistFields = "SortName,Overview";

/// A number or a numeric text as a real number; none otherwise.
std::optional<double> num(const base::Json& value);
/// `num` cut toward zero.
std::optional<int> intOf(const base::Json& value);

/// The elements of a list that are objects, in order; anything else reads as empty.
std::vector<base::Json> objectsOf(const base::Json& value);

/// The item's "Id" as a text; fails with FormatError when it is not one.
std::string idOf(const base::Json& item);

/// "Id:tag" of the item's own primary picture or of its album's, in the order asked; none without either.
std::optional<std::string> thumbOf(const base::Json& item, bool albumFirst = false);
/// "Id:tag" of the item's first backdrop.
std::optional<std::string> backgroundOf(const base::Json& item);
/// The user's rating 0 to 10; a favourite without a rating counts as 10.
std::optional<double> ratingOf(const base::Json& item);
/// The sort name when it says more than the name.
std::optional<std::string> sortOf(const base::Json& item);

std::vector<kz::ArtistRef> artistRefs(const base::Json& artists);
/// Credits from People: the roles beyond performer, each role and person once.
std::vector<kz::Credit> peopleCredits(const base::Json& item);
/// Composer credits from Composers.
std::vector<kz::Credit> composerCredits(const base::Json& item);

kz::Track trackFrom(const base::Json& item, const kz::Library& library, bool emby);
kz::Album albumFrom(const base::Json& item, const kz::Library& library);
kz::Artist artistFrom(const base::Json& item, const kz::Library& library);
kz::Playlist playlistFrom(const base::Json& item);

}  // namespace backends::jellyfin
