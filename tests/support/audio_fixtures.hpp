// Makes small real audio files for tests: a tone encoded by ffmpeg, tagged by ffmpeg or by mutagen (an independent
// tag reader and writer), and reads tags back with mutagen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

struct AudioSpec {
  std::string extension = "mp3";  // mp3, flac, ogg (Vorbis), oga (FLAC in Ogg), opus, m4a (AAC),
                                  // alac (an .m4a), aac (ADTS), wav, aiff, webm, wma
  double seconds = 1.0;
  std::vector<std::pair<std::string, std::string>> metadata;  // ffmpeg's -metadata key=value
  bool tagless = false;                                       // no tags at all (ffmpeg adds an encoder tag otherwise)
  bool moovFirst = false;                                     // m4a only: the movie atom before the media data
};

/// A fresh folder for the running test, named after it, inside the test program's private home.
std::filesystem::path testFolder();

/// Encodes a tone into `dir/name` plus the format's extension and answers the path. Fails the test on error.
std::filesystem::path makeAudio(const std::filesystem::path& dir, const std::string& name, const AudioSpec& spec);

/// A small valid PNG (ffmpeg-drawn), `size` pixels square, different for each colour.
std::vector<std::uint8_t> makePng(const std::filesystem::path& dir, int size = 8, const std::string& color = "red");
std::vector<std::uint8_t> makeJpeg(const std::filesystem::path& dir, int size = 8, const std::string& color = "blue");

/// Runs a Python script with mutagen imported and the file's path as `path`; answers its standard output and
/// fails the test when it exits with an error.
std::string mutagen(const std::filesystem::path& file, const std::string& script);

/// Embeds a picture into an MP3 (an APIC frame) or a FLAC file (a PICTURE block) with mutagen; `type` is the
/// picture kind in ID3v2 and FLAC numbering (3 is the front cover, 4 the back cover).
void embedPicture(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes, const std::string& mime,
                  int type = 3);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

/// The decoded audio's digest, as ffmpeg computes it: equal digests mean the audio plays the same.
std::string audioDigest(const std::filesystem::path& file);

/// Runs a program; answers its exit status and fills `output` with its standard output.
int run(const std::vector<std::string>& argv, std::string* output = nullptr, std::string* errors = nullptr);

}  // namespace fixtures
