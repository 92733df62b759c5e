// The stores the combined library keeps on this computer: values kept for fields a source cannot store, the tags
// read from servers' audio files, artist pictures and the servers' artists indexes. Start-up opens them once, in the
// application's data folder, and hands them to the combined library.
#pragma once

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/task.hpp"
#include "core/artist_photos.hpp"
#include "core/artists_index_store.hpp"
#include "core/combined_backend.hpp"
#include "core/file_tags/file_tag_reading_service.hpp"
#include "core/kept_tags/kept_tag_store.hpp"

namespace core {

struct LibraryStores {
  std::shared_ptr<KeptTagStore> keptTags;
  std::shared_ptr<FileTagReadingService> fileTags;
  std::shared_ptr<ArtistPhotos> artistPhotos;
  std::shared_ptr<ArtistsIndexStore> artistsIndex;
};

/// The two databases among the stores, as a failure to open one is reported.
enum class LibraryStore { keptTags, fileTags };

/// Opens `tags.db` and `file_tags.db` in `folder`, lists the artist pictures kept under its artwork folder and
/// names the artists-index folder. Never fails: a database that cannot be opened keeps its values for this run
/// only, and `onError` is told once for each, with which one it was.
base::Task<LibraryStores> openLibraryStores(std::filesystem::path folder,
                                            std::function<void(LibraryStore, std::exception_ptr)> onError);

/// Hands the stores to the combined library, and has the reading service tell it when files were read. The stores
/// outlive the library; the library is only held weakly.
void attachStores(const std::shared_ptr<CombinedBackend>& combined, const LibraryStores& stores);

}  // namespace core
