// Deleting audio files with undo: a deleted file takes a held name in its own folder and leaves the library at
// once; when its hold ends it goes to the desktop's trash, and undo puts it and its rows back as they were.
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdio.h>
#include <system_error>

#include "backends/local/held_files.hpp"
#include "backends/local/local_backend.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "kz_core/ids.hpp"

namespace backends::local {

namespace fs = std::filesystem;
using kz::local::rowNumberOf;

namespace {

constexpr std::string_view kGoneAlready = "The file is gone already.";
constexpr std::string_view kCantChange = "That file can't be changed.";
constexpr std::string_view kInUse = "The file is in use, perhaps playing. Try again in a moment.";
constexpr std::string_view kGoneToTrash = "It has gone to the Recycle Bin.";

// Gives the user's wording for the codes a person can act on; for any other code the caller's own
// text stands.
std::string textForCode(int code, std::string own) {
  switch (code) {
    case ENOENT:
      return std::string(kGoneAlready);
    case EACCES:
    case EPERM:
    case EROFS:
      return std::string(kCantChange);
    case EBUSY:
    case ETXTBSY:
      return std::string(kInUse);
    default:
      return own;
  }
}

// Looks at the name itself without following links, so a dangling link counts as there. A failure
// other than a missing file throws, because taking an unreadable folder for an empty place could
// lead to a wrong rename.
bool exists(const std::string& path) {
  std::error_code error;
  bool there = fs::symlink_status(path, error).type() != fs::file_type::not_found;
  if (error && error != std::errc::no_such_file_or_directory) throw FileSystemError(error.message(), error.value());
  return there;
}

// Waits for every task even after a failure, so the answer comes only once all files are settled.
// The failure reported is the first in list order, not the first in time.
base::Task<std::optional<std::string>> firstFailureOf(std::vector<base::Task<std::optional<std::string>>> all) {
  std::optional<std::string> first;
  for (auto& one : all) {
    auto text = co_await one;
    if (text && !first) first = text;
  }
  co_return first;
}

// SQLite types each value and not just the column, so the type is asked cell by cell and rowBack
// can bind the same kind again. Null becomes nullptr.
CellValue cellOf(base::Statement& s, int column) {
  switch (s.columnType(column)) {
    case base::ColumnType::integer:
      return s.columnInt(column);
    case base::ColumnType::real:
      return s.columnReal(column);
    case base::ColumnType::text:
      return s.columnText(column);
    case base::ColumnType::blob:
      return s.columnBlob(column);
    case base::ColumnType::null:
      break;
  }
  return nullptr;
}

}  // namespace

// Also sorts errors: a file system failure gives a text to show, anything else gives nullopt.
// Callers rethrow on nullopt, so an unrelated error is not passed off as a file problem.
std::optional<std::string> fileFailureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FileSystemError& e) {
    return textForCode(e.code(), e.what());
  } catch (const fs::filesystem_error& e) {
    std::string own = e.what();
    // The library's text has a prefix of 18 characters and the paths in brackets: "filesystem
    // error: cannot remove: Is a directory [/m/a]" becomes "cannot remove: Is a directory".
    if (own.starts_with("filesystem error: ")) own = own.substr(18);
    if (auto bracket = own.find(" ["); bracket != std::string::npos) own = own.substr(0, bracket);
    return textForCode(e.code().value(), own);
  } catch (...) {
    return std::nullopt;
  }
}

// Renames without ever replacing a file where the kernel can promise that in one step. inTheWay is
// the message for a name already taken, since only the caller knows what that means to the user.
void renameFile(const fs::path& from, const fs::path& to, const std::string& inTheWay) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  const int code = errno;
  if (code == EEXIST) throw FileSystemError(inTheWay, code);
  // Only these two codes say that the flag or the call is not supported; every other failure is
  // final and must not reach the plain rename below.
  if (code != EINVAL && code != ENOSYS)
    throw FileSystemError(std::error_code(code, std::generic_category()).message(), code);
  // A file system without the no-replace flag: test, then rename.
  if (exists(to.string())) throw FileSystemError(inTheWay, EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw FileSystemError(std::error_code(errno, std::generic_category()).message(), errno);
}

