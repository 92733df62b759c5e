// The test program enters its private network before any test runs.
#include "private_network.hpp"

namespace {

[[maybe_unused]] const bool reentered = cast::testing::enterPrivateNetwork();

}  // namespace
