// Saving one edited field for 1,000 tracks of every writable format (5 s clips, ten to an album folder) in a real
// folder library, the way a save of many tracks does: from the edit handed to the library to its last row updated,
// every file read, changed, written beside itself, flushed to the disk and moved over the old one, and its folder
// flushed. For comparison, in the same run, mutagen writes the same field into copies of the same files on the same
// disk and flushes each file after its save, and a third set of copies is replaced whole, byte for byte and with no
// tag work, the way the save puts its files in place: the least a save that replaces each file can cost. Beside them:
// the longest the UI thread was held during the save, and what one file of each format takes written alone.
#include <array>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "backends/local/local_backend.hpp"
#include "backends/local/tag_writes.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "kz_core/local/tag_writer.hpp"
#include "support/audio_fixtures.hpp"
#include "support/bench.hpp"
#include "support/private_home.hpp"
#include "tags/read.hpp"
#include "tags/update.hpp"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr int kFiles = 1000;
constexpr int kPerAlbum = 10;
/// How many files of each format are written alone, for where the time goes.
constexpr int kAlonePerFormat = 20;
const std::vector<std::string> kFormats = {"mp3", "flac", "m4a", "ogg", "opus", "wav", "aiff", "ape"};

/// One tagged 5 s clip per format, made once into the cache.
fs::path seed(const fs::path& cache, const std::string& format) {
  const fs::path path = cache / ("seed." + format);
  if (fs::exists(path)) return path;
  const std::vector<std::pair<std::string, std::string>> tags = {
      {"title", "Seed"}, {"artist", "Artist"}, {"album", "Album"}, {"genre", "Jazz"}, {"date", "2001"}};
  if (format == "ape") {
    const fs::path wav = fixtures::makeAudio(cache, "ape-source", {.extension = "wav", .seconds = 5, .tagless = true});
    if (fixtures::run({"jmac", "c2", wav.string(), path.string()}) != 0) throw std::runtime_error("jmac failed");
    fixtures::mutagen(path, "from mutagen.apev2 import APEv2\nt = APEv2()\nt['Title'] = 'Seed'\nt.save(path)\n");
    return path;
  }
  const fs::path made = fixtures::makeAudio(cache, "seed-made", {.extension = format, .seconds = 5, .metadata = tags});
  fs::rename(made, path);
  return path;
}

std::vector<fs::path> copies(const fs::path& dir, const std::vector<fs::path>& seeds) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::vector<fs::path> out;
  for (int i = 0; i < kFiles; ++i) {
    const fs::path& from = seeds[static_cast<std::size_t>(i) % seeds.size()];
    const fs::path album = dir / fmt::format("Album {:03}", i / kPerAlbum);
    fs::create_directories(album);
    out.push_back(album / fmt::format("{:04}{}", i, from.extension().string()));
    fs::copy_file(from, out.back());
  }
  return out;
}

constexpr const char* kMutagenWrites = R"py(
import os, time
from mutagen.id3 import ID3, TIT2
from mutagen.mp4 import MP4Tags
from mutagen.apev2 import APEv2
paths = open(path).read().split('\n')
start = time.monotonic()
for p in paths:
    f = mutagen.File(p)
    if f.tags is None:
        f.add_tags()
    if isinstance(f.tags, ID3):
        f.tags.add(TIT2(encoding=3, text=['Edited']))
    elif isinstance(f.tags, MP4Tags):
        f.tags['\xa9nam'] = ['Edited']
    elif isinstance(f.tags, APEv2):
        f.tags['Title'] = 'Edited'
    else:
        f['title'] = ['Edited']
    f.save()
    fd = os.open(p, os.O_RDONLY)
    os.fsync(fd)
    os.close(fd)
print((time.monotonic() - start) * 1000)
)py";

/// Runs `step(i)` for every `i` below `count`, on `threads` threads each taking the next one; throws the first
/// failure once all have ended.
void sideBySide(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& step) {
  std::atomic<std::size_t> next = 0;
  std::vector<std::exception_ptr> failures(count);
  auto some = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        step(i);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < std::min(threads, count); ++i) others.emplace_back(some);
  some();
  for (auto& thread : others) thread.join();
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

