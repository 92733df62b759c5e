// Artists that no source lists as such: the parts of an artist name the user split, and people named only by
// values kept on this computer. Their ids have one form, so every path that meets a name in a library arrives at
// the same artist. Here: applying splits to references and credits, and laying kept names over references.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/combined_core.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/artist_ref.hpp"
#include "kz_core/credit.hpp"

namespace core {

/// One reference per part of the split, in the user's order: the part's own id, else its made-up id in the
/// split's library.
std::vector<kz::ArtistRef> splitRefs(const kz::ArtistSplit& split);

/// The split of one reference: under its id, or for a reference without id under the made-up id of its name.
const kz::ArtistSplit* splitOf(const CombinedCore& core, const kz::ArtistRef& ref, const std::string& libraryId);

/// The references with every split one replaced by its parts, each artist once.
std::vector<kz::ArtistRef> apart(const CombinedCore& core, const std::vector<kz::ArtistRef>& refs,
                                 const std::string& libraryId);

/// The album artists after splits; with no references, the split stored under the artist id.
std::vector<kz::ArtistRef> albumArtistsApart(const CombinedCore& core, const std::vector<kz::ArtistRef>& refs,
                                             const std::optional<std::string>& artistId, const std::string& libraryId);

/// A track's artists after splits: a track without references is split only when its artist line is the split's
/// name, or the split was made on the made-up artist of that very line.
std::vector<kz::ArtistRef> trackArtistsApart(const CombinedCore& core, const std::vector<kz::ArtistRef>& refs,
                                             const std::optional<std::string>& artistId, const std::string& artistName,
                                             const std::string& libraryId);

/// Credits after splits; a part without its own id is credited by name only.
std::vector<kz::Credit> creditsApart(const CombinedCore& core, const std::vector<kz::Credit>& credits,
                                     const std::string& libraryId);

/// The splits that name the artist as one of their parts (for a made-up artist: those it was made from).
std::vector<const kz::ArtistSplit*> splitsNaming(const CombinedCore& core, const std::string& artistId);

/// A made-up artist's name as the person typed it in a split (trimmed), or none when no split has it as a part.
std::optional<std::string> splitSpelling(const CombinedCore& core, const std::string& madeUpId);

/// The references for a kept list of names (never empty): each name keeps the id of a current reference of the
/// same name; one name is told by the line and id alone, so it gives no references.
struct NamedRefs {
  std::optional<std::string> id;
  std::string line;
  std::vector<kz::ArtistRef> refs;
};
NamedRefs namedRefs(const std::vector<std::string>& names, const std::string& line,
                    const std::vector<kz::ArtistRef>& refs);

/// The credits with those of `role` replaced by one per name (a credit of the same name keeps its id and
/// instrument). Composers come first; another role's new credits take the place of its first credit.
std::vector<kz::Credit> withRole(const std::vector<kz::Credit>& credits, kz::CreditRole role,
                                 const std::vector<std::string>& names);

/// The references with renamed made-up artists shown under the names the person gave them; each replacement is
/// recorded in `replaced` (old name → new name).
std::vector<kz::ArtistRef> shownAs(const CombinedCore& core, const std::vector<kz::ArtistRef>& refs,
                                   const std::string& libraryId,
                                   std::vector<std::pair<std::string, std::string>>& replaced);

/// The display line with every replaced name, where it stands as a whole name of a joined line, written anew.
std::string lineShown(std::string line, const std::vector<std::pair<std::string, std::string>>& replaced);

/// The sort name of an item shown under `name`: a kept sort title wins (blank gives the name); else the name when
/// kept values changed it, else the item's own sort name.
std::string sortOf(const std::optional<Kept>& kept, const std::string& sortName, const std::string& name,
                   bool nameChanged);

/// The artists with split ones replaced by their parts (or, without `madeUp`, left out). A part with an id of its
/// own is added only for listings of credited people, where its source may not list it; `query` filters parts.
kz::ArtistList separate(CombinedCore& core, const kz::ArtistList& artists, bool credited = false, bool madeUp = true,
                        const std::optional<std::string>& query = std::nullopt);

}  // namespace core
