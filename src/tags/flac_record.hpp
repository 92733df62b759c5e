// The FLAC record: Vorbis comments and pictures from the metadata blocks, and the blocks rendered again.
#pragma once

#include "tags/flac.hpp"
#include "tags/records.hpp"
#include "tags/vorbis_comment.hpp"

namespace tags {

VorbisMetadata vorbisRecord(const VorbisComments& comments);
VorbisComments vorbisCommentsOf(const VorbisMetadata& record);

/// The new metadata blocks ("fLaC" included): STREAMINFO and every other block in order, the comment block and the
/// pictures of the record (pictures that did not change keep their blocks' bytes), padded to `oldSize` when they fit
/// in it so that the audio need not move.
Bytes renderFlacMetadata(const FlacLayout& layout, const VorbisMetadata& record);

}  // namespace tags
