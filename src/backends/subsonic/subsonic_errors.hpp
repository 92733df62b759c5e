// The failures of a Subsonic server: an error answer of the API, and an answer whose HTTP status was not 200.
#pragma once

#include <string>

#include "base/error.hpp"

namespace backends::subsonic {

/// Codes of the API that the source reacts to.
inline constexpr int kMissingParameter = 10;
inline constexpr int kNotFound = 70;

/// An error answer: "Subsonic error 70: Song not found".
class SubsonicException : public base::UserError {
 public:
  SubsonicException(int code, const std::string& message);
  /// The answer's code; -1 when it gave none.
  int code() const { return code_; }

 private:
  int code_;
};

/// An answer whose status was not 200: "getAlbum failed (500)".
class SubsonicHttpException : public base::UserError {
 public:
  SubsonicHttpException(std::string method, int status);
  const std::string& method() const { return method_; }
  int status() const { return status_; }

 private:
  std::string method_;
  int status_;
};

}  // namespace backends::subsonic
