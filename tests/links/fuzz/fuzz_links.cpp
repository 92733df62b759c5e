// Feeds arbitrary text to the reading of the program's links, as a link handed over by the desktop or another copy
// of the program is read: the link, and the files named beside it.
#include <string>

#include "links/app_links.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  links::parseAppLink(text);
  links::linkFromArgs({"--minimized", text, "kestrune://open"});
  return 0;
}
