/*
 * Produces test audio, pictures, tags and digests by running ffmpeg and Python as child processes,
 * and hands back paths, bytes or text. The child processes all go through `run`, which waits for
 * the program to end, so a file is complete when its maker returns. A failing child is recorded as
 * a non-fatal GoogleTest failure: the caller goes on and still gets a path or whatever output
 * there was. The only state that outlasts a call is the files left in the folders given.
 */
#include "support/audio_fixtures.hpp"

#include <fstream>
#include <iterator>

#include <glib.h>
#include <gtest/gtest.h>

namespace fixtures {

// Blocks until the program ends. A non-zero exit is only returned, so judging it is the caller's
// part; -1 means that the program did not start, which also fails the test, or that a signal ended
// it. `output` and `errors` stay untouched when it did not start.
int run(const std::vector<std::string>& argv, std::string* output, std::string* errors) {
  std::vector<char*> args;
  // GLib wants a null-terminated array of mutable pointers. They borrow the strings of `argv`,
  // which therefore has to stay unchanged until the spawn returns.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const gboolean ok =
      g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error);
  if (!ok) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
    g_error_free(error);
    return -1;
  }
  if (output) *output = out ? out : "";
  if (errors) *errors = err ? err : "";
  g_free(out);
  g_free(err);
  // `status` is a wait status, not the exit code: on Linux an exit with 1 arrives as 256, and
  // WEXITSTATUS turns it back into 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Needs a running test, because GoogleTest gives a null test info outside one.
std::filesystem::path testFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests carry slashes in their names, which would make nested folders:
  // "Sizes/Art.Reads/0" becomes "Sizes_Art.Reads_0".
  std::replace(name.begin(), name.end(), '/', '_');
  const auto folder = std::filesystem::path(getenv("HOME")) / name;
  std::filesystem::create_directories(folder);
  return folder;
}

// The extension selects the codec options; one that matches no line leaves them empty, and ffmpeg
// then chooses by the file name. An existing file of the same name is overwritten (-y).
std::filesystem::path makeAudio(const std::filesystem::path& dir, const std::string& name, const AudioSpec& spec) {
  std::string extension = spec.extension;
  std::vector<std::string> codec;
  if (spec.extension == "mp3") codec = {"-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "4"};
  if (spec.extension == "flac") codec = {"-c:a", "flac"};
  if (spec.extension == "ogg") codec = {"-c:a", "libvorbis", "-q:a", "0"};
  if (spec.extension == "oga") codec = {"-c:a", "flac", "-f", "ogg"};
  if (spec.extension == "opus") codec = {"-c:a", "libopus", "-b:a", "32k"};
  if (spec.extension == "m4a") codec = {"-c:a", "aac", "-b:a", "64k"};
  // ALAC is a codec inside an MP4 container, so the file ends in .m4a. With the same name and
  // folder, an "alac" and an "m4a" spec write to the same path.
  if (spec.extension == "alac") {
    codec = {"-c:a", "alac"};
    extension = "m4a";
  }
  if (spec.extension == "wav") codec = {"-c:a", "pcm_s16le"};
  if (spec.extension == "aiff") codec = {"-c:a", "pcm_s16be", "-write_id3v2", "1"};
  if (spec.extension == "webm") codec = {"-c:a", "libopus", "-b:a", "32k"};
  if (spec.extension == "wma") codec = {"-c:a", "wmav2", "-b:a", "64k"};
  if (spec.extension == "aac") codec = {"-c:a", "aac", "-b:a", "64k", "-f", "adts", "-write_id3v2", "1"};
  const auto path = dir / (name + "." + extension);
  std::vector<std::string> argv = {"ffmpeg",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(spec.seconds),
                                   "-ac",
                                   "2"};
  // ffmpeg applies options to the next file named, so everything for the output has to stand after
  // the -i input and before the path pushed last.
  argv.insert(argv.end(), codec.begin(), codec.end());
  if (spec.tagless) {
    argv.insert(argv.end(), {"-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact"});
    // This has to follow the codec options: the later -id3v2_version 0 overrides the 4 set there
    // and leaves the ID3v2 header out. The Xing frame goes too, as it can name the encoder.
    if (spec.extension == "mp3") argv.insert(argv.end(), {"-write_xing", "0", "-id3v2_version", "0"});
  }
  if (spec.moovFirst) argv.insert(argv.end(), {"-movflags", "+faststart"});
  for (const auto& [key, value] : spec.metadata) {
    // ffmpeg writes a WMA file's date under its own name; players and taggers write the year as WM/Year.
    const std::string name = spec.extension == "wma" && key == "date" ? "WM/Year" : key;
    argv.insert(argv.end(), {"-metadata", name + "=" + value});
  }
  argv.push_back(path.string());
  std::string errors;
  EXPECT_EQ(run(argv, nullptr, &errors), 0) << errors;
  return path;
}

namespace {

// Colour and size make up the file name, so the same pair in one folder is drawn again over the
// earlier file. ffmpeg's colour source never ends by itself; -frames:v 1 stops it after one
// picture.
std::vector<std::uint8_t> makeImage(const std::filesystem::path& dir, int size, const std::string& color,
                                    const std::string& extension) {
  const auto path = dir / ("picture-" + color + "-" + std::to_string(size) + "." + extension);
  std::string errors;
  EXPECT_EQ(run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "color=c=" + color + ":s=" + std::to_string(size) + "x" + std::to_string(size), "-frames:v", "1",
                 path.string()},
                nullptr, &errors),
            0)
      << errors;
  return readBytes(path);
}

}  // namespace

