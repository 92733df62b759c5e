/*
 * Turns a library into JSON and back; the braces fill the members in declaration order.
 */
#include "kz_core/library.hpp"

#include "kz_core/json_form.hpp"

namespace kz {

base::Json Library::toJson() const { return {{"id", id}, {"name", name}}; }

Library Library::fromJson(const base::Json& json) {
  const form::Reader r(json, "Library");
  return {r.text("id"), r.text("name")};
}

}  // namespace kz
