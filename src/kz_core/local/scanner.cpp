// The scan itself, in the worker: walk the folder, read what changed (tags are read ahead on a few threads, while
// rows, ids and messages keep the walk's order), write rows in batches, remove the rows of vanished files (kept
// aside for a while, for files that come back), and end with the staged index rebuild.
#include "kz_core/local/scanner.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unordered_map>
#include <utility>

#include <sqlite3.h>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/temporary_files.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "kz_core/local/audio_files.hpp"
#include "kz_core/local/folder_art.hpp"
#include "kz_core/local/kept_rows.hpp"
#include "kz_core/local/local_db.hpp"
#include "kz_core/local/track_snapshot.hpp"
#include "kz_core/tag_mapping/tag_mapping.hpp"
#include "tags/read.hpp"

namespace kz::local {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

/// Rows written in one transaction: about a tenth of a second of holding the write lock.
constexpr std::size_t kBatchSize = 2000;
constexpr auto kBatchAge = std::chrono::seconds(2);
constexpr auto kProgressEvery = std::chrono::milliseconds(250);
/// Files handed to the readers together, and how many such windows may be read ahead of the one being written;
/// a cancel wastes at most those reads.
constexpr std::size_t kReadAhead = 128;
constexpr std::size_t kWindowsAhead = 4;
constexpr unsigned kMaxReaders = 6;

std::string parentOf(const std::string& path) { return fs::path(path).parent_path().string(); }
std::string nameOf(const std::string& path) { return fs::path(path).filename().string(); }

bool strictlyInside(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() + 1 && path.substr(0, folder.size()) == folder && path[folder.size()] == '/';
}

/// One file in the walk's order, on its way through the read-ahead.
struct Candidate {
  std::string path;
  bool regular = false;
  std::int64_t mtimeMs = 0;
  std::int64_t size = 0;
  bool read = false;                                ///< new, changed or read by an older reader
  bool pictures = false;                            ///< ask the reader for pictures
  std::unique_ptr<::tags::AudioMetadata> metadata;  // held apart: the window moves candidates around
  FileTags tags;                                    ///< what the row gets from the tags or, without them, the path
};

/// Reads a file's tags and maps them to the row's values; a file that cannot be read is listed from its path.
void readTags(Candidate& c) {
  try {
    c.metadata = std::make_unique<::tags::AudioMetadata>(::tags::readMetadata(c.path, {.getImage = c.pictures}));
  } catch (const std::exception&) {
    c.metadata.reset();
  }
  const std::string folder = parentOf(c.path);
  c.tags = fileTagsOf(
      c.metadata.get(),
      {.title = fs::path(c.path).stem().string(), .album = nameOf(folder), .artist = nameOf(parentOf(folder))});
}

/// Threads that read the tags of the windows handed to them, for the whole scan, while the scan's own thread walks
/// on and writes the windows read before. A window is taken in order; whoever waits for one reads along in it.
class TagReaders {
 public:
  struct Window {
    std::vector<Candidate> files;
    std::vector<std::size_t> todo;  ///< the files to read, by place
    std::atomic<std::size_t> next{0};
    std::size_t done = 0;  // under the lock
  };

