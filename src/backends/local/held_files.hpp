// What the local-folders source keeps of a deleted file while it can still be put back: the file's two names, its
// track row as it was, its playlist places and its waiting tag changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "kz_core/local/track_snapshot.hpp"

namespace backends::local {

/// The suffix a deleted file carries in its own folder until its hold ends.
inline constexpr std::string_view kHeldSuffix = ".kz-deleted";
/// How long a deleted file can be put back.
inline constexpr base::Duration kHoldTime = std::chrono::seconds(9);

/// A failure of the file system, with the system's error number (0 when there is none).
class FileSystemError : public std::runtime_error {
 public:
  FileSystemError(const std::string& message, int code) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

/// The sentence for a failed file operation, or none when the failure does not come from the file system.
std::optional<std::string> fileFailureText(const std::exception_ptr& error);

/// Renames without ever replacing a file at the target; throws `FileSystemError` with `inTheWay` as its message
/// when the target exists.
void renameFile(const std::filesystem::path& from, const std::filesystem::path& to, const std::string& inTheWay);

struct HeldFile {
  std::string path;
  std::string held;
  std::string library;
  kz::local::TrackSnapshot snapshot;
  base::Timer timer;
  base::Completer<std::optional<std::string>> done;
};

/// A file's own path and its held path, byte for byte as the file system has them.
using HeldNames = std::pair<std::string, std::string>;

/// The held list file's text: a JSON array with one object per file. A name that is UTF-8 is a text member ("path",
/// "held"); any other name, which JSON text cannot carry, is its bytes in base64 ("pathBytes", "heldBytes").
std::string heldListText(const std::vector<HeldNames>& files);
/// The names of a held list's text, in order; none when the text is not JSON. Throws std::runtime_error when it is
/// JSON but not such a list.
std::optional<std::vector<HeldNames>> heldListEntries(std::string_view text);

}  // namespace backends::local
