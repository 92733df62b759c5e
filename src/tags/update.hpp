// Reading a file's full tag record and writing it back changed. Blocking file I/O: call off the UI thread, and
// never twice at once for one file.
#pragma once

#include <functional>
#include <string>

#include "tags/records.hpp"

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
