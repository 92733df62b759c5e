// The lyrics service over a real combined library, the real user-lyrics store and online cache in a temporary
// folder, and a loopback stand-in of the online service, on the test clock.
#include "core/lyrics/lyrics_service.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/local/local_sidecars.hpp"
#include "base/clock.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "support/media_files.hpp"
#include "support/sources/fake_source.hpp"
#include "support/stand_in_server.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace std::chrono_literals;
using namespace core::lyrics;
namespace fs = std::filesystem;

/// A source whose tracks have the lyrics given by their own ids; a lyrics entry of none makes the source fail, a
/// hung id never answers.
class LyricSource : public support::FakeSource {
 public:
  using FakeSource::FakeSource;

  base::Task<std::optional<kz::Lyrics>> lyrics(kz::Track track) override {
    ++asked;
    if (track->id == hung) co_await never.task();
    ++answered;
    if (track->id == failing) throw base::UserError("Can't reach the server.");
    const auto it = lyricsOf.find(track->id);
    co_return it == lyricsOf.end() ? std::nullopt : std::optional(it->second);
  }

  std::map<std::string, kz::Lyrics> lyricsOf;
  std::string hung;
  base::Completer<> never;
  std::string failing;
  int asked = 0;
  int answered = 0;
};

kz::Lyrics plain(const std::string& text, kz::LyricsSource source = kz::LyricsSource::server) {
  return *kz::parseLyrics(text, source);
}

kz::Track serverTrack(const std::string& id, const std::string& title, std::chrono::milliseconds duration = 200s) {
  return kz::Track({.id = "s~" + id, .title = title, .artistName = "Nina Vale", .duration = duration, .mediaKey = id});
}

constexpr const char* kSynced = R"({"syncedLyrics": "[00:01.00]First\n[00:03.00]Second"})";

class LyricsServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    combined->setSources(folders, {{"s", server}});
    fs::create_directories(music);
    online.answer("/api/get", [this](const net::ServerRequest& request) {
      const auto title = request.queryValue("track_name").value_or("");
      const auto it = answers.find(title);
      return it != answers.end() ? it->second
                                 : net::ServerResponse::json(404, R"({"code":404,"name":"TrackNotFound"})");
    });
  }
  void TearDown() override {
    if (service) service->dispose();
  }

  std::shared_ptr<LyricsService> start() {
    if (service) {
      base::runSync(cache->saved());
      service->dispose();
    }
    cache = base::make<OnlineLyricsCache>(data);
    service = base::make<LyricsService>(LyricsServiceParts{
        .library = [this] { return connected ? combined : nullptr; },
        .online = [this] { return onlineOn; },
        .lrclib = base::make<Lrclib>(LrclibOptions{.address = online.url("")}),
        .cache = cache,
        .generation = [this] { return generation; },
        .srt = base::make<SrtLyricsFiles>(data),
        .user = base::make<UserLyrics>(store, base::make<backends::local::DiskSidecarFiles>(nullptr)),
    });
    heard = 0;
    listening = service->listen([this] { ++heard; });
    return service;
  }

  /// Runs the loop, moving the clock on by steps, until the condition holds.
  bool until(const std::function<bool()>& done) {
    for (int step = 0; step < 2000; ++step) {
      if (base::runUntil(done, 5ms)) return true;
      clock.advance(50ms);
    }
    return false;
  }
  /// Runs the loop while the clock moves on by `span`.
  void pass(base::Duration span) {
    for (base::Duration gone{0}; gone < span; gone += 50ms) {
      base::runUntil([] { return false; }, 5ms);
      clock.advance(50ms);
    }
  }

  const LyricsState& state() const { return service->state(); }
  /// The first line of the lyrics found, or the kind of state.
  std::string shown() const {
    if (const auto* found = state().as<LyricsFound>()) return (*found->lyrics).lines.front().text;
    if (const auto* none = state().as<LyricsNone>()) {
      return none->search == OnlineSearch::asked     ? "none: asked"
             : none->search == OnlineSearch::offered ? "none: offered"
                                                     : "none: unavailable";
    }
    if (const auto* failed = state().as<LyricsFailed>()) return "failed: " + failed->message();
    return state().is<LyricsLoading>() ? "loading" : "idle";
  }
  bool shows(const std::string& text) {
    return until([&] { return shown() == text; });
  }
  std::vector<std::string> asked() const {
    std::vector<std::string> titles;
    for (const auto& request : online.requests()) titles.push_back(request.queryValue("track_name").value_or(""));
    return titles;
  }

  base::TestClock clock;
  support::TempFolder home;
  fs::path data = home.path() / "support";
  fs::path music = home.path() / "music";
  support::StandInServer online;
  std::map<std::string, net::ServerResponse> answers;
  std::shared_ptr<LyricSource> folders = base::make<LyricSource>("folders", "Folders");
  std::shared_ptr<LyricSource> server = base::make<LyricSource>("srv", "Server");
  std::shared_ptr<core::CombinedBackend> combined = core::CombinedBackend::make();
  std::shared_ptr<UserLyricsStore> store = base::make<UserLyricsStore>(data);
  std::shared_ptr<OnlineLyricsCache> cache;
  std::shared_ptr<LyricsService> service;
  bool connected = true;
  bool onlineOn = true;
  LyricsGeneration generation{1, 0};
  int heard = 0;
  base::Subscription listening;
};

