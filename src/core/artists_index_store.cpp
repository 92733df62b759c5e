/*
 * Turns an artists index into lines of JSON text and back, and keeps one such file per source,
 * with the disk work done in a worker. A save or a removal first waits for the last write asked
 * for the same source, found in `pending_`, so writes of one source do not overlap. Loading does
 * not wait for a pending write; it reads the file as it stands and gives either a whole index or
 * none.
 */
#include "core/artists_index_store.hpp"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "base/async.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/temporary_files.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"

namespace core {
namespace {

namespace fs = std::filesystem;

}  // namespace

// The hash tells apart ids whose plain forms are equal: "a/b" and "a_b" both become "a_b" but
// differ in the hashed units. The first loop goes over UTF-8 bytes, so one accented letter can
// give two underscores, while the hash goes over UTF-16 units and wraps at 32 bits. A change to
// either part makes the files already stored impossible to find.
std::string ArtistsIndexStore::fileName(const std::string& sourceId) {
  std::string safe;
  for (char c : sourceId) {
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    safe.push_back(plain ? c : '_');
  }
  std::uint32_t hash = 2166136261u;
  for (char16_t unit : base::text::toUtf16(sourceId)) {
    hash ^= static_cast<std::uint32_t>(unit);
    hash *= 16777619u;
  }
  return fmt::format("{}-{:x}.json", safe, hash);
}

std::string indexFileText(const ArtistsIndex& index) {
  std::string text;
  base::Json header = base::Json::object();
  header["version"] = 1;
  header["sourceId"] = index.sourceId();
  // A missing mark or row count is left out rather than written as null; the reader takes both
  // forms as none.
  if (index.mark()) header["mark"] = *index.mark();
  if (index.fileRows()) header["fileRows"] = *index.fileRows();
  text += base::json::dump(header) + "\n";
  for (const auto& album : index.albums()) {
    base::Json line = base::Json::object();
    line["album"] = album.toJson();
    text += base::json::dump(line) + "\n";
  }
  for (const auto& artist : index.artists()) {
    base::Json line = base::Json::object();
    line["artist"] = artist.toJson();
    text += base::json::dump(line) + "\n";
  }
  // Written last, so a text cut short lacks this line and is refused when read.
  base::Json end = base::Json::object();
  end["end"] = base::Json::object();
  end["end"]["albums"] = index.albums().size();
  end["end"]["artists"] = index.artists().size();
  text += base::json::dump(end) + "\n";
  return text;
}

std::optional<ArtistsIndex> indexFromFileText(const std::string& text, const std::string& sourceId) {
  if (!base::text::isValidUtf8(text)) return std::nullopt;
  try {
    bool header = false;
    std::optional<std::string> mark;
    std::optional<std::int64_t> fileRows;
    std::vector<IndexedAlbum> albums;
    std::set<std::string> albumIds;
    std::vector<IndexedArtist> artists;
    std::optional<base::Json> end;
    for (auto line : base::text::split(text, "\n")) {
      if (line.empty()) continue;
      auto json = base::json::parse(line);
      if (!json.is_object()) return std::nullopt;
      if (!header) {
        // The id is compared as well as the version, since the file name holds only a shortened
        // form of it and could be shared by two sources.
        if (base::json::integer(json, "version") != 1 || base::json::str(json, "sourceId") != sourceId)
          return std::nullopt;
        const auto* m = base::json::find(json, "mark");
        if (m && !m->is_null() && !m->is_string()) return std::nullopt;
        if (m && m->is_string()) mark = m->get<std::string>();
        const auto* rows = base::json::find(json, "fileRows");
        if (rows && !rows->is_null() && !rows->is_number_integer()) return std::nullopt;
        if (rows && rows->is_number_integer()) fileRows = rows->get<std::int64_t>();
        header = true;
        continue;
      }
      if (const auto* album = base::json::object(json, "album")) {
        albums.push_back(IndexedAlbum::fromJson(*album));
        albumIds.insert(albums.back().id);
      } else if (const auto* artist = base::json::object(json, "artist")) {
        artists.push_back(IndexedArtist::fromJson(*artist));
      } else {
        // A line that is neither album nor artist replaces the end found so far, so an unknown
        // line after the end line clears it and the file is refused.
        const auto* found = base::json::object(json, "end");
        end = found ? std::optional(*found) : std::nullopt;
      }
    }
    if (!header || !end) return std::nullopt;
    // Albums are counted by distinct id: with three written, a text that holds "a" twice and "b"
    // once gives 2 against 3 and is refused.
    if (base::json::integer(*end, "albums") != std::int64_t(albumIds.size()) ||
        base::json::integer(*end, "artists") != std::int64_t(artists.size()))
      return std::nullopt;
    return ArtistsIndex(sourceId, mark, fileRows, std::move(artists), std::move(albums));
  } catch (...) {
    // A line that does not parse, or an entry that `fromJson` throws on, makes the whole file
    // count as none.
    return std::nullopt;
  }
}

base::Task<> ArtistsIndexStore::save(ArtistsIndex index) {
  written_ = true;
  auto found = pending_.find(index.sourceId());
  auto before = found == pending_.end() ? base::completed() : found->second;
  // Copied before the index is moved into `write`, as the map still needs it as its key.
  const auto sourceId = index.sourceId();
  auto chained = write(std::move(index), std::move(before));
  // The map keeps a form of the task that does not fail, while the caller gets the one that does.
  // The next save of this source then waits for this one whatever its outcome.
  pending_.insert_or_assign(sourceId, base::ignoringFailure(chained));
  return chained;
}

base::Task<> ArtistsIndexStore::write(ArtistsIndex index, base::Task<> before) {
  try {
    co_await std::move(before);
  } catch (...) {
  }
  // Copied to locals so that the worker's function holds its own values and does not touch the
  // store from another thread.
  const fs::path folder = folder_;
  const auto name = fileName(index.sourceId());
  // The text is made in the worker too: an index of many thousands of artists is a large piece of work.
  co_await base::runInWorker([index, folder, name] {
    const auto text = indexFileText(index);
    fs::create_directories(folder);
    base::writeFileAtomic(folder / name, text);
  });
}

base::Task<std::optional<ArtistsIndex>> ArtistsIndexStore::load(std::string sourceId) {
  // Only the first load sweeps, and not after a save, whose temporary file may still be being
  // written and would look like a leftover. Both flags are read and set before the first
  // suspension.
  const bool sweep = !swept_ && !written_;
  swept_ = true;
  const fs::path folder = folder_;
  const auto file = folder / fileName(sourceId);
  try {
    co_return co_await base::runInWorker([sweep, folder, file, sourceId]() -> std::optional<ArtistsIndex> {
      std::error_code ignored;
      if (sweep && fs::is_directory(folder, ignored)) {
        for (const auto& entry : fs::directory_iterator(folder, ignored)) base::removeLeftover(entry.path());
      }
      if (!fs::exists(file, ignored)) return std::nullopt;
      std::ifstream in(file, std::ios::binary);
      if (!in) return std::nullopt;
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      return indexFromFileText(text, sourceId);
    });
  } catch (...) {
    co_return std::nullopt;
  }
}

base::Task<> ArtistsIndexStore::remove(std::string sourceId) {
  // Waiting for the pending write matters: removed earlier, the file would come back when that
  // write moved its own into place.
  auto found = pending_.find(sourceId);
  auto before = found == pending_.end() ? base::completed() : found->second;
  return removeAfter(std::move(sourceId), std::move(before));
}

base::Task<> ArtistsIndexStore::removeAfter(std::string sourceId, base::Task<> before) {
  try {
    co_await std::move(before);
  } catch (...) {
  }
  const auto file = fs::path(folder_) / fileName(sourceId);
  try {
    co_await base::runInWorker([file] {
      std::error_code ignored;
      fs::remove(file, ignored);
    });
  } catch (...) {
  }
}

}  // namespace core
