// Splitting the multi-line texts that servers send (lyrics above all) into their lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace backends::remote {

/// The lines of `text`, split at CR LF, a lone LF or a lone CR; a text without a break is one line, and a break at
/// the end gives an empty last line.
std::vector<std::string> linesOf(std::string_view text);

}  // namespace backends::remote
