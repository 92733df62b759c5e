#include "view/scaled_sum.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace view {

namespace {

/// Weights are in 1/256ths.
constexpr int kWhole = 256;

/// Where the centre of position `i` of `n` falls among `m` sample centres spanning the same length: the samples
/// before and after it and the weight of the one after.
struct Tap {
  int before = 0, after = 0, weight = 0;
};

Tap tapAt(int i, int n, int m) {
  const double s = std::clamp((i + 0.5) * m / n - 0.5, 0.0, static_cast<double>(m - 1));
  const int before = static_cast<int>(s);
  return {before, std::min(before + 1, m - 1), static_cast<int>(std::lround((s - before) * kWhole))};
}

/// a and b mixed by `weight`/256 of b, two 8-bit channels at a time in each half of the word.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t weight) {
  const std::uint32_t keep = kWhole - weight;
  const std::uint32_t even = ((a & 0x00FF00FF) * keep + (b & 0x00FF00FF) * weight + 0x00800080) >> 8;
  const std::uint32_t odd = ((a >> 8) & 0x00FF00FF) * keep + ((b >> 8) & 0x00FF00FF) * weight + 0x00800080;
  return (even & 0x00FF00FF) | (odd & 0xFF00FF00);
}

/// One row of the small picture stretched to the picture's width.
void stretchRow(const std::uint32_t* source, const ScaledSumScratch& scratch, std::size_t width, std::uint32_t* out) {
  const auto* columns = scratch.columns.data();
  const auto* weights = scratch.weights.data();
  std::size_t x = 0;
#if defined(__SSE2__)
  // Four pixels at a time, each with its own weight in all four of its 16-bit channels.
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128), whole = _mm_set1_epi16(kWhole);
  for (; x + 4 <= width; x += 4) {
    const auto* c = columns + 2 * x;
    const __m128i a = _mm_set_epi32(static_cast<int>(source[c[6]]), static_cast<int>(source[c[4]]),
                                    static_cast<int>(source[c[2]]), static_cast<int>(source[c[0]]));
    const __m128i b = _mm_set_epi32(static_cast<int>(source[c[7]]), static_cast<int>(source[c[5]]),
                                    static_cast<int>(source[c[3]]), static_cast<int>(source[c[1]]));
    const __m128i takeLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 4 * x));
    const __m128i takeHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + 4 * x + 8));
    const __m128i low = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), _mm_sub_epi16(whole, takeLow)),
                                    _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), takeLow)),
                      half),
        8);
    const __m128i high = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), _mm_sub_epi16(whole, takeHigh)),
                                    _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), takeHigh)),
                      half),
        8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
  }
#endif
  for (; x < width; ++x) out[x] = mix(source[columns[2 * x]], source[columns[2 * x + 1]], weights[4 * x]);
}

/// `p` with its first and third bytes traded.
std::uint32_t swapped(std::uint32_t p) { return (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu); }

/// Adds to each of `count` pixels of `row` the pixel of `above` and `below` mixed by `weight`/256 of `below`,
/// clamping each channel, and with `swap` trades the first and third bytes of each sum; answers the sums ANDed
/// together.
std::uint32_t addMixedRow(const std::uint32_t* above, const std::uint32_t* below, std::uint32_t weight,
                          std::uint32_t* row, std::size_t count, bool swap) {
  std::size_t x = 0;
  std::uint32_t all = 0xFFFFFFFF;
#if defined(__SSE2__)
  // Four pixels at a time, their channels widened to 16 bits: 255 × 256 + 128 fits.
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  const __m128i keep = _mm_set1_epi16(static_cast<short>(kWhole - weight)),
                take = _mm_set1_epi16(static_cast<short>(weight));
  __m128i every = _mm_set1_epi32(-1);
  const __m128i evenBytes = _mm_set1_epi32(0x00FF00FF);
  for (; x + 4 <= count; x += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
    __m128i* at = reinterpret_cast<__m128i*>(row + x);
    const __m128i low = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), keep),
                                                                   _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), take)),
                                                     half),
                                       8);
    const __m128i high = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), keep),
                                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), take)),
                                                      half),
                                        8);
    __m128i sum = _mm_adds_epu8(_mm_loadu_si128(at), _mm_packus_epi16(low, high));
    if (swap) {
      const __m128i outer = _mm_and_si128(sum, evenBytes);
      sum = _mm_or_si128(_mm_andnot_si128(evenBytes, sum),
                         _mm_or_si128(_mm_slli_epi32(outer, 16), _mm_srli_epi32(outer, 16)));
    }
    _mm_storeu_si128(at, sum);
    every = _mm_and_si128(every, sum);
  }
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), every);
  all = lanes[0] & lanes[1] & lanes[2] & lanes[3];
#endif
  for (; x < count; ++x) {
    const std::uint32_t m = mix(above[x], below[x], weight), p = row[x];
    std::uint32_t sum = 0;
    for (int shift = 0; shift < 32; shift += 8)
      sum |= std::min(((p >> shift) & 0xFF) + ((m >> shift) & 0xFF), 255u) << shift;
    row[x] = swap ? swapped(sum) : sum;
    all &= sum;
  }
  return all;
}

}  // namespace

bool addScaledUp(std::span<const std::uint32_t> small, int smallWidth, int smallHeight, PixelRows picture,
                 ScaledSumScratch& scratch, bool swapFirstAndThird) {
  const int width = picture.width, height = picture.height;
  if (width <= 0 || height <= 0) return true;
  if (smallWidth <= 0 || smallHeight <= 0 ||
      small.size() < static_cast<std::size_t>(smallWidth) * static_cast<std::size_t>(smallHeight))
    return false;
  const auto w = static_cast<std::size_t>(width);
  scratch.columns.resize(2 * w);
  scratch.weights.resize(4 * w);
  for (int x = 0; x < width; ++x) {
    const Tap tap = tapAt(x, width, smallWidth);
    const auto k = static_cast<std::size_t>(x);
    scratch.columns[2 * k] = tap.before;
    scratch.columns[2 * k + 1] = tap.after;
    std::fill_n(scratch.weights.begin() + static_cast<std::ptrdiff_t>(4 * k), 4,
                static_cast<std::uint16_t>(tap.weight));
  }
  for (auto& row : scratch.rows) row.resize(w);
  // The two stretched rows of the small picture that the current row lies between; rows only move down.
  int held[2] = {-1, -1};
  const auto stretched = [&](int sourceRow) -> const std::uint32_t* {
    for (int i = 0; i < 2; ++i)
      if (held[i] == sourceRow) return scratch.rows[i].data();
    const int slot = held[0] < held[1] ? 0 : 1;
    held[slot] = sourceRow;
    stretchRow(small.data() + static_cast<std::ptrdiff_t>(sourceRow) * smallWidth, scratch, w,
               scratch.rows[slot].data());
    return scratch.rows[slot].data();
  };
  std::uint32_t all = 0xFF000000;
  for (int y = 0; y < height; ++y) {
    const Tap tap = tapAt(y, height, smallHeight);
    const std::uint32_t* above = stretched(tap.before);
    const std::uint32_t* below = stretched(tap.after);
    const auto weight = static_cast<std::uint32_t>(tap.weight);
    auto* row = picture.pixels + static_cast<std::ptrdiff_t>(y) * picture.rowLength;
    all &= addMixedRow(above, below, weight, row, w, swapFirstAndThird);
  }
  return (all & 0xFF000000) == 0xFF000000;
}

}  // namespace view