/// The file copied byte for byte into its hidden temporary and left there for its commit, as a save's rewrite is,
/// its write-out begun. The buffer is on the stack: a fresh one for each thread would cost its pages' faults.
kz::local::StagedTagWrite stageCopy(const fs::path& file) {
  std::array<char, std::size_t{1} << 18> buffer;
  auto out = std::make_unique<base::AtomicFile>(file, base::WriteOptions{.createFolders = false, .flushFolder = false});
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fs::filesystem_error("cannot open", file, std::error_code(errno, std::generic_category()));
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      const std::error_code error(errno, std::generic_category());
      ::close(fd);
      throw fs::filesystem_error("cannot read", file, error);
    }
    if (got == 0) break;
    out->write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  ::close(fd);
  out->startFlush();
  return std::make_shared<::tags::StagedUpdate>(file.string(), std::move(out));
}

/// Replaces every file whole with its own bytes, as the save's batch puts its files in place but with no tag work
/// and no rows: rounds of `kFilesPerRound` copied on `kWriters` threads; then, beside the next round's copies, the
/// round's temporaries flushed and moved over their files by the save's own commit, each folder flushed once and the
/// replaced files let go in the background. The time from the first copy to the last folder flushed; the last
/// round's files are let go after it, as the save lets its own go after its last row.
double wholeReplacementMs(const std::vector<fs::path>& files) {
  using Round = std::vector<kz::local::StagedTagWrite>;
  auto finish = [](Round round, bool last) {
    for (const auto& failure : kz::local::commitStaged(round, backends::local::kWriters, true))
      if (failure) std::rethrow_exception(failure);
    std::set<fs::path> folderSet;
    for (const auto& staged : round) folderSet.insert(fs::path(staged->path()).parent_path());
    const std::vector<fs::path> folders(folderSet.begin(), folderSet.end());
    sideBySide(folders.size(), folders.size(), [&](std::size_t i) { base::flushFolder(folders[i]); });
    if (last) return round;
    kz::local::releaseReplacedInBackground(std::move(round));
    return Round{};
  };
  Round last;
  const double ms = support::millisecondsOf([&] {
    std::future<Round> finishing;
    for (std::size_t from = 0; from < files.size(); from += backends::local::kFilesPerRound) {
      const auto to = std::min(files.size(), from + backends::local::kFilesPerRound);
      Round round(to - from);
      sideBySide(round.size(), backends::local::kWriters,
                 [&](std::size_t i) { round[i] = stageCopy(files[from + i]); });
      if (finishing.valid()) finishing.get();
      finishing = std::async(std::launch::async, finish, std::move(round), to == files.size());
    }
    last = finishing.get();
  });
  for (const auto& staged : last) staged->releaseReplaced();
  return ms;
}

/// Writes the title into each file alone, one after another, as a single edit does; the mean time of one.
double aloneMs(const std::vector<fs::path>& files) {
  return support::millisecondsOf([&] {
           for (const auto& file : files) kz::local::writeTagChanges(file.string(), {.title = "Alone"});
         }) /
         static_cast<double>(files.size());
}

}  // namespace

