#include "backends/local/deletions.hpp"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdio.h>
#include <system_error>

#include "backends/local/held_files.hpp"
#include "backends/local/local_backend.hpp"
#include "base/digest.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/trash/file_trash.hpp"
#include "kz_core/ids.hpp"

namespace backends::local {

namespace fs = std::filesystem;
using kz::local::rowNumberOf;

namespace {

constexpr std::string_view kGoneAlready = "The file is gone already.";
constexpr std::string_view kCantChange = "That file can't be changed.";
constexpr std::string_view kInUse = "The file is in use, perhaps playing. Try again in a moment.";
constexpr std::string_view kGoneToTrash = "It has gone to the Recycle Bin.";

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

bool exists(const std::string& path) {
  std::error_code error;
  bool there = fs::symlink_status(path, error).type() != fs::file_type::not_found;
  if (error && error != std::errc::no_such_file_or_directory) throw FileSystemError(error.message(), error.value());
  return there;
}

/// The file that a list of an earlier version names: those lists wrote each byte that is not UTF-8 as U+FFFD, so
/// such a name is matched against the names in its folder, written the same way. The listed name itself when no
/// single file matches.
std::string namedAsListed(const std::string& listed) {
  static constexpr std::string_view kReplaced = "\xEF\xBF\xBD";
  if (listed.find(kReplaced) == std::string::npos) return listed;
  const auto asListed = [](const std::string& name) { return base::json::dump(base::Json(name)); };
  fs::path found = "/";
  for (const auto& part : fs::path(listed).relative_path()) {
    const auto name = part.string();
    std::error_code error;
    if (name.find(kReplaced) == std::string::npos ||
        fs::symlink_status(found / part, error).type() != fs::file_type::not_found) {
      found /= part;
      continue;
    }
    std::optional<fs::path> match;
    const auto wanted = asListed(name);
    for (fs::directory_iterator it(found, error), end; !error && it != end; it.increment(error)) {
      if (asListed(it->path().filename().string()) != wanted) continue;
      if (match) return listed;  // two files read the same: neither is taken for it
      match = it->path();
    }
    if (!match) return listed;
    found = *match;
  }
  return found.string();
}

base::Task<std::optional<std::string>> firstFailureOf(std::vector<base::Task<std::optional<std::string>>> all) {
  std::optional<std::string> first;
  for (auto& one : all) {
    auto text = co_await one;
    if (text && !first) first = text;
  }
  co_return first;
}

}  // namespace

std::optional<std::string> fileFailureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const FileSystemError& e) {
    return textForCode(e.code(), e.what());
  } catch (const fs::filesystem_error& e) {
    std::string own = e.what();
    if (own.starts_with("filesystem error: ")) own = own.substr(18);
    if (auto bracket = own.find(" ["); bracket != std::string::npos) own = own.substr(0, bracket);
    return textForCode(e.code().value(), own);
  } catch (...) {
    return std::nullopt;
  }
}

void renameFile(const fs::path& from, const fs::path& to, const std::string& inTheWay) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  const int code = errno;
  if (code == EEXIST) throw FileSystemError(inTheWay, code);
  if (code != EINVAL && code != ENOSYS)
    throw FileSystemError(std::error_code(code, std::generic_category()).message(), code);
  // A file system without the no-replace flag: test, then rename.
  if (exists(to.string())) throw FileSystemError(inTheWay, EEXIST);
  if (::rename(from.c_str(), to.c_str()) != 0)
    throw FileSystemError(std::error_code(errno, std::generic_category()).message(), errno);
}

namespace {

void putName(base::Json& entry, const std::string& key, const std::string& name) {
  if (base::text::isValidUtf8(name))
    entry[key] = name;
  else
    entry[key + "Bytes"] = base::toBase64(std::string_view(name));
}

std::optional<std::string> nameIn(const base::Json& entry, const std::string& key) {
  if (auto bytes = base::json::str(entry, key + "Bytes")) {
    auto decoded = base::fromBase64(*bytes);
    if (!decoded) return std::nullopt;
    return std::string(decoded->begin(), decoded->end());
  }
  return base::json::str(entry, key);
}

}  // namespace

