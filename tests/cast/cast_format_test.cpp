/*
 * Tests the format sniffer, the rule for what plays unchanged, the choice of conversion rate and
 * the WAV writer on bytes built by hand. The builders make MP3 and FLAC starts in memory, and
 * sniff hands them to castFormatOf through a reader that takes an offset and a length. An empty
 * CastFormat is the answer for data that must be converted, and playsOn refuses it. Only the WAV
 * test works on real files, in a temporary folder.
 */
#include "cast/cast_format.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "base/async.hpp"
#include "base/loop.hpp"
#include "support/temp_folder.hpp"

namespace cast {
namespace {

std::string bytesOf(std::initializer_list<int> values) {
  std::string out;
  for (const int value : values) out.push_back(static_cast<char>(value));
  return out;
}

/// A FLAC stream's start: the signature, STREAMINFO (34 bytes) and further blocks of the given body lengths.
std::string flacHead(int rate, int channels, int bits, std::vector<std::uint32_t> more = {}) {
  std::string out = "fLaC";
  // The top bit marks the last metadata block, so STREAMINFO carries it only when no others
  // follow.
  out += bytesOf({more.empty() ? 0x80 : 0x00, 0, 0, 34});
  std::string info(34, '\0');
  // The rate takes 20 bits: 44100 is 0xAC44, which gives 0x0A, 0xC4 and a 4 in the upper half of
  // byte 12. Channels and bits are stored less one and share the rest: 2 channels and 16 bits make
  // byte 12 0x42 and byte 13 0xF0.
  info[10] = static_cast<char>(rate >> 12);
  info[11] = static_cast<char>((rate >> 4) & 0xFF);
  info[12] = static_cast<char>(((rate & 0xF) << 4) | ((channels - 1) << 1) | ((bits - 1) >> 4));
  info[13] = static_cast<char>(((bits - 1) & 0xF) << 4);
  out += info;
  for (std::size_t i = 0; i < more.size(); ++i) {
    const auto length = more[i];
    out += bytesOf({(i + 1 == more.size() ? 0x80 : 0x00) | 6, static_cast<int>(length >> 16),
                    static_cast<int>((length >> 8) & 0xFF), static_cast<int>(length & 0xFF)});
    out += std::string(length, '\0');
  }
  return out;
}

CastFormat sniff(const std::string& bytes) {
  return base::runSync(castFormatOf([bytes](std::uint64_t offset, std::size_t length) {
    // substr throws for an offset past the end, so such a read gives an empty string here; one
    // that runs over the end comes back short.
    if (offset >= bytes.size()) return base::completed(std::optional<std::string>(std::string()));
    return base::completed(std::optional<std::string>(bytes.substr(offset, length)));
  }));
}

const std::string kMpegFrame = bytesOf({0xFF, 0xFB, 0x90, 0x64});  // MPEG-1 layer III, 128 kb/s, 44.1 kHz

TEST(CastFormatTest, SniffsMp3OnlyWhereAFrameStandsAndFlacWithItsFacts) {
  // A tag of 257 bytes (its size bytes 00 00 02 01) ahead of a frame.
  const std::string tag = "ID3" + bytesOf({3, 0, 0, 0, 0, 2, 1}) + std::string(257, '\0');
  // Tag sizes have 7 bits to a byte: 2 * 128 + 1 = 257. With the tag's 10-byte header, the frame
  // starts at 267.
  EXPECT_EQ(sniff(tag + kMpegFrame + std::string(100, '\0')), (CastFormat{.mime = "audio/mpeg", .audioStart = 267}));
  EXPECT_EQ(sniff(kMpegFrame + std::string(100, '\0')), (CastFormat{.mime = "audio/mpeg"}));
  // A tag before FLAC, ADTS AAC (layer 00) and reserved indexes are no MP3: they are converted.
  EXPECT_EQ(sniff(tag + flacHead(44100, 2, 16)), CastFormat{});
  EXPECT_EQ(sniff(bytesOf({0xFF, 0xF1, 0x50, 0x80}) + std::string(100, '\0')), CastFormat{});
  EXPECT_EQ(sniff(bytesOf({0xFF, 0xFB, 0xF0, 0x64}) + std::string(100, '\0')), CastFormat{});
  EXPECT_EQ(sniff(bytesOf({0xFF, 0xEB, 0x90, 0x64}) + std::string(100, '\0')), CastFormat{});
  EXPECT_EQ(sniff(tag), CastFormat{});

  // The signature takes 4 bytes and the two blocks 4 + 34 and 4 + 10, so the audio starts at 56.
  EXPECT_EQ(sniff(flacHead(44100, 2, 16, {10})),
            (CastFormat{.mime = "audio/flac", .rate = 44100, .bits = 16, .channels = 2, .audioStart = 56}));
  EXPECT_EQ(sniff(flacHead(96000, 6, 24)).channels, 6);
  // A walk that runs past the end of the data.
  auto cut = flacHead(44100, 2, 16, {100, 10});
  // STREAMINFO is complete at byte 42, but the next block would end at 146, so the walk finds no
  // audio and the facts already read are not used.
  cut.resize(50);
  EXPECT_EQ(sniff(cut), CastFormat{});
  EXPECT_EQ(sniff("fL"), CastFormat{});
  EXPECT_EQ(sniff("OggS" + std::string(60, '\0')), CastFormat{});
}

TEST(CastFormatTest, WhatPlaysUnchanged) {
  const CastAbility all{.flac = "audio/flac", .mp3 = "audio/mpeg", .wav = "audio/wav", .maxRate = 48000, .maxBits = 24};
  const CastAbility noMp3{.flac = "audio/flac", .wav = "audio/wav"};
  const CastFormat flac{.mime = "audio/flac", .rate = 44100, .bits = 16, .channels = 2, .audioStart = 42};
  auto with = [&](auto change) {
    auto format = flac;
    change(format);
    return format;
  };
  EXPECT_TRUE(flac.playsOn(all));
  EXPECT_FALSE(with([](CastFormat& f) { f.rate = 96000; }).playsOn(all));
  EXPECT_FALSE(with([](CastFormat& f) { f.bits = 32; }).playsOn(all));
  EXPECT_FALSE(with([](CastFormat& f) { f.channels = 6; }).playsOn(all));
  EXPECT_FALSE(with([](CastFormat& f) { f.audioStart = 3 * 1024 * 1024; }).playsOn(all));
  EXPECT_TRUE((CastFormat{.mime = "audio/mpeg"}).playsOn(all));
  EXPECT_FALSE((CastFormat{.mime = "audio/mpeg"}).playsOn(noMp3));
  EXPECT_FALSE(CastFormat{}.playsOn(all));

  // 88200 and 176400 are multiples of 44100 and come down to it. 22050 is only half of it and goes
  // to 48000, as does an unknown rate.
  for (const auto& [rate, target] : std::vector<std::pair<std::optional<int>, int>>{{44100, 44100},
                                                                                    {48000, 48000},
                                                                                    {88200, 44100},
                                                                                    {176400, 44100},
                                                                                    {96000, 48000},
                                                                                    {22050, 48000},
                                                                                    {std::nullopt, 48000}})
    EXPECT_EQ(castTargetRate(rate), target) << rate.value_or(0);
}

TEST(CastFormatTest, WavKeepsTheTop24BitsOfEachSampleAndDropsAPartOne) {
  const support::TempFolder folder;
  const auto pcm = folder.path() / "in.pcm";
  const auto wav = folder.path() / "out.wav";
  {
    std::ofstream out(pcm, std::ios::binary);
    // Two samples of 4 bytes, lowest byte first, and 2 bytes over: 0x11 and 0xAA are dropped, and
    // so is the tail.
    out << bytesOf({0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x02});
  }
  writeWav24(pcm, wav, 48000);
  std::ifstream in(wav, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got.substr(0, 4), "RIFF");
  EXPECT_EQ(got.substr(4, 4), bytesOf({42, 0, 0, 0}));
  EXPECT_EQ(got.substr(8, 8), "WAVEfmt ");
  // 48000 is 0xBB80. Two channels of 3 bytes make 6 to a frame and 288000, or 0x046500, to a
  // second.
  EXPECT_EQ(got.substr(16, 20), bytesOf({16, 0, 0, 0, 1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0x65, 0x04, 0, 6, 0, 24, 0}));
  EXPECT_EQ(got.substr(36, 8), "data" + bytesOf({6, 0, 0, 0}));
  EXPECT_EQ(got.substr(44), bytesOf({0x22, 0x33, 0x44, 0xBB, 0xCC, 0xDD}));

  // A PCM file that cannot be read leaves no WAV file behind.
  EXPECT_THROW(writeWav24(folder.path() / "missing.pcm", folder.path() / "none.wav", 48000), std::exception);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "none.wav"));
}

}  // namespace
}  // namespace cast
