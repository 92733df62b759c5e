// Adding a smaller picture, scaled up with linear filtering, to a picture's pixels on the processor: how the mesh
// renderer finishes a frame whose soft layers lie under draws that are all additive, on a software rasteriser,
// where one more textured pass over every pixel cost several times as much. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace view {

/// A picture of 32-bit pixels, four 8-bit channels each, in rows of `rowLength` pixels.
struct PixelRows {
  std::uint32_t* pixels = nullptr;
  int width = 0, height = 0, rowLength = 0;
};

/// Row buffers kept between frames, so that adding allocates nothing once the sizes stay.
struct ScaledSumScratch {
  std::vector<std::uint32_t> rows[2];
  std::vector<std::int32_t> columns;   ///< for each column, the small picture's columns before and after it
  std::vector<std::uint16_t> weights;  ///< for each column, the weight of the one after, in each of four channels
};

/// Adds `small` (`smallWidth` × `smallHeight` pixels, rows packed) to every pixel of `picture`, channel by channel
/// and clamped at 255, scaled up so that it spans the picture exactly: each pixel's centre is sampled between the
/// four nearest pixel centres of `small`, and beyond its outer centres the edge pixels hold (as a texture clamped
/// to its edge is sampled). The channels' order does not matter, as long as both pictures share it; with
/// `swapFirstAndThird` the first and third bytes of every sum trade places (pictures read as R, G, B, A become
/// 0xAARRGGBB words). Answers whether every pixel's top byte (the alpha of such words) is 255 afterwards.
bool addScaledUp(std::span<const std::uint32_t> small, int smallWidth, int smallHeight, PixelRows picture,
                 ScaledSumScratch& scratch, bool swapFirstAndThird = false);

}  // namespace view