TEST_F(LyricsServiceTest, UserLyricsBeatTheSourcesWhichBeatTheOnlineOnes) {
  start();
  const auto track = serverTrack("1", "Low Tide");
  server->lyricsOf.emplace("1", plain("From the server"));
  answers["Low Tide"] = net::ServerResponse::json(200, kSynced);
  service->show(track);
  EXPECT_TRUE(state().is<LyricsLoading>());
  ASSERT_TRUE(shows("From the server"));

  const auto keep = [](std::string, std::vector<std::string>) -> base::Task<bool> { co_return true; };
  const auto added = base::runSync(service->addLyrics(track, "Mine\n", UserLyricsFrom::pasted, keep));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->to, AddedTo::device);
  ASSERT_TRUE(shows("Mine"));
  EXPECT_EQ(state().as<LyricsFound>()->lyrics->source, kz::LyricsSource::user);
  EXPECT_TRUE(base::runSync(service->canRemove(track)));

  EXPECT_TRUE(base::runSync(service->removeAdded(track)).removed);
  ASSERT_TRUE(shows("From the server"));
  EXPECT_FALSE(base::runSync(service->canRemove(track)));

  // Only without lyrics of its own is a track asked for online.
  server->lyricsOf.clear();
  generation.first++;
  service->backendChanged();
  ASSERT_TRUE(shows("First"));
  EXPECT_EQ(state().as<LyricsFound>()->lyrics->source, kz::LyricsSource::online);
  EXPECT_EQ(asked(), std::vector<std::string>{"Low Tide"});

  // Synced online lyrics are kept as an .srt file; the source's own never are.
  const fs::path srt = data / "lyrics" / "srt" / SrtLyricsFiles::nameOf(track);
  ASSERT_TRUE(until([&] { return fs::exists(srt); }));
  EXPECT_EQ(base::readFile(srt),
            "1\r\n00:00:01,000 --> 00:00:03,000\r\nFirst\r\n\r\n"
            "2\r\n00:00:03,000 --> 00:00:07,000\r\nSecond\r\n\r\n");
  const auto sung = serverTrack("2", "Own Words");
  server->lyricsOf.emplace("2", *kz::parseLyrics("[00:01.00]Own", kz::LyricsSource::server));
  service->show(sung);
  ASSERT_TRUE(shows("Own"));
  pass(1s);
  EXPECT_FALSE(fs::exists(data / "lyrics" / "srt" / SrtLyricsFiles::nameOf(sung)));
}

