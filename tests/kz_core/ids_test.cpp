/*
 * Fixes the text forms of ids: a local row's letter and number, the tag that marks which source an
 * id belongs to, and the ids of the sources themselves. The tests go in both directions where the
 * code offers both, building an id and taking it apart again. Malformed input is expected to give
 * nullopt and not an exception.
 */
#include "kz_core/ids.hpp"

#include <gtest/gtest.h>

TEST(Ids, LocalRowIds) {
  EXPECT_EQ(kz::local::idOf(kz::local::kTrack, 12), "t12");
  EXPECT_EQ(kz::local::idOf(kz::local::kLibrary, 3), "l3");
  EXPECT_EQ(kz::local::rowOf("t12", kz::local::kTrack), 12);
  EXPECT_EQ(kz::local::rowOf("b0", kz::local::kAlbum), 0);
  // Covers a missing number, another kind's letter, signs, a space, trailing text, and a number of
  // twenty digits, which is more than 64 bits can hold.
  for (const char* bad : {"", "t", "b12", "t-1", "t+1", "t12x", "t 1", "t99999999999999999999"})
    EXPECT_EQ(kz::local::rowOf(bad, kz::local::kTrack), std::nullopt) << bad;
}

TEST(Ids, TaggedIds) {
  struct Case {
    const char* id;
    const char* tag;  // null: not a tagged id
    const char* raw;
  };
  const Case cases[] = {
      {"f~t12", "f", "t12"},
      {"o~/home/me/a.mp3", "o", "/home/me/a.mp3"},
      {"s~abc", "s", "abc"},
      {"s12~x~y", "s12", "x~y"},  // the source's own id may hold a tilde
      {"s~", "s", ""},
      {"s1~x", nullptr, nullptr},  // the first server is "s"
      {"s02~x", nullptr, nullptr},
      {"q~x", nullptr, nullptr},
      {"t12", nullptr, nullptr},
      {"~x", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto parts = kz::tags::untag(c.id);
    if (!c.tag) {
      EXPECT_EQ(parts.has_value(), false) << c.id;
      // The expected tag and raw id are null in these cases, and comparing a string with a null
      // pointer is undefined, so the case has to end here.
      continue;
    }
    ASSERT_TRUE(parts) << c.id;
    EXPECT_EQ(parts->tag, c.tag);
    EXPECT_EQ(parts->id, c.raw);
    // Putting the parts together again must give the very same id, even with an empty raw id or a
    // tilde inside it.
    EXPECT_EQ(kz::tags::tagged(parts->tag, parts->id), c.id);
  }
}

TEST(Ids, ServerTagsAreGivenInOrderAndReused) {
  EXPECT_EQ(kz::tags::serverTag(1), "s");
  EXPECT_EQ(kz::tags::serverTag(3), "s3");
  EXPECT_EQ(kz::tags::nextServerTag({}), "s");
  EXPECT_EQ(kz::tags::nextServerTag({"s", "s2"}), "s3");
  // The lowest free place is taken: with "s" and "s3" in use the gap at 2 is filled before 4 is
  // tried. Tags of other sources, such as "f" and "o", do not count.
  EXPECT_EQ(kz::tags::nextServerTag({"s", "s3"}), "s2");
  EXPECT_EQ(kz::tags::nextServerTag({"s2", "f", "o"}), "s");
}

TEST(Ids, SourceIds) {
  using kz::SourceKind;
  namespace ids = kz::source_ids;
  EXPECT_EQ(ids::serverId(SourceKind::plex, "abc"), "plex:abc");
  EXPECT_EQ(ids::kindOf("local"), SourceKind::local);
  EXPECT_EQ(ids::kindOf("opened"), SourceKind::opened);
  EXPECT_EQ(ids::kindOf("subsonic:srv:me"), SourceKind::subsonic);
  EXPECT_EQ(ids::kindOf("kzserver:1"), SourceKind::kzserver);
  EXPECT_EQ(ids::kindOf("emby:x"), SourceKind::emby);
  EXPECT_EQ(ids::kindOf("jellyfin:x"), SourceKind::jellyfin);
  EXPECT_EQ(ids::kindOf("Plex:x"), std::nullopt);
  EXPECT_EQ(ids::kindOf("locals"), std::nullopt);
  EXPECT_EQ(ids::prefixOf(SourceKind::local), "");
}
