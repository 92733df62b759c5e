// The transform's compiled copies: one for every processor, and on x86-64 one for those with 256-bit vectors and
// fused multiply-adds. `fft` uses the widest this processor runs; the tests run each of them.
#pragma once

#include <span>

namespace dsp::kernels {

enum class Kernel { plain, wide };

/// Whether this processor runs `kernel`.
bool runs(Kernel kernel);
/// The kernel `fft` uses here.
Kernel best();
/// `fft` with `kernel`, which must be one that `runs`; throws `FftSizeError` as `fft` does.
void fftWith(Kernel kernel, std::span<double> re, std::span<double> im, bool inverse);

}  // namespace dsp::kernels
