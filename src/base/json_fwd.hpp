// The JSON value type, declared without the full JSON header, for headers that only name it.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace base {

/// A JSON value whose objects keep their keys in insertion order, so that what is written reads back the same.
using Json = nlohmann::ordered_json;

}  // namespace base
