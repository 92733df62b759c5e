#include "dsp/fft.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "dsp/fft_kernels.hpp"

namespace dsp {
namespace {

// Indices are kept in 32 bits, which halves the reordering table; no caller comes near 2^31 values.
constexpr unsigned kMaxLog2 = 31;

/// What one size needs besides its arrays, made once and never changed after.
struct Plan {
  /// For every r below N/8, the group q whose four values the first two stages combine at positions 4q to 4q + 3
  /// when those values are r, r + N/2, r + N/4 and r + 3N/4: q is r's bits reversed over the width of N/4, always
  /// even, and group q + 1 reads the values N/8 further on. Going through r in order reads the input in order.
  std::vector<uint32_t> groupOf;
  /// The twiddles of every stage from the length-4 one up, stage s's s/2 values e^(-2πi·k/s) starting at s/2 − 2
  /// (the stages of length 1 and 2 need none), so each stage reads its own values in order.
  std::vector<double> cos, sin;
};

Plan makePlan(unsigned log2) {
  const size_t n = size_t{1} << log2;
  Plan plan;
  if (n >= 4) {
    for (size_t r = 0; r < n / 8; ++r) {
      size_t q = 0;
      for (unsigned bit = 0; bit + 2 < log2; ++bit)
        if (r & (size_t{1} << bit)) q |= size_t{1} << (log2 - 3 - bit);
      plan.groupOf.push_back(static_cast<uint32_t>(q));
    }
    plan.cos.resize(n - 2);
    plan.sin.resize(n - 2);
    for (size_t s = 4; s <= n; s *= 2) {
      const size_t base = s / 2 - 2;
      for (size_t k = 0; k < s / 2; ++k) {
        // Each value computed afresh rather than by repeated rotation, so the error does not grow along a stage.
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(s);
        plan.cos[base + k] = std::cos(angle);
        plan.sin[base + k] = std::sin(angle);
      }
    }
  }
  return plan;
}

const Plan& planFor(unsigned log2) {
  static std::array<std::once_flag, kMaxLog2 + 1> made;
  static std::array<std::unique_ptr<const Plan>, kMaxLog2 + 1> plans;
  std::call_once(made[log2], [log2] { plans[log2] = std::make_unique<const Plan>(makePlan(log2)); });
  return *plans[log2];
}

// The butterflies of one stage of length s over the whole array, in place. Written over plain pointers that do not
// alias, so that the compiler can turn the inner loop into vector instructions.
[[gnu::always_inline]] inline void stage(double* __restrict re, double* __restrict im, size_t n, size_t s,
                                         const double* __restrict wr, const double* __restrict wi) {
  const size_t half = s / 2;
  for (size_t block = 0; block < n; block += s) {
    double* __restrict ar = re + block;
    double* __restrict ai = im + block;
    double* __restrict br = ar + half;
    double* __restrict bi = ai + half;
    for (size_t k = 0; k < half; ++k) {
      const double tr = wr[k] * br[k] - wi[k] * bi[k];
      const double ti = wr[k] * bi[k] + wi[k] * br[k];
      br[k] = ar[k] - tr;
      bi[k] = ai[k] - ti;
      ar[k] += tr;
      ai[k] += ti;
    }
  }
}

// Two stages at once, of lengths 2m and 4m, over the whole array, from one pair of arrays into another: each group
// of four values m apart takes both stages' butterflies while it is in registers, which halves the passes over
// memory and saves one multiplication in four, since the second stage's odd twiddle is the even one times −i. The
// passes go back and forth between the caller's arrays and the scratch ones, so that the last one writes the result
// where it belongs and nothing is copied.
[[gnu::always_inline]] inline void stagePair(const double* __restrict inRe, const double* __restrict inIm,
                                             double* __restrict outRe, double* __restrict outIm, size_t n, size_t m,
                                             const double* __restrict w1r, const double* __restrict w1i,
                                             const double* __restrict w2r, const double* __restrict w2i) {
  for (size_t block = 0; block < n; block += 4 * m) {
    const double* __restrict ar = inRe + block;
    const double* __restrict ai = inIm + block;
    const double* __restrict br = ar + m;
    const double* __restrict bi = ai + m;
    const double* __restrict cr = br + m;
    const double* __restrict ci = bi + m;
    const double* __restrict dr = cr + m;
    const double* __restrict di = ci + m;
    double* __restrict oar = outRe + block;
    double* __restrict oai = outIm + block;
    double* __restrict obr = oar + m;
    double* __restrict obi = oai + m;
    double* __restrict ocr = obr + m;
    double* __restrict oci = obi + m;
    double* __restrict odr = ocr + m;
    double* __restrict odi = oci + m;
    for (size_t k = 0; k < m; ++k) {
      // The stage of length 2m: (a, b) and (c, d), both with the twiddle W(2m)^k.
      const double tbr = w1r[k] * br[k] - w1i[k] * bi[k], tbi = w1r[k] * bi[k] + w1i[k] * br[k];
      const double tdr = w1r[k] * dr[k] - w1i[k] * di[k], tdi = w1r[k] * di[k] + w1i[k] * dr[k];
      const double a1r = ar[k] + tbr, a1i = ai[k] + tbi, b1r = ar[k] - tbr, b1i = ai[k] - tbi;
      const double c1r = cr[k] + tdr, c1i = ci[k] + tdi, d1r = cr[k] - tdr, d1i = ci[k] - tdi;
      // The stage of length 4m: (a, c) with W(4m)^k and (b, d) with W(4m)^(k+m) = W(4m)^k · (−i).
      const double tcr = w2r[k] * c1r - w2i[k] * c1i, tci = w2r[k] * c1i + w2i[k] * c1r;
      const double ur = w2r[k] * d1r - w2i[k] * d1i, ui = w2r[k] * d1i + w2i[k] * d1r;
      // (ur, ui)·(−i) = (ui, −ur).
      oar[k] = a1r + tcr;
      oai[k] = a1i + tci;
      ocr[k] = a1r - tcr;
      oci[k] = a1i - tci;
      obr[k] = b1r + ui;
      obi[k] = b1i - ur;
      odr[k] = b1r - ui;
      odi[k] = b1i + ur;
    }
  }
}

// The reordering by bit-reversed index and the first two stages together, for the short sizes, from the caller's
// arrays into the scratch ones: each group of four reads its values where the reordering finds them and needs no
// multiplication, the twiddles of those stages being 1 and −i. The input is read in order, which the processor's
// prefetching follows, and the groups are written where they belong, two at a time so that each write fills whole cache
// lines.
[[gnu::always_inline]] inline void firstStages(const double* __restrict re, const double* __restrict im,
                                               double* __restrict outRe, double* __restrict outIm, size_t n, size_t r,
                                               size_t q) {
  const size_t half = n / 2, quarter = n / 4;
  const double x0r = re[r], x0i = im[r], x1r = re[r + half], x1i = im[r + half];
  const double x2r = re[r + quarter], x2i = im[r + quarter];
  const double x3r = re[r + half + quarter], x3i = im[r + half + quarter];
  const double r0 = x0r + x1r, i0 = x0i + x1i, r1 = x0r - x1r, i1 = x0i - x1i;
  const double r2 = x2r + x3r, i2 = x2i + x3i, r3 = x2r - x3r, i3 = x2i - x3i;
  double* __restrict outR = outRe + 4 * q;
  double* __restrict outI = outIm + 4 * q;
  outR[0] = r0 + r2;
  outI[0] = i0 + i2;
  outR[2] = r0 - r2;
  outI[2] = i0 - i2;
  // The odd half's second value is multiplied by −i: (r, i)·(−i) = (i, −r).
  outR[1] = r1 + i3;
  outI[1] = i1 - r3;
  outR[3] = r1 - i3;
  outI[3] = i1 + r3;
}

/// Four doubles in one vector; the compiler lays it out in whatever registers the kernel's processor has.
using Four = double __attribute__((vector_size(32)));

// Vectors pass by reference here, never by value: a by-value vector would mean different calling conventions in the
// plain and wide kernels.
[[gnu::always_inline]] inline void load(Four& into, const double* from) { std::memcpy(&into, from, sizeof into); }

// Stores a, b, c and d transposed: lane j of each goes to the four values at out + 4 · (groups[j] + offset).
[[gnu::always_inline]] inline void storeTransposed(double* __restrict out, const uint32_t* __restrict groups,
                                                   size_t offset, const Four& a, const Four& b, const Four& c,
                                                   const Four& d) {
  const Four t0 = __builtin_shufflevector(a, b, 0, 4, 2, 6), t1 = __builtin_shufflevector(a, b, 1, 5, 3, 7);
  const Four t2 = __builtin_shufflevector(c, d, 0, 4, 2, 6), t3 = __builtin_shufflevector(c, d, 1, 5, 3, 7);
  const Four rows[4] = {__builtin_shufflevector(t0, t2, 0, 1, 4, 5), __builtin_shufflevector(t1, t3, 0, 1, 4, 5),
                        __builtin_shufflevector(t0, t2, 2, 3, 6, 7), __builtin_shufflevector(t1, t3, 2, 3, 6, 7)};
  for (size_t j = 0; j < 4; ++j) std::memcpy(out + 4 * (groups[j] + offset), &rows[j], sizeof(Four));
}

// The first two stages of the four groups whose first values are r to r + 3, lane j of out[t] being value t of the
// group that starts at r + j.
[[gnu::always_inline]] inline void firstStagesInLanes(const double* __restrict re, const double* __restrict im,
                                                      size_t n, size_t r, Four (&outR)[4], Four (&outI)[4]) {
  const size_t half = n / 2, quarter = n / 4;
  Four x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i;
  load(x0r, re + r);
  load(x0i, im + r);
  load(x1r, re + r + half);
  load(x1i, im + r + half);
  load(x2r, re + r + quarter);
  load(x2i, im + r + quarter);
  load(x3r, re + r + half + quarter);
  load(x3i, im + r + half + quarter);
  const Four r0 = x0r + x1r, i0 = x0i + x1i, r1 = x0r - x1r, i1 = x0i - x1i;
  const Four r2 = x2r + x3r, i2 = x2i + x3i, r3 = x2r - x3r, i3 = x2i - x3i;
  outR[0] = r0 + r2;
  outI[0] = i0 + i2;
  outR[1] = r1 + i3;
  outI[1] = i1 - r3;
  outR[2] = r0 - r2;
  outI[2] = i0 - i2;
  outR[3] = r1 - i3;
  outI[3] = i1 + r3;
}

// The first two stages of the four groups whose first values are r to r + 3, written to groups[j] + offset.
[[gnu::always_inline]] inline void firstStagesOfFour(const double* __restrict re, const double* __restrict im,
                                                     double* __restrict outRe, double* __restrict outIm, size_t n,
                                                     size_t r, const uint32_t* __restrict groups, size_t offset) {
  Four outR[4], outI[4];
  firstStagesInLanes(re, im, n, r, outR, outI);
  storeTransposed(outRe, groups, offset, outR[0], outR[1], outR[2], outR[3]);
  storeTransposed(outIm, groups, offset, outI[0], outI[1], outI[2], outI[3]);
}

// The reordering and the first four stages of the four blocks of sixteen whose first values are r to r + 3 (r below
// N/16). Block p's four groups of four come from r, r + N/8, r + N/16 and r + 3N/16, and the stages of length 8 and
// 16 combine them as `stagePair` does, each lane being one block; `w` holds those stages' twiddles from the plan.
[[gnu::always_inline]] inline void firstFourStagesOfFour(const double* __restrict re, const double* __restrict im,
                                                         double* __restrict outRe, double* __restrict outIm, size_t n,
                                                         size_t r, const uint32_t* __restrict groups,
                                                         const double* __restrict wr, const double* __restrict wi) {
  const size_t sixteenth = n / 16;
  Four gr[4][4], gi[4][4];
  firstStagesInLanes(re, im, n, r, gr[0], gi[0]);
  firstStagesInLanes(re, im, n, r + 2 * sixteenth, gr[1], gi[1]);
  firstStagesInLanes(re, im, n, r + sixteenth, gr[2], gi[2]);
  firstStagesInLanes(re, im, n, r + 3 * sixteenth, gr[3], gi[3]);
  for (size_t k = 0; k < 4; ++k) {
    // Stage 8's twiddles start at 2 in the plan, stage 16's at 6.
    const double w1r = wr[2 + k], w1i = wi[2 + k], w2r = wr[6 + k], w2i = wi[6 + k];
    const Four &ar = gr[0][k], &ai = gi[0][k], &br = gr[1][k], &bi = gi[1][k];
    const Four &cr = gr[2][k], &ci = gi[2][k], &dr = gr[3][k], &di = gi[3][k];
    const Four tbr = w1r * br - w1i * bi, tbi = w1r * bi + w1i * br;
    const Four tdr = w1r * dr - w1i * di, tdi = w1r * di + w1i * dr;
    const Four a1r = ar + tbr, a1i = ai + tbi, b1r = ar - tbr, b1i = ai - tbi;
    const Four c1r = cr + tdr, c1i = ci + tdi, d1r = cr - tdr, d1i = ci - tdi;
    const Four tcr = w2r * c1r - w2i * c1i, tci = w2r * c1i + w2i * c1r;
    const Four ur = w2r * d1r - w2i * d1i, ui = w2r * d1i + w2i * d1r;
    gr[0][k] = a1r + tcr;
    gi[0][k] = a1i + tci;
    gr[2][k] = a1r - tcr;
    gi[2][k] = a1i - tci;
    gr[1][k] = b1r + ui;
    gi[1][k] = b1i - ur;
    gr[3][k] = b1r - ui;
    gi[3][k] = b1i + ur;
  }
  for (size_t g = 0; g < 4; ++g) {
    storeTransposed(outRe, groups, g, gr[g][0], gr[g][1], gr[g][2], gr[g][3]);
    storeTransposed(outIm, groups, g, gi[g][0], gi[g][1], gi[g][2], gi[g][3]);
  }
}

[[gnu::always_inline]] inline void reorderAndFirstStages(const double* __restrict re, const double* __restrict im,
                                                         double* __restrict outRe, double* __restrict outIm, size_t n,
                                                         const uint32_t* __restrict groupOf) {
  if (n == 4) {
    firstStages(re, im, outRe, outIm, n, 0, 0);
    return;
  }
  const size_t eighth = n / 8;
  size_t r = 0;
  // Four neighbouring groups at a time in vectors: their values lie side by side in the input, and a transposition
  // turns the four results of each butterfly into the four values of each group.
  for (; r + 4 <= eighth; r += 4) {
    firstStagesOfFour(re, im, outRe, outIm, n, r, groupOf + r, 0);
    firstStagesOfFour(re, im, outRe, outIm, n, r + eighth, groupOf + r, 1);
  }
  for (; r < eighth; ++r) {
    const size_t q = groupOf[r];
    firstStages(re, im, outRe, outIm, n, r, q);
    firstStages(re, im, outRe, outIm, n, r + eighth, q + 1);
  }
}

/// Room for one transform's values twice over, kept by each thread for the largest size it has transformed. The four
/// arrays lie in one block, each a few cache lines further from a multiple of the page size than the one before: at
/// the long sizes the passes read and write them at the same strides, and arrays lying a whole number of pages apart
/// would compete for the same few cache sets.
struct Scratch {
  static constexpr size_t kSkew = 40;
  std::vector<double> block;
  size_t length = 0;
  double* array(size_t index) { return block.data() + index * (length + kSkew); }
  void reserve(size_t n) {
    if (length >= n) return;
    block.assign(4 * (n + kSkew), 0.0);
    length = n;
  }
};

// The whole transform, inlined below into one copy for every x86-64 processor and one for those with 256-bit vectors
// and fused multiply-adds.
[[gnu::always_inline]] inline void forwardBody(double* re, double* im, size_t n, unsigned log2) {
  if (n == 2) {
    const double r = re[0] - re[1], i = im[0] - im[1];
    re[0] += re[1];
    im[0] += im[1];
    re[1] = r;
    im[1] = i;
    return;
  }
  if (n < 4) return;
  const Plan& plan = planFor(log2);
  thread_local Scratch scratch;
  scratch.reserve(n);
  double* const sr = scratch.array(0);
  double* const si = scratch.array(1);
  // The reordering with the first stages: four of them from 64 values on, where four blocks of sixteen fill the
  // vectors, else two. What is left goes two stages at a time, with one single stage first when their number is odd.
  // Stage s's twiddles start at s/2 − 2.
  size_t done = 4;
  if (n >= 64) {
    for (size_t r = 0; r < n / 16; r += 4)
      firstFourStagesOfFour(re, im, sr, si, n, r, plan.groupOf.data() + r, plan.cos.data(), plan.sin.data());
    done = 16;
  } else {
    reorderAndFirstStages(re, im, sr, si, n, plan.groupOf.data());
  }
  if ((log2 - (done == 16 ? 4 : 2)) % 2 == 1) {
    stage(sr, si, n, 2 * done, plan.cos.data() + done - 2, plan.sin.data() + done - 2);
    done *= 2;
  }
  if (done == n) {
    std::copy(sr, sr + n, re);
    std::copy(si, si + n, im);
    return;
  }
  // The pairs go between the two scratch arrays in turn and the last into the caller's, so that nothing is copied.
  double* fromRe = sr;
  double* fromIm = si;
  double* toRe = scratch.array(2);
  double* toIm = scratch.array(3);
  for (size_t m = done; m < n; m *= 4) {
    const bool last = 4 * m >= n;
    const size_t first = m - 2, second = 2 * m - 2;
    double* const outRe = last ? re : toRe;
    double* const outIm = last ? im : toIm;
    const double *w1r = plan.cos.data() + first, *w1i = plan.sin.data() + first;
    const double *w2r = plan.cos.data() + second, *w2i = plan.sin.data() + second;
    // The shortest groups with their length known, so that their few butterflies are laid out without a loop.
    if (m == 4)
      stagePair(fromRe, fromIm, outRe, outIm, n, 4, w1r, w1i, w2r, w2i);
    else if (m == 8)
      stagePair(fromRe, fromIm, outRe, outIm, n, 8, w1r, w1i, w2r, w2i);
    else if (m == 16)
      stagePair(fromRe, fromIm, outRe, outIm, n, 16, w1r, w1i, w2r, w2i);
    else
      stagePair(fromRe, fromIm, outRe, outIm, n, m, w1r, w1i, w2r, w2i);
    std::swap(fromRe, toRe);
    std::swap(fromIm, toIm);
  }
}

void forwardPlain(double* re, double* im, size_t n, unsigned log2) { forwardBody(re, im, n, log2); }

#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] void forwardWide(double* re, double* im, size_t n, unsigned log2) {
  forwardBody(re, im, n, log2);
}
#endif

}  // namespace