std::string heldListText(const std::vector<HeldNames>& files) {
  base::Json list = base::Json::array();
  for (const auto& [path, held] : files) {
    base::Json entry = base::Json::object();
    putName(entry, "path", path);
    putName(entry, "held", held);
    list.push_back(std::move(entry));
  }
  return base::json::dump(list);
}

std::optional<std::vector<HeldNames>> heldListEntries(std::string_view text) {
  auto parsed = base::json::tryParse(text);
  if (!parsed) return std::nullopt;
  if (!parsed->is_array()) throw std::runtime_error("The list of deleted files is not a list");
  std::vector<HeldNames> entries;
  for (const auto& entry : *parsed) {
    auto path = entry.is_object() ? nameIn(entry, "path") : std::nullopt;
    auto held = entry.is_object() ? nameIn(entry, "held") : std::nullopt;
    if (!path || !held) throw std::runtime_error("An entry of the list of deleted files has no path");
    entries.emplace_back(std::move(*path), std::move(*held));
  }
  return entries;
}

Deletions::Deletions(LocalBackend& source)
    : SourcePart(source), trash_([](fs::path path) { return core::FileTrash().trash(std::move(path)); }) {}

Deletions::~Deletions() = default;

void Deletions::stop() {
  for (auto& [row, file] : held_) file->timer.cancel();
}

base::Task<kz::FilesDeleted> Deletions::deleteFiles(std::vector<std::string> trackIds) {
  kz::FilesDeleted out;
  std::vector<base::Task<std::optional<std::string>>> completions;
  std::vector<std::pair<std::string, std::vector<std::string>>> rescans;
  // A hold's timer belongs to its file, which a finish may still be using when the source is gone.
  std::weak_ptr<const base::Object> alive = shared_from_this();
  struct Asked {
    std::string id;
    std::int64_t row = 0;
    std::shared_ptr<HeldFile> file;
  };
  std::vector<Asked> asked;
  for (const auto& id : trackIds) {
    const auto row = rowNumberOf(id);
    auto file = std::make_shared<HeldFile>();
    // Read before the rename: once the file has its held name, nothing may fail before it is listed as held.
    auto snapshot = kz::local::snapshotTrack(source_.db().db(), row);
    if (!snapshot) {
      if (!out.firstFailure) out.firstFailure = std::string(kGoneAlready);
      continue;
    }
    file->path = snapshot->path;
    file->library = kz::local::idOf(kz::local::kLibrary, snapshot->libraryId);
    file->snapshot = std::move(*snapshot);
    file->held = file->path + std::string(kHeldSuffix);
    asked.push_back({id, row, std::move(file)});
  }
  // Every file is listed before any takes its held name: a process that dies in between leaves listed names with no
  // file under them, which the next start skips, and never a held file that nothing will trash or put back.
  const auto before = held_.size();
  for (const auto& a : asked) held_.emplace_back(a.row, a.file);
  try {
    saveList();
  } catch (...) {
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
      std::erase_if(held_, [&file](const auto& h) { return h.second == file; });
      auto text = fileFailureText(std::current_exception());
      if (!text) throw;
      if (!out.firstFailure) out.firstFailure = *text;
      continue;
    }
    file->timer = base::after(kHoldTime, [this, alive, row] {
      if (auto kept = alive.lock()) base::spawn(finish(row));
    });
    out.held.push_back(id);
    completions.push_back(file->done.task());
    auto place = std::find_if(rescans.begin(), rescans.end(), [&](auto& r) { return r.first == file->library; });
    if (place == rescans.end()) place = rescans.insert(rescans.end(), {file->library, {}});
    place->second.push_back(file->path);
  }
  // The list again, without the files that kept their names.
  if (out.held.size() != asked.size()) saveList();
  if (!rescans.empty()) {
    // The user deleted these files: a new file at one of their paths is a new track, and undo has its own copy.
    // Told before the rescan, so that no scan keeps their rows, whether this one ends well or not.
    for (const auto& a : asked) source_.keptRows()->forget(a.file->snapshot.libraryId, a.file->path);
    for (auto& [library, paths] : rescans) source_.enqueue(library, paths);
    co_await source_.run();
  }
  out.gone = firstFailureOf(std::move(completions));
  co_return out;
}

std::shared_ptr<HeldFile> Deletions::take(std::int64_t row) {
  auto it = std::find_if(held_.begin(), held_.end(), [&](auto& h) { return h.first == row; });
  if (it == held_.end()) return nullptr;
  auto file = it->second;
  held_.erase(it);
  file->timer.cancel();
  return file;
}

