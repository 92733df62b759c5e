// The reading service end to end: its own runner reads files made by ffmpeg from a loopback server by ranges.
#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "core/file_tags/file_tag_reading_service.hpp"
#include "support/audio_fixtures.hpp"
#include "support/stand_in_server.hpp"

namespace core {
namespace {

// The track id is the last part of the path, so the ids a, b and slow pick what the server does.
// The signature is the same for every track, so a file is read only while it has no stored row.
struct ServerFiles : kz::ReadsFileTags {
  std::string base;
  std::optional<std::string> fileSignature(const kz::Track& track) const override { return "v1"; }
  std::string fileTagUri(const kz::Track& track) const override { return base + "/" + track->id + "?token=t"; }
};

TEST(ReadingOverHttp, FilesAreReadAndLaidOverTheServersRecords) {
  const auto dir = fixtures::testFolder();
  support::StandInServer server;
  for (const auto& [name, extension] : std::vector<std::pair<std::string, std::string>>{{"a", "flac"}, {"b", "mp3"}}) {
    const auto file = fixtures::makeAudio(
        dir, name, {.extension = extension, .metadata = {{"title", name}, {"genre", "Jazz"}, {"artist", "X; Y"}}});
    auto bytes = fixtures::readBytes(file);
    server.serveBytes("/files/" + name, std::string(bytes.begin(), bytes.end()));
  }
  // A request for this path gets no answer, which keeps its read running until it is stopped.
  server.hang("/files/slow");
  auto store = FileTagStore::inMemory();
  // No runner factory is passed, so the service uses its own runner and the reads really go over
  // HTTP.
  auto reading = base::make<FileTagReadingService>(store);
  std::vector<bool> told;
  reading->onFilesRead = [&](std::string, bool finished) { told.push_back(finished); };
  auto files = std::make_shared<ServerFiles>();
  files->base = server.url("/files");

  base::runSync(reading->load("s1"));
  auto pass = reading->pass("s1", files);
  // Track a has its artists as one joined text, as a server may send it; the layer gives it the
  // two artists from the file.
  const std::vector<kz::Track> tracks{kz::Track({.id = "a", .artistName = "X; Y"}), kz::Track({.id = "b"})};
  base::runSync(pass->see(tracks));
  EXPECT_EQ(base::runSync(pass->finish(std::nullopt, std::nullopt, [] { return true; })), 2);
  ASSERT_TRUE(base::runUntil([&] { return !reading->isReading("s1"); }));
  EXPECT_EQ(told, std::vector<bool>{true});
  const auto layer = reading->layerOf("s1");
  auto a = layer->track(tracks[0]);
  EXPECT_EQ(a->genres, std::vector<std::string>{"Jazz"});
  EXPECT_EQ(a->artists.size(), 2u);
  EXPECT_EQ(layer->track(tracks[1])->genres, std::vector<std::string>{"Jazz"});
  EXPECT_EQ(base::runSync(store->load("s1")).size(), 2u);

  // A read that hangs is stopped with its run, which ends unfinished and stores nothing of it.
  auto again = reading->pass("s1", files);
  base::runSync(again->see({kz::Track({.id = "slow"})}));
  base::runSync(again->finish(std::nullopt, std::nullopt, [] { return true; }));
  // Waits until the request has arrived, so that stop() cuts off a read under way and not one
  // still waiting to start.
  ASSERT_TRUE(
      base::runUntil([&] { return !server.requests().empty() && server.requests().back().path == "/files/slow"; }));
  base::runSync(reading->stop("s1"));
  EXPECT_FALSE(reading->isReading("s1"));
  // The first run ended finished; the stopped one leaves the source marked incomplete.
  EXPECT_FALSE(base::runSync(store->meta("s1")).complete);
  EXPECT_FALSE(base::runSync(store->load("s1")).contains("slow"));
}

}  // namespace
}  // namespace core