namespace kernels {

// Asked of the processor once, rather than left to the loader's indirect functions, which the thread checker's
// runtime cannot start under.
bool runs(Kernel kernel) {
  if (kernel == Kernel::plain) return true;
#if defined(__x86_64__)
  static const bool wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return wide;
#else
  return false;
#endif
}

Kernel best() { return runs(Kernel::wide) ? Kernel::wide : Kernel::plain; }

void fftWith(Kernel kernel, std::span<double> re, std::span<double> im, bool inverse) {
  const size_t n = re.size();
  if (im.size() != n)
    throw FftSizeError("The real and imaginary arrays differ in length (" + std::to_string(n) + " and " +
                       std::to_string(im.size()) + ").");
  if (!isPowerOfTwo(n)) throw FftSizeError("The length " + std::to_string(n) + " is not a power of two.");
  const auto log2 = static_cast<unsigned>(std::countr_zero(n));
  if (log2 > kMaxLog2) throw FftSizeError("The length " + std::to_string(n) + " is too long to transform.");
  auto forward = forwardPlain;
#if defined(__x86_64__)
  if (kernel == Kernel::wide) forward = forwardWide;
#else
  (void)kernel;
#endif
  if (!inverse) {
    forward(re.data(), im.data(), n, log2);
    return;
  }
  // With the real and imaginary parts swapped, the forward transform computes the inverse without its scale:
  // swap(F(swap(x))) is the sum with the positive sign.
  forward(im.data(), re.data(), n, log2);
  const double scale = 1.0 / static_cast<double>(n);
  for (size_t k = 0; k < n; ++k) {
    re[k] *= scale;
    im[k] *= scale;
  }
}

}  // namespace kernels

void fft(std::span<double> re, std::span<double> im, bool inverse) {
  static const kernels::Kernel kernel = kernels::best();
  kernels::fftWith(kernel, re, im, inverse);
}

}  // namespace dsp
