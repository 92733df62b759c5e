// The libmpv properties the program gives every player it makes: no disk cache, a minute of stream read ahead,
// gapless changes and room for volumes up to twice the full level. The start and the benchmarks share them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace player {

std::vector<std::pair<std::string, std::string>> programProperties();

}  // namespace player
