/*
 * Has ffmpeg synthesise test audio from sine expressions, damages or fakes files for the failure
 * cases, and measures PCM that was read back. The makers build an expression and pass it to one
 * runner, which throws when ffmpeg fails. On the reading side the steps chain: raw samples, then
 * one channel scaled to -1..1, then the level of a range, either overall or at one frequency.
 */
#include "support/media_files.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <stdexcept>

#include <fmt/format.h>

#include "support/audio_fixtures.hpp"

namespace support {

namespace {

// `-y` lets a maker overwrite a file that is already there instead of stopping at ffmpeg's
// question.
void runFfmpeg(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"ffmpeg", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string errors;
  if (fixtures::run(argv, nullptr, &errors) != 0) throw std::runtime_error("ffmpeg failed: " + errors);
}

}  // namespace

namespace {

// An extension other than these two, such as ".wav", gets 16-bit PCM.
const char* codecFor(const std::filesystem::path& path) {
  if (path.extension() == ".flac") return "flac";
  if (path.extension() == ".ogg") return "libvorbis";
  return "pcm_s16le";
}

}  // namespace

void makeTone(const std::filesystem::path& path, double frequency, double seconds, double startSeconds,
              int sampleRate) {
  // sin(2*pi*f*(t + start)), so that a file starting at `start` continues the tone of the one before it.
  const std::string expression = fmt::format("0.5*sin(2*PI*{}*(t+{}))", frequency, startSeconds);
  // aevalsrc makes one channel per expression between the bars, so the same expression twice gives
  // equal left and right channels.
  runFfmpeg({"-f", "lavfi", "-i", fmt::format("aevalsrc={}|{}:s={}:d={}", expression, expression, sampleRate, seconds),
             "-c:a", codecFor(path), path.string()});
}

// Both tones count their phase from the start of the file, not from the switch, so the wave can
// jump at `switchAt`.
void makeTwoTones(const std::filesystem::path& path, double first, double second, double switchAt, double seconds) {
  // The commas inside the expression are escaped from the filter graph, which would take them for its own.
  const std::string expression =
      fmt::format("0.5*if(lt(t\\,{})\\,sin(2*PI*{}*t)\\,sin(2*PI*{}*t))", switchAt, first, second);
  runFfmpeg({"-f", "lavfi", "-i", fmt::format("aevalsrc={}|{}:s=44100:d={}", expression, expression, seconds), "-c:a",
             codecFor(path), path.string()});
}

void makeChord(const std::filesystem::path& path, const std::vector<double>& frequencies, double seconds,
               int sampleRate) {
  // The tones are summed, so up to four of them stay within full scale (4 * 0.25 = 1).
  std::string expression;
  for (double frequency : frequencies)
    expression += fmt::format("{}0.25*sin(2*PI*{}*t)", expression.empty() ? "" : "+", frequency);
  runFfmpeg({"-f", "lavfi", "-i", fmt::format("aevalsrc={}|{}:s={}:d={}", expression, expression, sampleRate, seconds),
             "-c:a", path.extension() == ".flac" ? "flac" : "pcm_s16le", path.string()});
}

// The chapters reach ffmpeg as a second input, a metadata file beside the output; the 1 given to
// both map options is that input's index, the tone being input 0.
void makeChapteredTone(const std::filesystem::path& path, double frequency, double seconds,
                       const std::vector<ChapterMark>& chapters) {
  auto metadata = path;
  metadata += ".chapters.txt";
  {
    // The block closes the stream, so the whole text is on disk before ffmpeg reads it.
    std::ofstream out(metadata);
    out << ";FFMETADATA1\n";
    for (std::size_t i = 0; i < chapters.size(); ++i) {
      // The last chapter has no successor and ends with the file: starts of 0 and 2.5 in a file of
      // 6 s give 0 to 2500 and 2500 to 6000 ms.
      const double end = i + 1 < chapters.size() ? chapters[i + 1].start : seconds;
      out << "[CHAPTER]\nTIMEBASE=1/1000\n"
          << fmt::format("START={}\nEND={}\n", std::llround(chapters[i].start * 1000), std::llround(end * 1000));
      if (!chapters[i].title.empty()) out << "title=" << chapters[i].title << "\n";
    }
  }
  const std::string expression = fmt::format("0.5*sin(2*PI*{}*t)", frequency);
  const bool mp4 = path.extension() != ".flac";
  std::vector<std::string> arguments{"-f",
                                     "lavfi",
                                     "-i",
                                     fmt::format("aevalsrc={}|{}:s=44100:d={}", expression, expression, seconds),
                                     "-i",
                                     metadata.string(),
                                     "-map_metadata",
                                     "1",
                                     "-map_chapters",
                                     "1",
                                     "-c:a",
                                     mp4 ? "aac" : "flac"};
  // Names the container outright, so that it does not depend on the extension.
  if (mp4) arguments.insert(arguments.end(), {"-f", "mp4"});
  arguments.push_back(path.string());
  runFfmpeg(arguments);
  std::filesystem::remove(metadata);
}

void makeBroken(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "this is not audio at all, only some text that looks like nothing a demuxer knows\n";
}

// `path` has to end in ".flac": the extension picks the codec, and the walk over the header below
// expects FLAC's layout. The file keeps its length, as bytes are replaced in place.
void makeUndecodable(const std::filesystem::path& path, double seconds) {
  makeTone(path, 440, seconds);
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // "fLaC", then metadata blocks of a flag-and-type byte and a 24-bit length; the last block has the top bit set.
  std::size_t at = 4;
  // `at` stands on a block's 4-byte header, and the condition keeps those reads inside the file. A
  // first block of 34 bytes moves it from 4 to 4 + 4 + 34 = 42.
  for (bool last = false; !last && at + 4 <= bytes.size();) {
    // Goes through `unsigned char` because a plain `char` may be signed, and a byte such as 0x80
    // would then spread its sign over the shifted length.
    const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])); };
    last = (byte(at) & 0x80) != 0;
    at += 4 + (byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3));
  }
  if (at >= bytes.size()) throw std::runtime_error("no frames in " + path.string());
  // The same noise every time, and never a frame's sync code (0xFFF8), which would let the decoder find its feet.
  std::uint32_t state = 12345;
  for (std::size_t i = at; i < bytes.size(); ++i) {
    // Unsigned arithmetic wraps, so the sequence is the same on every run. The top byte is used
    // because the low bits of such a generator repeat after short cycles, and the mask keeps it
    // below 0x80, so 0xFF cannot occur.
    state = state * 1664525 + 1013904223;
    bytes[i] = static_cast<char>((state >> 24) & 0x7F);
  }
  // A file stream needs a seek between reading and writing; without it the noise would not go over
  // the old bytes from the start.
  file.seekp(0);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes the samples in the machine's own byte order. An odd last byte is dropped (5 bytes give 2
