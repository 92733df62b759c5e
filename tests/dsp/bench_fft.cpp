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

// The median over rounds of the time one transform takes, in µs, copying the input back before each batch.
double microsecondsPerTransform(const Arrays& input, Arrays& work, const std::function<void()>& transform) {
  std::vector<double> rounds;
  for (int round = 0; round < kRounds; ++round) {
    const double start = threadCpuMicroseconds();
    for (int batch = 0; batch < kBatches; ++batch) {
      std::copy(input.re.begin(), input.re.end(), work.re.begin());
      std::copy(input.im.begin(), input.im.end(), work.im.begin());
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
  Arrays ours = input, theirs = input;

  // FFTW's guru interface transforms split arrays in place; measuring its plan is its best case.
  fftw_iodim dim{.n = kLength, .is = 1, .os = 1};
  fftw_plan plan = fftw_plan_guru_split_dft(1, &dim, 0, nullptr, theirs.re.data(), theirs.im.data(), theirs.re.data(),
                                            theirs.im.data(), FFTW_MEASURE);
  if (plan == nullptr) {
    std::fprintf(stderr, "FFTW made no plan\n");
    return 1;
  }

  // Warm both up, then measure them in turns, so that a busy moment of the machine falls on both alike.
  dsp::fft(ours.re, ours.im);
  fftw_execute(plan);
  double oursUs = 1e9, fftwUs = 1e9;
  for (int turn = 0; turn < 3; ++turn) {
    oursUs = std::min(oursUs, microsecondsPerTransform(input, ours, [&] { dsp::fft(ours.re, ours.im); }));
    fftwUs =
        std::min(fftwUs, microsecondsPerTransform(input, theirs, [&] {
                   fftw_execute_split_dft(plan, theirs.re.data(), theirs.im.data(), theirs.re.data(), theirs.im.data());
                 }));
  }
  fftw_destroy_plan(plan);

  support::reportFigure("fft.4096", oursUs, "µs", support::Better::lower, 50);
  std::printf("FFTW's planned transform of the same arrays: %.2f µs\n", fftwUs);
  support::reportFigure("fft.4096.vsFftw", oursUs / fftwUs, "×", support::Better::lower, 1.5);
  return 0;
}