std::vector<std::uint8_t> makePng(const std::filesystem::path& dir, int size, const std::string& color) {
  return makeImage(dir, size, color, "png");
}

std::vector<std::uint8_t> makeJpeg(const std::filesystem::path& dir, int size, const std::string& color) {
  return makeImage(dir, size, color, "jpg");
}

std::string mutagen(const std::filesystem::path& file, const std::string& script) {
  // With -c, Python puts the first argument after the program into sys.argv[1]. The script is
  // appended at the top level, so its first line must not be indented.
  const std::string program = "import sys\nimport mutagen\npath = sys.argv[1]\n" + script;
  std::string out, errors;
  // Debian's own interpreter, where python3-mutagen is installed.
  const int status = run({"/usr/bin/python3", "-c", program, file.string()}, &out, &errors);
  EXPECT_EQ(status, 0) << errors;
  return out;
}

// The picture travels through a side file, "song.mp3.picture" for "song.mp3", rather than the
// command line. `mime` is pasted into a single-quoted Python string and so must hold no quote or
// backslash. Files not ending in .flac get an ID3 tag; its APIC frames are keyed by description,
// here the kind, so a front cover (3) and a back cover (4) can stand side by side.
void embedPicture(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes, const std::string& mime,
                  int type) {
  const auto picture = std::filesystem::path(file.string() + ".picture");
  writeBytes(picture, bytes);
  mutagen(file,
          "data = open(path + '.picture', 'rb').read()\n"
          "mime = '" +
              mime +
              "'\n"
              "kind = " +
              std::to_string(type) + "\n" + R"py(
if path.lower().endswith('.flac'):
    from mutagen.flac import FLAC, Picture
    f = FLAC(path)
    p = Picture()
    p.data, p.mime, p.type = data, mime, kind
    f.add_picture(p)
    f.save()
else:
    from mutagen.id3 import ID3, APIC, ID3NoHeaderError
    try:
        t = ID3(path)
    except ID3NoHeaderError:
        t = ID3()
    t.add(APIC(encoding=3, mime=mime, type=kind, desc=str(kind), data=data))
    t.save(path)
)py");
  std::filesystem::remove(picture);
}

// Mapping only the audio streams keeps an embedded picture out of the digest, and hashing decoded
// samples keeps tags out. The answer is ffmpeg's raw output line, meant for comparing with another
// one.
std::string audioDigest(const std::filesystem::path& file) {
  std::string out;
  EXPECT_EQ(
      run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-i", file.string(), "-map", "0:a", "-f", "md5", "-"}, &out),
      0);
  return out;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Stream buffer iterators take every byte, whitespace included. A file that cannot be opened
  // gives an empty vector.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fixtures
