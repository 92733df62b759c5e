// Pictures found online, checked before they are decoded: their size read from the header, too large ones refused,
// large ones decoded at a reduced size and written again as JPEG.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kz_core/bytes.hpp"

namespace artwork {

struct PictureSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

/// What the first bytes of a picture say about its size.
struct HeaderRead {
  enum class Kind {
    Size,      ///< the header gives the size
    NeedMore,  ///< the bytes end before the header does
    Unknown,   ///< not a PNG, JPEG, WebP or GIF, or a damaged header
  };
  Kind kind = Kind::Unknown;
  PictureSize size;
};

/// Reads the size of a PNG, JPEG, WebP or GIF from its header, decoding nothing.
HeaderRead readPictureSize(std::string_view bytes);

/// The most pixels a picture found online may have; larger ones would take gigabytes to decode.
inline constexpr std::int64_t kMaxPixels = 100'000'000;
/// The longest side a downloaded picture keeps; a larger one is scaled down to it.
inline constexpr int kLongestSide = 3000;

/// The picture as it is kept: unchanged when its longer side is at most `kLongestSide`, else decoded at that size and
/// written as JPEG. Blocking (call it on a worker). Throws `ArtworkSearchError` ("That image could not be read.")
/// when the bytes are no picture of a known kind, have more than `kMaxPixels` pixels, or do not decode.
kz::Bytes fitPicture(std::string_view bytes);

}  // namespace artwork
