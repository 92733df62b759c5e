// The sources screens' wording: counts, library counts and addresses as they are shown.
#include "ui/sources/texts.hpp"

#include <gtest/gtest.h>

#include "ui/sources/add_server.hpp"
#include "ui/sources/server_kinds.hpp"

namespace sources {
namespace {

TEST(SourcesTexts, CountsAndLibraryCounts) {
  EXPECT_EQ(tracksText(1), "1 track");
  EXPECT_EQ(tracksText(0), "0 tracks");
  EXPECT_EQ(tracksText(1234), "1,234 tracks");
  EXPECT_EQ(filesText(1), "1 file");
  EXPECT_EQ(filesText(0), "0 files");
  struct Case {
    int n, off, books;
    const char* text;
  };
  const Case cases[] = {{1, 0, 0, ""},
                        {1, 1, 0, "library off"},
                        {1, 0, 1, "audiobooks"},
                        {0, 0, 0, "0 libraries"},
                        {3, 0, 0, "3 libraries"},
                        {3, 1, 0, "2 of 3 libraries on"},
                        {3, 3, 0, "all 3 libraries off"},
                        {3, 0, 3, "3 libraries of audiobooks"},
                        {3, 0, 1, "3 libraries, 1 of audiobooks"},
                        {3, 1, 2, "2 of 3 libraries on, 2 of audiobooks"}};
  for (const auto& c : cases) EXPECT_EQ(libraryCountText(c.n, c.off, c.books), c.text) << c.n << c.off << c.books;
}

TEST(SourcesTexts, AddressesNeverShowAUserPart) {
  EXPECT_EQ(shownAddress("http://ann:pa55@music.lan:4533/sub"), "http://music.lan:4533/sub");
  EXPECT_EQ(shownAddress("ann:pa55@music.lan:4533"), "music.lan:4533");
  EXPECT_EQ(shownAddress("https://music.lan/a@b"), "https://music.lan/a@b");
  EXPECT_EQ(shownAddress("music.lan:8096"), "music.lan:8096");
  EXPECT_EQ(withoutScheme("HTTPS://kz.lan:3650"), "kz.lan:3650");
  EXPECT_EQ(withoutScheme("kz.lan:3650"), "kz.lan:3650");
}

TEST(SourcesTexts, KindsOnOfferAndQuickConnectCodes) {
  const auto names = [](const std::vector<ServerKind>& kinds) {
    std::vector<std::string> out;
    for (const auto& k : kinds) out.push_back(k.kind);
    return out;
  };
  EXPECT_EQ(names(offeredKinds(std::nullopt, false)),
            (std::vector<std::string>{"subsonic", "jellyfin", "emby", "kzserver"}));
  EXPECT_EQ(names(offeredKinds(std::nullopt, true)).front(), "plex");
  EXPECT_EQ(names(offeredKinds(std::set<std::string>{"jellyfin", "emby"}, true)),
            (std::vector<std::string>{"jellyfin", "emby"}));
  EXPECT_EQ(names(offeredKinds(std::set<std::string>{"kzserver"}, true)), (std::vector<std::string>{"kzserver"}));
  EXPECT_EQ(spacedCode("123456"), "123 456");
  EXPECT_EQ(spacedCode("12345"), "12345");
}

}  // namespace
}  // namespace sources
