/*
 * Splits text in one pass, appending to the last line until a break opens a new one.
 */
#include "backends/remote/lines.hpp"

namespace backends::remote {

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> out(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      // Skips the LF of a pair, so `a\r\nb` gives two lines, not three.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.emplace_back();
    } else {
      out.back() += text[i];
    }
  }
  return out;
}

}  // namespace backends::remote
