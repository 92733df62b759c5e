// The MP4 record: items of the ilst, and the movie atom rebuilt around a new ilst.
#pragma once

#include "tags/mp4.hpp"
#include "tags/records.hpp"

namespace tags {

Mp4Metadata mp4Record(const std::vector<Mp4Item>& items);
/// The children of the new ilst: items that did not change keep their bytes and their places.
Bytes renderIlstBody(const Mp4Metadata& record);
/// The new movie atom with that ilst, its ancestors' sizes and, when the movie atom precedes the media data, the
/// chunk offsets moved by the growth. Throws TagNotRewritableException where offsets cannot be kept right.
Bytes rebuildMoov(const Mp4File& file, const Bytes& ilstBody);

}  // namespace tags
