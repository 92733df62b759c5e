// A named access the owner keeps on the KZ Server to start the next person or code from; each gets a copy.
#pragma once

#include <string>
#include <vector>

#include "backends/kzserver/access.hpp"
#include "base/json.hpp"

namespace backends::kzserver {

struct KzAccessTemplate {
  std::string id;
  std::string name;
  KzAccess access;

  /// Fails with a FormatError when the value is not an object with a text "id" and "name".
  static KzAccessTemplate fromJson(const base::Json& value);
  friend bool operator==(const KzAccessTemplate&, const KzAccessTemplate&) = default;
};

/// The templates of the list's answer, in the server's order; fails with a FormatError for another shape.
std::vector<KzAccessTemplate> kzAccessTemplatesOf(const base::Json& answer);

}  // namespace backends::kzserver
