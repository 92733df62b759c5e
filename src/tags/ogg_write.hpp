// Writing the tag of an Ogg Vorbis or Opus stream: TagLib rewrites a private copy of the file, and the copy is
// checked against what was asked before it may replace the file.
#pragma once

#include <string>
#include <vector>

#include "tags/audio_metadata.hpp"
#include "tags/taglib_read.hpp"
#include "tags/vorbis_comment.hpp"

namespace tags {

class AudioReader;

/// Whether an Ogg stream of this codec takes a tag rewrite (Vorbis and Opus).
bool writesOggTags(OggCodec codec);

/// The comments as an Ogg tag holds them: keys in upper case, values that are empty left out (TagLib writes none,
/// and a comment without a value reads as nothing).
std::vector<std::pair<std::string, std::string>> oggCommentsOf(const VorbisComments& comments);

/// Writes the comments and pictures into the Ogg file open at `fd` (the copy, read and written in place). Answers
/// the system's error number of the first failed read or write (0 for none); throws TagNotRewritableException
/// when TagLib refuses the stream or the save.
int writeOggTag(int fd, const std::string& name, OggCodec codec, const VorbisComments& comments,
                const std::vector<Picture>& pictures);

/// Checks the rewritten copy against the original: every comment (each key's values in order; the keys may come in
/// another order), the pictures in order, and every audio packet of every stream byte for byte. Throws
/// TagNotRewritableException naming what differs.
void checkOggCopy(AudioReader& original, AudioReader& copy, const std::string& copyName, OggCodec codec,
                  const VorbisComments& comments, const std::vector<Picture>& pictures);

}  // namespace tags
