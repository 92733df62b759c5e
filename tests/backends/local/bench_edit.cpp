// Saving one edited field for 1,000 tracks of every writable format (5 s clips, ten to an album folder) in a real
// folder library, the way a save of many tracks does: from the edit handed to the library to its last row updated,
// every file read, changed, written beside itself, flushed to the disk and moved over the old one, and its folder
// flushed. For comparison, in the same run, mutagen writes the same field into copies of the same files on the same
// disk and flushes each file after its save. Beside it: the longest the UI thread was held during the save, and
// what one file of each format takes written alone.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <fmt/format.h>

#include "backends/local/local_backend.hpp"
#include "base/loop.hpp"
#include "kz_core/local/tag_writer.hpp"
#include "support/audio_fixtures.hpp"
#include "support/bench.hpp"
#include "support/private_home.hpp"
#include "tags/read.hpp"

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

  // Both sides start with every copy on the disk, none of it still waiting to be written.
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
  const double loadAfter = support::loadAverage();
  fmt::print(
      "{} files ({}) in folders of {}, one title each: ours {:.0f} ms from the edit to its last row ({} files at "
      "once), mutagen {:.0f} ms one at a time, each file flushed; load {:.1f} before, {:.1f} after\n",
      kFiles, fmt::join(kFormats, ", "), kPerAlbum, oursMs, backends::local::kWriters, theirsMs, loadBefore, loadAfter);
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
  support::reportFigure("edit_write_ui_hold", held, "ms", support::Better::lower, 8);
  // What the save leaves held: the unshared pages from before the edit to its last row.
  support::reportFigure("edit_write_memory_growth", memoryAfter->unshared - memoryBefore->unshared, "MB",
                        support::Better::lower, 64);
  return 0;
}
