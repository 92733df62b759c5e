// Opening and the folders of the local-folders source.
#include "backends/local/local_backend.hpp"

#include <filesystem>
#include <system_error>

#include "backends/local/background_read.hpp"
#include "backends/local/chosen_pictures.hpp"
#include "base/async.hpp"
#include "base/error.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "kz_core/ids.hpp"

namespace backends::local {

using kz::local::LocalDb;
using kz::local::rowNumberOf;

// A part has no count of its own: the pointer is the source's, and holding it keeps the source
// alive together with the part.
std::shared_ptr<const base::Object> SourcePart::shared_from_this() const { return source_.shared_from_this(); }

// Members are made in the order of their declaration, so `keptRows_` exists when the parts are
// built but `rebuilds_` does not yet; a part's constructor must not reach for it.
LocalBackend::LocalBackend(LocalDb db, std::string dbPath, std::string artFolder)
    : db_(std::move(db)),
      dbPath_(std::move(dbPath)),
      artFolder_(std::move(artFolder)),
      pictureHolds_(std::make_shared<PictureHolds>()),
      scans_(std::make_unique<ScanQueue>(*this)),
      watches_(std::make_unique<FolderWatches>(*this)),
      tagWrites_(std::make_unique<TagWrites>(*this)),
      deletions_(std::make_unique<Deletions>(*this)) {}

LocalBackend::~LocalBackend() = default;

base::Task<std::shared_ptr<LocalBackend>> LocalBackend::open(std::string artFolder, std::string dbPath) {
  if (dbPath != kInMemory) {
    // A bare file name such as "library.db" has an empty parent, and there is no folder to make
    // for it.
    auto parent = std::filesystem::path(dbPath).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
  }
  std::filesystem::create_directories(artFolder);
  auto db = LocalDb::open(dbPath);
  auto source = base::make<LocalBackend>(std::move(db), dbPath, artFolder);
  source->db_.pruneOrphans();
  // The prune reads every track once; the main connection lives as long as the source, and its mapping would keep
  // the whole file resident (40 MB for 100,000 tracks) although its later statements touch a few pages at a time,
  // and after a scan again whatever they had read (17 MB).
  source->db_.readWithoutMap();
  source->reloadLibraries();
  co_return source;
}

void LocalBackend::dispose() {
  if (closed_) return;
  // Set before anything stops: from here on `notify` is silent, `main` throws, and the parts see
  // `closed()` when a wait of theirs ends. The database is closed last, after every part has
  // stopped.
  closed_ = true;
  watches_->stop();
  tagWrites_->stop();
  deletions_->stop();
  scans_->stop();
  db_.close();
}

base::Task<> LocalBackend::resume() {
  // Must come before the loop below, because `signInAndWatch` returns at once while the watches
  // are not started.
  watches_->start();
  base::spawn(deletions_->finishFromLastTime());
  base::spawn(dropPicturesOfGonePlaylists());
  base::spawn(dropUnnamedPictures());
  tagWrites_->resume();
  // A copy, because `reloadLibraries` may replace the list while the database is being read.
  const auto taken = libraries_;
  std::vector<std::int64_t> rows;
  rows.reserve(taken.size());
  for (const auto& library : taken) rows.push_back(rowNumberOf(library.id));
  // Counting goes over the tracks of every library, so it runs through `readDb`, which uses a
  // worker unless the database is in memory.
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
  // The source may have been closed during the read, and `main` would throw.
  if (closed_) co_return;
  // Three cases: a library never scanned is queued whole (no list), one with rows from an older
  // reader gets a refresh pass (an empty list), and one that is up to date is only signed in to
  // and watched. A track with reader version 15 is enough for the second case, as the current one
  // is 16.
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
  if (!scans_->queue().empty()) co_await run();
}

// ---- folders ----

void LocalBackend::reloadLibraries() {
  if (closed_) return;
  libraries_.clear();
  paths_.clear();
  for (const auto& row : main().libraries()) {
    auto id = kz::local::idOf(kz::local::kLibrary, row.id);
    // The row is still in the database while a worker removes it. Leaving out its path as well
    // makes `pathForLibrary` answer none, which turns away watches and changes of that folder.
    if (removing_.contains(id)) continue;
    libraries_.push_back({id, row.name});
    paths_[id] = row.path;
  }
  notify();
}

// "/music/Jazz" gives "Jazz"; "/" and "/music/Jazz/" end in an empty component and are given back
// whole.
std::string LocalBackend::folderName(const std::string& path) {
  auto name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

std::optional<std::string> LocalBackend::pathForLibrary(const std::string& libraryId) const {
  auto it = paths_.find(libraryId);
  if (it == paths_.end()) return std::nullopt;
  return it->second;
}

// The slash is part of the test, so "/music" does not hold "/music2/a.flac", nor does a folder
// hold itself.
std::optional<std::string> LocalBackend::libraryHolding(const std::string& path) const {
  for (const auto& [id, root] : paths_)
    if (path.size() > root.size() + 1 && path.starts_with(root + "/")) return id;
  return std::nullopt;
}

// The id must also be that of a track row of this database, and a track without a path has no file
// to delete.
bool LocalBackend::canDeleteFile(const kz::Track& track) const {
  const auto& path = track->mediaKey;
  return !path.empty() && kz::local::rowOf(track->id, kz::local::kTrack) && libraryHolding(path);
}

base::Task<bool> LocalBackend::signInToFolder(std::string libraryId) {
  auto path = pathForLibrary(libraryId);
  if (!path || closed_) co_return false;
  // Without a sign-in there is nothing to wait for, and the folder counts as readable.
  if (!signIn_) co_return true;
  try {
    co_await signIn_(*path);
  } catch (...) {
    // The failure stops here as text for the folder; callers only see false.
    scans_->folderFailed(libraryId, base::describe(std::current_exception()));
    notify();
    co_return false;
  }
  co_return true;
}

std::int64_t LocalBackend::trackCountFor(const std::string& libraryId) {
  auto s = main().db().prepare("SELECT COUNT(*) AS n FROM tracks WHERE library_id = ?");
  s.bind(1, rowNumberOf(libraryId));
  return s.step() ? s.columnInt(0) : 0;
}

base::Task<kz::Library> LocalBackend::addFolder(std::string path) {
  // Waits for pending rebuilds before the row is written; false means that the source was closed
  // by then.
  if (!co_await writable()) throw ClosedError("The folders are closed");
  auto name = folderName(path);
  auto row = main().addLibrary(name, path);
  reloadLibraries();
  co_return kz::Library{kz::local::idOf(kz::local::kLibrary, row), name};
}

base::Task<> LocalBackend::renameFolder(std::string libraryId, std::string name) {
  // The action may run much later, so it holds the source itself and looks the path up only then:
  // a library removed meanwhile is left alone. A name of blanks only falls back to the folder's
  // name.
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
  // The scan and the watch go first, so that neither brings in new rows for a library about to
  // lose them.
  auto scan = scans_->drop(libraryId);
  watches_->forget(libraryId);
  // 2000 tracks still go the short way, 2001 the long one. A database in memory always stays on
  // the main connection, since a second connection to ":memory:" would open another, empty
  // database.
  if (inMemory() || trackCountFor(libraryId) <= kBigLibrary) {
    co_await whenQuiet([self = std::static_pointer_cast<LocalBackend>(shared_from_this()), libraryId] {
      return self->dropFolder(libraryId);
    });
    co_return;
  }
  // Marked before the reload, which then leaves the library out: it vanishes from the screens
  // before its rows do.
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
      // The dropped scan may still be writing, so its end is awaited. How it ended does not
      // matter, as its rows go anyway.
      co_await *scan;
    } catch (...) {
    }
  }
  // The mark in `removing_` lives in memory only, so a library whose removal did not start is
  // listed again at the next opening.
  if (closed_) co_return;
  std::exception_ptr failure;
  try {
    // Runs as a link of the rebuild chain, so that it takes its turn with the rebuilds. The worker
    // gets copies of the path and row and its own connection, because the main one belongs to the
    // UI thread.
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
    // Kept rather than raised at once, because the mark has to be taken away on either outcome.
    failure = std::current_exception();
  }
  removing_.erase(libraryId);
  if (failure) {
    // With the mark gone, the reload brings the library back into the lists before the caller
    // hears of the failure.
    reloadLibraries();
    std::rethrow_exception(failure);
  }
  if (!closed_) folderDropped(libraryId);
}

// Both ways of removing end here. The revision grows before the reload, because the reload
// notifies the listeners and they should find the new number.
void LocalBackend::folderDropped(const std::string& libraryId) {
  scans_->forget(libraryId);
  keptRows_->forgetLibrary(rowNumberOf(libraryId));
  ++revision_;
  reloadLibraries();
}

}  // namespace backends::local
