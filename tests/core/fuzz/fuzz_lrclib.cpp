// Feeds arbitrary bytes to the reading of the online lyrics service's answers, as the program reads them: UTF-8
// JSON, its keys, the lyrics to show (its synced text read as LRC), and the answer as the cache writes it.
#include <string>

#include "base/json.hpp"
#include "base/text.hpp"
#include "core/lyrics/lrclib.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  if (!base::text::isValidUtf8(body)) return 0;
  const auto json = base::json::tryParse(body);
  if (!json) return 0;
  const auto read = core::lyrics::OnlineLyrics::fromJson(*json);
  read.lyrics();
  base::Json kept = base::Json::object();
  read.writeTo(kept);
  if (core::lyrics::OnlineLyrics::fromJson(base::json::parse(base::json::dump(kept))) != read) __builtin_trap();
  return 0;
}
