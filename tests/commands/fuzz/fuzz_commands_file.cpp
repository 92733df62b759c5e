// Feeds arbitrary text as a shortcuts file the user imports to the program's reading of it, then merges it over
// the default key map as an import does; a key map read from a file reads back the same once written.
#include <string>

#include "base/json.hpp"
#include "commands/keymap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto keymap = commands::decodeCommandsFile(text);
  if (!keymap) return 0;
  commands::mergeKeymap({}, *keymap);
  const auto again = commands::decodeCommandsFile(commands::encodeCommandsFile(*keymap, "Kestrune 1.0"));
  if (!again || base::json::dump(commands::keymapJson(*again)) != base::json::dump(commands::keymapJson(*keymap)))
    __builtin_trap();
  return 0;
}
