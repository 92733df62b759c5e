// Feeds arbitrary bytes to the reading of the equalizer's stored document (outputs, profiles, the user's presets and
// corrections), as the program reads it at start; what it writes of a state must read back as that state.
#include <string_view>

#include "eq/eq_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read = eq::readEqState(std::string_view(reinterpret_cast<const char*>(data), size));
  const auto written = read.state.toText();
  if (eq::readEqState(written).state.toText() != written) __builtin_trap();
  return 0;
}
