/*
 * Checks that download=1 is appended to a part's address or replaces the value already there, with
 * other parameters left as they are, escapes such as %26 included.
 */
#include "core/file_tags/plex_part.hpp"

#include <gtest/gtest.h>

namespace core {
namespace {

TEST(PlexPartForReading, SetsDownloadAndKeepsTheRest) {
  EXPECT_EQ(plexPartForReading("http://h:32400/library/parts/1/file.flac?X-Plex-Token=abc"),
            "http://h:32400/library/parts/1/file.flac?X-Plex-Token=abc&download=1");
  EXPECT_EQ(plexPartForReading("http://h/p?download=0&X-Plex-Token=a%26b"), "http://h/p?download=1&X-Plex-Token=a%26b");
}

}  // namespace
}  // namespace core
