// Credits of a track beyond its artists: who composed, conducted, played, produced ...
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.hpp"
#include "kz_core/enum_names.hpp"

namespace kz {

/// The credit roles in their display order (the artist page lists credits in this order). Each role is stored
/// by its lower-case name.
enum class CreditRole { composer, conductor, performer, lyricist, arranger, producer, engineer, mixer, remixer, other };

template <>
struct EnumNames<CreditRole> {
  static constexpr std::array<std::string_view, 10> names = {"composer", "conductor", "performer", "lyricist",
                                                             "arranger", "producer",  "engineer",  "mixer",
                                                             "remixer",  "other"};
};

/// The role's label for the user ("Composer").
std::string_view labelOf(CreditRole role);

/// The role whose name equals the text trimmed and lower-cased; none for none or when no name matches.
std::optional<CreditRole> creditRoleNamed(std::optional<std::string_view> text);

/// One credit of a track. Two credits are equal when role, name, id and instrument are all equal.
struct Credit {
  CreditRole role = CreditRole::other;
  std::string name;
  std::optional<std::string> id;
  std::optional<std::string> instrument;

  friend bool operator==(const Credit&, const Credit&) = default;

  /// {"role" (the role's name), "name", "id" and "instrument" only when set}.
  base::Json toJson() const;
  /// The role by `creditRoleNamed` (a missing or unknown role is `other`); "name" must be a text, "id" and
  /// "instrument" texts when present. Throws `RecordError` otherwise.
  static Credit fromJson(const base::Json& json);
};

}  // namespace kz
