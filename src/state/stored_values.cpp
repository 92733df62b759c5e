/*
 * Turns stored preference texts into sets, number lists and maps, and sets and maps back into
 * texts. Missing or malformed input gives an empty result or none rather than an error, so callers
 * need no handling of their own for it.
 */
#include "state/stored_values.hpp"

#include "base/json.hpp"

namespace state {

TextSet textSet(const base::Preferences& store, std::string_view key) {
  auto list = store.getTextList(key);
  if (!list) return {};
  return TextSet(list->begin(), list->end());
}

std::vector<std::string> textsOf(const TextSet& set) { return {set.begin(), set.end()}; }

/// Exactly `count` entries that all parse as real numbers.
std::optional<std::vector<double>> realList(const base::Preferences& store, std::string_view key, std::size_t count) {
  auto list = store.getTextList(key);
  if (!list || list->size() != count) return std::nullopt;
  std::vector<double> out;
  for (const auto& text : *list) {
    auto value = parseReal(text);
    // One unreadable entry rejects the whole list, so positions cannot shift.
    if (!value) return std::nullopt;
    out.push_back(*value);
  }
  return out;
}

std::map<std::string, std::string> textMap(const base::Preferences& store, std::string_view key) {
  return textMapOf(store.getText(key));
}

std::map<std::string, std::string> textMapOf(const std::optional<std::string>& text) {
  std::map<std::string, std::string> out;
  if (!text) return out;
  auto parsed = base::json::tryParse(*text);
  if (!parsed || !parsed->is_object()) return out;
  for (const auto& [id, value] : parsed->items()) {
    // A single value that is not text discards the entries already gathered too: {"a":"x","b":1}
    // gives an empty map.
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