// Writes an array of objects with "path" and "held", the two keys finishHeldFromLastTime reads
// back.
std::string heldListText(const std::vector<std::pair<std::string, std::string>>& files) {
  base::Json list = base::Json::array();
  for (const auto& [path, held] : files) list.push_back({{"path", path}, {"held", held}});
  return base::json::dump(list);
}

std::string LocalBackend::deletedFilesGo() const { return "to the Recycle Bin"; }

bool LocalBackend::canDeleteFile(const kz::Track& track) const {
  const auto& path = track->mediaKey;
  if (path.empty() || !kz::local::rowOf(track->id, kz::local::kTrack)) return false;
  // The slash keeps a sibling folder out, and the length asks for a name after it: with the root
  // "/music", "/music/a.mp3" passes, while "/music2/a.mp3" and "/music/" do not.
  for (const auto& [id, root] : paths_)
    if (path.size() > root.size() + 1 && path.starts_with(root + "/")) return true;
  return false;
}

// Uses the same test as canDeleteFile but answers the library's id. When one root lies within
// another, the first match in the order of paths_ wins.
std::optional<std::string> LocalBackend::libraryHolding(const std::string& path) const {
  for (const auto& [id, root] : paths_)
    if (path.size() > root.size() + 1 && path.starts_with(root + "/")) return id;
  return std::nullopt;
}

// Goes in four steps: remember each track's rows, list all files as held, rename them one by one,
// then rescan the libraries concerned. A file that fails is left out of out.held and the others go
// on; only the first failure's text is kept. out.gone settles later, when each held file has been
// trashed or restored.
base::Task<kz::FilesDeleted> LocalBackend::deleteFiles(std::vector<std::string> trackIds, std::chrono::milliseconds) {
  kz::FilesDeleted out;
  std::vector<base::Task<std::optional<std::string>>> completions;
  std::vector<std::pair<std::string, std::vector<std::string>>> rescans;
  // Weak, so that a running hold timer does not keep the source alive.
  std::weak_ptr<LocalBackend> weak = std::static_pointer_cast<LocalBackend>(shared_from_this());
  struct Asked {
    std::string id;
    std::int64_t row = 0;
    std::shared_ptr<HeldFile> file;
  };
  std::vector<Asked> asked;
  for (const auto& id : trackIds) {
    const auto row = rowNumberOf(id);
    auto file = std::make_shared<HeldFile>();
    {
      auto s = main().db().prepare("SELECT * FROM tracks WHERE id = ?");
      s.bind(1, row);
      if (!s.step()) {
        if (!out.firstFailure) out.firstFailure = std::string(kGoneAlready);
        continue;
      }
      // Takes whatever columns the table has by name, so that rowBack can write the full row again
      // without a column list to maintain here.
      for (int c = 0; c < s.columnCount(); ++c) {
        auto name = s.columnName(c);
        if (name == "path") file->path = s.columnText(c);
        if (name == "library_id") file->library = kz::local::idOf(kz::local::kLibrary, s.columnInt(c));
        file->row.emplace_back(std::move(name), cellOf(s, c));
      }
    }
    {
      auto w = main().db().prepare("SELECT changes, cover FROM waiting_tags WHERE track_id = ?");
      w.bind(1, row);
      // Two kinds of absence are kept apart: no waiting row at all, and a waiting row whose cover
      // is null.
      if (w.step()) file->waiting.emplace(w.columnText(0), w.isNull(1) ? std::nullopt : std::optional(w.columnBlob(1)));
    }
    {
      // Read before the rename: once the file has its held name, nothing may fail before it is listed as held.
      auto entries = main().db().prepare("SELECT playlist_id, position FROM playlist_items WHERE track_id = ?");
      entries.bind(1, row);
      while (entries.step()) file->entries.emplace_back(entries.columnInt(0), entries.columnInt(1));
    }
    // The suffix goes onto the full path, so the held file stays in its own folder and the rename
    // never crosses file systems.
    file->held = file->path + std::string(kHeldSuffix);
    asked.push_back({id, row, std::move(file)});
  }
  // Every file is listed before any takes its held name: a process that dies in between leaves listed names with no
  // file under them, which the next start skips, and never a held file that nothing will trash or put back.
  const auto before = held_.size();
  for (const auto& a : asked) held_.emplace_back(a.row, a.file);
  try {
    saveHeldList();
  } catch (...) {
    // Nothing has suspended since the entries were added, so cutting back to the old size removes
    // just these. No file has been renamed yet, and clearing asked skips the renames.
    held_.resize(before);
    auto text = fileFailureText(std::current_exception());
    if (!text) throw;
    if (!out.firstFailure) out.firstFailure = *text;
    asked.clear();
  }
  for (const auto& [id, row, file] : asked) {
    try {
      renameFile(file->path, file->held, "A file of that name is in the way");
    } catch (...) {
      // Compares the file object and not the row, so another entry for the same track stays.
      std::erase_if(held_, [&file](const auto& h) { return h.second == file; });
      auto text = fileFailureText(std::current_exception());
      if (!text) throw;
      if (!out.firstFailure) out.firstFailure = *text;
      continue;
    }
    file->timer = base::after(kHoldTime, [weak, row] {
      if (auto self = weak.lock()) base::spawn(self->finishHeld(row));
    });
    out.held.push_back(id);
    // Taken before anything can settle the file, so that out.gone hears of it whether it is
    // trashed or restored.
    completions.push_back(file->done.task());
    // Groups the paths by library, so that each library is enqueued once with all its files.
    auto place = std::find_if(rescans.begin(), rescans.end(), [&](auto& r) { return r.first == file->library; });
    if (place == rescans.end()) place = rescans.insert(rescans.end(), {file->library, {}});
    place->second.push_back(file->path);
  }
  // The list again, without the files that kept their names.
  if (out.held.size() != asked.size()) saveHeldList();
  if (!rescans.empty()) {
    for (auto& [library, paths] : rescans) enqueue(library, paths);
    co_await run();
  }
  out.gone = firstFailureOf(std::move(completions));
  co_return out;
}