TEST_F(LyricsServiceTest, SidecarsBesideLocalFilesAreNeverOverwrittenOrRemoved) {
  start();
  const auto local = [this](const std::string& name) {
    const fs::path audio = music / (name + ".flac");
    support::makeTone(audio, 440, 0.2);
    return kz::Track(
        {.id = "f~" + name, .title = name, .artistName = "Nina Vale", .duration = 200s, .mediaKey = audio.string()});
  };
  const auto fresh = local("Fresh");
  const auto kept = local("Kept");
  base::writeFileAtomic(music / "Kept.srt", "mine");
  base::writeFileAtomic(music / "Kept.lrc", "[00:01.00]Theirs\n");
  answers["Fresh"] = answers["Kept"] = net::ServerResponse::json(200, kSynced);

  // Synced online lyrics go beside the file, unless an .srt is there already.
  service->show(fresh);
  ASSERT_TRUE(shows("First"));
  service->show(kept);
  ASSERT_TRUE(shows("First"));
  ASSERT_TRUE(until([&] { return fs::exists(music / "Fresh.srt"); }));
  pass(1s);
  EXPECT_EQ(base::readFile(music / "Kept.srt"), "mine");

  // An existing .lrc is replaced only when the user says so.
  std::vector<std::string> askedAbout;
  const auto decline = [&askedAbout](std::string name, std::vector<std::string>) {
    askedAbout.push_back(name);
    return [](bool yes) -> base::Task<bool> { co_return yes; }(false);
  };
  EXPECT_EQ(base::runSync(service->addLyrics(kept, "Pasted\n", UserLyricsFrom::pasted, decline)), std::nullopt);
  EXPECT_EQ(askedAbout, std::vector<std::string>{"Kept.lrc"});
  EXPECT_EQ(base::readFile(music / "Kept.lrc"), "[00:01.00]Theirs\n");
  EXPECT_FALSE(base::runSync(service->canRemove(kept)));

  // A .lrc the program wrote and someone then edited is theirs: removing leaves it.
  const auto added = base::runSync(service->addLyrics(fresh, "Pasted\n", UserLyricsFrom::pasted, decline));
  ASSERT_TRUE(added);
  EXPECT_EQ(added->to, AddedTo::folder);
  EXPECT_EQ(base::readFile(music / "Fresh.lrc"), "Pasted\n");
  base::writeFileAtomic(music / "Fresh.lrc", "Pasted, then edited\n");
  EXPECT_FALSE(base::runSync(service->canRemove(fresh)));
  EXPECT_FALSE(base::runSync(service->removeAdded(fresh)).removed);
  EXPECT_EQ(base::readFile(music / "Fresh.lrc"), "Pasted, then edited\n");
}

TEST_F(LyricsServiceTest, FastSkippingSendsNoRequestsAndNoneRepeatsAfterARestart) {
  start();
  const auto passing = serverTrack("1", "Passing");
  const auto skipped = serverTrack("2", "Skipped");
  const auto stays = serverTrack("3", "Stays");
  const auto missing = serverTrack("4", "Missing");
  answers["Passing"] = answers["Skipped"] = answers["Stays"] = net::ServerResponse::json(200, kSynced);

  // Each shown for less than the online delay.
  service->show(passing);
  pass(300ms);
  service->show(skipped);
  pass(300ms);
  EXPECT_TRUE(asked().empty());
  service->show(stays);
  ASSERT_TRUE(shows("First"));
  service->show(missing);
  ASSERT_TRUE(shows("none: asked"));
  EXPECT_EQ(asked(), (std::vector<std::string>{"Stays", "Missing"}));

  // A new run finds both answers in the cache.
  start();
  service->show(stays);
  ASSERT_TRUE(shows("First"));
  service->show(missing);
  ASSERT_TRUE(shows("none: asked"));
  EXPECT_EQ(asked().size(), 2u);

  // Looking up a track ahead of time asks for it, once.
  auto ahead = service->prefetch(passing);
  ASSERT_TRUE(until([&] { return ahead.ready(); }));
  EXPECT_EQ(asked().back(), "Passing");
  service->show(passing);
  EXPECT_EQ(shown(), "First");
  EXPECT_EQ(asked().size(), 3u);
}