base::Task<> Deletions::trashHeld(std::string path, std::string held) {
  if (exists(path)) {
    co_await trash_(held);
    co_return;
  }
  renameFile(held, path, "A file is at its old place again");
  co_await trash_(path);
}

base::Task<> Deletions::finish(std::int64_t row) {
  if (source_.closed()) co_return;
  auto file = take(row);
  if (!file) co_return;
  std::optional<std::string> failure;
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
      if (!exists(file->held)) {
        back = exists(file->path);
      } else if (!exists(file->path)) {
        renameFile(file->held, file->path, "A file is at its old place again");
        back = true;
      }
      if (back) {
        if (co_await source_.writable()) {
          rowBack(*file);
          source_.enqueue(file->library, std::vector<std::string>{file->path});
          base::spawn(source_.run());
        }
      }
    } catch (...) {
      if (!fileFailureText(std::current_exception())) throw;
    }
    std::error_code ignored;
    if (!back && fs::symlink_status(file->held, ignored).type() != fs::file_type::not_found)
      leftOver_.emplace_back(file->path, file->held);
  }
  saveList();
  file->done.complete(failure);
}

base::Task<kz::FilesRestored> Deletions::restoreFiles(std::vector<std::string> trackIds) {
  kz::FilesRestored out;
  std::vector<std::pair<std::string, std::vector<std::string>>> rescans;
  for (const auto& id : trackIds) {
    const auto row = rowNumberOf(id);
    auto file = take(row);
    if (!file) {
      ++out.notRestored;
      if (!out.firstFailure) out.firstFailure = std::string(kGoneToTrash);
      continue;
    }
    std::exception_ptr error;
    try {
      if (exists(file->path)) throw FileSystemError("A file is at its old place again", EEXIST);
      renameFile(file->held, file->path, "A file is at its old place again");
      if (co_await source_.writable()) rowBack(*file);
      auto place = std::find_if(rescans.begin(), rescans.end(), [&](auto& r) { return r.first == file->library; });
      if (place == rescans.end()) place = rescans.insert(rescans.end(), {file->library, {}});
      place->second.push_back(file->path);
      file->done.complete(std::nullopt);
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      auto text = fileFailureText(error);
      if (!text) std::rethrow_exception(error);
      ++out.notRestored;
      if (!out.firstFailure) out.firstFailure = text;
      held_.emplace_back(row, file);
      base::spawn(finish(row));
    }
  }
  saveList();
  if (!rescans.empty() && !source_.closed()) {
    for (auto& [library, paths] : rescans) source_.enqueue(library, paths);
    co_await source_.run();
  }
  co_return out;
}

void Deletions::rowBack(const HeldFile& file) { kz::local::restoreTrack(source_.db().db(), file.snapshot); }

void Deletions::saveList() {
  if (source_.databasePath() == kInMemory) return;
  const fs::path list = source_.databasePath() + ".deleting";
  std::vector<HeldNames> files = leftOver_;
  for (const auto& [row, file] : held_) files.emplace_back(file->path, file->held);
  if (files.empty()) {
    std::error_code ignored;
    fs::remove(list, ignored);
    return;
  }
  base::writeFileAtomic(list, heldListText(files));
}

base::Task<> Deletions::finishFromLastTime() {
  if (source_.databasePath() == kInMemory) co_return;
  const fs::path list = source_.databasePath() + ".deleting";
  auto text = base::readFileIfExists(list);
  if (!text) co_return;
  if (auto entries = heldListEntries(*text)) {
    for (auto [path, held] : *entries) {
      if (!exists(held) && held == path + std::string(kHeldSuffix)) {
        held = namedAsListed(held);
        path = held.substr(0, held.size() - kHeldSuffix.size());
      }
      std::exception_ptr error;
      try {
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
      if (exists(held)) {
        leftOver_.emplace_back(path, held);
      } else if (auto library = source_.libraryHolding(path); library && !source_.closed()) {
        source_.enqueue(*library, std::vector<std::string>{path});
      }
    }
  }
  saveList();
  if (!source_.queue().empty() && !source_.closed()) base::spawn(source_.run());
}

}  // namespace backends::local
