/*
 * Joins number and noun with one space; -1 takes `many` too, since only 1 matches.
 */
#include "ui/fx/counted_text.hpp"

#include "ui/fx/view_helpers.hpp"

namespace fx {

std::string countedText(std::int64_t count, std::string_view one, std::string_view many) {
  return groupedNumber(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace fx