TEST_F(LyricsServiceTest, ABusyAnswerPausesLookupsUntilItsTimeHasPassed) {
  start();
  answers["One"] = net::ServerResponse::json(429, "{}");
  answers["One"].headers.set("Retry-After", "120");
  service->show(serverTrack("1", "One"));
  ASSERT_TRUE(shows("failed: LRCLIB is busy."));
  EXPECT_TRUE(state().as<LyricsFailed>()->is<LrclibPaused>());
  EXPECT_FALSE(state().as<LyricsFailed>()->is<base::TimeoutError>());

  // Failures are not kept: a retry asks again, and while paused it fails without a request.
  service->show(serverTrack("2", "Two"));
  ASSERT_TRUE(shows("failed: LRCLIB is busy."));
  service->retry();
  ASSERT_TRUE(shows("failed: LRCLIB is busy."));
  EXPECT_EQ(asked(), std::vector<std::string>{"One"});

  clock.advance(120s);
  answers["Two"] = net::ServerResponse::json(200, kSynced);
  service->retry();
  ASSERT_TRUE(shows("First"));
  EXPECT_EQ(asked(), (std::vector<std::string>{"One", "Two"}));
}

TEST_F(LyricsServiceTest, AsksOnlineOnlyWhenAllowedAndTheTrackCanBeFound) {
  onlineOn = false;
  start();
  const auto track = serverTrack("1", "Low Tide");
  answers["Low Tide"] = net::ServerResponse::json(200, kSynced);
  service->show(track);
  ASSERT_TRUE(shows("none: offered"));
  EXPECT_EQ(service->onlineFor(track), (std::pair{false, true}));

  // Asked for by the user: at once, without the delay of automatic lookups, on a clock that stands still.
  service->searchOnline();
  EXPECT_EQ(shown(), "loading");
  ASSERT_TRUE(base::runUntil([&] { return shown() == "First"; }));
  EXPECT_EQ(asked(), std::vector<std::string>{"Low Tide"});

  // Too short to be asked.
  const auto jingle = serverTrack("2", "Jingle", 20s);
  service->show(jingle);
  ASSERT_TRUE(shows("none: unavailable"));
  EXPECT_EQ(service->onlineFor(jingle), (std::pair{false, false}));

  // Turning the setting on looks the shown track up again, showing that it loads.
  const auto other = serverTrack("3", "Other");
  service->show(other);
  ASSERT_TRUE(shows("none: offered"));
  onlineOn = true;
  service->backendChanged();
  EXPECT_EQ(shown(), "loading");
  ASSERT_TRUE(shows("none: asked"));
  EXPECT_EQ(asked(), (std::vector<std::string>{"Low Tide", "Other"}));
}

