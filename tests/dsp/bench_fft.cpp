// How long a 4096-point transform takes, the size of the live spectrum's and the equalizer's windows, beside FFTW's
// planned transform of the same split arrays in the same run.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fftw3.h>
#include <functional>
#include <random>
#include <vector>

#include "dsp/fft.hpp"
#include "support/bench.hpp"

namespace {

constexpr int kLength = 4096;
// Transforms between two copies of the input: each forward transform of noise grows it about √N times, so a batch
// must end before the values overflow, and the copy's share of a batch stays a few per cent.
constexpr int kBatch = 32;
constexpr int kBatches = 200;
constexpr int kRounds = 7;

struct Arrays {
  std::vector<double> re, im;
};

// The processor time this thread has used, which a machine busy with other work inflates far less than the wall
// clock: a transform is never waited on, so its cost is its computing.
double threadCpuMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The median over rounds of the time one transform takes, in µs, putting the input back (`reset`) before each batch.
double microsecondsPerTransform(const std::function<void()>& reset, const std::function<void()>& transform) {
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    const double start = threadCpuMicroseconds();
    for (int batch = 0; batch < kBatches; ++batch) {
      reset();
      for (int n = 0; n < kBatch; ++n) transform();
    }
    rounds.push_back((threadCpuMicroseconds() - start) / (kBatches * kBatch));
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

}  // namespace

int main() {
  Arrays input{std::vector<double>(kLength), std::vector<double>(kLength)};
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> value(-1, 1);
  for (int k = 0; k < kLength; ++k) {
    input.re[k] = value(random);
    input.im[k] = value(random);
  }
  Arrays ours = input, split = input;
  // FFTW in both of its layouts, each planned by measuring, which is its best case: split arrays in place like ours
  // (its guru interface), and its own interleaved values, which it transforms faster. Ours is held to the faster.
  fftw_complex* interleaved = fftw_alloc_complex(kLength);
  const auto interleave = [&] {
    for (int k = 0; k < kLength; ++k) {
      interleaved[k][0] = input.re[k];
      interleaved[k][1] = input.im[k];
    }
  };
  fftw_iodim dim{.n = kLength, .is = 1, .os = 1};
  fftw_plan splitPlan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, split.re.data(), split.im.data(), split.re.data(),
                                                 split.im.data(), FFTW_MEASURE);
  fftw_plan interleavedPlan = fftw_plan_dft_1d(kLength, interleaved, interleaved, FFTW_FORWARD, FFTW_MEASURE);
  if (splitPlan == nullptr || interleavedPlan == nullptr) {
    std::fprintf(stderr, "FFTW made no plan\n");
    return 1;
  }
  const auto copyInto = [&](Arrays& work) {
    return [&] {
      std::copy(input.re.begin(), input.re.end(), work.re.begin());
      std::copy(input.im.begin(), input.im.end(), work.im.begin());
    };
  };

  // Measured in turns, so that a busy moment of the machine falls on each alike.
  double oursUs = 1e9, splitUs = 1e9, interleavedUs = 1e9;
  for (int turn = 0; turn < 3; ++turn) {
    oursUs = std::min(oursUs, microsecondsPerTransform(copyInto(ours), [&] { dsp::fft(ours.re, ours.im); }));
    splitUs = std::min(splitUs, microsecondsPerTransform(copyInto(split), [&] {
                         fftw_execute_split_dft(splitPlan, split.re.data(), split.im.data(), split.re.data(),
                                                split.im.data());
                       }));
    interleavedUs = std::min(interleavedUs, microsecondsPerTransform(interleave, [&] {
                               fftw_execute_dft(interleavedPlan, interleaved, interleaved);
                             }));
  }
  fftw_destroy_plan(splitPlan);
  fftw_destroy_plan(interleavedPlan);
  fftw_free(interleaved);

  const double fftwUs = std::min(splitUs, interleavedUs);
  support::reportFigure("fft.4096", oursUs, "µs", support::Better::lower, 50);
  std::printf("FFTW's planned transform: %.2f µs on split arrays, %.2f µs on interleaved values\n", splitUs,
              interleavedUs);
  support::reportFigure("fft.4096.vsFftw", oursUs / fftwUs, "×", support::Better::lower, 1.5);
  return 0;
}
