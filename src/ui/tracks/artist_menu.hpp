// The menu of an artist wherever one is listed as an item (starred artists, artist cards): the play entries with
// its radio, its rating and turning it off (neither radio nor turning off for a composer). UI thread only.
#pragma once

#include <vector>

#include "kz_core/artist.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace ui::tracks {

std::vector<fx::FxMenuEntry> artistMenu(view::Context& context, const kz::Artist& artist, bool composer = false);

}  // namespace ui::tracks
