/*
 * Reads the playlist index back out of a failure text by stripping its fixed prefix and parsing
 * the rest.
 */
#include "player/load_failure.hpp"

#include <charconv>

namespace player {
namespace {

std::optional<int> indexAfter(std::string_view prefix, std::string_view text) {
  if (!text.starts_with(prefix)) return std::nullopt;
  const std::string_view digits = text.substr(prefix.size());
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole rest must be a number that fits an int: "12" gives 12, while "", "12 x" and "-1"
  // give nothing.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int> loadFailedAt(std::string_view text) { return indexAfter(kEntryFailedPrefix, text); }

std::optional<int> outputFailedAt(std::string_view text) { return indexAfter(kOutputFailedPrefix, text); }

}  // namespace player
