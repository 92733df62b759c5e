#include "core/file_tag_layers.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "support/sources/fake_source.hpp"

namespace {

/// File values that give every track without genres the genre "Folk".
class GenreLayer : public core::FileTagLayer {
 public:
  kz::Track track(const kz::Track& track) const override {
    if (!track->genres.empty()) return track;
    return track.copyWith([](kz::TrackData& d) { d.genres = {"Folk"}; });
  }
  kz::Album album(const kz::Album& album) const override { return album; }
  std::size_t length() const override { return 1; }
};

class Reading : public core::FileTagReading {
 public:
  std::map<std::string, std::shared_ptr<const core::FileTagLayer>> layers;
  std::vector<std::string> stopped, cleared;
  int loads = 0;

  std::shared_ptr<const core::FileTagLayer> layerOf(const std::string& sourceId) const override {
    auto found = layers.find(sourceId);
    return found == layers.end() ? nullptr : found->second;
  }
  base::Task<> load(std::string sourceId) override {
    ++loads;
    layers[sourceId] = std::make_shared<GenreLayer>();
    co_return;
  }
  base::Task<> stop(std::string sourceId) override {
    stopped.push_back(sourceId);
    co_return;
  }
  base::Task<> clearBackOff(std::string sourceId) override {
    cleared.push_back(sourceId);
    co_return;
  }
  base::Task<> forget(std::string) override { co_return; }
};

}  // namespace

TEST(FileTagLayers, FileValuesFillWhatTheServerLeftEmpty) {
  auto server = base::make<support::FakeSource>("jellyfin:one", "Den");
  server->trackList = {server->track("t1", "Song")};
  auto combined = core::CombinedBackend::make();
  combined->setSources(nullptr, {{"s", server}});
  auto reading = base::make<Reading>();
  combined->setFileTagReading(reading);
  int changed = 0;
  combined->setOnFileTagsChanged([&] { ++changed; });

  auto tracks = base::runSync(combined->tracksById({"s~t1"}));
  EXPECT_TRUE(tracks[0]->genres.empty()) << "no source's files are read yet";

  combined->setFileTagSources({"s"}, true);
  EXPECT_EQ(reading->cleared, (std::vector<std::string>{"jellyfin:one"}));
  auto listed = base::runSync(combined->tracks(std::nullopt));
  EXPECT_EQ(listed[0]->genres, (std::vector<std::string>{"Folk"})) << "listings wait for the layers";
  EXPECT_EQ(changed, 1) << "answers made before the layer arrived are redone once";
  combined->setFileTagSources({"s"}, false);
  EXPECT_EQ(reading->loads, 1) << "the same sources load nothing again";

  combined->setFileTagSources({}, true);
  EXPECT_EQ(reading->stopped, (std::vector<std::string>{"jellyfin:one"}));
  EXPECT_EQ(changed, 2);
  EXPECT_TRUE(base::runSync(combined->tracksById({"s~t1"}))[0]->genres.empty());
}
