/*
 * Runs ffmpeg through the shell and reads the integrated loudness out of the text its ebur128
 * filter logs. The two meters differ only in how they describe the input, and the decoder uses the
 * same runner but ignores the text.
 */
#include "support/loudness_meter.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace support {
namespace {

// Inside single quotes the shell treats no character specially but the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// ffmpeg logs to standard error, so that is folded into the pipe; without it there would be no
// summary to parse and no reason in the exception.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run ffmpeg");
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (::pclose(pipe) != 0) throw std::runtime_error("ffmpeg failed: " + out);
  return out;
}

double summaryLufs(const std::string& output) {
  // The summary at the end: "Integrated loudness:\n    I:         -18.0 LUFS".
  const auto summary = output.rfind("Integrated loudness:");
  if (summary == std::string::npos) throw std::runtime_error("no loudness summary");
  // Searched from the summary on, because the filter's progress lines carry an "I:" too. `stod`
  // then skips the spaces and stops before the unit, giving -18.0 for the example above.
  const auto at = output.find("I:", summary);
  if (at == std::string::npos) throw std::runtime_error("no integrated loudness");
  return std::stod(output.substr(at + 2));
}

}  // namespace

double ebur128Lufs(const std::filesystem::path& file) {
  return summaryLufs(run("ffmpeg -hide_banner -nostats -i " + quoted(file) + " -af ebur128 -f null -"));
}

// Raw PCM has no header to say what it is, so format, rate and channels stand before `-i`, where
// ffmpeg applies them to the input.
double ebur128LufsOfPcm(const std::filesystem::path& pcm) {
  return summaryLufs(
      run("ffmpeg -hide_banner -nostats -f s16le -ar 44100 -ac 2 -i " + quoted(pcm) + " -af ebur128 -f null -"));
}

void decodeToPcm(const std::filesystem::path& file, const std::filesystem::path& pcm) {
  run("ffmpeg -hide_banner -nostats -y -i " + quoted(file) + " -f s16le -ar 44100 -ac 2 " + quoted(pcm));
}

}  // namespace support
