// The failures of this source: an answer of the wrong status, and answers that are not what the protocol promises
// (the shared FormatError).
#pragma once

#include <string>

#include "base/error.hpp"

namespace backends::jellyfin {

/// An answer whose status is not the one asked for. `path` is the request path below the base address, without its
/// query, as the caller passed it; 401 means the token no longer works. The message names the host at most.
class JellyfinHttpException : public base::UserError {
 public:
  JellyfinHttpException(std::string path, int statusCode, const std::string& url);

  const std::string& path() const { return path_; }
  int statusCode() const { return statusCode_; }

 private:
  std::string path_;
  int statusCode_;
};

}  // namespace backends::jellyfin
