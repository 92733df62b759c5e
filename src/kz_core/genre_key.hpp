// The key under which spellings of one genre meet: "Hip-Hop", "hip hop" and "HipHop" are one genre, and "R&B"
// is "R and B".
#pragma once

#include <string>

namespace kz {

/// The text composed (NFC) and lower-cased, every "&" written "and", and every character that is not a letter or a
/// number dropped; may be empty.
std::string genreKey(const std::string& text);

}  // namespace kz
