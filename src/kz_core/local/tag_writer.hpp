// Turning tag changes into writes of one local audio file: the file's full tag record is read, changed through
// the map of its format (ID3v2 frames, Vorbis comments, MP4 items, APE items) and written back by replacing the
// file, so that any failure leaves the original whole. A file's other tags (an MP3's APE and ID3v1 tags, a WAV
// file's INFO list, an APE file's ID3v1 tag) are brought in step: the fields they hold are set or removed too.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/task.hpp"
#include "kz_core/local/tag_changes.hpp"
#include "tags/update.hpp"

namespace kz::local {

/// Writes the changes into the file, on the calling thread (blocking I/O). Nothing is opened for empty changes.
/// Throws the tag reader's errors, `tags::UnsupportedWriteException` ("Tag writing is not supported for " and the
/// path) for WebM files and Ogg streams other than Vorbis and Opus, `tags::TagNotRewritableException`, and
/// `tags::ReplaceException`.
void writeTagChanges(const std::string& path, const TagChanges& changes, ::tags::ReplaceOptions options = {});

/// A file's rewrite waiting beside it to be put in place (see tags::StagedUpdate); none when there was nothing to
/// write.
using StagedTagWrite = std::shared_ptr<::tags::StagedUpdate>;

/// Writes the changes into the file's hidden temporary and reads it back, as `writeTagChanges` does, on the calling
/// thread, and leaves it there for `commitStaged`. None for empty changes. Throws as `writeTagChanges`.
StagedTagWrite stageTagChanges(const std::string& path, const TagChanges& changes, ::tags::ReplaceOptions options = {});

/// Puts staged rewrites in place, blocking: first every file's bytes on the disk, then each moved over its file,
/// both `flushers` files side by side. Answers each one's failure (`tags::ReplaceException`), none where the file
/// was put in place (or nothing was staged); a file whose flush or move failed is left as it was. The caller
/// flushes the folders. With `holdReplaced`, the replaced files stay open until `releaseReplaced…`.
std::vector<std::exception_ptr> commitStaged(const std::vector<StagedTagWrite>& staged, int flushers,
                                             bool holdReplaced = false);

/// Whether the file's format takes tag writes (not WebM, nor Ogg streams other than Vorbis and Opus): an editor
/// shows the fields of a file that does not as read-only. Blocking (it reads the file's first bytes).
bool writesTagsInto(const std::string& path);

/// Whether the file is here and of a format that takes no tag writes: what an editor shows read-only. A path that
/// is not on this computer (a server's own path) is no such file. Blocking, as `writesTagsInto`.
bool refusesTagWrites(const std::string& path);

/// `writeTagChanges`, `stageTagChanges` and `commitStaged` in a short-lived thread of their own; the task fails with
/// the write's own exception.
base::Task<> writeTagChangesInBackground(std::string path, TagChanges changes, ::tags::ReplaceOptions options = {});
base::Task<StagedTagWrite> stageTagChangesInBackground(std::string path, TagChanges changes,
                                                       ::tags::ReplaceOptions options = {});
base::Task<std::vector<std::exception_ptr>> commitStagedInBackground(std::vector<StagedTagWrite> staged, int flushers,
                                                                     bool holdReplaced = false);
/// Lets the files that the staged rewrites replaced go, freeing their space, in a thread of its own that nothing
/// waits for.
void releaseReplacedInBackground(std::vector<StagedTagWrite> staged);

/// Whether a failed write was refused because another program holds the file: a `tags::ReplaceException` with
/// the system's "busy" (EBUSY, ETXTBSY), on a file that exists and that its owner may write. A refusal of
/// permission or a read-only disk (EACCES, EPERM, EROFS) is no such case: trying again would never succeed.
bool fileInUse(const std::exception_ptr& error, const std::string& path);

/// "image/png" for bytes that start with the PNG signature, else "image/jpeg".
std::string imageMime(const CoverBytes& bytes);

}  // namespace kz::local
