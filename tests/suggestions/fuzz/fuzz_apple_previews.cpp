// Feeds arbitrary bytes to the readings of Apple's music search, as the clip listings read it: a song search for
// an artist's tracks, an album search for the album's id and a lookup for its tracks. A clip must come from the clip
// host alone (the player opens local files as readily as web addresses).
#include <string>

#include "base/uri.hpp"
#include "suggestions/apple_previews.hpp"
#include "suggestions/fuzz/guarded.hpp"

namespace {

constexpr const char* kClipOrigin = "https://audio-ssl.itunes.apple.com";

void check(const std::optional<suggestions::AlbumListing>& listing) {
  if (!listing) return;
  if (listing->tracks.empty()) __builtin_trap();
  if (listing->link && !base::uri::isWebAddress(*listing->link)) __builtin_trap();
  for (const auto& track : listing->tracks) {
    if (!track.preview) continue;
    const auto clip = base::Uri::parse(track.preview->previewUrl);
    if (!clip || clip->scheme != "https" || clip->host != "audio-ssl.itunes.apple.com") __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using suggestions::ApplePreviews;
  const std::string answer(reinterpret_cast<const char*>(data), size);
  fuzzing::guarded([&] {
    const auto listing = ApplePreviews::artistTracksIn(answer, "Nina Example", kClipOrigin);
    check(listing);
    if (listing && listing->tracks.size() > ApplePreviews::kArtistTracks) __builtin_trap();
  });
  fuzzing::guarded([&] { (void)ApplePreviews::albumIdIn(answer, "Nina Example", "Blue Rooms"); });
  fuzzing::guarded([&] { check(ApplePreviews::albumTracksIn(answer, kClipOrigin)); });
  return 0;
}
