// Merging albums of one library that carry the same title apart from letter case and surrounding blanks: finding
// them for an album's page, the notice with its "Merge into one" button, the confirmation that says what merging
// changes on the owning source, and the report of tracks that stayed apart or were merged in this library only.
// UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/task.hpp"
#include "kz_core/album.hpp"
#include "kz_core/music_backend.hpp"
#include "view/core.hpp"

namespace core {
class CombinedBackend;
}

namespace ui::editors {

/// The other albums of the album's library with the same title, as the library's search finds them (at most 40
/// hits are looked at); none for a blank or unknown title, and none when the search fails.
base::Task<std::vector<kz::Album>> sameTitledAlbums(std::shared_ptr<core::CombinedBackend> library, kz::Album album);

/// "2 more albums called Blue, by Ada and Bo".
std::string sameTitledLine(const kz::Album& album, const std::vector<kz::Album>& others);

/// "A", "A and B", "A, B and C"; from five names on, "A, B, C and 2 others".
std::string andList(const std::vector<std::string>& names);

/// "Ada · 1994 · 12 tracks": the album in the confirmation.
std::string describedAlbum(const kz::Album& album);

/// What merging `albums` (the shown one and the others) changes on the owning source.
std::string mergeConsequences(const kz::MusicBackend& owner, const kz::Album& album, std::size_t albums);

/// The notice on an album's page. `onMerged` receives the merged album's id.
struct SameTitledAlbums {
  kz::Album album;
  std::vector<kz::Album> others;
  std::function<void(std::string)> onMerged;
  std::shared_ptr<view::StateBase> createState() const;
};

}  // namespace ui::editors
