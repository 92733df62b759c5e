/*
 * Tests the variant with get_if, so other kinds give an empty list; an empty text still counts as
 * one name.
 */
#include "backends/remote/edit_values.hpp"

namespace backends::remote {

std::vector<std::string> namesOf(const kz::MetadataValue& value) {
  if (const auto* list = std::get_if<std::vector<std::string>>(&value)) return *list;
  if (const auto* text = std::get_if<std::string>(&value)) return {*text};
  return {};
}

}  // namespace backends::remote
