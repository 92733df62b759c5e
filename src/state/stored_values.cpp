#include "state/stored_values.hpp"

#include <charconv>

#include <fmt/format.h>

#include "base/json.hpp"

namespace state {

TextSet textSet(const base::Preferences& store, std::string_view key) {
  auto list = store.getTextList(key);
  if (!list) return {};
  return TextSet(list->begin(), list->end());
}

std::vector<std::string> textsOf(const TextSet& set) { return {set.begin(), set.end()}; }

/// A real number as stored in position lists: the shortest form that reads back, whole numbers with ".0".
std::string realText(double value) {
  std::string text = fmt::format("{}", value);
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::optional<double> parseReal(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

/// Exactly `count` entries that all parse as real numbers.
std::optional<std::vector<double>> realList(const base::Preferences& store, std::string_view key, std::size_t count) {
  auto list = store.getTextList(key);
  if (!list || list->size() != count) return std::nullopt;
  std::vector<double> out;
  for (const auto& text : *list) {
    auto value = parseReal(text);
    if (!value) return std::nullopt;
    out.push_back(*value);
  }
  return out;
}

std::map<std::string, std::string> textMap(const base::Preferences& store, std::string_view key) {
  std::map<std::string, std::string> out;
  auto text = store.getText(key);
  if (!text) return out;
  auto parsed = base::json::tryParse(*text);
  if (!parsed || !parsed->is_object()) return out;
  for (const auto& [id, value] : parsed->items()) {
    if (!value.is_string()) return {};
    out[id] = value.get<std::string>();
  }
  return out;
}

std::string mapText(const std::map<std::string, std::string>& map) {
  base::Json object = base::Json::object();
  for (const auto& [key, value] : map) object[key] = value;
  return base::json::dump(object);
}

}  // namespace state
