#include <mutex>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "base/log_tap.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/album.hpp"
#include "playback/queue_persistence.hpp"
#include "playback/radio_mix.hpp"
#include "service_fixture.hpp"

namespace playback {
namespace {

/// A library with a radio answer that tests set, artists' tracks, and albums by genre.
class RadioSource : public support::FakeSource {
 public:
  using FakeSource::FakeSource;
  base::Task<kz::TrackList> radioTracks(kz::RadioSeed seed, kz::LibraryFilter, int) override {
    asked.push_back(seed.id);
    co_return kz::TrackList(answer);
  }
  base::Task<kz::TrackList> tracksForArtist(std::string artistId) override {
    std::vector<kz::Track> out;
    for (const auto& track : all())
      if (track->artistId == artistId) out.push_back(track);
    co_return kz::TrackList(out);
  }
  base::Task<kz::AlbumList> albumsForGenre(std::string genre, kz::LibraryFilter) override {
    std::vector<kz::Album> out;
    std::set<std::string> seen;
    for (const auto& track : all())
      if (std::find(track->genres.begin(), track->genres.end(), genre) != track->genres.end() &&
          seen.insert(*track->albumId).second)
        out.push_back(kz::Album({.id = *track->albumId, .title = *track->albumId, .artistId = track->artistId}));
    co_return kz::AlbumList(out);
  }
  std::vector<kz::Track> answer;
  std::vector<std::string> asked;
};

kz::Track made(int i, const std::string& artist, const std::string& album, const std::string& library = "l1") {
  return kz::Track({.id = "f~r" + std::to_string(i),
                    .title = "R" + std::to_string(i),
                    .artistId = artist,
                    .albumId = album,
                    .duration = std::chrono::seconds(200),
                    .library = {.id = library, .name = library},
                    .genres = {"jazz"}});
}

std::set<std::string> idsOf(const std::vector<kz::Track>& tracks) {
  std::set<std::string> out;
  for (const auto& track : tracks) out.insert(track->id);
  return out;
}

TEST(RadioMix, AnAlbumWithoutARadioAnswerLeadsWithItsOwnTracks) {
  std::vector<kz::Track> tracks;
  for (int i = 0; i < 5; ++i) tracks.push_back(made(i, "ar1", "al1"));
  for (int i = 5; i < 15; ++i) tracks.push_back(made(i, "ar1", "al2"));
  for (int i = 15; i < 25; ++i) tracks.push_back(made(i, "ar2", "al3"));
  auto library = base::make<RadioSource>(tracks);
  kz::RadioSeed seed{.kind = kz::RadioKind::album,
                     .id = "al1",
                     .title = "First",
                     .artistId = "ar1",
                     .albumId = "al1",
                     .genres = {"jazz"}};
  auto mix = base::make<RadioMix>(seed, std::nullopt, 7, nullptr);
  EXPECT_EQ(mix->label(), "First radio");
  const auto fresh = base::runSync(mix->fresh(library, std::nullopt, std::nullopt, {}, 5));
  ASSERT_TRUE(mix->lead());
  EXPECT_EQ((*mix->lead())->albumId, "al1");
  // Own tracks (3 of the album, 7 more by its artist) taken in turn with 3 of each album of the genre by others.
  const auto pool = mix->pool();
  ASSERT_EQ(pool.size(), 13u);
  int ofAlbum = 0, byArtist = 0;
  for (const auto& track : pool) {
    ofAlbum += track->albumId == "al1";
    byArtist += track->artistId == "ar1";
  }
  EXPECT_GE(ofAlbum, 3);  // the artist sample may hold the album's other two
  EXPECT_EQ(byArtist, 10);
  for (int i : {1, 3, 5}) EXPECT_EQ(pool[i]->albumId, "al3") << i;
  EXPECT_EQ(fresh.size(), pool.size());

  // Handed out tracks do not come again; the same seed is not grown twice.
  mix->served(fresh);
  const auto more = base::runSync(mix->fresh(library, std::nullopt, std::nullopt, {}, 5));
  EXPECT_TRUE(std::none_of(more.begin(), more.end(), [&](const kz::Track& t) { return idsOf(fresh).contains(t->id); }));
  EXPECT_EQ(library->asked, std::vector<std::string>{"al1"});
}

TEST(RadioMix, ARichRadioAnswerNeedsOnlyOwnTracksAtFirstAndNothingLater) {
  std::vector<kz::Track> tracks;
  for (int i = 0; i < 70; ++i) tracks.push_back(made(i, "ar" + std::to_string(i % 7), "al" + std::to_string(i % 9)));
  auto library = base::make<RadioSource>(tracks);
  library->answer = std::vector<kz::Track>(tracks.begin(), tracks.begin() + 60);
  kz::RadioSeed seed{.kind = kz::RadioKind::artist, .id = "ar6", .title = "Six", .artistId = "ar6"};
  auto mix = base::make<RadioMix>(seed, "Mine", 3, nullptr);
  base::runSync(mix->fresh(library, std::nullopt, std::nullopt, {}, 1));
  // 60 answered, plus the two of the artist's own ten that were not among them.
  EXPECT_EQ(mix->pool().size(), 62u);
  base::runSync(mix->fresh(library, tracks[0], std::nullopt, idsOf(mix->pool()), 1));
  EXPECT_EQ(library->asked.size(), 2u);
  // The track seed added nothing new besides the answer, which was all there: the seed may be tried again.
  EXPECT_EQ(mix->grown(), 1u);
}

TEST(RadioMix, AnotherSourcesCopyOfASongIsOneSong) {
  std::vector<kz::Track> tracks;
  for (int i = 0; i < 60; ++i) tracks.push_back(made(i, "ar" + std::to_string(i % 7), "al" + std::to_string(i % 9)));
  // The server's copy of R1, in another case and a few milliseconds longer; R2 of another length is another take.
  const auto copy = tracks[1].copyWith([](kz::TrackData& d) {
    d.id = "s~r1";
    d.title = " r1 ";
    d.duration += std::chrono::milliseconds(300);
    d.library = {.id = "s1", .name = "s1"};
  });
  const auto take = tracks[2].copyWith([](kz::TrackData& d) {
    d.id = "s~r2";
    d.duration += std::chrono::seconds(5);
  });
  auto library = base::make<RadioSource>(tracks);
  library->answer = tracks;
  library->answer.push_back(copy);
  library->answer.push_back(take);
  kz::RadioSeed seed{.kind = kz::RadioKind::artist, .id = "ar6", .title = "Six", .artistId = "ar6"};
  auto mix = base::make<RadioMix>(seed, "Mine", 3, nullptr);
  base::runSync(mix->fresh(library, std::nullopt, std::nullopt, {}, 1));
  EXPECT_FALSE(idsOf(mix->pool()).contains("s~r1"));
  EXPECT_TRUE(idsOf(mix->pool()).contains("s~r2"));
  EXPECT_EQ(songOf(copy), songOf(tracks[1]));
}

TEST(RadioMix, ArtistsAreMatchedByFoldedNameInTheOrderOfTheNames) {
  const kz::Artist beatles({.id = "a1", .name = "The Beatles"});
  const kz::Artist again({.id = "a2", .name = "beatles"});
  const kz::Artist sigur({.id = "a3", .name = "Sigur Rós"});
  const auto found = artistsNamed({"Sigur Ros", "Beatles", "Nobody", "the beatles"}, {beatles, again, sigur});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->id, "a3");
  EXPECT_EQ(found[1]->id, "a1");
}

TEST_F(ServiceTest, ARadioFromThePlayingTrackKeepsItAndReplacesWhatFollows) {
  auto t = tones(30, 20);
  for (auto& track : t) track = track.copyWith([](kz::TrackData& d) { d.library = {.id = "l1", .name = "Music"}; });
  auto library = base::make<RadioSource>(t);
  library->answer = std::vector<kz::Track>(t.begin() + 3, t.end());
  await(service_->playContext(library, {t[0], t[1], t[2]}, "Album", {}, {}));
  ASSERT_TRUE(waitFor([&] { return currentId() == "f~t1" && service_->playing(); }));
  const auto playingId = service_->currentEntry()->id;

  EXPECT_TRUE(await(service_->playRadio(library, kz::RadioSeed::track(t[0]), t[0])));
  EXPECT_EQ(service_->currentEntry()->id, playingId);
  EXPECT_TRUE(service_->playing());
  EXPECT_TRUE(service_->endless());
  ASSERT_TRUE(service_->radioMix());
  ASSERT_TRUE(waitFor([&] { return service_->later().size() >= 25; }));
  const auto upcoming = service_->upcoming();
  EXPECT_EQ(upcoming.front().from, "Tone 1 radio");
  // The old album tracks stay after the radio's picks, unless picked.
  std::set<std::string> ids;
  for (const auto& entry : upcoming) EXPECT_TRUE(ids.insert(entry.track->id).second) << entry.track->id;

  // A saved queue keeps the radio's seed and label.
  const auto saved = *QueuePersistence::savedForm(*service_);
  EXPECT_EQ(base::json::str(saved, "radioLabel"), "Tone 1 radio");
  EXPECT_EQ(kz::RadioSeed::fromJson(saved.at("radio")), kz::RadioSeed::track(t[0]));

  // A selection of audiobook libraries only plays nothing.
  service_->hooks.bookLibraries = [] { return std::set<std::string>{"l1"}; };
  EXPECT_FALSE(await(service_->playRadio(library, kz::RadioSeed::genre("jazz"), std::nullopt, std::nullopt,
                                         std::set<std::string>{"l1"})));
  EXPECT_EQ(service_->currentEntry()->id, playingId);
}

TEST_F(ServiceTest, ARadioGoesOnFromTheSourcesLeftWhenOneIsRemoved) {
  // A genre radio over the folders and a server with songs of its own; each source holds ids as it knows them.
  const auto t = tones(30, 30);
  std::vector<kz::Track> mine, theirs;
  for (int i = 0; i < 30; ++i) {
    mine.push_back(t[i].copyWith([&](kz::TrackData& d) { d.id = "t" + std::to_string(i + 1); }));
    theirs.push_back(t[i].copyWith([&](kz::TrackData& d) {
      d.id = "u" + std::to_string(i + 1);
      d.title = "Far " + std::to_string(i + 1);
    }));
  }
  auto folders = base::make<RadioSource>(mine);
  folders->answer = mine;
  auto server = base::make<RadioSource>(theirs, "subsonic:attic", "s");
  server->answer = theirs;
  auto library = core::CombinedBackend::make();
  library->setSources(folders, {{"s", server}});
  const auto& lead = t[0];
  ASSERT_TRUE(await(service_->playRadio(library, kz::RadioSeed::genre("jazz"), lead)));
  ASSERT_EQ(currentId(), "f~t1");
  ASSERT_EQ(service_->later().size(), 24u);
  TurnedOffItems gone;
  for (const auto& entry : service_->later())
    if (entry.track->id.starts_with("s~")) gone.insert({kz::ItemKind::track, entry.track->id});
  ASSERT_FALSE(gone.empty());

  // The server is removed and its entries leave the queue, as the shell does: the radio fills up again from the
  // folders alone, quietly.
  std::mutex held;
  std::vector<std::string> complaints;
  base::LogTap tap(
      [&](std::string_view line) {
        if (!line.starts_with("endless top-up failed") && !line.starts_with("radio:")) return;
        const std::lock_guard lock(held);
        complaints.emplace_back(line);
      },
      nullptr);
  library->setSources(folders, {});
  await(service_->removeTurnedOff(gone));
  ASSERT_TRUE(waitFor([&] { return service_->later().size() >= 25; })) << service_->later().size();
  for (const auto& entry : service_->later()) EXPECT_TRUE(entry.track->id.starts_with("f~")) << entry.track->id;
  const std::lock_guard lock(held);
  EXPECT_TRUE(complaints.empty()) << ::testing::PrintToString(complaints);
}

}  // namespace
}  // namespace playback
