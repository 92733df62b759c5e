// Feeds arbitrary bytes to the reading of an equalizer file the user imports, as the program reads one: UTF-8 text,
// its filter lines, the correction they make and what the user is told; and writes the bands back out, whose filter
// lines must read back as the same lines (the preamp line follows from values the file rounds, so it may move).
#include <string>

#include "base/text.hpp"
#include "eq/eq_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!base::text::isValidUtf8(text)) return 0;
  const eq::EqFileRead read{"headphones.txt", eq::parseEqFile(text)};
  read.correction();
  read.message();
  if (read.parsed.bands.empty()) return 0;
  const auto filters = [](const std::string& file) { return file.substr(file.find('\n') + 1); };
  const auto written = eq::exportParametricEq(read.parsed.bands);
  if (filters(eq::exportParametricEq(eq::parseEqFile(written).bands)) != filters(written)) __builtin_trap();
  return 0;
}
