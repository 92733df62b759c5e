// Turning tag changes into writes of one local audio file: the file's full tag record is read, changed through
// the map of its format (ID3v2 frames, Vorbis comments, MP4 items, APE items) and written back by replacing the
// file, so that any failure leaves the original whole. A file's other tags (an MP3's APE and ID3v1 tags, a WAV
// file's INFO list, an APE file's ID3v1 tag) are brought in step: the fields they hold are set or removed too.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "base/task.hpp"
#include "kz_core/local/tag_changes.hpp"
#include "tags/update.hpp"

namespace kz::local {

/// Writes the changes into the file, on the calling thread (blocking I/O). Nothing is opened for empty changes.
/// Throws the tag reader's errors, `tags::UnsupportedWriteException` ("Tag writing is not supported for " and the
/// path) for WebM files and Ogg streams other than Vorbis and Opus, `tags::TagNotRewritableException`, and
/// `tags::ReplaceException`.
void writeTagChanges(const std::string& path, const TagChanges& changes, ::tags::ReplaceOptions options = {});

/// Whether the file's format takes tag writes (not WebM, nor Ogg streams other than Vorbis and Opus): an editor
/// shows the fields of a file that does not as read-only. Blocking (it reads the file's first bytes).
bool writesTagsInto(const std::string& path);

/// Whether the file is here and of a format that takes no tag writes: what an editor shows read-only. A path that
/// is not on this computer (a server's own path) is no such file. Blocking, as `writesTagsInto`.
bool refusesTagWrites(const std::string& path);

/// The same in a short-lived worker; the task fails with the write's own exception.
base::Task<> writeTagChangesInBackground(std::string path, TagChanges changes, ::tags::ReplaceOptions options = {});

/// Whether a failed write was refused because another program holds the file: a `tags::ReplaceException` with
/// the system's "busy" (EBUSY, ETXTBSY), on a file that exists and that its owner may write. A refusal of
/// permission or a read-only disk (EACCES, EPERM, EROFS) is no such case: trying again would never succeed.
bool fileInUse(const std::exception_ptr& error, const std::string& path);

/// "image/png" for bytes that start with the PNG signature, else "image/jpeg".
std::string imageMime(const CoverBytes& bytes);

}  // namespace kz::local
