// Writing one edited field into 1,000 files of every writable format (5 s clips), the way a save of many tracks
// does: each file is read, changed, written beside itself, flushed to the disk and moved over the old one. For
// comparison, in the same run, mutagen writes the same field into copies of the same files on the same disk and
// flushes each file after its save. The figure covers the file writes only, not the rows the library updates
// afterwards.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "kz_core/local/tag_writer.hpp"
#include "support/audio_fixtures.hpp"
#include "support/bench.hpp"
#include "support/private_home.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 1000;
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
    out.push_back(dir / fmt::format("{:04}{}", i, from.extension().string()));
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

/// Our writes with `workers` threads, each taking the next file: a save writes different files at once.
double ourWritesMs(const std::vector<fs::path>& files, int workers) {
  std::atomic<std::size_t> next = 0;
  std::atomic<int> failed = 0;
  const double ms = support::millisecondsOf([&] {
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
      threads.emplace_back([&] {
        for (std::size_t i; (i = next++) < files.size();) {
          try {
            kz::local::writeTagChanges(files[i].string(), {.title = "Edited"});
          } catch (const std::exception& e) {
            if (failed++ == 0) fmt::print(stderr, "{}: {}\n", files[i].string(), e.what());
          }
        }
      });
    for (auto& t : threads) t.join();
  });
  if (failed > 0) throw std::runtime_error(fmt::format("{} writes failed", failed.load()));
  return ms;
}

}  // namespace

int main() {
  const fs::path cache = fs::path(getenv("HOME")) / ".cache" / "kestrune-bench" / "edit";
  fs::create_directories(cache);
  std::vector<fs::path> seeds;
  for (const auto& format : kFormats) seeds.push_back(seed(cache, format));

  const support::PrivateHome home;
  const std::vector<fs::path> ours = copies(home.path() / "ours", seeds);
  const std::vector<fs::path> serial = copies(home.path() / "serial", seeds);
  const std::vector<fs::path> theirs = copies(home.path() / "theirs", seeds);
  std::string list;
  for (const auto& p : theirs) list += (list.empty() ? "" : "\n") + p.string();
  const fs::path listFile = home.path() / "theirs.list";
  std::ofstream(listFile) << list;

  // The write queue writes one file at a time; a few workers writing different files at once are measured beside
  // it, to show what they would gain on this disk.
  const int workers = 3;
  const double serialMs = ourWritesMs(serial, 1);
  const double parallelMs = ourWritesMs(ours, workers);
  const double theirsMs = std::stod(fixtures::mutagen(listFile, kMutagenWrites));
  fmt::print(
      "{} files ({}), one title each: ours {:.0f} ms one at a time, {:.0f} ms with {} workers; mutagen "
      "{:.0f} ms one at a time, each file flushed\n",
      kFiles, fmt::join(kFormats, ", "), serialMs, parallelMs, workers, theirsMs);
  // Where the time goes: the files of each format one at a time, and their size.
  std::string perFormat;
  for (std::size_t f = 0; f < kFormats.size(); ++f) {
    std::vector<fs::path> some;
    for (std::size_t i = f; i < serial.size(); i += kFormats.size()) some.push_back(serial[i]);
    perFormat += fmt::format(" {} {:.2f} ms ({} kB);", kFormats[f],
                             ourWritesMs(some, 1) / static_cast<double>(some.size()), fs::file_size(seeds[f]) / 1000);
  }
  fmt::print("per file:{}\n", perFormat);
  support::reportFigure("edit_write_vs_mutagen", serialMs / theirsMs, "x", support::Better::lower, 0.5);
  support::reportFigure("edit_write_3_workers_vs_mutagen", parallelMs / theirsMs, "x", support::Better::lower, 0.5);
  return 0;
}
