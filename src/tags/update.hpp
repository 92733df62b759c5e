// Reading a file's full tag record and writing it back changed. Blocking file I/O: call off the UI thread, and
// never twice at once for one file.
#pragma once

#include <functional>
#include <string>

#include "tags/records.hpp"

namespace tags {

/// The file's full record with pictures. Throws MetadataParserException or NoMetadataParserException.
FormatRecord readAllMetadata(const std::string& path);

/// Reads the record, lets `change` edit it, and writes it back with the writer for the file's format: the new file
/// is written beside the old one and moved over it, so that a failure at any point leaves the original whole.
/// Audio, unknown frames, blocks and items, and pictures that were not changed are copied byte for byte.
/// Throws what `change` throws; MetadataParserException when the file cannot be read; UnsupportedWriteException
/// ("Tag writing is not supported for " and the format) for Ogg and WebM; TagNotRewritableException when the tag
/// cannot be rewritten without loss (nothing is written); ReplaceException when writing or moving the new file
/// fails.
void updateMetadata(const std::string& path, const std::function<void(FormatRecord&)>& change);

}  // namespace tags
