// Test audio made by ffmpeg, and reading back what a player wrote with libmpv's PCM output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

/// Writes a stereo sine tone with ffmpeg (format by the file's extension). `startSeconds` offsets the phase, so
/// that two files continue one tone. Throws when ffmpeg fails.
void makeTone(const std::filesystem::path& path, double frequency, double seconds, double startSeconds = 0,
              int sampleRate = 44100);

/// Writes a stereo tone of `first` Hz that turns into `second` Hz at `switchAt` seconds: what plays tells from where.
void makeTwoTones(const std::filesystem::path& path, double first, double second, double switchAt, double seconds);

/// Writes a stereo mix of sine tones, each at a quarter of full scale.
void makeChord(const std::filesystem::path& path, const std::vector<double>& frequencies, double seconds,
               int sampleRate = 44100);

/// One chapter of a file: its start in seconds and its title.
struct ChapterMark {
  double start = 0;
  std::string title;
};

/// Writes a tone with chapters (as an audiobook file: ".m4b" is MP4 with AAC, ".flac" keeps them as comments).
/// Each chapter ends where the next one starts.
void makeChapteredTone(const std::filesystem::path& path, double frequency, double seconds,
                       const std::vector<ChapterMark>& chapters);

/// Writes a file that no decoder can open.
void makeBroken(const std::filesystem::path& path);

/// Writes a FLAC file whose header is right (a stereo tone of `seconds`) and whose frames are noise: it opens, says
/// how long it is, and decodes to nothing.
void makeUndecodable(const std::filesystem::path& path, double seconds);

/// Interleaved 16-bit stereo samples of a headerless PCM file (libmpv's "ao=pcm" with "ao-pcm-waveheader=no").
std::vector<std::int16_t> readPcm(const std::filesystem::path& path);

/// The first channel of interleaved stereo samples.
std::vector<double> leftChannel(const std::vector<std::int16_t>& stereo);

/// The root-mean-square level of `samples[from, to)`.
double rms(const std::vector<double>& samples, std::size_t from, std::size_t to);

/// The amplitude of one frequency in `samples[from, to)` (Goertzel), normalised to a full-scale sine's 1.
double toneLevel(const std::vector<double>& samples, std::size_t from, std::size_t to, double frequency,
                 int sampleRate = 44100);

}  // namespace support
