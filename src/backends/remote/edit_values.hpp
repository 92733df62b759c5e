// The values of a metadata edit as a server's request takes them.
#pragma once

#include <string>
#include <vector>

#include "kz_core/metadata_edit.hpp"

namespace backends::remote {

/// The names a list field is set to: the list, a single text as a list of one, and none for any other value.
std::vector<std::string> namesOf(const kz::MetadataValue& value);

}  // namespace backends::remote
