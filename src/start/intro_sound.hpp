// The intro's sound on a player of its own from the player bridge.
#pragma once

#include <memory>
#include <string>

#include "player/bridge.hpp"
#include "start/intro_reveal.hpp"

namespace start {

std::shared_ptr<IntroSound> playerIntroSound(std::shared_ptr<player::PlayerBridge> bridge, std::string file);

}  // namespace start
