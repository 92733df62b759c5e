// Reading a file's full tag record and writing it back changed. Blocking file I/O: call off the UI thread, and
// never twice at once for one file.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tags/records.hpp"

namespace base {
class AtomicFile;
}

namespace tags {

/// Whether the file's format takes tag writes: every format the reader reads except WebM and Ogg streams other
/// than Vorbis and Opus. False also when the file cannot be read.
bool writesTags(const std::string& path);

/// The file's full record with pictures. Throws MetadataParserException or NoMetadataParserException.
FormatRecord readAllMetadata(const std::string& path);

/// How a rewritten file is put in place.
struct ReplaceOptions {
  /// Flush the file's folder after the rename. A caller writing several files of one folder may leave it out and
  /// flush the folder once (base::flushFolder) before it reports the writes done; the file itself is always flushed.
  bool flushFolder = true;
};

/// A rewritten file that has read back as asked and waits, locked, in the hidden temporary beside the original for
/// `commit`. Dropped before then, it is removed and the original stays as it was. One thread at a time.
class StagedUpdate {
 public:
  /// Nothing to put in place.
  StagedUpdate();
  StagedUpdate(std::string path, std::unique_ptr<base::AtomicFile> file);
  StagedUpdate(StagedUpdate&&) noexcept;
  StagedUpdate& operator=(StagedUpdate&&) noexcept;
  ~StagedUpdate();

  /// Puts the new file's bytes on the disk ahead of `commit`, which otherwise does it first: files written one
  /// after another and then flushed side by side take far fewer of the disk's journal commits than files flushed
  /// one by one. Throws ReplaceException as `updateMetadata` does; the original stays as it was.
  void flush();
  /// Moves the new file over the original. Throws ReplaceException as `updateMetadata` does. Afterwards no new file
  /// waits. With `holdReplaced`, the replaced file stays open until `releaseReplaced` (or the end of the object):
  /// the system frees a replaced file's space when its last descriptor closes, which takes about as long as the
  /// move itself, so that a caller may do it after it has told of the write.
  void commit(bool holdReplaced = false);
  /// Lets the replaced file go, freeing its space. Blocking.
  void releaseReplaced();
  /// Whether a new file waits.
  bool pending() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  struct Close {
    void operator()(const int* fd) const;
  };
  std::string path_;
  std::unique_ptr<base::AtomicFile> file_;
  std::unique_ptr<const int, Close> replaced_;
};

/// Reads the record, lets `change` edit it, and writes it into the hidden temporary beside the file and reads that
/// back, as `updateMetadata` does, but leaves it there for the caller to commit. The system is asked to begin
/// writing it to the disk. Throws as `updateMetadata`.
StagedUpdate stageUpdate(const std::string& path, const std::function<void(FormatRecord&)>& change,
                         ReplaceOptions options = {});

/// Reads the record, lets `change` edit it, and writes it back with the writer for the file's format: the new file
/// is written beside the old one and moved over it, so that a failure at any point leaves the original whole.
/// Audio, unknown frames, blocks and items, and pictures that were not changed are copied byte for byte.
/// Ogg Vorbis and Opus files are rewritten by TagLib in that new file, which must then read back as asked: every
/// comment, the pictures and every audio packet.
/// Throws what `change` throws; MetadataParserException when the file cannot be read; UnsupportedWriteException
/// ("Tag writing is not supported for " and the format) for WebM and other Ogg streams; TagNotRewritableException
/// when the tag cannot be rewritten without loss or did not read back (nothing is written); ReplaceException when
/// writing or moving the new file fails, with a plain sentence for a read-only file or disk, a full disk and a
/// used-up quota.
void updateMetadata(const std::string& path, const std::function<void(FormatRecord&)>& change,
                    ReplaceOptions options = {});

}  // namespace tags
