// The sources page: the media servers and the folders and network shares, one group each, in a scrolling page.
// The settings window shows the same panels on its Sources page; this page shows them on their own.
#pragma once

#include "view/core.hpp"

namespace sources {

struct SourcesPage {
  view::View build(view::Context& context) const;
};

}  // namespace sources
