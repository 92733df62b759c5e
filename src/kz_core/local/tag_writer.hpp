// Turning tag changes into writes of one local audio file: the file's full tag record is read, changed through
// the map of its format (ID3v2 frames, Vorbis comments, MP4 items) and written back by replacing the file, so
// that any failure leaves the original whole.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "base/task.hpp"
#include "kz_core/local/tag_changes.hpp"

namespace kz::local {

/// Writes the changes into the file, on the calling thread (blocking I/O). Nothing is opened for empty changes.
/// Throws the tag reader's errors, `tags::UnsupportedWriteException` ("Tag writing is not supported for " and the
/// path) for APE, WAV, AIFF, Ogg and WebM files, `tags::TagNotRewritableException`, and `tags::ReplaceException`.
void writeTagChanges(const std::string& path, const TagChanges& changes);

/// The same in a short-lived worker; the task fails with the write's own exception.
base::Task<> writeTagChangesInBackground(std::string path, TagChanges changes);

/// Whether a failed write was refused because another program holds the file: a `tags::ReplaceException` with
/// the system's "busy" (EBUSY, ETXTBSY), on a file that exists and that its owner may write. A refusal of
/// permission or a read-only disk (EACCES, EPERM, EROFS) is no such case: trying again would never succeed.
bool fileInUse(const std::exception_ptr& error, const std::string& path);

/// "image/png" for bytes that start with the PNG signature, else "image/jpeg".
std::string imageMime(const CoverBytes& bytes);

}  // namespace kz::local
