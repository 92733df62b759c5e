/*
 * Pins down how locations are spelled: local files become plain paths, other addresses keep their
 * form, and two media are equal when their normalized locations match.
 */
#include "player/media.hpp"

#include <gtest/gtest.h>

namespace player {
namespace {

TEST(NormalizeUri, KeepsPathsAndDecodesFileUris) {
  // Escapes are decoded only in file URIs with no host: "%5C" gives a backslash and "%20" a space,
  // while a plain path keeps its own backslashes and outer spaces.
  const std::pair<const char*, const char*> cases[] = {
      {"file:///home/me/a.flac", "/home/me/a.flac"},
      {"file:///music/AC%5CDC/01%20Song.flac", "/music/AC\\DC/01 Song.flac"},
      {"file:///2020/a.flac", "/2020/a.flac"},
      {"/music/AC\\DC/Back in Black.flac", "/music/AC\\DC/Back in Black.flac"},
      {"/music/Album", "/music/Album"},
      {"/music/ spaced .flac ", "/music/ spaced .flac "},
      {"\"/music/Album/01.mp3\"", "/music/Album/01.mp3"},
      {"HTTP://Example.COM/a.mp3?token=x", "http://Example.COM/a.mp3?token=x"},
      {"rtmp://host/live", "rtmp://host/live"},
      {"fd://3", "fd://3"},
      {"relative/a.flac", "relative/a.flac"},
      {"", ""},
      {"file://otherhost/a.flac", "file://otherhost/a.flac"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed input tells which row
  // failed.
  for (const auto& [given, expected] : cases) EXPECT_EQ(normalizeUri(given), expected) << given;
}

TEST(NormalizeUri, MissingAssetStaysAsGiven) {
  EXPECT_EQ(normalizeUri("asset:///assets/none.m4a"), "asset:///assets/none.m4a");
}

TEST(Media, EqualByLocationOnly) {
  // Differs in both spelling and second argument, so equality must normalize the first and ignore
  // the second.
  EXPECT_EQ(Media("file:///a/b.flac", {{"X", "1"}}), Media("/a/b.flac"));
  EXPECT_NE(Media("/a/b.flac"), Media("/a/c.flac"));
}

}  // namespace
}  // namespace player
