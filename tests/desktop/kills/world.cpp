/*
 * Builds a folder of short generated audio files, records what each one held when made, and reads
 * files and journal back so that a caller can compare them. The recipes go through ffmpeg and end
 * as tab-separated manifest lines, which are later parsed back into records. Making the world
 * comes first, since it creates the root folder that the manifest and journal lie in. Journal
 * lines are appended while changes run, then parsed and folded, in order, into the values each key
 * may hold. The functions share their state through these files on disk.
 */
#include "desktop/kills/world.hpp"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include "base/digest.hpp"
#include "base/files.hpp"
#include "support/audio_fixtures.hpp"

namespace kills {
namespace fs = std::filesystem;

namespace {

// The name is a path below the music or spare folder, and its stem becomes the title tag:
// "Edited/one.mp3" is titled "one". The codec arguments are passed to ffmpeg just before the
// output file.
struct Recipe {
  Pool pool;
  std::string name;
  std::vector<std::string> codec;
};

/// Every format the tag writers take is edited: MP3 with both ID3v2 versions, FLAC, MP4 with the movie atom after
/// and before the sound, Ogg Vorbis and Opus, WAV, AIFF and Monkey's Audio (which ffmpeg cannot encode: it makes
/// the WAV that jmac then encodes). The formats that are only read (Ogg FLAC, WMA) lie among the untouched files.
/// Each file gets its own tone, so that no two decode to the same sound.
const std::vector<Recipe>& recipes() {
  // The order matters: each entry's tone follows from its position, so an entry put in the middle
  // changes the sound of those after it.
  static const std::vector<Recipe> list = {
      {Pool::edited, "Edited/one.mp3", {"-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "4"}},
      {Pool::edited, "Edited/two.mp3", {"-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "3"}},
      {Pool::edited, "Edited/three.flac", {"-c:a", "flac"}},
      {Pool::edited, "Edited/four.flac", {"-c:a", "flac"}},
      {Pool::edited, "Edited/five.m4a", {"-c:a", "aac", "-b:a", "64k"}},
      {Pool::edited, "Edited/six.m4a", {"-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart"}},
      {Pool::edited, "Edited/ten.ogg", {"-c:a", "libvorbis", "-q:a", "0"}},
      {Pool::edited, "Edited/eleven.opus", {"-c:a", "libopus", "-b:a", "32k"}},
      {Pool::edited, "Edited/twelve.wav", {"-c:a", "pcm_s16le"}},
      {Pool::edited, "Edited/thirteen.aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1"}},
      {Pool::edited, "Edited/fourteen.ape", {"-c:a", "pcm_s16le"}},
      {Pool::deleted, "Deleted/gone-a.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}},
      {Pool::deleted, "Deleted/gone-b.flac", {"-c:a", "flac"}},
      {Pool::deleted, "Deleted/gone-c.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}},
      {Pool::untouched, "Kept/seven.mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}},
      {Pool::untouched, "Kept/eight.ogg", {"-c:a", "libvorbis", "-q:a", "0"}},
      {Pool::untouched, "Kept/nine.flac", {"-c:a", "flac"}},
      {Pool::untouched, "Kept/fifteen.oga", {"-c:a", "flac"}},
      {Pool::untouched, "Kept/sixteen.wma", {"-c:a", "wmav2", "-b:a", "64k"}},
  };
  return list;
}

// These words are the first column of the manifest and must match what poolNamed reads back.
const char* poolName(Pool pool) {
  switch (pool) {
    case Pool::edited:
      return "edited";
    case Pool::deleted:
      return "deleted";
    case Pool::untouched:
      return "untouched";
  }
  return "untouched";
}

// An unknown word falls back to untouched instead of failing; readManifest checks the number of
// columns, not this word.
Pool poolNamed(const std::string& name) {
  if (name == "edited") return Pool::edited;
  if (name == "deleted") return Pool::deleted;
  return Pool::untouched;
}

std::vector<std::string> split(const std::string& line, char at) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, at)) parts.push_back(part);
  // getline yields nothing after a final separator, so an empty last field is added by hand:
  // "done", tab, "k", tab gives three parts, the last one empty. An empty line gives no parts at
  // all.
  if (!line.empty() && line.back() == at) parts.emplace_back();
  return parts;
}

}  // namespace

void makeWorld(const World& world) {
  fs::create_directories(world.root);
  const auto covers = world.covers();
  for (std::size_t i = 0; i < covers.size(); ++i) {
    // The colours follow the order of World::covers(): the first is the red picture, the second
    // the blue one.
    const auto color = std::string(i == 0 ? "red" : "blue");
    std::string errors;
    if (fixtures::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                       "color=c=" + color + ":s=32x32", "-frames:v", "1", covers[i].string()},
                      nullptr, &errors) != 0)
      throw std::runtime_error("ffmpeg could not make " + covers[i].filename().string() + ": " + errors);
  }
  std::ofstream manifest(world.manifest());
  // The first file sounds at 300 Hz and each later one 37 Hz higher: 300, 337, 374 and so on.
  int tone = 300;
  for (const auto& recipe : recipes()) {
    // The deleted files are made in the spare folder and copied into the music folder from there.
    const auto path = (recipe.pool == Pool::deleted ? world.spare() : world.music()) / recipe.name;
    fs::create_directories(path.parent_path());
    const auto title = fs::path(recipe.name).stem().string();
    std::vector<std::string> argv = {"ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=" + std::to_string(tone) + ":sample_rate=44100:duration=1",
                                     "-ac",
                                     "2"};
    tone += 37;
    const auto album = recipe.pool == Pool::edited ? kEditedAlbum : std::string("Left alone");
    const bool monkeys = path.extension() == ".ape";
    // For the .ape recipe ffmpeg writes a .wav of the same stem beside the target, as input for
    // jmac. The path is copied first because replace_extension changes the object it is called on.
    const auto made = monkeys ? fs::path(path).replace_extension(".wav") : path;
    // ffmpeg applies output options to the next output file named, so the codec and the tags have
    // to come before the path.
    argv.insert(argv.end(), recipe.codec.begin(), recipe.codec.end());
    argv.insert(argv.end(), {"-metadata", "title=" + title, "-metadata", "album=" + album, "-metadata",
                             "artist=The Workers", made.string()});
    std::string errors;
    if (fixtures::run(argv, nullptr, &errors) != 0) throw std::runtime_error("ffmpeg could not make " + recipe.name);
    if (monkeys) {
      const int encoded = fixtures::run({"jmac", "c2", made.string(), path.string()}, nullptr, &errors);
      // The intermediate WAV is removed before the status is checked, so that it doesn't stay in
      // the music folder when the encoder fails.
      fs::remove(made);
      if (encoded != 0) throw std::runtime_error("jmac could not make " + recipe.name + ": " + errors);
      // The encoder writes no tags: mutagen, which the program shares nothing with, adds the APE tag.
      const auto script =
          "import sys\nfrom mutagen.apev2 import APEv2\nt = APEv2()\nt['Title'] = sys.argv[2]\n"
          "t['Album'] = sys.argv[3]\nt['Artist'] = 'The Workers'\nt.save(sys.argv[1])\n";
      if (fixtures::run({"/usr/bin/python3", "-c", script, path.string(), title, album}, nullptr, &errors) != 0)
        throw std::runtime_error("mutagen could not tag " + recipe.name + ": " + errors);
    }
    // The spare file stays and a copy goes into the music folder. copy_file without options throws
    // when the target already exists, so these files must not be there yet.
    if (recipe.pool == Pool::deleted) {
      fs::create_directories((world.music() / recipe.name).parent_path());
      fs::copy_file(path, world.music() / recipe.name);
    }
    // Both checksums are taken after the tags are written, so they describe the finished file. For
    // a deleted file they come from the spare one, whose bytes the copy shares.
    const auto sound = soundMd5(path);
    if (!sound) throw std::runtime_error("ffmpeg cannot decode the new " + recipe.name);
    manifest << poolName(recipe.pool) << '\t' << recipe.name << '\t' << *sound << '\t' << bytesSha(path) << '\t'
             << title << '\n';
  }
  // A stream that failed stays failed, so this one check also catches a manifest that could not be
  // opened and any earlier write that went wrong.
  if (!manifest.flush()) throw std::runtime_error("cannot write the manifest");
}

// A manifest that cannot be opened gives an empty list, while a line without exactly five columns
// throws.
std::vector<MadeFile> readManifest(const World& world) {
  std::vector<MadeFile> files;
  std::ifstream in(world.manifest());
  std::string line;
  while (std::getline(in, line)) {
    auto parts = split(line, '\t');
    if (parts.size() != 5) throw std::runtime_error("a line of the manifest is damaged: " + line);
    files.push_back({poolNamed(parts[0]), parts[1], parts[2], parts[3], parts[4]});
  }
  return files;
}

Decoded decode(const fs::path& file) {
  std::string out;
  std::string errors;
  // The md5 output hashes the decoded samples of the audio streams, not the compressed bytes,
  // which is why tag edits leave it alone. With "-v error" ffmpeg prints nothing but errors.
  const int status = fixtures::run(
      {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a", "-f", "md5", "-"}, &out,
      &errors);
  // Any error text counts as a failure even when the exit status is 0, since ffmpeg can report
  // damaged data, carry on and still exit normally.
  if (status != 0 || !errors.empty() || !out.starts_with("MD5="))
    return {std::nullopt, "ffmpeg exited with " + std::to_string(status) + (errors.empty() ? "" : ": " + errors)};
  // Drops the four characters of "MD5=", and the loop below drops the line end, leaving the bare
  // digest.
  out.erase(0, 4);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return {out, ""};
}

// When the second try succeeds, the first failure goes to stderr and `problem` is left as it was;
// it is set when both tries fail.
std::optional<std::string> soundMd5(const fs::path& file, std::string* problem) {
  auto first = decode(file);
  if (first.md5) return first.md5;
  auto second = decode(file);
  if (second.md5) {
    std::fprintf(stderr, "ffmpeg failed once on %s (%s) and then decoded it\n", file.c_str(), first.problem.c_str());
    return second.md5;
  }
  if (problem) *problem = first.problem + "; again: " + second.problem;
  return std::nullopt;
}

// Covers the whole file, tags included, so unlike soundMd5 it changes when a tag is rewritten.
std::string bytesSha(const fs::path& file) { return base::digestHex(base::DigestKind::sha256, base::readFile(file)); }

// Replaces the extension: "Edited/one.mp3" gives "Edited/one.lrc" below the music folder.
fs::path lyricsFileOf(const World& world, const std::string& name) {
  return (world.music() / name).replace_extension(".lrc");
}

std::string coverSha(const fs::path& file) {
  // ffmpeg hashes the picture itself: the bytes it would print hold NULs, which the captured output cannot.
  std::string out;
  std::string errors;
  // "-c copy" passes the stored picture through without decoding, so the hash is of its bytes as
  // embedded. "0:v:0" is the first video stream, which is how ffmpeg presents an attached picture.
  const int status = fixtures::run({"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", file.string(), "-map",
                                    "0:v:0", "-c", "copy", "-f", "hash", "-hash", "sha256", "-"},
                                   &out, &errors);
  // Any failure gives kNoCover, so the result alone doesn't tell a file without a picture from one
  // ffmpeg could not read.
  if (status != 0 || !out.starts_with("SHA256=")) return kNoCover;
  out.erase(0, 7);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::map<std::string, std::string> tagsOf(const fs::path& file) {
  std::string out;
  fixtures::run({"ffprobe", "-v", "error", "-show_entries", "format_tags=title,album:stream_tags=title,album", "-of",
                 "default=noprint_wrappers=1", file.string()},
                &out);
  // Lines of "TAG:key=value", the key as the format spells it; Ogg and FLAC keep the tags with the stream, the
  // others with the container: the first line of each key counts.
  std::map<std::string, std::string> tags;
  for (const auto& line : split(out, '\n')) {
    const auto equals = line.find('=');
    if (!line.starts_with("TAG:") || equals == std::string::npos) continue;
    // For "TAG:TITLE=one" the equals sign is at 9, so five characters from position 4 give
    // "TITLE", lowered to "title". Splitting at the first equals sign keeps any later ones in the
    // value.
    auto key = line.substr(4, equals - 4);
    std::ranges::transform(key, key.begin(), [](unsigned char c) { return std::tolower(c); });
    // try_emplace leaves an existing entry alone, which is what makes the first line of a key win.
    tags.try_emplace(key, line.substr(equals + 1));
  }
  return tags;
}

void note(const World& world, const Entry& entry) {
  // Neither key nor value may hold a tab or a line break: readJournal skips lines that don't have
  // exactly three fields.
  const std::string line = std::string(entry.done ? "done" : "begin") + '\t' + entry.key + '\t' + entry.value + '\n';
  // O_APPEND puts each line at the current end of the file, and O_CREAT lets the first note start
  // the journal.
  const int fd = ::open(world.journal().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open the journal");
  // One write of a whole line: a kill lands before or after it, and what was written is the system's.
  const bool whole = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  // A short write counts as a failure too. The descriptor is closed before this throw, so it isn't
  // leaked.
  if (!whole) throw std::runtime_error("cannot write the journal");
}

std::vector<Entry> readJournal(const World& world) {
  std::vector<Entry> entries;
  const auto text = base::readFileIfExists(world.journal()).value_or("");
  std::size_t start = 0;
  // The loop advances from one line break to the next, so text after the last one is never parsed:
  // "begin", tab, "title:a", tab, "X", line break, "done", tab, "ti" gives just the begin entry. A
  // journal that doesn't exist gives an empty list.
  for (auto end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    auto parts = split(text.substr(start, end - start), '\t');
    if (parts.size() != 3 || (parts[0] != "begin" && parts[0] != "done")) continue;
    entries.push_back({parts[0] == "done", parts[1], parts[2]});
  }
  return entries;
}

bool Allowed::allows(const std::optional<std::string>& value, const std::optional<std::string>& initial) const {
  // Once something is confirmed, `initial` no longer counts. Two empty optionals compare equal, so
  // a missing value is allowed when nothing was confirmed and there was none at the start.
  if (value == (confirmed ? confirmed : initial)) return true;
  return value && std::find(begun.begin(), begun.end(), *value) != begun.end();
}

// Entries must be in journal order. For one key, begin A, done A, begin B leaves A confirmed and B
// begun, so either may be found; a following done B leaves B alone.
std::map<std::string, Allowed> allowedValues(const std::vector<Entry>& journal) {
  std::map<std::string, Allowed> allowed;
  for (const auto& entry : journal) {
    auto& a = allowed[entry.key];
    if (entry.done) {
      a.confirmed = entry.value;
      // A done settles everything begun earlier for the key, not just the matching value, so
      // changes to one key must not overlap.
      a.begun.clear();
    } else {
      a.begun.push_back(entry.value);
    }
  }
  return allowed;
}

}  // namespace kills