// Whoever takes the entry settles the file. As it leaves held_ before any wait, the timer's
// finishHeld and an undo cannot both act on it; the later one gets nullptr.
std::shared_ptr<HeldFile> LocalBackend::takeHeld(std::int64_t row) {
  auto it = std::find_if(held_.begin(), held_.end(), [&](auto& h) { return h.first == row; });
  if (it == held_.end()) return nullptr;
  auto file = it->second;
  held_.erase(it);
  file->timer.cancel();
  return file;
}

// Hands the file to the trash under its own name when that name is free, so that it does not lie
// there under the held one. If a new file has the old place, that one is left alone and the held
// name goes to the trash.
base::Task<> LocalBackend::trashHeld(std::string path, std::string held) {
  if (exists(path)) {
    co_await trash_(held);
    co_return;
  }
  renameFile(held, path, "A file is at its old place again");
  co_await trash_(path);
}

base::Task<> LocalBackend::finishHeld(std::int64_t row) {
  // After closing, the file keeps its held name and its place in the saved list, and the next
  // start finishes it.
  if (closed_) co_return;
  auto file = takeHeld(row);
  if (!file) co_return;
  std::optional<std::string> failure;
  // The error is kept for later because a coroutine cannot co_await inside a catch block, and the
  // recovery below has to wait.
  std::exception_ptr error;
  try {
    co_await trashHeld(file->path, file->held);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    failure = fileFailureText(error);
    if (!failure) std::rethrow_exception(error);
    base::log("the trash refused a deleted file: {}", *failure);
    // The file is back under its own name when the trash was handed it there, or when that name is free now.
    // When a new file holds the name, the old rows stay away from it and the held file stays listed.
    bool back = false;
    try {
      // trashHeld may have renamed the file before the trash refused it, so a missing held name
      // can mean that the file is already back at its path.
      if (!exists(file->held)) {
        back = exists(file->path);
      } else if (!exists(file->path)) {
        renameFile(file->held, file->path, "A file is at its old place again");
        back = true;
      }
      if (back) {
        co_await afterRebuild();
        // Asked again because the source may have been closed during the wait.
        if (!closed_) {
          rowBack(row, *file);
          enqueue(file->library, std::vector<std::string>{file->path});
          base::spawn(run());
        }
      }
    } catch (...) {
      if (!fileFailureText(std::current_exception())) throw;
    }
    std::error_code ignored;
    // A name that cannot be looked at also counts as there, so in doubt the file stays listed for
    // the next start.
    if (!back && fs::symlink_status(file->held, ignored).type() != fs::file_type::not_found)
      leftOver_.emplace_back(file->path, file->held);
  }
  saveHeldList();
  // Settles the task that deleteFiles handed out: nullopt when the file went to the trash,
  // otherwise the reason it did not.
  file->done.complete(failure);
}

