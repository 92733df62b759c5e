// Genre keys: spellings of one genre share a key.
#include "kz_core/genre_key.hpp"

#include <gtest/gtest.h>

namespace kz {
namespace {

TEST(GenreKey, SpellingsOfOneGenreMeet) {
  EXPECT_EQ(genreKey("Hip-Hop"), "hiphop");
  EXPECT_EQ(genreKey("hip hop"), "hiphop");
  EXPECT_EQ(genreKey("R&B"), genreKey("R and B"));
  EXPECT_EQ(genreKey("Électro Pop"), "électropop");
  EXPECT_EQ(genreKey(" - / "), "");
}

}  // namespace
}  // namespace kz
