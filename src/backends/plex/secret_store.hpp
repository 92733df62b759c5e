// The secret store as the Plex sign-in sees it: texts kept by key, outside the program's plain files.
#pragma once

#include <optional>
#include <string>

#include "base/object.hpp"
#include "base/task.hpp"

namespace backends::plex {

/// A service owned by shared_ptr; its calls run on the UI thread.
class SecretStore : public base::Object {
 public:
  /// The text kept under `key`, or none.
  virtual base::Task<std::optional<std::string>> read(std::string key) = 0;
  virtual base::Task<> write(std::string key, std::string value) = 0;
};

}  // namespace backends::plex
