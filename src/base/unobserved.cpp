// Where failures that no awaiter saw are reported.
#include <cstdio>

#include "base/task_state.hpp"

namespace base::detail {

void logUnobserved(const std::exception_ptr& error) {
  std::fprintf(stderr, "unobserved task failure: %s\n", describe(error).c_str());
}

}  // namespace base::detail
