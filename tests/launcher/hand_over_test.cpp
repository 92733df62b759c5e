/*
 * Checks how command-line arguments become an offer of files and a link, which method that offer
 * calls for, and which replies count as taking the start. The offer tests use real files in a
 * folder rebuilt before each test, because missing names and folders are dropped. The reply tests
 * need no bus.
 */
#include "launcher/hand_over.hpp"

#include <filesystem>
#include <fstream>

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace launcher {
namespace {

class OfferTest : public ::testing::Test {
 protected:
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() / "offer";

  void SetUp() override {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "album");
  }

  std::string file(const std::string& name) {
    const auto path = folder_ / name;
    std::ofstream(path) << "x";
    return path.string();
  }
};

TEST_F(OfferTest, PicksFilesAndTheLink) {
  const auto a = file("a.flac");
  const auto longLink = "kestrune:" + std::string(4088, 'y');  // 4097 bytes
  // The overlong link is passed over, so the next one wins and the later kestrune:open is ignored.
  // Both spellings of a.flac resolve to one path, which stays listed twice.
  const auto offer = offerOf(
      {"--at-login", longLink, "KESTRUNE:pair?x", "a.flac", "FILE://" + a, "album", "missing.flac", "kestrune:open"},
      folder_.string());
  EXPECT_EQ(offer.files, (std::vector<std::string>{a, a}));
  EXPECT_EQ(offer.link, "KESTRUNE:pair?x");
  // Files outrank the link when an offer holds both.
  EXPECT_EQ(methodFor(offer), "OpenFiles");
  EXPECT_EQ(methodFor({.link = "kestrune:open"}), "OpenLink");
  EXPECT_EQ(methodFor({}), "ShowHidden");

  const auto exact = "kestrune:" + std::string(4087, 'y');  // 4096 bytes
  EXPECT_EQ(offerOf({exact}, folder_.string()).link, exact);
  EXPECT_EQ(offerOf({longLink}, folder_.string()).link, std::nullopt);
}

TEST_F(OfferTest, ForwardsAtMost500FilesAndNoNameThatIsNotUtf8) {
  std::vector<std::string> arguments;
  for (int i = 0; i < 600; ++i) arguments.push_back(file("t" + std::to_string(i) + ".mp3"));
  EXPECT_EQ(offerOf(arguments, folder_.string()).files.size(), 500u);
  // E9 opens a three-byte UTF-8 sequence, but a full stop follows, so the name is invalid though
  // the file exists.
  const auto bad = file("caf\xE9.flac");
  EXPECT_TRUE(offerOf({bad}, folder_.string()).files.empty());
}

TEST(Answer, OnlyATrueBooleanOrAnyReplyToALinkTakesTheStart) {
  // The new value's reference is floating; sinking it lets the final unref balance it.
  GVariant* yes = g_variant_ref_sink(g_variant_new("(b)", TRUE));
  GVariant* no = g_variant_ref_sink(g_variant_new("(b)", FALSE));
  GVariant* other = g_variant_ref_sink(g_variant_new("(s)", "ok"));
  EXPECT_TRUE(takenBy(yes, false));
  EXPECT_FALSE(takenBy(no, true));
  EXPECT_FALSE(takenBy(other, false));
  EXPECT_TRUE(takenBy(other, true));
  EXPECT_FALSE(takenBy(nullptr, true));
  for (GVariant* v : {yes, no, other}) g_variant_unref(v);
}

}  // namespace
}  // namespace launcher
