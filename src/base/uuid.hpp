// Random UUIDs, for ids the program makes up (devices, sessions, reports).
#pragma once

#include <string>
#include <string_view>

namespace base {

/// A random (version 4) UUID in its usual lower-case form, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".
std::string randomUuid();

/// Whether a text is a UUID in that form (any version, either case).
bool isUuid(std::string_view text);

}  // namespace base
