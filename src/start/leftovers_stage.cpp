// The sweep of the program's folders at every start: temporaries that a write cut short (a crash, a kill, a power
// cut) left in the data, configuration and cache folders go, unless another running copy is still writing them.
// It runs in a worker and the start does not wait for it. The music folders are swept by the walks of the local
// library (its scans and the set-up of its folder watches).
#include "base/log.hpp"
#include "base/temporary_files.hpp"
#include "base/worker.hpp"
#include "start/start_stages.hpp"

namespace start {

base::Task<> sweepLeftovers(std::shared_ptr<StartContext>) {
  base::spawn(base::runInWorker([] {
    try {
      base::removeProgramLeftovers();
    } catch (const std::exception& failure) {
      base::log("the program's folders could not be swept: {}", failure.what());
    }
  }));
  co_return;
}

}  // namespace start
