/*
 * Stores header fields in a flat list and finds them by scanning it with a case-blind name
 * comparison, so repeated names are allowed.
 */
#include "net/headers.hpp"

#include "base/text.hpp"

namespace net {

bool sameHeaderName(std::string_view a, std::string_view b) { return base::text::asciiEqualsIgnoringCase(a, b); }

Headers::Headers(std::initializer_list<Field> fields) : fields_(fields) {}

void Headers::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

// The old fields go first, while `name` is still intact. The new one lands at the end: setting A
// in "A, B" gives "B, A".
void Headers::set(std::string name, std::string value) {
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const Field& field) { return sameHeaderName(field.first, name); });
}

std::optional<std::string> Headers::get(std::string_view name) const {
  for (const auto& [key, value] : fields_)
    if (sameHeaderName(key, name)) return value;
  return std::nullopt;
}

// Copies the values in field order; an absent name gives an empty list.
std::vector<std::string> Headers::all(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : fields_)
    if (sameHeaderName(key, name)) values.push_back(value);
  return values;
}

}  // namespace net
