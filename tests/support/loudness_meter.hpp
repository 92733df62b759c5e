// The integrated loudness of an audio file or of raw PCM as ffmpeg's EBU R128 meter reads it, for judging the
// program's own measurement and levelling.
#pragma once

#include <filesystem>

namespace support {

/// The integrated loudness in LUFS of an audio file. Throws when ffmpeg fails or prints no summary.
double ebur128Lufs(const std::filesystem::path& file);
/// The same for a headerless 16-bit stereo PCM file at 44.1 kHz.
double ebur128LufsOfPcm(const std::filesystem::path& pcm);
/// Decodes any audio file to headerless 16-bit stereo PCM at 44.1 kHz.
void decodeToPcm(const std::filesystem::path& file, const std::filesystem::path& pcm);

}  // namespace support
