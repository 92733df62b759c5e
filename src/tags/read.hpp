// Reading a file's tags: the one entry point for every format.
#pragma once

#include <string>

#include "tags/audio_metadata.hpp"
#include "tags/source.hpp"

namespace tags {

struct ReadOptions {
  bool getImage = false;  // read embedded pictures
  bool ranged = false;    // the file is a sparse remote copy: skip what needs the whole file (audio properties)
};

/// Reads the file's tags and audio properties, on the calling thread (blocking I/O: call it off the UI thread).
/// The reader is opened and closed on every path. Throws MetadataParserException (a parser's or a read's error,
/// naming the file) or NoMetadataParserException (no reader takes the file).
AudioMetadata readMetadata(const AudioFile& file, ReadOptions options = {});
AudioMetadata readMetadata(const std::string& path, ReadOptions options = {});

}  // namespace tags
