// The sweep of the program's folders at every start: temporaries that a write cut short (a crash, a kill, a power
// cut) left in the data, configuration and cache folders go, unless another running copy is still writing them.
// It runs in a worker and the start does not wait for it. The music folders are swept by the walks of the local
// library (its scans and the set-up of its folder watches). The working folders that the render plug-in of ended
// copies left in the private temporary folder go too. Beside it, the hand-back of the allocator's free pages
// for the rest of the run.
#include "base/files.hpp"
#include "base/free_pages.hpp"
#include "base/log.hpp"
#include "base/temporary_files.hpp"
#include "base/worker.hpp"
#include "start/start_stages.hpp"
#include "view/embed/presetview.hpp"

namespace start {

namespace {

/// How often the allocator's free pages are looked at, and by how much what it holds beyond use must have grown
/// since the last hand-back: a track list of 100,000 tracks leaves about 100 MB, a page change or track change a
/// few MB each. Turning the equalizer and the analyzer on while a track plays left 8 to 9 MB, which a threshold of
/// 16 MB never handed back; a hand-back takes the worker a few milliseconds.
constexpr base::Duration kFreePagesPeriod = std::chrono::seconds(5);
constexpr std::size_t kFreePagesThreshold = 6u << 20;

}  // namespace

base::Task<> sweepLeftovers(std::shared_ptr<StartContext>) {
  base::spawn(base::runInWorker([] {
    try {
      base::removeProgramLeftovers();
      base::removeWhatEndedCopiesLeft(base::privateTempDir(), view::embed::kPresetviewWorkPrefix);
    } catch (const std::exception& failure) {
      base::log("the program's folders could not be swept: {}", failure.what());
    }
  }));
  co_return;
}

base::Task<> startFreePages(std::shared_ptr<StartContext> context) {
  context->freePages =
      std::make_unique<base::FreePages>(base::FreePages::programAllocator(), kFreePagesPeriod, kFreePagesThreshold);
  co_return;
}

}  // namespace start
