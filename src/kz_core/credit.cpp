/*
 * Labels credit roles, finds them from text and converts credits to and from JSON, where a role
 * travels by its stored name, not its label.
 */
#include "kz_core/credit.hpp"

#include "base/text.hpp"
#include "kz_core/json_form.hpp"

namespace kz {

std::string_view labelOf(CreditRole role) {
  // Indexed by the role's value, so the order must follow `CreditRole`, and a new role needs its
  // label at the same position.
  static constexpr std::array<std::string_view, 10> labels = {"Composer", "Conductor", "Performer", "Lyricist",
                                                              "Arranger", "Producer",  "Engineer",  "Mixer",
                                                              "Remixer",  "Other"};
  return labels[static_cast<std::size_t>(role)];
}

std::optional<CreditRole> creditRoleNamed(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return enumNamed<CreditRole>(base::text::lowerTrimmed(*text));
}

base::Json Credit::toJson() const {
  base::Json j = {{"role", nameOf(role)}, {"name", name}};
  form::putIf(j, "id", id);
  form::putIf(j, "instrument", instrument);
  return j;
}

Credit Credit::fromJson(const base::Json& json) {
  const form::Reader r(json, "Credit");
  const auto* role = r.find("role");
  std::optional<std::string> roleText;
  // A role that is not a text counts as missing and ends as `other`, so it does not fail the read.
  if (role && role->is_string()) roleText = role->get<std::string>();
  return {creditRoleNamed(roleText).value_or(CreditRole::other), r.text("name"), r.optText("id"),
          r.optText("instrument")};
}

}  // namespace kz
