// Counts in words, under the one plural rule every screen uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fx {

/// A grouped count with the word for one after exactly one and the word for many after any other count ("1 file",
/// "0 files", "1,234 files").
std::string countedText(std::int64_t count, std::string_view one, std::string_view many);

}  // namespace fx
