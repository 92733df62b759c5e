/*
 * Opens the stores one after another and wires them to the combined library. `openLibraryStores`
 * reports both databases through the same `onError`, each with its own `LibraryStore` value.
 * `attachStores` passes the stores on and lets news of read files flow back through a callback.
 */
#include "core/stores/library_stores.hpp"

#include "base/log.hpp"

namespace core {
namespace {

/// Where the pictures of artists whose source keeps none are, inside the data folder.
const std::filesystem::path kArtistPhotos = std::filesystem::path("artwork") / "artist-photos";
constexpr const char* kArtistsIndex = "artists-index";

// Wraps a path already known as a task, the form in which the file tag store asks for its folder.
base::Task<std::filesystem::path> folderOf(std::filesystem::path folder) { co_return folder; }

}  // namespace

base::Task<LibraryStores> openLibraryStores(std::filesystem::path folder,
                                            std::function<void(LibraryStore, std::exception_ptr)> onError) {
  LibraryStores stores;
  stores.keptTags = co_await openKeptTagStore(
      folder, [onError](std::exception_ptr error) { onError(LibraryStore::keptTags, std::move(error)); });
  auto fileTags = co_await openFileTagStore(
      [folder] { return folderOf(folder); },
      [onError](std::exception_ptr error) { onError(LibraryStore::fileTags, std::move(error)); });
  stores.fileTags = base::make<FileTagReadingService>(std::move(fileTags));
  stores.artistPhotos = base::make<ArtistPhotos>(folder / kArtistPhotos);
  // A failed listing is only logged and the store is still handed out; `onError` is not told,
  // since `LibraryStore` names only the databases.
  try {
    co_await stores.artistPhotos->load();
  } catch (...) {
    base::log("the kept artist pictures could not be listed: {}", base::describe(std::current_exception()));
  }
  stores.artistsIndex = base::make<ArtistsIndexStore>((folder / kArtistsIndex).string());
  co_return stores;
}

void attachStores(const std::shared_ptr<CombinedBackend>& combined, const LibraryStores& stores) {
  combined->setTagStore(stores.keptTags);
  combined->setArtistPhotos(stores.artistPhotos);
  combined->setIndexStore(stores.artistsIndex);
  combined->setFileTagReading(stores.fileTags);
  if (stores.fileTags)
    stores.fileTags->onFilesRead = [weak = std::weak_ptr(combined)](std::string sourceId, bool finished) {
      // When the library is already gone the lock gives null and the report is dropped.
      if (auto alive = weak.lock()) alive->filesRead(sourceId, finished);
    };
}

}  // namespace core