// Takes each file out of the held list, renames it back, restores its rows and then scans the
// paths again by library. A track with no held entry counts as not restored, and the others go on.
base::Task<kz::FilesRestored> LocalBackend::restoreFiles(std::vector<std::string> trackIds) {
  kz::FilesRestored out;
  std::vector<std::pair<std::string, std::vector<std::string>>> rescans;
  for (const auto& id : trackIds) {
    const auto row = rowNumberOf(id);
    auto file = takeHeld(row);
    if (!file) {
      ++out.notRestored;
      if (!out.firstFailure) out.firstFailure = std::string(kGoneToTrash);
      continue;
    }
    std::exception_ptr error;
    try {
      if (exists(file->path)) throw FileSystemError("A file is at its old place again", EEXIST);
      renameFile(file->held, file->path, "A file is at its old place again");
      co_await afterRebuild();
      if (!closed_) rowBack(row, *file);
      auto place = std::find_if(rescans.begin(), rescans.end(), [&](auto& r) { return r.first == file->library; });
      if (place == rescans.end()) place = rescans.insert(rescans.end(), {file->library, {}});
      place->second.push_back(file->path);
      // A restored file settles without a failure, so out.gone of the deletion does not report it.
      file->done.complete(std::nullopt);
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      auto text = fileFailureText(error);
      if (!text) std::rethrow_exception(error);
      ++out.notRestored;
      if (!out.firstFailure) out.firstFailure = text;
      // The undo failed, so the entry goes back for finishHeld to find and the file is finished at
      // once instead of after a new hold. Its done task is settled there.
      held_.emplace_back(row, file);
      base::spawn(finishHeld(row));
    }
  }
  saveHeldList();
  if (!rescans.empty() && !closed_) {
    for (auto& [library, paths] : rescans) enqueue(library, paths);
    co_await run();
  }
  co_return out;
}

