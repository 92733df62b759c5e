// The program's one fast Fourier transform, for the live spectrum, the tempo estimate and the equalizer: an in-place
// complex transform of split real and imaginary arrays of doubles.
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>

namespace dsp {

/// What `fft` throws for arrays it cannot transform; it has then touched neither of them.
class FftSizeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

/// Transforms `re` and `im` in place: element k becomes the sum over n of x[n]·e^(∓2πikn/N), the sign negative for
/// the forward transform. The forward transform is not scaled; the inverse divides by N, so an inverse after a
/// forward gives the input back (within rounding). The two arrays must be equally long and their length a power of
/// two (1 included); anything else throws `FftSizeError` before either is read.
///
/// Any thread. The twiddle and reordering tables of each size are made once, at its first use, and shared by every
/// thread after that; transforms of one size may run on several threads at once.
void fft(std::span<double> re, std::span<double> im, bool inverse = false);

/// True when n is a power of two (1 included), the lengths `fft` takes.
constexpr bool isPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace dsp
