// The shared stable sort of server answers, under this source's namespace.
#pragma once

#include "backends/remote/stable_order.hpp"

namespace backends::jellyfin {

using remote::stableSorted;

}  // namespace backends::jellyfin
