#include "dsp/fft.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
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
  /// The bit-reversed index of every fourth position: the four values that the first two stages combine at
  /// positions 4q to 4q + 3 come from r, r + N/2, r + N/4 and r + 3N/4, r being entry q.
  std::vector<uint32_t> reversedQuarters;
  /// The twiddles of every stage from the length-4 one up, stage s's s/2 values e^(-2πi·k/s) starting at s/2 − 2
  /// (the stages of length 1 and 2 need none), so each stage reads its own values in order.
  std::vector<double> cos, sin;
};

Plan makePlan(unsigned log2) {
  const size_t n = size_t{1} << log2;
  Plan plan;
  if (n >= 4) {
    for (size_t i = 0; i < n; i += 4) {
      size_t j = 0;
      for (unsigned bit = 0; bit < log2; ++bit)
        if (i & (size_t{1} << bit)) j |= size_t{1} << (log2 - 1 - bit);
      plan.reversedQuarters.push_back(static_cast<uint32_t>(j));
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

// The reordering by bit-reversed index and the first two stages together, from the caller's arrays into the
// scratch ones: each group of four reads its values where the reordering finds them and needs no multiplication,
// the twiddles of those stages being 1 and −i. Reading scattered and writing in order is far quicker than swapping
// in place.
[[gnu::always_inline]] inline void reorderAndFirstStages(const double* __restrict re, const double* __restrict im,
                                                         double* __restrict outRe, double* __restrict outIm, size_t n,
                                                         const uint32_t* __restrict reversed) {
  const size_t half = n / 2, quarter = n / 4;
  for (size_t q = 0; q < quarter; ++q) {
    const size_t r = reversed[q];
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
}

/// Room for one transform's values twice over, kept by each thread for the largest size it has transformed.
struct Scratch {
  std::vector<double> re, im, otherRe, otherIm;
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
  if (scratch.re.size() < n) {
    scratch.re.resize(n);
    scratch.im.resize(n);
    scratch.otherRe.resize(n);
    scratch.otherIm.resize(n);
  }
  double* const sr = scratch.re.data();
  double* const si = scratch.im.data();
  reorderAndFirstStages(re, im, sr, si, n, plan.reversedQuarters.data());
  // What is left after the stages of length 2 and 4 goes two stages at a time, with one single stage first when their
  // number is odd. Stage s's twiddles start at s/2 − 2.
  size_t done = 4;
  if ((log2 - 2) % 2 == 1) {
    stage(sr, si, n, 8, plan.cos.data() + 2, plan.sin.data() + 2);
    done = 8;
  }
  if (done == n) {
    std::copy(sr, sr + n, re);
    std::copy(si, si + n, im);
    return;
  }
  // The pairs go between the two scratch arrays in turn and the last into the caller's, so that nothing is copied.
  double* fromRe = sr;
  double* fromIm = si;
  double* toRe = scratch.otherRe.data();
  double* toIm = scratch.otherIm.data();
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
