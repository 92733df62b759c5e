/*
 * Turns a report into one line of text, and text into numbers. Absent optional values print as
 * "null", and the flag words bring their own leading space, so an unset flag leaves no gap.
 */
#include "player/output_report.hpp"

#include <charconv>

#include <fmt/format.h>

namespace player {

std::string toString(const OutputReport& r) {
  auto text = [](const auto& value) { return value ? fmt::format("{}", *value) : std::string("null"); };
  return fmt::format("OutputReport({} {}{}{} {} {} -> {} {}, volume {}{})", r.player, r.output,
                     r.refused ? " refused" : "", r.playing ? " playing" : "", text(r.inputRate), text(r.inputFormat),
                     text(r.outputRate), text(r.outputFormat), r.volume, r.filters ? ", filters" : "");
}

std::optional<std::int64_t> wholeNumber(const std::string& text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must use up the whole text: "48000" gives 48000, while "48000Hz", " 48000" and
  // "+48000" give nothing.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> realNumber(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace player
