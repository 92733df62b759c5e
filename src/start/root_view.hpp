// The view the main window shows after the start: the program's name and what it holds now (what plays, how much
// is queued). The library shell takes its place.
#pragma once

#include <memory>

#include "playback/player_service.hpp"
#include "view/core.hpp"

namespace start {

struct RootView {
  std::shared_ptr<playback::PlayerService> player;
  view::View build(view::Context& context) const;
};

}  // namespace start
