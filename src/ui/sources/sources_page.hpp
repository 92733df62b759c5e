// The sources page: the media servers and the folders and network shares, one group each, in a scrolling page.
// It is what the settings window's Sources page will hold; until that window exists the shell opens it on its own.
#pragma once

#include "view/core.hpp"

namespace sources {

struct SourcesPage {
  view::View build(view::Context& context) const;
};

}  // namespace sources
