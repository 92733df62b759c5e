/*
 * Seeds a 64-bit Mersenne Twister with four draws from the random device.
 */
#include "backends/remote/random.hpp"

namespace backends::remote {

std::mt19937_64 seededGenerator() {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device()};
  return std::mt19937_64(seed);
}

}  // namespace backends::remote
