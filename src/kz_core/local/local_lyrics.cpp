/*
 * Finds, reads and chooses the lyrics of a local audio file. `readLyrics` tries the sidecar first
 * and opens the tags only when the sidecar is missing or unsynced, so a synced sidecar spares the
 * tag read. `LyricsReads` puts that blocking work behind a map of running tasks: `read` enters a
 * task, `settle` takes it out when it ends, and `forget` drops it early. The serial number on an
 * entry ties each `settle` to the read it was started for.
 */
#include "kz_core/local/local_lyrics.hpp"

#include <algorithm>
#include <filesystem>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "tags/errors.hpp"
#include "tags/read.hpp"

namespace kz::local {
namespace fs = std::filesystem;
namespace {

std::string stemOf(std::string_view name) { return fs::path(std::string(name)).stem().string(); }
std::string extensionOf(std::string_view name) { return fs::path(std::string(name)).extension().string(); }

/// The path without the extension of its last part, lower-cased.
std::string readKey(std::string_view path) {
  // "/m/Song.flac" and "/m/song.LRC" both give "/m/song", so a change to the sidecar also reaches
  // the read of its audio file.
  fs::path p{std::string(path)};
  p.replace_extension();
  return base::text::toLower(p.string());
}

std::optional<Lyrics> sidecarLyrics(const std::string& audioPath) {
  auto file = sidecarFile(audioPath);
  if (!file) return std::nullopt;
  return parseLyrics(decodeLyricsBytes(base::readFile(*file)), LyricsSource::sidecar);
}

std::optional<Lyrics> embeddedLyrics(const std::string& audioPath) {
  std::optional<std::string> text;
  try {
    text = ::tags::readMetadata(audioPath).lyrics;
  } catch (const ::tags::NoMetadataParserException&) {
    return std::nullopt;
  } catch (const ::tags::MetadataParserException&) {
    // Tags that cannot be parsed count as no lyrics while the file is still there; if it has
    // vanished meanwhile, the failure goes on to the caller.
    std::error_code error;
    if (fs::exists(audioPath, error)) return std::nullopt;
    throw;
  }
  if (!text) return std::nullopt;
  return parseLyrics(*text, LyricsSource::embedded);
}

}  // namespace

std::optional<std::string> sidecarNameAmong(std::string_view audioName, const std::vector<std::string>& names) {
  const std::string stem = stemOf(audioName);
  std::vector<std::pair<int, std::string>> ranked;
  for (const auto& name : names) {
    const std::string extension = extensionOf(name);
    if (base::text::asciiLower(extension) != ".lrc") continue;
    const std::string candidate = stemOf(name);
    if (!base::text::equalsIgnoringCase(candidate, stem)) continue;
    int rank = extension == ".lrc" ? 0 : extension == ".LRC" ? 1 : 2;
    // The 3 puts any stem of other casing behind every exact stem: for "Song.flac", "Song.Lrc"
    // ranks 2 and "song.lrc" 3.
    if (candidate != stem) rank += 3;
    ranked.emplace_back(rank, name);
  }
  if (ranked.empty()) return std::nullopt;
  // Equal ranks fall to the smaller name in byte order, so the result does not depend on the order
  // of the listing.
  return std::min_element(ranked.begin(), ranked.end())->second;
}

std::optional<std::string> sidecarFile(const std::string& audioPath) {
  fs::path base{audioPath};
  base.replace_extension();
  for (const char* extension : {".lrc", ".LRC"}) {
    std::string candidate = base.string() + extension;
    if (fs::exists(candidate)) return candidate;
  }
  const fs::path folder = fs::path(audioPath).parent_path();
  std::vector<std::string> names;
  // A bare file name has an empty parent path, which cannot be listed, so the current folder
  // stands in for it.
  for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder))
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  auto name = sidecarNameAmong(fs::path(audioPath).filename().string(), names);
  if (!name) return std::nullopt;
  return (folder / *name).string();
}

bool embeddedLyricsAreSynced(const std::string& audioPath) {
  auto lyrics = embeddedLyrics(audioPath);
  return lyrics && (*lyrics)->synced;
}

std::optional<Lyrics> readLyrics(const std::string& audioPath) {
  std::error_code error;
  if (!fs::exists(audioPath, error)) throw TrackGone(audioPath);
  auto sidecar = sidecarLyrics(audioPath);
  if (sidecar && (*sidecar)->synced) return sidecar;
  auto embedded = embeddedLyrics(audioPath);
  // Without a sidecar the embedded result is returned as it is, even when it is none; an unsynced
  // sidecar yields only to synced tags.
  if (!sidecar || (embedded && (*embedded)->synced)) return embedded;
  return sidecar;
}

base::Task<std::optional<Lyrics>> defaultLyricsReader(std::string audioPath) {
  return base::runInWorker([audioPath] { return readLyrics(audioPath); });
}

base::Task<std::optional<Lyrics>> LyricsReads::read(std::string audioPath, std::int64_t revision) {
  auto key = std::pair(audioPath, revision);
  if (auto it = reading_.find(key); it != reading_.end()) return it->second.task;
  auto task = reader_(audioPath);
  const std::uint64_t serial = ++serial_;
  // Entered before `settle` is spawned, which must find the entry in order to erase it.
  reading_.insert_or_assign(key, Entry{serial, task});
  base::spawn(settle(std::move(key), serial, task));
  return task;
}

// Key and task are taken by value because the coroutine can outlive the call that started it.
base::Task<> LyricsReads::settle(std::pair<std::string, std::int64_t> key, std::uint64_t serial,
                                 base::Task<std::optional<Lyrics>> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    // The callers that share the read get its failure; the entry goes all the same.
  }
  // After `forget`, a new read may hold the same key: when read 1 ends and finds serial 2 there,
  // it must leave that entry alone.
  if (auto it = reading_.find(key); it != reading_.end() && it->second.serial == serial) reading_.erase(it);
}

void LyricsReads::forget(std::string_view path) {
  const std::string key = readKey(path);
  std::erase_if(reading_, [&](const auto& entry) { return readKey(entry.first.first) == key; });
}

}  // namespace kz::local
