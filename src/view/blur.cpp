#include "view/blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace view {

namespace {

/// The most bytes of a pixel: four channels.
constexpr int kMaxChannels = 4;

/// One box pass along each row: every value becomes the mean (rounded down) of the `2 * radius + 1` values around
/// it. The row is first copied into `line` with `radius + 1` pixels of padding at each end, so that the running sum
/// never looks past its buffer.
void rowPass(unsigned char* data, int width, int height, int stride, int channels, int radius, bool repeat,
             std::vector<unsigned char>& line) {
  const int pad = radius + 1;
  const int window = 2 * radius + 1;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  line.resize(rowBytes + 2 * static_cast<std::size_t>(pad) * static_cast<std::size_t>(channels));
  unsigned char* padded = line.data();
  unsigned char* body = padded + static_cast<std::size_t>(pad) * static_cast<std::size_t>(channels);
  unsigned char* after = body + rowBytes;
  for (int y = 0; y < height; ++y) {
    unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    const unsigned char* last = row + rowBytes - static_cast<std::size_t>(channels);
    for (int p = 0; p < pad; ++p) {
      for (int c = 0; c < channels; ++c) {
        padded[p * channels + c] = repeat ? row[c] : 0;
        after[p * channels + c] = repeat ? last[c] : 0;
      }
    }
    std::memcpy(body, row, rowBytes);
    int sums[kMaxChannels] = {};
    for (int i = -radius; i <= radius; ++i) {
      const unsigned char* at = body + static_cast<std::ptrdiff_t>(i) * channels;
      for (int c = 0; c < channels; ++c) sums[c] += at[c];
    }
    const unsigned char* enter = body + static_cast<std::ptrdiff_t>(radius + 1) * channels;
    const unsigned char* leave = body - static_cast<std::ptrdiff_t>(radius) * channels;
    unsigned char* out = row;
    for (int p = 0; p < width; ++p) {
      for (int c = 0; c < channels; ++c) {
        out[c] = static_cast<unsigned char>(sums[c] / window);
        sums[c] += enter[c] - leave[c];
      }
      out += channels;
      enter += channels;
      leave += channels;
    }
  }
}

/// The same pass down each column, a whole row at a time: a running sum per column, from a copy of the rows as
/// they were before the pass.
void columnPass(unsigned char* data, int width, int height, int stride, int channels, int radius, bool repeat,
                std::vector<unsigned char>& before, std::vector<unsigned char>& blank, std::vector<int>& sums) {
  const int window = 2 * radius + 1;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
  before.resize(rowBytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    std::memcpy(before.data() + rowBytes * static_cast<std::size_t>(y), data + static_cast<std::ptrdiff_t>(y) * stride,
                rowBytes);
  blank.assign(rowBytes, 0);
  const auto rowAt = [&](int y) -> const unsigned char* {
    if (y < 0) return repeat ? before.data() : blank.data();
    if (y >= height) return repeat ? before.data() + rowBytes * static_cast<std::size_t>(height - 1) : blank.data();
    return before.data() + rowBytes * static_cast<std::size_t>(y);
  };
  sums.assign(rowBytes, 0);
  int* sum = sums.data();
  const int count = static_cast<int>(rowBytes);
  for (int i = -radius; i <= radius; ++i) {
    const unsigned char* row = rowAt(i);
    for (int x = 0; x < count; ++x) sum[x] += row[x];
  }
  for (int y = 0; y < height; ++y) {
    unsigned char* out = data + static_cast<std::ptrdiff_t>(y) * stride;
    const unsigned char* enter = rowAt(y + radius + 1);
    const unsigned char* leave = rowAt(y - radius);
    for (int x = 0; x < count; ++x) {
      out[x] = static_cast<unsigned char>(sum[x] / window);
      sum[x] += enter[x] - leave[x];
    }
  }
}

}  // namespace

void boxBlur(unsigned char* data, int width, int height, int stride, int channels, double sigma, BlurEdges edges) {
  if (sigma <= 0 || width <= 0 || height <= 0 || channels < 1 || channels > kMaxChannels) return;
  const int radius = std::max(1, static_cast<int>(std::lround(sigma * std::sqrt(3.0))));
  const bool repeat = edges == BlurEdges::repeat;
  std::vector<unsigned char> line, before, blank;
  std::vector<int> sums;
  for (int round = 0; round < 3; ++round) {
    rowPass(data, width, height, stride, channels, radius, repeat, line);
    columnPass(data, width, height, stride, channels, radius, repeat, before, blank, sums);
  }
}

}  // namespace view
