// Feeds arbitrary text as the user's mimeapps.list, which other programs write too, to the program's reading and
// changing of it: its groups, taking the program out of the audio types' Open With lists and putting it back, and
// pinning defaults. Taking the program out twice leaves the same associations as taking it out once.
#include <string>

#include "entries/mime_apps.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  entries::parseMimeApps(text);
  const auto out = entries::withOpenWith(text, false);
  const auto once = entries::parseMimeApps(out);
  const auto twice = entries::parseMimeApps(entries::withOpenWith(out, false));
  if (once.defaults != twice.defaults || once.added != twice.added || once.removed != twice.removed) __builtin_trap();
  entries::parseMimeApps(entries::withOpenWith(out, true));
  entries::withDefaults(text, {{"audio/flac", "org.example.Player.desktop"}, {"audio/mpeg", "vlc.desktop"}});
  entries::withGroup(text, "Default Applications", {{"audio/ogg", "x.desktop"}, {"audio/flac", std::nullopt}});
  return 0;
}