// samples), and a file that cannot be opened gives an empty vector.
std::vector<std::int16_t> readPcm(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::vector<double> leftChannel(const std::vector<std::int16_t>& stereo) {
  std::vector<double> out;
  out.reserve(stereo.size() / 2);
  // Dividing by 32768 maps -32768 to -1 and 16384 to 0.5. A last sample without its partner is
  // left out.
  for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) out.push_back(stereo[i] / 32768.0);
  return out;
}

// `to` is cut to the end of the samples, and an empty range gives 0 rather than a division by
// zero. A sine of amplitude 0.5 over whole periods gives about 0.354.
double rms(const std::vector<double>& samples, std::size_t from, std::size_t to) {
  to = std::min(to, samples.size());
  if (from >= to) return 0;
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += samples[i] * samples[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

double toneLevel(const std::vector<double>& samples, std::size_t from, std::size_t to, double frequency,
                 int sampleRate) {
  to = std::min(to, samples.size());
  if (from >= to) return 0;
  // The phase the tone advances per sample: 441 Hz at 44100 Hz is a hundredth of a turn, about
  // 0.0628.
  const double w = 2 * std::numbers::pi * frequency / sampleRate;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (std::size_t i = from; i < to; ++i) {
    const double s0 = samples[i] + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  // A sine of amplitude A over N samples comes out with magnitude A * N / 2, which the factor 2 /
  // N undoes: 0.5 over 44100 samples gives 11025, then 0.5 again. This is exact when the range
  // holds whole periods. Rounding can push a power near zero below it, hence the `max` before the
  // root.
  return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(to - from);
}

}  // namespace support
