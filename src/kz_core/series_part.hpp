// How a book's place in its series is written: the part number as people read it.
#pragma once

#include <string>

namespace kz {

/// The part as text: a whole number without a decimal point ("2"), any other in its usual decimal form ("2.5").
std::string partLabel(double part);

}  // namespace kz
