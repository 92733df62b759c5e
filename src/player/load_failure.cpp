#include "player/load_failure.hpp"

#include <charconv>

namespace player {

std::optional<int> loadFailedAt(std::string_view text) {
  if (!text.starts_with(kEntryFailedPrefix)) return std::nullopt;
  const std::string_view digits = text.substr(kEntryFailedPrefix.size());
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace player
