// Box blurs over buffers of pixels, for the canvas's shadows and frosted backdrops: three passes of a box each way
// approximate a Gaussian. The passes run over whole rows through plain pointers, since every frame under an open
// dialog blurs the window's backdrop and a debug build would otherwise spend seconds on it.
#pragma once

namespace view {

/// What the pixels beyond a buffer's edges count as: nothing (a shadow fades out), or the edge pixel again (a
/// backdrop keeps its colour up to its edge).
enum class BlurEdges { empty, repeat };

/// Blurs `width` x `height` pixels of `channels` bytes each (one to four; rows `stride` bytes apart) in place,
/// approximating a Gaussian of standard deviation `sigma` pixels. Each channel is blurred on its own.
void boxBlur(unsigned char* data, int width, int height, int stride, int channels, double sigma, BlurEdges edges);

}  // namespace view
