#include "kz_core/series_part.hpp"

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

namespace kz {

std::string partLabel(double part) {
  // Beyond this a double holds no fraction and no longer fits the integer form.
  constexpr double kWholeLimit = 1e15;
  if (std::floor(part) == part && std::abs(part) < kWholeLimit)
    return fmt::format("{}", static_cast<std::int64_t>(part));
  return fmt::format("{}", part);
}

}  // namespace kz
