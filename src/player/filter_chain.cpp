/*
 * Rewrites the single labelled equaliser entry into one entry per filter, and derives the same
 * labels again for commands and lookups. Both the splitting and the lookup rest on one scanner
 * that finds top-level commas.
 */
#include "player/filter_chain.hpp"

#include <vector>

#include <fmt/format.h>

namespace player {

namespace {

// Splits at the commas that are not inside brackets or quotes and not escaped.
std::vector<std::string_view> topLevelItems(std::string_view text) {
  std::vector<std::string_view> items;
  int depth = 0;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The character after a backslash is skipped, so an escaped comma, quote or bracket neither
    // splits nor changes the state.
    if (c == '\\') {
      ++i;
    } else if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == ',' && depth == 0) {
      items.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last item has no comma after it; empty text therefore gives one empty item.
  items.push_back(text.substr(start));
  return items;
}

// The text inside the bracket that opens at `open`, and the index after its closing bracket.
std::pair<std::string_view, std::size_t> bracketed(std::string_view text, std::size_t open) {
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '[') {
      ++depth;
    } else if (text[i] == ']' && --depth == 0) {
      return {text.substr(open + 1, i - open - 1), i + 1};
    }
  }
  return {{}, std::string_view::npos};
}

}  // namespace

std::string filterLabel(std::string_view target) {
  // "equalizer@b3" gives "kzeq-b3"; a target without "@" is used whole.
  const auto at = target.rfind('@');
  return fmt::format("{}-{}", kFilterLabel, at == std::string_view::npos ? target : target.substr(at + 1));
}

std::string labelledFilters(std::string_view af) {
  const std::string head = fmt::format("@{}:lavfi=[", kFilterLabel);
  if (!af.starts_with(head)) return std::string(af);
  // The head ends with the opening bracket, so its last index is where the graph starts.
  auto [graph, after] = bracketed(af, head.size() - 1);
  if (after == std::string_view::npos) return std::string(af);
  const std::string_view options = af.substr(after);  // ":o=[threads=1]" or empty
  if (!options.empty() && !options.starts_with(":")) return std::string(af);
  std::string out;
  for (const auto item : topLevelItems(graph)) {
    // Cut at the first "=", so an "@" among the arguments cannot end up in the label.
    // "a@x=1,b@y=2" with ":o=[threads=1]" gives
    // "@kzeq-x:lavfi=[a@x=1]:o=[threads=1],@kzeq-y:lavfi=[b@y=2]:o=[threads=1]".
    const auto name = item.substr(0, item.find('='));
    if (!out.empty()) out += ',';
    out += fmt::format("@{}:lavfi=[{}]{}", filterLabel(name), item, options);
  }
  return out;
}

bool hasFilterEntry(std::string_view af, std::string_view label) {
  for (const auto item : topLevelItems(af))
    if (item.starts_with(fmt::format("@{}:", label))) return true;
  return false;
}

}  // namespace player
