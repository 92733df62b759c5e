#include "dsp/fft.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/fft_kernels.hpp"

namespace {

// The textbook radix-2 transform, kept plain as the reference the fast one must agree with: bit-reversed order, then
// each stage's butterflies with a twiddle that is rotated on by one step after each value.
void referenceFft(std::vector<double>& re, std::vector<double>& im, bool inverse) {
  const size_t n = re.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (size_t s = 2; s <= n; s *= 2) {
    const double angle = (inverse ? 2 : -2) * std::numbers::pi / static_cast<double>(s);
    const double stepR = std::cos(angle), stepI = std::sin(angle);
    for (size_t block = 0; block < n; block += s) {
      double wr = 1, wi = 0;
      for (size_t i = 0; i < s / 2; ++i) {
        const size_t a = block + i, b = a + s / 2;
        const double tr = wr * re[b] - wi * im[b], ti = wr * im[b] + wi * re[b];
        re[b] = re[a] - tr;
        im[b] = im[a] - ti;
        re[a] += tr;
        im[a] += ti;
        const double next = wr * stepR - wi * stepI;
        wi = wr * stepI + wi * stepR;
        wr = next;
      }
    }
  }
  if (inverse)
    for (size_t k = 0; k < n; ++k) {
      re[k] /= static_cast<double>(n);
      im[k] /= static_cast<double>(n);
    }
}

struct Signal {
  std::vector<double> re, im;
};

Signal randomSignal(size_t n, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> value(-1, 1);
  Signal signal{std::vector<double>(n), std::vector<double>(n)};
  for (size_t k = 0; k < n; ++k) {
    signal.re[k] = value(random);
    signal.im[k] = value(random);
  }
  return signal;
}

// The largest difference between two signals, relative to the largest magnitude of the expected one.
double relativeError(const Signal& got, const Signal& want) {
  double diff = 0, scale = 0;
  for (size_t k = 0; k < want.re.size(); ++k) {
    diff = std::max(diff, std::hypot(got.re[k] - want.re[k], got.im[k] - want.im[k]));
    scale = std::max(scale, std::hypot(want.re[k], want.im[k]));
  }
  return scale == 0 ? diff : diff / scale;
}

// Every compiled copy of the transform this processor runs; they round differently (one fuses multiply-adds), so
// each is held to the reference on its own.
std::vector<dsp::kernels::Kernel> kernelsHere() {
  std::vector<dsp::kernels::Kernel> out;
  for (const auto kernel : {dsp::kernels::Kernel::plain, dsp::kernels::Kernel::wide})
    if (dsp::kernels::runs(kernel)) out.push_back(kernel);
  return out;
}

TEST(FftTest, AgreesWithTheTextbookTransformAtEverySize) {
  for (const auto kernel : kernelsHere()) {
    SCOPED_TRACE(kernel == dsp::kernels::Kernel::wide ? "wide copy" : "plain copy");
    for (size_t n = 2; n <= 65'536; n *= 2) {
      for (const bool inverse : {false, true}) {
        const Signal input = randomSignal(n, static_cast<unsigned>(n) + inverse);
        Signal got = input, want = input;
        dsp::kernels::fftWith(kernel, got.re, got.im, inverse);
        referenceFft(want.re, want.im, inverse);
        EXPECT_LT(relativeError(got, want), 1e-12) << "length " << n << (inverse ? ", inverse" : ", forward");
      }
    }
  }
}

TEST(FftTest, InverseAfterForwardGivesTheInputBack) {
  for (const auto kernel : kernelsHere()) {
    for (const size_t n : {1, 2, 4, 8, 1024, 65'536}) {
      const Signal input = randomSignal(n, 99);
      Signal signal = input;
      dsp::kernels::fftWith(kernel, signal.re, signal.im, false);
      dsp::kernels::fftWith(kernel, signal.re, signal.im, true);
      EXPECT_LT(relativeError(signal, input), 1e-14) << "length " << n;
    }
  }
}

TEST(FftTest, KnownTransforms) {
  // An impulse at 0 has a flat spectrum; a cosine of one cycle over the array puts N/2 into bins 1 and N − 1.
  std::vector<double> re(16, 0), im(16, 0);
  re[0] = 1;
  dsp::fft(re, im);
  for (size_t k = 0; k < 16; ++k) {
    EXPECT_NEAR(re[k], 1, 1e-15);
    EXPECT_NEAR(im[k], 0, 1e-15);
  }
  for (size_t k = 0; k < 16; ++k) {
    re[k] = std::cos(2 * std::numbers::pi * static_cast<double>(k) / 16);
    im[k] = 0;
  }
  dsp::fft(re, im);
  for (size_t k = 0; k < 16; ++k) {
    EXPECT_NEAR(re[k], k == 1 || k == 15 ? 8 : 0, 1e-13) << "bin " << k;
    EXPECT_NEAR(im[k], 0, 1e-13) << "bin " << k;
  }
}

TEST(FftTest, RefusesLengthsItCannotTransformWithoutTouchingTheArrays) {
  struct Case {
    size_t re, im;
  };
  for (const Case c : {Case{0, 0}, Case{3, 3}, Case{12, 12}, Case{1000, 1000}, Case{8, 4}, Case{4, 8}}) {
    std::vector<double> re(c.re, 0.5), im(c.im, 0.25);
    EXPECT_THROW(dsp::fft(re, im), dsp::FftSizeError) << c.re << " and " << c.im;
    EXPECT_TRUE(std::all_of(re.begin(), re.end(), [](double v) { return v == 0.5; }));
    EXPECT_TRUE(std::all_of(im.begin(), im.end(), [](double v) { return v == 0.25; }));
  }
}

TEST(FftTest, SeveralThreadsMayMakeAndUseOneSizeAtOnce) {
  // A size no other test uses, so that the threads race for its first use; each must give what one thread gives
  // afterwards, to the bit.
  constexpr size_t kLength = 131'072;
  const Signal input = randomSignal(kLength, 5);
  std::vector<Signal> results(4, input);
  std::vector<std::thread> threads;
  for (auto& result : results) threads.emplace_back([&result] { dsp::fft(result.re, result.im); });
  for (auto& thread : threads) thread.join();
  Signal want = input;
  dsp::fft(want.re, want.im);
  for (const auto& result : results) {
    EXPECT_EQ(result.re, want.re);
    EXPECT_EQ(result.im, want.im);
  }
}

}  // namespace
