// Feeds arbitrary bytes as a downloaded picture to the program's reading of it: the size its header gives, then the
// picture as it is kept (decoded, and scaled down when it is large).
#include <string_view>

#include "artwork/artwork_search.hpp"
#include "artwork/picture_fit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  artwork::readPictureSize(bytes.substr(0, bytes.size() / 2));
  try {
    artwork::fitPicture(bytes);
  } catch (const artwork::ArtworkSearchError&) {
  }
  return 0;
}