  TagReaders() {
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, kMaxReaders + 1) - 1;
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
  }
  ~TagReaders() {
    {
      std::lock_guard lock(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  TagReaders(const TagReaders&) = delete;
  TagReaders& operator=(const TagReaders&) = delete;

  std::shared_ptr<Window> read(std::vector<Candidate> files) {
    auto window = std::make_shared<Window>();
    window->files = std::move(files);
    for (std::size_t i = 0; i < window->files.size(); ++i)
      if (window->files[i].read && window->files[i].regular) window->todo.push_back(i);
    if (window->todo.empty()) return window;
    {
      std::lock_guard lock(lock_);
      queue_.push_back(window);
    }
    wake_.notify_all();
    return window;
  }

  /// Returns once every file of the window has been read.
  void wait(Window& window) {
    while (readOne(window)) {
    }
    std::unique_lock lock(lock_);
    read_.wait(lock, [&] { return window.done == window.todo.size(); });
  }

 private:
  bool readOne(Window& window) {
    const std::size_t i = window.next++;
    if (i >= window.todo.size()) return false;
    readTags(window.files[window.todo[i]]);
    std::lock_guard lock(lock_);
    if (++window.done == window.todo.size()) read_.notify_all();
    return true;
  }

  void serve() {
    while (true) {
      std::shared_ptr<Window> window;
      {
        std::unique_lock lock(lock_);
        wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        window = queue_.front();
      }
      if (!readOne(*window)) {
        std::lock_guard lock(lock_);
        if (!queue_.empty() && queue_.front() == window) queue_.pop_front();
      }
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, read_;
  std::deque<std::shared_ptr<Window>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

class Scanner {
 public:
  Scanner(const ScanRequest& request, LocalDb& db, const std::function<void(ScanProgress)>& post)
      : r_(request), db_(db), post_(post), folder_(trimmedFolder(request.folder)) {}

  void run();

 private:
  static std::string trimmedFolder(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }

  void report(bool done = false, bool rebuilding = false, std::optional<std::string> error = std::nullopt) {
    post_({found_, changed_, done, rebuilding, std::move(error)});
  }

  /// Notes that a file was fed (`row` is its place in the stamps); false when it had been already. A full scan's
  /// walk lists each folder once and follows no link, so it meets each path once: only a scan of given paths, which
  /// may name a file and its folder both, keeps the paths the stamps lack (a first scan of 100,000 files would keep
  /// all of them, 12 MB, to its end).
  bool markSeen(const std::string& path, std::size_t row) {
    if (row == StampTable::npos) return full_ || seenOthers_.insert(path).second;
    if (seenRows_[row]) return false;
    seenRows_[row] = true;
    return true;
  }

  bool wasSeen(const std::string& path) const {
    const std::size_t row = stamps_.rowOf(path);
    return row == StampTable::npos ? seenOthers_.count(path) != 0 : seenRows_[row];
  }

  /// One level of a folder, links not followed; none when it cannot be listed.
  std::optional<std::vector<std::string>> listFolder(const std::string& folder) {
    auto entries = listEntries(folder);
    if (!entries) return std::nullopt;
    std::vector<std::string> out;
    for (auto& entry : *entries) out.push_back(std::move(entry.path));
    return out;
  }

  /// The cached listing of a folder: entry name to listed path.
  const std::map<std::string, std::string>* listing(const std::string& folder) {
    auto it = listings_.find(folder);
    if (it == listings_.end()) {
      std::optional<std::map<std::string, std::string>> names;
      if (auto entries = listFolder(folder)) {
        names.emplace();
        for (auto& e : *entries) names->emplace(nameOf(e), e);
      }
      it = listings_.emplace(folder, std::move(names)).first;
    }
    return it->second ? &*it->second : nullptr;
  }

  bool gone(const std::string& path) {
    if (!strictlyInside(path, folder_) || outOfReachAt(path)) return false;
    const std::string parent = parentOf(path);
    if (const auto* names = listing(parent)) return !names->count(nameOf(path));
    return gone(parent);
  }

  /// Notes what a listed folder says of mount points; false when the folder is out of reach. One that was a mount
  /// point and now lists empty, or lies on the device of the folder above it, looks exactly like a disk or share
  /// that is not mounted: its rows stay. A rescan the user asks for takes one that lists files at its word.
  bool reachable(const std::string& folder, bool empty, std::uint64_t device,
                 std::optional<std::uint64_t> parentDevice) {
    if (mounts_.count(folder)) looked_.insert(folder);
    const bool mounted = parentDevice && device != *parentDevice;
    if (mounts_.count(folder) && (empty || (!mounted && !r_.trustEmpty))) {
      outOfReach_.add(folder);
      return false;
    }
    if (mounted) foundMounts_[folder] = device;
    return true;
  }

  /// Whether a path lies in a folder that was a mount point and is out of reach now (looked at once per scan).
  bool outOfReachAt(const std::string& path) {
    for (const auto& [mount, device] : mounts_) {
      if (path != mount && !strictlyInside(path, mount)) continue;
      auto [it, fresh] = mountChecked_.emplace(mount, false);
      if (fresh) {
        std::uint64_t now = 0;
        if (auto entries = listEntries(mount, &now))
          it->second = !reachable(mount, entries->empty(), now, deviceOf(parentOf(mount)));
      }
      if (it->second) return true;
    }
    return false;
  }

  /// Walks a folder depth first in UTF-16 order of the full paths, feeding each file; stops when cancelled.
  /// `parentDevice` is the device of the folder above it, when known.
  bool walk(const std::string& folder, std::optional<std::uint64_t> parentDevice) {
    std::uint64_t device = 0;
    auto entries = listEntries(folder, &device);
    if (!entries) {
      unreadable_.add(folder);
      return true;
    }
    if (!reachable(folder, entries->empty(), device, parentDevice)) return true;
    if (mountParents_.count(folder)) listed_.insert(folder);
    std::sort(entries->begin(), entries->end(), [](const FolderEntry& a, const FolderEntry& b) {
      const int order = base::text::compareUtf16(a.path, b.path);
      return order != 0 ? order < 0 : a.path < b.path;
    });
    // Before any subfolder is walked, so that one folder is open at a time; a file not looked at this way is
    // looked at by its path when it is fed.
    statAudioFiles(folder, *entries);
    for (const auto& entry : *entries) {
      switch (entry.kind) {
        case EntryKind::file:
          // A temporary that a write cut short left is never a track; it goes unless its writer is still at it.
          if (base::temporaryWriter(std::string_view(entry.path).substr(entry.path.rfind('/') + 1))) {
            base::removeLeftover(entry.path);
            break;
          }
          if (!feed(entry.path, entry.stat ? &*entry.stat : nullptr)) return false;
          break;
        case EntryKind::folder:
          if (!walk(entry.path, device)) return false;
          break;
        default:
          break;  // links and other entries are never followed
      }
    }
    return true;
  }

  /// The first steps of considering a file, in walk order; the rest happens when its window is finished. `known` is
  /// what stat already said of it, if anything. False when the scan was cancelled.
  bool feed(const std::string& path, const struct stat* known = nullptr) {
    if (r_.cancel.cancelled()) return false;
    if (!isAudioFile(path)) return true;
    const std::size_t row = stamps_.rowOf(path);
    if (!markSeen(path, row)) return true;
    Candidate c;
    c.path = path;
    struct stat st{};
    if (known != nullptr) st = *known;
    if ((known != nullptr || ::stat(path.c_str(), &st) == 0) && S_ISREG(st.st_mode)) {
      c.regular = true;
      c.mtimeMs = mtimeMsOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
      c.size = static_cast<std::int64_t>(st.st_size);
      const TrackStamps* stored = row == StampTable::npos ? nullptr : &stamps_.at(row);
      c.read = !stored || stored->mtimeMs != c.mtimeMs || stored->size != c.size || stored->reader < kScanReaderVersion;
      if (c.read) {
        const std::string folder = parentOf(path);
        c.pictures = art_.wantsPictures(folder);
      }
    }
    window_.push_back(std::move(c));
    if (window_.size() < kReadAhead) return true;
    handOver();
    while (ahead_.size() > kWindowsAhead)
      if (!finishOldest()) return false;
    return true;
  }

  void handOver() {
    if (!window_.empty()) ahead_.push_back(readers_.read(std::move(window_)));
    window_.clear();
  }

  /// Finishes every file fed so far, in order. False when the scan was cancelled.
  bool flush() {
    handOver();
    while (!ahead_.empty())
      if (!finishOldest()) return false;
    return true;
  }

  /// Waits for the oldest window's tags and finishes each of its files in order. False when the scan was cancelled.
  bool finishOldest() {
    const auto window = std::move(ahead_.front());
    ahead_.pop_front();
    readers_.wait(*window);
    for (auto& c : window->files) {
      if (r_.cancel.cancelled()) return false;
      ++found_;
      if (c.regular && c.read) {
        // A new path with the size and time of a known row may be that row's file moved: it waits for the end,
        // when the vanished rows are known.
        if (stamps_.rowOf(c.path) == StampTable::npos && knownStamps_.count(StampKey{c.size, c.mtimeMs})) {
          arrivals_.push_back(rowFor(c));
        } else {
          if (pending_.capacity() == 0) pending_.reserve(kBatchSize);
          pending_.push_back(rowFor(c));
        }
        ++changed_;
      }
      if (!pending_.empty() && (pending_.size() >= kBatchSize || Clock::now() - lastWrite_ > kBatchAge)) {
        writePending();
        lastWrite_ = Clock::now();
      }
      if (found_ == 1 || Clock::now() - lastProgress_ >= kProgressEvery) {
        lastProgress_ = Clock::now();
        report();
      }
    }
    return true;
  }

  TrackWrite rowFor(Candidate& c) {
    const ::tags::AudioMetadata* metadata = c.metadata.get();
    TrackWrite w;
    w.libraryId = r_.libraryId;
    w.path = c.path;
    w.mtimeMs = c.mtimeMs;
    w.size = c.size;
    w.artPath = art_.artFor(parentOf(c.path), metadata);
    w.codec = codecFor(c.path, metadata);
    w.tags = std::move(c.tags);
    return w;
  }

  /// Ends a batch that changed rows. The connection runs without triggers, so the batch moves the rebuild
  /// generation itself, once, as a rebuild on another connection must see that something changed.
  void commitRows() {
    db_.db().exec("UPDATE rebuild_gen SET v = v + 1 WHERE id = 1");
    db_.db().exec("COMMIT");
  }

  /// Hands the pending rows to a thread of their own once the batch before them is written, so that the walk goes
  /// on meanwhile. Nothing else uses the connection until `settleWrites`. The scan fills two buffers of a batch's
  /// size by turns: a written batch's rows are freed as soon as it is written, and its buffer, kept, takes the rows
  /// after the next. Grown row by row instead, each batch's buffer was made again in a dozen steps of up to 2.2 MB,
  /// each left behind in the heap between the rows' texts.
  void writePending() {
    auto spare = settleWrites();
    spare.reserve(kBatchSize);
    writing_ = std::async(std::launch::async, [this, batch = std::exchange(pending_, std::move(spare))]() mutable {
      write(batch);
      batch.clear();
      return std::move(batch);
    });
  }

  /// Waits for the rows handed over and answers their emptied buffer; a failed write ends the scan here.
  std::vector<TrackWrite> settleWrites() {
    if (!writing_.valid()) return {};
    return writing_.get();
  }

  void write(const std::vector<TrackWrite>& writes) {
    std::vector<TrackSnapshot> taken;
    db_.db().exec("BEGIN IMMEDIATE");
    try {
      for (const auto& w : writes) {
        if (stamps_.rowOf(w.path) == StampTable::npos) bringBack(takeKeptAt(w.path), w.path, taken);
        db_.upsertTrack(w);
      }
      commitRows();
    } catch (...) {
      db_.db().exec("ROLLBACK");
      keepAgain(std::move(taken));
      throw;
    }
  }

  std::optional<TrackSnapshot> takeKeptAt(const std::string& path) {
    return r_.kept ? r_.kept->takeAt(r_.libraryId, path) : std::nullopt;
  }

  /// A row that an earlier scan removed comes back under its old id at the file's path, before the file's read is
  /// written into it, so that what is keyed by the id applies to the file again.
  void bringBack(std::optional<TrackSnapshot> row, const std::string& path, std::vector<TrackSnapshot>& taken) {
    if (!row) return;
    restoreTrack(db_.db(), *row, path);
    taken.push_back(std::move(*row));
  }

  /// Rows taken for a batch that was rolled back wait again.
  void keepAgain(std::vector<TrackSnapshot> taken) {
    if (r_.kept && !taken.empty()) r_.kept->keep(std::move(taken), keptEpoch_);
  }

  /// Writes the files that waited for the end. One whose size and modification time match exactly one vanished
  /// row, and no other arrival, is that row's file moved: the row follows it to the new path and is then updated
  /// from the file, so it keeps its id, rating, plays and playlist places. A match that is not one to one carries
  /// nothing over. The rows carried over leave `doomed`. Otherwise the row an earlier scan removed at the file's
  /// path comes back, or else the one such row with its size and time when no vanished row and no other arrival
  /// has them.
  void writeArrivals(std::vector<std::int64_t>& doomed) {
    if (arrivals_.empty()) return;
    // Rows kept at an arrival's own path go to that file, before any other arrival is matched by its stamps.
    std::map<std::string, TrackSnapshot> keptAt;
    for (const auto& w : arrivals_)
      if (auto row = takeKeptAt(w.path)) keptAt.emplace(w.path, std::move(*row));
    std::vector<TrackSnapshot> taken;
    const std::unordered_set<std::int64_t> doomedIds(doomed.begin(), doomed.end());
    std::map<StampKey, std::vector<std::int64_t>> vanished;
    for (const auto& [path, stamps] : stamps_)
      if (doomedIds.count(stamps.id)) vanished[StampKey{stamps.size, stamps.mtimeMs}].push_back(stamps.id);
    std::map<StampKey, int> arriving;
    for (const auto& w : arrivals_) ++arriving[StampKey{w.size, w.mtimeMs}];
    std::unordered_set<std::int64_t> carried;
    db_.db().exec("BEGIN IMMEDIATE");
    try {
      for (const auto& w : arrivals_) {
        const StampKey key{w.size, w.mtimeMs};
        const auto match = vanished.find(key);
        if (match != vanished.end() && match->second.size() == 1 && arriving[key] == 1) {
          db_.renameTrack(match->second.front(), w.path);
          carried.insert(match->second.front());
        } else if (auto at = keptAt.find(w.path); at != keptAt.end()) {
          bringBack(std::move(at->second), w.path, taken);
          keptAt.erase(at);
        } else if (match == vanished.end() && arriving[key] == 1 && r_.kept) {
          bringBack(r_.kept->takeMatching(r_.libraryId, w.size, w.mtimeMs), w.path, taken);
        }
        db_.upsertTrack(w);
      }
      commitRows();
    } catch (...) {
      db_.db().exec("ROLLBACK");
      for (auto& [path, row] : keptAt) taken.push_back(std::move(row));
      keepAgain(std::move(taken));
      throw;
    }
    // What is left of `keptAt` was kept at a path that a moved row now holds: it has no file to come back to.
    arrivals_.clear();
    std::erase_if(doomed, [&](std::int64_t id) { return carried.count(id) != 0; });
  }

  /// Removes the rows of vanished files; what they hold waits in the kept rows, in case their files come back.
  void deleteRows(const std::vector<std::int64_t>& ids) {
    std::vector<TrackSnapshot> kept;
    db_.db().exec("BEGIN IMMEDIATE");
    try {
      if (r_.kept)
        for (auto id : ids) {
          if (kept.size() >= kMostKeptRows) break;
          if (auto row = snapshotTrack(db_.db(), id)) {
            // Tag changes still waiting for the file are not kept: whatever file comes to the path later may be
            // another one, which must never be written with them.
            row->waiting.reset();
            kept.push_back(std::move(*row));
          }
        }
      db_.deleteTracks(ids);
      commitRows();
    } catch (...) {
      db_.db().exec("ROLLBACK");
      throw;
    }
    if (r_.kept) r_.kept->keep(std::move(kept), keptEpoch_);
  }

  bool limitedScan();
  void finish();

  /// Marks the rows that this scan could not look at, and those it could look at again, and records the mount
  /// points as they are now: those found, those out of reach, and those it did not come to.
  void noteReach(const std::vector<std::int64_t>& away, const std::vector<std::int64_t>& back) {
    std::map<std::string, std::uint64_t> mounts = foundMounts_;
    for (const auto& [path, device] : mounts_)
      if (outOfReach_.covers(path) || (!looked_.count(path) && !listed_.count(parentOf(path))))
        mounts.emplace(path, device);
    if (away.empty() && back.empty() && mounts == mounts_) return;
    db_.db().exec("BEGIN IMMEDIATE");
    try {
      db_.markReachable(away, false);
      db_.markReachable(back, true);
      if (mounts != mounts_) db_.replaceMountPoints(r_.libraryId, mounts);
      db_.db().exec("COMMIT");
    } catch (...) {
      db_.db().exec("ROLLBACK");
      throw;
    }
  }

  enum class Root { listed, unreachable, empty };
  /// What listing the root says. An unmounted share lists as an empty folder, and taking that for the truth would
  /// delete every track with its ratings and places: unless the request trusts it, an empty root of a library with
  /// rows is held apart, and the scan deletes nothing.
  Root root() {
    std::uint64_t device = 0;
    auto entries = listEntries(folder_, &device);
    if (!entries || !reachable(folder_, entries->empty(), device, deviceOf(parentOf(folder_))))
      return Root::unreachable;
    if (entries->empty() && !stamps_.empty() && !r_.trustEmpty) return Root::empty;
    return Root::listed;
  }

  /// Lets go of what the walk kept to tell the files and folders it met from those it had not (for a first scan of
  /// 100,000 files, 14 MB of their paths), which nothing after it reads, so that the rebuild's own memory does not
  /// come on top of it.
  void forgetWalk() {
    stamps_ = {};
    seenRows_ = {};
    seenOthers_ = {};
    listings_ = {};
    looked_ = {};
    listed_ = {};
    mountChecked_ = {};
    knownStamps_ = {};
    gonePaths_ = {};
  }

  /// The last message's error for a root that is not listed: a folder held apart as empty says what would clear it.
  std::string rootError(Root root) const {
    return root == Root::empty ? r_.folder + " is empty. Rescan it to remove its tracks" : "Can't reach " + r_.folder;
  }

  const ScanRequest& r_;
  LocalDb& db_;
  const std::function<void(ScanProgress)>& post_;
  const std::string folder_;
  const bool full_ = !r_.paths.has_value();

  std::int64_t found_ = 0;
  std::int64_t changed_ = 0;
  Clock::time_point lastProgress_ = Clock::now();
  Clock::time_point lastWrite_ = Clock::now();

  StampTable stamps_;
  // The files fed so far: a mark for each row of the stamps, and the paths of the files the database lacks.
  std::vector<bool> seenRows_;
  std::unordered_set<std::string> seenOthers_;
  FolderArt art_{r_.artFolder};
  std::unordered_map<std::string, std::optional<std::map<std::string, std::string>>> listings_;
  PathSet unreadable_;
  // Mount points: as the last scan recorded them, as this one found them, those out of reach now, and which of
  // them, and of the folders above them, this scan has looked at and listed (only those: the rest of the walk's
  // folders would cost a path each).
  std::map<std::string, std::uint64_t> mounts_;
  std::unordered_set<std::string> mountParents_;
  std::map<std::string, std::uint64_t> foundMounts_;
  PathSet outOfReach_;
  std::unordered_map<std::string, bool> mountChecked_;
  std::unordered_set<std::string> looked_;
  std::unordered_set<std::string> listed_;
  PathSet goneSet_;
  std::vector<std::string> gonePaths_;
  PathSet walked_;
  TagReaders readers_;
  std::vector<Candidate> window_;                          ///< files fed, not yet handed to the readers
  std::deque<std::shared_ptr<TagReaders::Window>> ahead_;  ///< windows being read, oldest first
  std::vector<TrackWrite> pending_;
  std::future<std::vector<TrackWrite>> writing_;  ///< the batch being written
  /// Size and modification time, which a file keeps when it is moved or renamed.
  using StampKey = std::pair<std::int64_t, std::int64_t>;
  std::set<StampKey> knownStamps_;
  std::vector<TrackWrite> arrivals_;  ///< new paths that may be known rows moved
  std::int64_t keptEpoch_ = 0;
};

bool Scanner::limitedScan() {
  std::unordered_set<std::string> handledFolders;
  auto markGone = [&](const std::string& path) {
    if (gone(path)) {
      goneSet_.add(path);
      gonePaths_.push_back(path);
    }
  };
  for (const auto& given : *r_.paths) {
    if (r_.cancel.cancelled()) return false;
    if (!strictlyInside(given, folder_) || outOfReachAt(given)) continue;
    if (entryKindOf(given) == EntryKind::none) {
      markGone(given);
      continue;
    }
    std::string path = given;
    if (const auto* names = listing(parentOf(given)))
      if (auto it = names->find(nameOf(given)); it != names->end()) path = it->second;
    if (wasSeen(path) || handledFolders.count(path)) continue;
    const EntryKind kind = entryKindOf(path);
    if (kind == EntryKind::folder) {
      handledFolders.insert(path);
      walked_.add(path);
      if (!walk(path, deviceOf(parentOf(path)))) return false;
    } else if (kind == EntryKind::file) {
      if (!feed(path)) return false;
    }
  }
  // The reader pass: every row of an older reader is read again.
  for (const auto& [path, stamps] : stamps_) {
    if (r_.cancel.cancelled()) return false;
    if (stamps.reader >= kScanReaderVersion || goneSet_.covers(path) || outOfReachAt(path)) continue;
    if (entryKindOf(path) == EntryKind::none) {
      markGone(path);
      continue;
    }
    if (!feed(path)) return false;
  }
  return true;
}

void Scanner::run() {
  if (!listFolder(folder_)) {
    report(true, false, "Can't reach " + r_.folder);
    return;
  }
  stamps_ = db_.trackStamps(r_.libraryId);
  mounts_ = db_.mountPoints(r_.libraryId);
  for (const auto& [mount, device] : mounts_) mountParents_.insert(parentOf(mount));
  seenRows_.assign(stamps_.size(), false);
  for (const auto& [path, stamps] : stamps_) knownStamps_.insert(StampKey{stamps.size, stamps.mtimeMs});
  if (r_.kept) {
    keptEpoch_ = r_.kept->epochOf(r_.libraryId);
    knownStamps_.merge(r_.kept->stampsOf(r_.libraryId));
  }
  if (const Root state = root(); state != Root::listed) {
    report(true, false, rootError(state));
    return;
  }
  base::ensureFolder(r_.artFolder, 0755);
  const bool finished = full_ ? walk(folder_, deviceOf(parentOf(folder_))) : limitedScan();
  if (!finished || !flush() || r_.cancel.cancelled()) {
    settleWrites();
    report(true);
    return;
  }
  finish();
}

void Scanner::finish() {
  settleWrites();
  if (!pending_.empty()) write(pending_);
  pending_.clear();
  const Root rootState = root();
  const bool reach = rootState == Root::listed;
  const bool rootUnreadable = unreadable_.covers(folder_);
  std::vector<std::string> missing;
  for (const auto& path : gonePaths_)
    if (entryKindOf(path) == EntryKind::none) missing.push_back(path);
  const PathSet missingSet(missing);
  std::vector<std::int64_t> doomed, away, back;
  if (reach && !rootUnreadable) {
    std::size_t row = 0;
    for (const auto& [path, stamps] : stamps_) {
      const bool seen = seenRows_[row++];
      if (missingSet.covers(path)) {
        doomed.push_back(stamps.id);
        continue;
      }
      if (seen) {
        if (!stamps.reachable) back.push_back(stamps.id);
        continue;
      }
      const bool unlisted = unreadable_.covers(path) || outOfReach_.covers(path);
      if (unlisted && stamps.reachable) away.push_back(stamps.id);
      if (unlisted || (!full_ && !walked_.covers(path))) continue;
      doomed.push_back(stamps.id);
    }
  }
  writeArrivals(doomed);
  if (!doomed.empty()) deleteRows(doomed);
  if (reach && !rootUnreadable) noteReach(away, back);
  // A full scan that changed nothing leaves out the rebuild when nothing it reads has changed since the last one.
  const bool same = changed_ == 0 && doomed.empty();
  if ((full_ || !same) && !(same && db_.indexCurrent(r_.libraryId))) {
    report(false, true);
    forgetWalk();
    // The rebuild reads the library through in order and sorts it: a smaller cache, which also bounds what its
    // sorts keep in memory before they spill to the temporary file, costs it no measurable time.
    db_.db().exec("PRAGMA cache_size=-2048");
    db_.rebuildIndexStaged(r_.libraryId);
  }
  if (full_ && reach && !rootUnreadable) db_.markScanned(r_.libraryId);
  std::optional<std::string> error;
  if (!reach) {
    error = rootError(rootState);
  } else if (!outOfReach_.empty() || !unreadable_.empty()) {
    // "Can't reach /m/nas", "Couldn't read 3 folders", or both, one after the other.
    const auto naming = [](std::string_view what, const PathSet& set) {
      return std::string(what) + (set.size() == 1 ? set.paths().front() : std::to_string(set.size()) + " folders");
    };
    std::vector<std::string> parts;
    if (!outOfReach_.empty()) parts.push_back(naming("Can't reach ", outOfReach_));
    if (!unreadable_.empty()) parts.push_back(naming("Couldn't read ", unreadable_));
    error = base::text::join(parts, ". ");
  }
  report(true, false, std::move(error));
}

/// The worker's entry: its own connection for the whole scan.
void scanEntry(const ScanRequest& request, const std::function<void(ScanProgress)>& post) {
  LocalDb db = LocalDb::open(request.databasePath);
  // Commits reach the disk with the log's checkpoints rather than one by one: a crash can lose only the last rows
  // written, whose files the next scan reads again since their stamps went with them.
  db.db().exec("PRAGMA synchronous=NORMAL");
  // The scan writes the library and reads it back whole once, for the rebuild. The page cache of the connections that
  // browse would keep tens of MB of those pages to the scan's end, and the map would keep every page it read
  // resident as well: a small cache and no map leave them to the system's own cache.
  db.db().exec("PRAGMA cache_size=-8192; PRAGMA mmap_size=0");
  // The rebuild at the scan's end copies the library's tracks, artists, albums and credits into staging tables and
  // sorts them: kept in memory, as the browsing connections keep theirs, a first scan of 100,000 tracks held about
  // 30 MB of them at its end. In a temporary file behind a small cache of its own they cost the system's file cache
  // instead, and the rebuild is not measurably slower.
  db.db().exec("PRAGMA temp_store=FILE; PRAGMA temp.cache_size=-2048");
  // Without the triggers that move the rebuild generation for each row and credit: each batch moves it once.
  sqlite3_db_config(db.db().handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  try {
    Scanner(request, db, post).run();
  } catch (const std::exception& error) {
    post({0, 0, true, false, std::string(error.what())});
  }
  db.close();
}

/// Hands the messages to the callback on the UI thread until the last one.
struct Relay {
  std::function<void(ScanProgress)> onProgress;
  bool finished = false;

  void deliver(const ScanProgress& progress) {
    if (finished) return;
    finished = progress.done;
    onProgress(progress);
  }
};

}  // namespace

base::Task<> scanLibrary(ScanRequest request, std::function<void(ScanProgress)> onProgress) {
  auto relay = std::make_shared<Relay>(Relay{std::move(onProgress)});
  auto worker = std::make_unique<base::Worker>("scan");
  // Posted from the worker; base::post keeps their order, and the job's outcome comes after them.
  std::function<void(ScanProgress)> post = [relay](ScanProgress progress) {
    base::post([relay, progress] { relay->deliver(progress); });
  };
  std::optional<std::string> failure;
  try {
    co_await worker->run([request, post] { scanEntry(request, post); });
  } catch (const base::Cancelled&) {
  } catch (const std::exception& error) {
    failure = error.what();
  }
  // The worker's thread is joined here, so that nothing of the job outlives it on the other thread.
  worker->stop();
  worker.reset();
  if (!relay->finished) relay->deliver({0, 0, true, false, failure.value_or("The scan stopped")});
}

}  // namespace kz::local
