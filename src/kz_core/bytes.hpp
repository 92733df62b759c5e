// Shared, immutable bytes: pictures handed to sources travel as these.
#pragma once

#include <cstdint>

#include "kz_core/list.hpp"

namespace kz {

/// The bytes of a file or picture; copies share one buffer.
using Bytes = List<std::uint8_t>;

}  // namespace kz
