// The failures of reading and rewriting tags; each message is a plain sentence.
#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tags {

/// A parser failed on the file (also when the file could not be read).
class MetadataParserException : public std::runtime_error {
 public:
  MetadataParserException(std::string path, const std::string& message)
      : std::runtime_error(message), path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// No parser takes the file.
class NoMetadataParserException : public std::runtime_error {
 public:
  explicit NoMetadataParserException(std::string path)
      : std::runtime_error("No tag reader takes " + path), path_(std::move(path)) {}
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// Whether an error number says that the file or its folder may not be written (no permission, a read-only disk),
/// as opposed to a file held for a moment.
inline bool refusesWrites(int code) { return code == EACCES || code == EPERM || code == EROFS; }

/// Writing the new file beside the old one, or moving it over, failed; the original is whole. When the file or its
/// folder may not be written (`refusesWrites`), the message says so in a plain sentence naming the file.
class ReplaceException : public std::runtime_error {
 public:
  ReplaceException(const std::string& message, std::string path, std::error_code error)
      : std::runtime_error(message), path_(std::move(path)), error_(error) {}
  const std::string& path() const { return path_; }
  const std::error_code& error() const { return error_; }

 private:
  std::string path_;
  std::error_code error_;
};

/// The file's tag cannot be rewritten without losing something; nothing was written.
class TagNotRewritableException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// The file's format has no tag writer ("Tag writing is not supported for " and the format).
class UnsupportedWriteException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tags
