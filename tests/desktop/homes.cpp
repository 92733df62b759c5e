// Every test starts the program on a home of its own: settings, the library and the queue one test leaves behind
// never reach the next.
#include "support/private_home.hpp"

namespace {
[[maybe_unused]] const bool kHomes = support::giveEachTestAHomeOfItsOwn();
}  // namespace