TEST_F(LyricsServiceTest, RefreshesQuietlyAndNotifiesOnlyOfChanges) {
  start();
  const auto track = serverTrack("1", "Low Tide");
  server->lyricsOf.emplace("1", plain("Words"));
  service->show(track);
  ASSERT_TRUE(shows("Words"));
  EXPECT_EQ(heard, 2);  // loading, found

  // The same track again: nothing.
  service->show(track);
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(server->asked, 1);

  // The library's content moved: looked up again without a loading state; the same answer tells no one.
  generation.second++;
  service->backendChanged();
  EXPECT_EQ(shown(), "Words");
  ASSERT_TRUE(until([&] { return server->asked == 2; }));
  pass(200ms);
  EXPECT_EQ(heard, 2);
  server->lyricsOf.insert_or_assign("1", plain("New words"));
  generation.second++;
  service->backendChanged();
  ASSERT_TRUE(shows("New words"));
  EXPECT_EQ(heard, 3);

  // Released, the track shows its kept answer again.
  service->release();
  service->show(track);
  EXPECT_EQ(shown(), "New words");
  EXPECT_EQ(heard, 4);
  EXPECT_EQ(server->asked, 3);

  // Without a library every show fails alike, and tells once.
  connected = false;
  service->show(track);
  service->show(serverTrack("2", "Other"));
  EXPECT_EQ(shown(), "failed: No library is connected");
  EXPECT_EQ(heard, 5);
  EXPECT_EQ(base::runSync(service->lyricsOf(track)), std::nullopt);
  EXPECT_THROW(base::runSync(service->addLyrics(track, "x", UserLyricsFrom::pasted, {})), base::UserError);

  // Disposed: nobody hears of anything.
  connected = true;
  service->dispose();
  service->show(serverTrack("3", "Third"));
  pass(1s);
  EXPECT_EQ(heard, 5);
}

TEST_F(LyricsServiceTest, FailingSourcesFailTheShowAndAreNotKept) {
  start();
  server->failing = "1";
  server->hung = "2";
  answers["Hung"] = net::ServerResponse::json(200, kSynced);
  service->show(serverTrack("1", "Failing"));
  ASSERT_TRUE(shows("failed: Can't reach the server."));
  server->failing.clear();
  server->lyricsOf.emplace("1", plain("Back"));
  service->retry();
  ASSERT_TRUE(shows("Back"));

  // A source that never answers fails the lookup after 20 s, and the online service is not asked instead.
  service->show(serverTrack("2", "Hung"));
  pass(19s);
  EXPECT_EQ(shown(), "loading");
  ASSERT_TRUE(shows("failed: The operation took too long."));
  EXPECT_TRUE(asked().empty());

  // Its late answer changes nothing.
  server->never.complete();
  ASSERT_TRUE(until([&] { return server->answered == server->asked; }));
  pass(1s);
  EXPECT_EQ(shown(), "failed: The operation took too long.");
  EXPECT_TRUE(asked().empty());
}

TEST_F(LyricsServiceTest, AStoreThatCannotBeReadIsAskedAgainUntilItReads) {
  fs::create_directories(data / "lyrics" / "user.json");  // a folder where the file should be
  start();
  server->lyricsOf.emplace("1", plain("Words"));
  service->show(serverTrack("1", "Low Tide"));
  ASSERT_TRUE(shows("Words"));
  EXPECT_EQ(server->asked, 1);

  // Not kept: looked up again after 10 s, quietly, until the store reads.
  ASSERT_TRUE(until([&] { return server->asked == 2; }));
  EXPECT_EQ(shown(), "Words");
  fs::remove(data / "lyrics" / "user.json");
  ASSERT_TRUE(until([&] { return server->asked == 3; }));
  pass(30s);
  EXPECT_EQ(server->asked, 3);
  EXPECT_EQ(heard, 2);
}

TEST_F(LyricsServiceTest, KeepsTheFiftyAnswersUsedLast) {
  start();
  std::vector<kz::Track> tracks;
  for (int i = 0; i <= 50; ++i) {
    tracks.push_back(serverTrack(std::to_string(i), "Track " + std::to_string(i), 10s));
    server->lyricsOf.emplace(std::to_string(i), plain("Words " + std::to_string(i)));
  }
  for (int i = 0; i < 50; ++i) base::runSync(service->lyricsOf(tracks[i]));
  base::runSync(service->lyricsOf(tracks[0]));  // now the most recent
  base::runSync(service->lyricsOf(tracks[50]));
  EXPECT_EQ(server->asked, 51);
  base::runSync(service->lyricsOf(tracks[0]));
  EXPECT_EQ(server->asked, 51);
  EXPECT_EQ((*base::runSync(service->lyricsOf(tracks[1])))->lines.front().text, "Words 1");
  EXPECT_EQ(server->asked, 52);
}

}  // namespace
