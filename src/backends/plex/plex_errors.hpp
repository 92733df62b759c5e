// The failures of a Plex server's answers: a read of something the server does not know, a refused request of any
// method (with the status, kept for callers that tell refusals apart) and any other failed read. Each message is a
// plain sentence naming the method, the path and the status, never the token.
#pragma once

#include <string>

#include "base/error.hpp"

namespace backends::plex {

/// A JSON read answered 404.
class PlexNotFound : public base::UserError {
 public:
  explicit PlexNotFound(std::string path);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// A read answered with another status than 200 (or 404): "GET <path> failed (<status>)".
class PlexReadError : public base::UserError {
 public:
  PlexReadError(const std::string& path, int status);
  int status() const { return status_; }

 private:
  int status_;
};

/// A request of any method answered outside 200 to 299; the message names the server's reason and what was sent.
class PlexRefusal : public base::UserError {
 public:
  PlexRefusal(int status, const std::string& message) : base::UserError(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace backends::plex
