// Opening, folders and the scan queue of the local-folders source.
#include "backends/local/local_backend.hpp"

#include <filesystem>
#include <system_error>

#include "backends/local/background_read.hpp"
#include "base/async.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "kz_core/ids.hpp"

namespace backends::local {

using kz::local::LocalDb;
using kz::local::rowNumberOf;

std::shared_ptr<const base::Object> SourcePart::shared_from_this() const { return source_.shared_from_this(); }

LocalBackend::LocalBackend(LocalDb db, std::string dbPath, std::string artFolder)
    : db_(std::move(db)),
      dbPath_(std::move(dbPath)),
      artFolder_(std::move(artFolder)),
      watches_(std::make_unique<FolderWatches>(*this)),
      tagWrites_(std::make_unique<TagWrites>(*this)),
      deletions_(std::make_unique<Deletions>(*this)) {}

LocalBackend::~LocalBackend() = default;

base::Task<std::shared_ptr<LocalBackend>> LocalBackend::open(std::string artFolder, std::string dbPath) {
  if (dbPath != kInMemory) {
    auto parent = std::filesystem::path(dbPath).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
  }
  std::filesystem::create_directories(artFolder);
  auto db = LocalDb::open(dbPath);
  auto source = base::make<LocalBackend>(std::move(db), dbPath, artFolder);
  source->db_.pruneOrphans();
  // The prune reads every track once; the main connection lives as long as the source, and its mapping would keep
  // the whole file resident (40 MB for 100,000 tracks) although its later statements touch a few pages.
  source->db_.releaseMappedPages();
  source->reloadLibraries();
  co_return source;
}

void LocalBackend::dispose() {
  if (closed_) return;
  closed_ = true;
  watches_->stop();
  tagWrites_->stop();
  deletions_->stop();
  if (cancel_) cancel_->cancel();
  db_.close();
}

base::Task<> LocalBackend::resume() {
  watches_->start();
  base::spawn(deletions_->finishFromLastTime());
  tagWrites_->resume();
  const auto taken = libraries_;
  std::vector<std::int64_t> rows;
  rows.reserve(taken.size());
  for (const auto& library : taken) rows.push_back(rowNumberOf(library.id));
  auto older = co_await readDb([rows](LocalDb& local) {
    std::set<std::int64_t> out;
    auto& db = local.db();
    for (auto row : rows) {
      auto s = db.prepare("SELECT COUNT(*) AS n FROM tracks WHERE library_id = ? AND reader_version < ?");
      s.bindAll(row, kCurrentReader);
      if (s.step() && s.columnInt(0) > 0) out.insert(row);
    }
    return out;
  });
  if (closed_) co_return;
  for (const auto& library : taken) {
    auto s = main().db().prepare("SELECT scanned FROM libraries WHERE id = ?");
    s.bind(1, rowNumberOf(library.id));
    if (!s.step() || s.isNull(0))
      enqueue(library.id, std::nullopt);
    else if (older.contains(rowNumberOf(library.id)))
      enqueue(library.id, std::vector<std::string>{});
    else
      base::spawn(watches_->signInAndWatch(library.id));
  }
  if (!queue_.empty()) co_await run();
}

// ---- folders ----

void LocalBackend::reloadLibraries() {
  if (closed_) return;
  libraries_.clear();
  paths_.clear();
  for (const auto& row : main().libraries()) {
    auto id = kz::local::idOf(kz::local::kLibrary, row.id);
    if (removing_.contains(id)) continue;
    libraries_.push_back({id, row.name});
    paths_[id] = row.path;
  }
  notify();
}

std::string LocalBackend::folderName(const std::string& path) {
  auto name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

std::optional<std::string> LocalBackend::pathForLibrary(const std::string& libraryId) const {
  auto it = paths_.find(libraryId);
  if (it == paths_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> LocalBackend::libraryHolding(const std::string& path) const {
  for (const auto& [id, root] : paths_)
    if (path.size() > root.size() + 1 && path.starts_with(root + "/")) return id;
  return std::nullopt;
}

bool LocalBackend::canDeleteFile(const kz::Track& track) const {
  const auto& path = track->mediaKey;
  return !path.empty() && kz::local::rowOf(track->id, kz::local::kTrack) && libraryHolding(path);
}

base::Task<bool> LocalBackend::signInToFolder(std::string libraryId) {
  auto path = pathForLibrary(libraryId);
  if (!path || closed_) co_return false;
  if (!signIn_) co_return true;
  try {
    co_await signIn_(*path);
  } catch (...) {
    folderErrors_[libraryId] = base::describe(std::current_exception());
    notify();
    co_return false;
  }
  co_return true;
}

std::string LocalBackend::nameOf(const std::string& libraryId) const {
  for (const auto& library : libraries_)
    if (library.id == libraryId) return library.name;
  return {};
}

std::int64_t LocalBackend::trackCountFor(const std::string& libraryId) {
  auto s = main().db().prepare("SELECT COUNT(*) AS n FROM tracks WHERE library_id = ?");
  s.bind(1, rowNumberOf(libraryId));
  return s.step() ? s.columnInt(0) : 0;
}

std::int64_t LocalBackend::trackCount() {
  auto s = main().db().prepare("SELECT COUNT(*) AS n FROM tracks");
  return s.step() ? s.columnInt(0) : 0;
}

base::Task<kz::Library> LocalBackend::addFolder(std::string path) {
  if (!co_await writable()) throw ClosedError("The folders are closed");
  auto name = folderName(path);
  auto row = main().addLibrary(name, path);
  reloadLibraries();
  co_return kz::Library{kz::local::idOf(kz::local::kLibrary, row), name};
}

base::Task<> LocalBackend::renameFolder(std::string libraryId, std::string name) {
  co_await whenQuiet([self = std::static_pointer_cast<LocalBackend>(shared_from_this()), libraryId, name] {
    auto path = self->pathForLibrary(libraryId);
    if (path) {
      auto trimmed = std::string(base::text::trim(name));
      self->main().renameLibrary(rowNumberOf(libraryId), trimmed.empty() ? folderName(*path) : trimmed);
      self->reloadLibraries();
    }
    return base::completed();
  });
}

base::Task<> LocalBackend::removeFolder(std::string libraryId) {
  std::optional<base::Task<>> scan;
  if (current_ == libraryId) {
    scan = scanResult_;
    if (cancel_) cancel_->cancel();
    current_.reset();
    whole_ = false;
  }
  watches_->forget(libraryId);
  std::erase_if(queue_, [&](const auto& entry) { return entry.first == libraryId; });
  if (inMemory() || trackCountFor(libraryId) <= kBigLibrary) {
    co_await whenQuiet([self = std::static_pointer_cast<LocalBackend>(shared_from_this()), libraryId] {
      return self->dropFolder(libraryId);
    });
    co_return;
  }
  removing_.insert(libraryId);
  reloadLibraries();
  co_await removeBig(libraryId, std::move(scan));
}

base::Task<> LocalBackend::dropFolder(std::string libraryId) {
  main().removeLibrary(rowNumberOf(libraryId));
  folderDropped(libraryId);
  co_return;
}

base::Task<> LocalBackend::removeBig(std::string libraryId, std::optional<base::Task<>> scan) {
  if (scan) {
    try {
      co_await *scan;
    } catch (...) {
    }
  }
  if (closed_) co_return;
  std::exception_ptr failure;
  try {
    co_await rebuilds_->then([path = dbPath_, row = rowNumberOf(libraryId)] {
      return base::runInWorker([path, row] {
        auto writer = LocalDb::openWriter(path);
        try {
          writer.removeLibrary(row);
        } catch (...) {
          writer.close();
          throw;
        }
        writer.close();
      });
    });
  } catch (...) {
    failure = std::current_exception();
  }
  removing_.erase(libraryId);
  if (failure) {
    reloadLibraries();
    std::rethrow_exception(failure);
  }
  if (!closed_) folderDropped(libraryId);
}

void LocalBackend::folderDropped(const std::string& libraryId) {
  folderErrors_.erase(libraryId);
  ++revision_;
  reloadLibraries();
}

// ---- the scan queue ----

void LocalBackend::enqueue(const std::string& libraryId, std::optional<std::vector<std::string>> paths) {
  for (auto& [id, entry] : queue_) {
    if (id != libraryId) continue;
    if (!paths)
      entry.reset();
    else if (entry)
      entry->insert(entry->end(), paths->begin(), paths->end());
    return;
  }
  queue_.emplace_back(libraryId, std::move(paths));
}

void LocalBackend::enqueueWhole(const std::string& libraryId) {
  if (whole_ && current_ == libraryId) return;
  enqueue(libraryId, std::nullopt);
}

base::Task<> LocalBackend::rescanFolder(std::string libraryId) {
  enqueueWhole(libraryId);
  return run();
}

base::Task<> LocalBackend::rescanAll() {
  for (const auto& library : libraries_)
    if (!(whole_ && current_ == library.id)) enqueue(library.id, std::nullopt);
  return run();
}

base::Task<> LocalBackend::run() {
  if (!draining_) draining_ = drain();
  return *draining_;
}

void LocalBackend::show(const std::string& libraryId, bool update) {
  scanning_ = true;
  updating_ = update;
  scanName_ = nameOf(libraryId);
  scanLibraryId_ = libraryId;
}

void LocalBackend::endDrain(std::int64_t countAtStart) {
  draining_.reset();
  if (!closed_ && (filesChanged_ > 0 || trackCount() != countAtStart)) ++contentVersion_;
  ++revision_;
  scanning_ = false;
  updating_ = false;
  scanName_.reset();
  scanLibraryId_.reset();
  notify();
}

base::Task<> LocalBackend::drain() {
  co_await base::yieldToLoop();
  scanError_.reset();
  filesSeen_ = 0;
  filesChanged_ = 0;
  std::int64_t countAtStart = 0;
  try {
    if (closed_) throw ClosedError("The folders are closed");
    countAtStart = trackCount();
  } catch (...) {
    draining_.reset();
    ++revision_;
    scanning_ = updating_ = false;
    scanName_.reset();
    scanLibraryId_.reset();
    notify();
    throw;
  }
  while (!queue_.empty() && !closed_) {
    auto [id, paths] = std::move(queue_.front());
    queue_.erase(queue_.begin());
    auto folder = pathForLibrary(id);
    if (!folder) continue;
    if (paths && !paths->empty()) {
      scanning_ = false;
      scanName_.reset();
      scanLibraryId_.reset();
    } else {
      show(id, paths.has_value());
    }
    folderErrors_.erase(id);
    notify();
    current_ = id;
    whole_ = !paths;
    if (signIn_) {
      try {
        co_await signIn_(*folder);
      } catch (...) {
        auto text = base::describe(std::current_exception());
        scanError_ = text;
        folderErrors_[id] = text;
        current_.reset();
        whole_ = false;
        continue;
      }
    } else {
      co_await base::yieldToLoop();
    }
    if (current_ == id && !closed_) {
      if (whole_) watches_->caughtUp(id);
      base::spawn(watches_->watch(id));
      const auto seenBefore = filesSeen_;
      const auto changedBefore = filesChanged_;
      cancel_ = kz::local::ScanCancel();
      kz::local::ScanRequest request{.databasePath = dbPath_,
                                     .libraryId = rowNumberOf(id),
                                     .folder = *folder,
                                     .artFolder = artFolder_,
                                     .cancel = *cancel_,
                                     .paths = paths};
      std::weak_ptr<LocalBackend> weak = std::static_pointer_cast<LocalBackend>(shared_from_this());
      std::exception_ptr failure;
      try {
        scanResult_ = kz::local::scanLibrary(request, [weak, id, seenBefore, changedBefore](kz::local::ScanProgress p) {
          if (auto self = weak.lock()) self->onProgress(id, seenBefore, changedBefore, p);
        });
        co_await *scanResult_;
      } catch (...) {
        failure = std::current_exception();
      }
      cancel_.reset();
      scanResult_.reset();
      rebuilds_->holdForScan(false);
      if (failure) {
        current_.reset();
        whole_ = false;
        endDrain(countAtStart);
        std::rethrow_exception(failure);
      }
      if (!paths_.contains(id) && !removing_.contains(id) && !closed_) main().removeLibrary(rowNumberOf(id));
    }
    current_.reset();
    whole_ = false;
  }
  endDrain(countAtStart);
}

void LocalBackend::onProgress(const std::string& libraryId, std::int64_t seenBefore, std::int64_t changedBefore,
                              const kz::local::ScanProgress& progress) {
  if (closed_) return;
  filesSeen_ = progress.found + seenBefore;
  filesChanged_ = progress.changed + changedBefore;
  if (progress.error) {
    scanError_ = *progress.error;
    folderErrors_[libraryId] = *progress.error;
  }
  rebuilds_->holdForScan(progress.rebuilding);
  if (!scanning_ && progress.changed > 0 && !progress.done) show(libraryId, true);
  notify();
}

}  // namespace backends::local
