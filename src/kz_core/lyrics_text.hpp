// Line splitting shared by the lyrics readers. Used only inside kz_core.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kz {

/// The lines of a lyrics text without a leading byte-order mark, split at "\n", "\r\n" and "\r".
std::vector<std::string> lyricsLines(std::string_view text);

}  // namespace kz
