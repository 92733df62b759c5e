/*
 * Turns timed lyrics into SubRip text and finds one place to keep it. The save call builds the
 * text first, then tries the owning server, the folder of the audio file and the program's own
 * folder, moving on when a place gives no result. Disk work goes to workers, while the two records
 * of sends and writes are touched only outside them. One record holds what is under way, so that
 * the same job is not started twice, and the other the names servers have given.
 */
#include "core/lyrics/srt_lyrics_files.hpp"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/worker.hpp"
#include "core/combined_ids.hpp"
#include "kz_core/backend_sides.hpp"
#include "kz_core/local/audio_files.hpp"

namespace core::lyrics {
namespace {

using std::chrono::milliseconds;
namespace fs = std::filesystem;

constexpr std::size_t kNameUnits = 150;
constexpr milliseconds kLongestGap{8000};
constexpr milliseconds kLoneCue{4000};

// Negative times become zero. For example, 3,723,045 ms gives 01:02:03,045.
std::string stamp(milliseconds at) {
  const long long ms = at.count() < 0 ? 0 : at.count();
  return fmt::format("{:02}:{:02}:{:02},{:03}", ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000);
}

bool anythingAt(const fs::path& path) {
  // lstat does not follow links, so even a link that leads nowhere counts as something there. Only
  // ENOENT means the place is free; another error is thrown, and writeNew turns it into false.
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  throw fs::filesystem_error("cannot look for the file", path, std::error_code(errno, std::generic_category()));
}

// Writes the text to a fresh temporary sibling and moves it into place unless a file has appeared there in the
// meantime; a file already at the path is left alone. Gives false on a file-system failure, leaving no temporary
// file behind.
bool writeNew(const fs::path& path, const std::string& text) {
  try {
    // Looking first spares the temporary file in the usual case; the commit below still covers a
    // file that appears after this look.
    if (anythingAt(path)) return true;
    base::AtomicFile file(path);
    file.write(text);
    file.commitUnlessTaken();
    return true;
  } catch (const fs::filesystem_error&) {
    return false;
  }
}

bool isRegularFile(const std::string& path) {
  struct stat st{};
  // Unlike lstat above, stat follows links, so a link to an audio file passes.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Works through groups of neighbouring lines with the same start, so the lines need to be in time
// order. Take "a" and "b" at 1 s, an empty line at 3 s, "c" at 20 s and a track of 22 s: the first
// cue holds both texts and runs from 1 s to 3 s, the second runs from 20 s to 22 s.
std::optional<std::string> toSrt(const kz::Lyrics& lyrics, std::optional<milliseconds> duration) {
  if (!lyrics->synced || lyrics->instrumental) return std::nullopt;
  std::vector<const kz::LyricLine*> lines;
  for (const auto& line : lyrics->lines)
    if (line.start) lines.push_back(&line);
  std::string out;
  int number = 0;
  for (std::size_t i = 0; i < lines.size();) {
    const milliseconds start = *lines[i]->start;
    std::vector<std::string_view> texts;
    std::size_t next = i;
    for (; next < lines.size() && *lines[next]->start == start; ++next) {
      const std::string_view text = base::text::trim(lines[next]->text);
      if (!text.empty()) texts.push_back(text);
    }
    const std::optional<milliseconds> nextStart = next < lines.size() ? lines[next]->start : std::nullopt;
    i = next;
    // A group without text makes no cue and takes no number, but its start has already ended the
    // cue before it.
    if (texts.empty()) continue;
    milliseconds end = nextStart.value_or(start);
    // A gap of exactly 8 s is still filled. With a start at 10 s, a next start at 18 s ends the
    // cue there, and one at 18.001 s ends it at 14 s.
    if (!nextStart || *nextStart - start > kLongestGap) {
      end = start + kLoneCue;
      if (!nextStart && duration && *duration > start && *duration < end) end = *duration;
    }
    out += fmt::format("{}\r\n{} --> {}\r\n", ++number, stamp(start), stamp(end));
    for (std::size_t t = 0; t < texts.size(); ++t) {
      if (t > 0) out += "\r\n";
      out += texts[t];
    }
    out += "\r\n\r\n";
  }
  if (number == 0) return std::nullopt;
  return out;
}

// Artist "A/B", no album and title "Go?." become "A_B - Go_.srt": empty parts take no separator,
// forbidden characters turn into underscores and closing dots and spaces go.
std::string SrtLyricsFiles::nameOf(const kz::Track& track) {
  std::string joined;
  for (const std::string_view part :
       {std::string_view(track->artistName), std::string_view(track->albumTitle), std::string_view(track->title)}) {
    const std::string_view trimmed = base::text::trim(part);
    if (trimmed.empty()) continue;
    if (!joined.empty()) joined += " - ";
    joined += trimmed;
  }
  for (char& c : joined) {
    // The cast matters where char is signed: bytes of non-ASCII characters would be negative there
    // and be replaced as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos)
      c = '_';
  }
  while (!joined.empty() && (joined.back() == '.' || joined.back() == ' ')) joined.pop_back();
  if (joined.empty()) joined = "Untitled";
  // Both limits are needed, as 150 three-byte characters would take 450 bytes. The cut can leave a
  // space at the end, hence the last trim.
  std::string name(base::text::trimEnd(
      base::text::cutToBytes(base::text::cutToUtf16(base::text::repairUtf8(joined), kNameUnits), kSrtNameBytes)));
  return name + ".srt";
}

std::optional<std::string> SrtLyricsFiles::audioOf(const kz::Track& track) {
  if (ids::isFolderItem(track->id)) return track->mediaKey;
  // A server may report a path that happens to exist here; only an audio file counts, so that the path never
  // places a copy beside some other file.
  const auto& file = track->file;
  if (!file || file->empty() || file->front() != '/') return std::nullopt;
  if (!kz::local::isAudioFile(*file) || !isRegularFile(*file)) return std::nullopt;
  return *file;
}

base::Task<std::optional<std::string>> SrtLyricsFiles::save(kz::Track track, kz::Lyrics lyrics,
                                                            std::shared_ptr<kz::MusicBackend> owner) {
  try {
    // A length of zero means unknown, and toSrt then does not shorten the last cue.
    const auto duration = track->duration > milliseconds::zero() ? std::optional(track->duration) : std::nullopt;
    const auto text = toSrt(lyrics, duration);
    if (!text) co_return std::nullopt;
    if (kz::sideOf<kz::StoresSrt>(owner))
      if (auto name = co_await send(owner, track, *text)) co_return name;
    // Runs in a worker because audioOf may ask the disk about the file.
    const auto audio = co_await base::runInWorker([track] { return audioOf(track); });
    if (audio) {
      const std::string beside = fs::path(*audio).replace_extension(".srt").string();
      if (co_await write(beside, *text)) co_return beside;
    }
    const std::string own = (support_ / "lyrics" / "srt" / nameOf(track)).string();
    if (co_await write(own, *text)) co_return own;
  } catch (...) {
  }
  co_return std::nullopt;
}

base::Task<std::optional<std::string>> SrtLyricsFiles::send(std::shared_ptr<kz::MusicBackend> owner, kz::Track track,
                                                            std::string text) {
  // A name already given is the answer for the rest of the run, and nothing is sent again.
  if (const auto known = sent_.find(track->id); known != sent_.end()) co_return known->second;
  const std::string marker = "source:" + track->id;
  if (!inFlight_.insert(marker).second) co_return std::nullopt;
  // Takes the marker out however the coroutine ends, by an exception too; a marker left behind
  // would block later sends of this track. It refers to the set in this object, which must
  // therefore outlive it.
  struct Release {
    std::set<std::string>& set;
    std::string marker;
    ~Release() { set.erase(marker); }
  } release{inFlight_, marker};
  auto name = co_await kz::sideOf<kz::StoresSrt>(owner)->sendSrt(ids::untag(track->id), std::move(text));
  // Only a send that gave a name is remembered, so one without can be tried again.
  if (name) sent_[track->id] = *name;
  co_return name;
}

base::Task<bool> SrtLyricsFiles::write(std::string path, std::string text) {
  // The same path is already being written, and this call gives true without waiting for that
  // write.
  if (!inFlight_.insert(path).second) co_return true;
  struct Release {
    std::set<std::string>& set;
    std::string path;
    ~Release() { set.erase(path); }
  } release{inFlight_, path};
  co_return co_await base::runInWorker([path, text] { return writeNew(path, text); });
}

}  // namespace core::lyrics
