// The library's stores stage: the kept tags, the tags read from servers' files, the artist pictures and the
// artists indexes open in the data folder and join the combined library before any screen asks it for music.
#include "base/files.hpp"
#include "base/log.hpp"
#include "core/stores/library_stores.hpp"
#include "start/start_stages.hpp"

namespace start {

base::Task<> startLibraryStores(std::shared_ptr<StartContext> context) {
  // A store that cannot be opened keeps its values for this run only; the start goes on.
  context->stores = co_await core::openLibraryStores(base::dataDir(), [](std::exception_ptr error) {
    base::log("a library store could not be opened: {}", base::describe(error));
  });
  if (context->combined) core::attachStores(context->combined, context->stores);
}

}  // namespace start
