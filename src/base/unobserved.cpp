// Where failures that no awaiter saw are reported: the one debug log.
#include "base/log.hpp"
#include "base/log_tap.hpp"
#include "base/task_state.hpp"

namespace base::detail {

void logUnobserved(const std::exception_ptr& error) {
  log("unobserved task failure: {}", describe(error));
  tellTapsUnobserved(error);
}

}  // namespace base::detail
