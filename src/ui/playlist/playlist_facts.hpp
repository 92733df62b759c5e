// The line of facts under a playlist's title. It shows what it is given. UI thread only.
#pragma once

#include <vector>

#include "kz_core/playlist.hpp"
#include "view/core.hpp"

namespace state {
class LibraryFilter;
}

namespace ui::playlist {

/// How many tracks show (of how many the playlist holds) and how long they play, that the playlist is being brought
/// in line with its rules, and, with tracks from more than one library, how many each library holds, dimmed when the
/// filter hides it.
view::View playlistFacts(view::Context& context, const std::vector<kz::Track>& visible,
                         const std::vector<kz::PlaylistItem>& ordered, bool updating,
                         const state::LibraryFilter* filter);

}  // namespace ui::playlist
