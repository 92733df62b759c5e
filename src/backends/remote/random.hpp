// The random numbers a server connection draws: shuffles, the salts of its tokens and the ids of its play sessions.
#pragma once

#include <random>

namespace backends::remote {

/// A generator seeded from the system's entropy, so that two connections (or two runs) draw different salts.
std::mt19937_64 seededGenerator();

}  // namespace backends::remote
