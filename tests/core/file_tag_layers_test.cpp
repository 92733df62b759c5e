/*
 * Puts one fake source behind a combined backend with a scripted tag reader, and checks that a
 * genre read from a file reaches a track whose server record has none. The test turns file reading
 * on for the source, asks for the same set again, then turns it off. At each step it compares the
 * answers, the calls the reader has logged and the number of change notices.
 */
#include "core/file_tag_layers.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "support/sources/fake_source.hpp"
#include "support/sources/scripted_file_tag_reading.hpp"

TEST(FileTagLayers, FileValuesFillWhatTheServerLeftEmpty) {
  auto server = base::make<support::FakeSource>("jellyfin:one", "Den");
  server->trackList = {server->track("t1", "Song")};
  auto combined = core::CombinedBackend::make();
  combined->setSources(nullptr, {{"s", server}});
  auto reading = base::make<support::ScriptedFileTagReading>();
  reading->stored["jellyfin:one"].genres = {{"t1", {"Folk"}}};
  combined->setFileTagReading(reading);
  int changed = 0;
  combined->setOnFileTagsChanged([&] { ++changed; });

  // The part before the tilde is the key given to setSources, so s~t1 means t1 of the source
  // registered as s.
  auto tracks = base::runSync(combined->tracksById({"s~t1"}));
  EXPECT_TRUE(tracks[0]->genres.empty()) << "no source's files are read yet";

  combined->setFileTagSources({"s"}, true);
  EXPECT_EQ(reading->count("clearBackOff jellyfin:one"), 1);
  auto listed = base::runSync(combined->tracks(std::nullopt));
  EXPECT_EQ(listed[0]->genres, (std::vector<std::string>{"Folk"})) << "listings wait for the layers";
  EXPECT_EQ(changed, 1) << "answers made before the layer arrived are redone once";
  combined->setFileTagSources({"s"}, false);
  EXPECT_EQ(reading->count("load jellyfin:one"), 1) << "the same sources load nothing again";

  // An empty set stops the source and takes its layer away, which counts as a second change.
  combined->setFileTagSources({}, true);
  EXPECT_EQ(reading->count("stop jellyfin:one"), 1);
  EXPECT_EQ(changed, 2);
  EXPECT_TRUE(base::runSync(combined->tracksById({"s~t1"}))[0]->genres.empty());
}
