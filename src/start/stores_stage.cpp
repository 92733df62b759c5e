// The library's stores stage: the kept tags, the tags read from servers' audio files, the artist pictures and the
// artists indexes open in the data folder and join the combined library before any screen asks it for music.
#include "base/files.hpp"
#include "base/log.hpp"
#include "core/stores/library_stores.hpp"
#include "start/start_stages.hpp"

namespace start {

base::Task<> startLibraryStores(std::shared_ptr<StartContext> context) {
  // A store that cannot be opened keeps its values for this run only; the start goes on, and the failure is
  // reported once under the store's own key.
  std::weak_ptr<app::Telemetry> telemetry = context->telemetry;
  context->stores = co_await core::openLibraryStores(
      base::dataDir(), [telemetry](core::LibraryStore store, std::exception_ptr error) {
        const auto text = base::describe(error);
        base::log("a library store could not be opened: {}", text);
        if (auto held = telemetry.lock())
          held->reportOnce(store == core::LibraryStore::keptTags ? "tag-store" : "file-tag-store", text);
      });
  if (context->combined) core::attachStores(context->combined, context->stores);
  if (context->appState) context->appState->useStores(context->stores.keptTags, context->stores.fileTags);
}

}  // namespace start