void LocalBackend::rowBack(std::int64_t row, const HeldFile& file) {
  auto& db = main().db();
  auto there = db.prepare("SELECT 1 FROM tracks WHERE id = ? OR path = ?");
  there.bindAll(row, file.path);
  // A row with this id or path may have come in meanwhile. It is left as it is, and the remembered
  // playlist entries and waiting tags are not written either.
  if (there.step()) return;
  std::string names;
  std::string places;
  for (const auto& [name, value] : file.row) {
    names += names.empty() ? name : ", " + name;
    places += places.empty() ? "?" : ", ?";
  }
  auto insert = db.prepare("INSERT INTO tracks (" + names + ") VALUES (" + places + ")");
  int index = 0;
  for (const auto& [name, value] : file.row) {
    // Counted before the skip below, so that each value keeps the placeholder of its column.
    ++index;
    // The old time and size are not claimed for the file: 0 stands in both until the scan that the
    // callers enqueue after this has read it.
    if (name == "mtime" || name == "size") {
      insert.bind(index, std::int64_t{0});
      continue;
    }
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::vector<std::uint8_t>>)
            insert.bindBlob(index, v);
          else
            insert.bind(index, v);
        },
        value);
  }
  insert.run();
  // Selecting from playlists makes the insert do nothing when the playlist was deleted during the
  // hold, where plain values would leave an entry without a playlist.
  for (const auto& [playlist, position] : file.entries)
    db.run("INSERT INTO playlist_items (playlist_id, track_id, position) SELECT id, ?, ? FROM playlists WHERE id = ?",
           row, position, playlist);
  if (file.waiting) {
    auto waiting = db.prepare("INSERT INTO waiting_tags (track_id, changes, cover) VALUES (?, ?, ?)");
    waiting.bind(1, row).bind(2, file.waiting->first);
    if (file.waiting->second)
      waiting.bindBlob(3, *file.waiting->second);
    else
      waiting.bind(3, nullptr);
    waiting.run();
  }
}

// Writes the whole list from leftOver_ and held_ each time, so it has to be called after a change
// to either. The list lies beside the database; a database in memory has no such place and keeps
// none.
void LocalBackend::saveHeldList() {
  if (inMemory()) return;
  const fs::path list = dbPath_ + ".deleting";
  std::vector<std::pair<std::string, std::string>> files = leftOver_;
  for (const auto& [row, file] : held_) files.emplace_back(file->path, file->held);
  // No list file means that nothing is held, which is how the next start reads its absence.
  if (files.empty()) {
    std::error_code ignored;
    fs::remove(list, ignored);
    return;
  }
  base::writeFileAtomic(list, heldListText(files));
}

// Ends the holds a former run left: each listed file that still has its held name goes to the
// trash now, as its time for undo is over.
base::Task<> LocalBackend::finishHeldFromLastTime() {
  if (inMemory()) co_return;
  const fs::path list = dbPath_ + ".deleting";
  auto text = base::readFileIfExists(list);
  if (!text) co_return;
  auto parsed = base::json::tryParse(*text);
  if (parsed) {
    if (!parsed->is_array()) throw std::runtime_error("The list of deleted files is not a list");
    // All entries are checked before the first file is touched, so a malformed one throws with
    // nothing moved.
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& entry : *parsed) {
      auto path = entry.is_object() ? base::json::str(entry, "path") : std::nullopt;
      auto held = entry.is_object() ? base::json::str(entry, "held") : std::nullopt;
      if (!path || !held) throw std::runtime_error("An entry of the list of deleted files has no path");
      entries.emplace_back(*path, *held);
    }
    for (const auto& [path, held] : entries) {
      std::exception_ptr error;
      try {
        // A listed name without a file is normal: the list is written before the renames, and the
        // process may have ended in between.
        if (!exists(held)) continue;
        co_await trashHeld(path, held);
      } catch (...) {
        error = std::current_exception();
      }
      if (!error) continue;
      // A refusal leaves the rest to go on: the file gets its own name back and is scanned again, or stays listed.
      auto failure = fileFailureText(error);
      if (!failure) std::rethrow_exception(error);
      base::log("the trash refused a file deleted last time: {}", *failure);
      try {
        if (exists(held) && !exists(path)) renameFile(held, path, "A file is at its old place again");
      } catch (...) {
        if (!fileFailureText(std::current_exception())) throw;
      }
      // Looks at the disk and not at which step failed: a file still under its held name stays
      // listed, otherwise its own path is scanned if a library holds it.
      if (exists(held)) {
        leftOver_.emplace_back(path, held);
      } else if (auto library = libraryHolding(path); library && !closed_) {
        enqueue(*library, std::vector<std::string>{path});
      }
    }
  }
  // Drops the finished entries and keeps the refused ones, along with files held since this start.
  saveHeldList();
  if (!queue_.empty() && !closed_) base::spawn(run());
}

}  // namespace backends::local