int main() {
  const fs::path cache = fs::path(getenv("HOME")) / ".cache" / "kestrune-bench" / "edit";
  fs::create_directories(cache);
  std::vector<fs::path> seeds;
  for (const auto& format : kFormats) seeds.push_back(seed(cache, format));

  const support::PrivateHome home;
  const std::vector<fs::path> ours = copies(home.path() / "ours", seeds);
  const std::vector<fs::path> theirs = copies(home.path() / "theirs", seeds);
  const std::vector<fs::path> whole = copies(home.path() / "whole", seeds);
  std::string list;
  for (const auto& p : theirs) list += (list.empty() ? "" : "\n") + p.string();
  const fs::path listFile = home.path() / "theirs.list";
  std::ofstream(listFile) << list;

  auto source = base::runSync(
      backends::local::LocalBackend::open((home.path() / "art").string(), (home.path() / "library.db").string()));
  const auto library = base::runSync(source->addFolder((home.path() / "ours").string()));
  base::runSync(source->rescanFolder(library.id), 600s);
  std::vector<std::string> ids;
  for (const auto& track : base::runSync(source->tracks(std::nullopt))) ids.push_back(track->id);
  if (ids.size() != static_cast<std::size_t>(kFiles))
    throw std::runtime_error(fmt::format("the scan listed {} tracks", ids.size()));

  // Every side starts with every copy on the disk, none of it still waiting to be written.
  ::sync();
  const double loadBefore = support::loadAverage();
  const auto memoryBefore = support::memoryOf(::getpid());
  support::HoldMeter meter;
  const double oursMs = support::millisecondsOf([&] {
    base::runSync(source->updateMetadata({.kind = kz::ItemKind::track,
                                          .ids = ids,
                                          .libraryId = library.id,
                                          .changes = {{kz::MetadataField::title, std::string("Edited")}}}),
                  600s);
  });
  const double held = meter.longest();
  const auto memoryAfter = support::memoryOf(::getpid());
  if (!memoryBefore || !memoryAfter) throw std::runtime_error("the benchmark's memory could not be read");
  int rowsEdited = 0;
  for (const auto& track : base::runSync(source->tracks(std::nullopt))) rowsEdited += track->title == "Edited";
  int filesEdited = 0;
  for (const auto& file : ours) filesEdited += ::tags::readMetadata(file.string()).title == "Edited";
  source->dispose();
  if (rowsEdited != kFiles || filesEdited != kFiles)
    throw std::runtime_error(fmt::format("{} rows and {} files edited", rowsEdited, filesEdited));

  const double theirsMs = std::stod(fixtures::mutagen(listFile, kMutagenWrites));
  // The whole replacement comes last, after a flush of anything still waiting to be written. Run first, it would
  // leave ours its last round's frees and its journal's work; run between ours and mutagen, it would pay for ours'
  // last frees and leave its own to mutagen. Mutagen flushes each file as it goes and leaves this flush little to do.
  std::vector<fs::file_time_type> madeAt;
  for (const auto& file : whole) madeAt.push_back(fs::last_write_time(file));
  ::sync();
  const double wholeMs = wholeReplacementMs(whole);
  for (std::size_t i = 0; i < whole.size(); ++i)
    if (fs::last_write_time(whole[i]) <= madeAt[i] ||
        base::readFile(whole[i]) != base::readFile(seeds[i % seeds.size()]))
      throw std::runtime_error(fmt::format("{} was not replaced by a copy of itself", whole[i].string()));
  const double loadAfter = support::loadAverage();
  fmt::print(
      "{} files ({}) in folders of {}, one title each: ours {:.0f} ms from the edit to its last row ({} files at "
      "once), mutagen {:.0f} ms one at a time, each file flushed, the same files replaced whole with no tag work "
      "{:.0f} ms ({:.2f} x mutagen); load {:.1f} before, {:.1f} after\n",
      kFiles, fmt::join(kFormats, ", "), kPerAlbum, oursMs, backends::local::kWriters, theirsMs, wholeMs,
      wholeMs / theirsMs, loadBefore, loadAfter);
  // Where the time goes: files of each format written alone, one after another, and their size.
  std::string perFormat;
  for (std::size_t f = 0; f < kFormats.size(); ++f) {
    std::vector<fs::path> some;
    for (std::size_t i = f; i < ours.size() && some.size() < kAlonePerFormat; i += kFormats.size())
      some.push_back(ours[i]);
    perFormat += fmt::format(" {} {:.2f} ms ({} kB);", kFormats[f], aloneMs(some), fs::file_size(seeds[f]) / 1000);
  }
  fmt::print("one file alone:{}\n", perFormat);
  support::reportFigure("edit_write_vs_mutagen", oursMs / theirsMs, "x", support::Better::lower, 0.5);
  // The save over the least its way of writing costs, with no target of its own: replacing each file whole is what
  // keeps a crash from tearing one, and beyond those bytes the save should add little (its tags, its read-backs and
  // its rows).
  fmt::print("edit_write_over_whole_replacement {:.2f} x (no target)\n", oursMs / wholeMs);
  support::reportFigure("edit_write_ui_hold", held, "ms", support::Better::lower, 8);
  // What the save leaves held: the unshared pages from before the edit to its last row.
  support::reportFigure("edit_write_memory_growth", memoryAfter->unshared - memoryBefore->unshared, "MB",
                        support::Better::lower, 64);
  return 0;
}
