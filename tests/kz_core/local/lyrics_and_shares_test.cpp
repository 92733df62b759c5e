// Local lyrics (sidecar or embedded, and shared reads) and the network-share helpers.
#include <filesystem>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"
#include "kz_core/local/local_lyrics.hpp"
#include "kz_core/local/shares.hpp"
#include "support/audio_fixtures.hpp"

namespace kz::local {
namespace {

namespace fs = std::filesystem;

// Checks which lyrics a song gets, how simultaneous reads of them are shared, and how
// network-share paths are recognised. The lyrics tests go from choosing a sidecar name, through
// reading real tagged files, to LyricsReads with a hand-driven reader. The share tests turn paths
// into share roots and probe real folders, files and links.
TEST(LocalLyricsTest, SidecarNamesRankByCase) {
  // The case of the song's name outranks that of the extension: "song.Lrc" beats "Song.lrc"
  // although its extension is the odd one.
  EXPECT_EQ(sidecarNameAmong("song.flac", {"song.flac", "Song.lrc", "song.Lrc"}), "song.Lrc");
  EXPECT_EQ(sidecarNameAmong("song.flac", {"Song.lrc", "song.LRC", "song.lrc"}), "song.lrc");
  EXPECT_EQ(sidecarNameAmong("song.flac", {"Song.lrc"}), "Song.lrc");
  EXPECT_EQ(sidecarNameAmong("song.flac", {"songs.lrc", "song.txt"}), std::nullopt);
}

TEST(LocalLyricsTest, SyncedLyricsWinAndAMissingFileIsGone) {
  const fs::path dir = fs::path(getenv("HOME")) / "lyrics";
  fs::remove_all(dir);  // a repeated run starts clean
  fs::create_directories(dir);
  const auto synced = "[00:01.00]Synced line\n";
  const auto plain = "Plain line\n";
  struct Case {
    const char* sidecar;
    const char* embedded;
    LyricsSource wanted;
  };
  // Synced lyrics beat plain ones wherever they are, the sidecar wins a tie, and a sidecar of
  // nothing but blanks counts as none.
  const Case cases[] = {{synced, synced, LyricsSource::sidecar},
                        {plain, synced, LyricsSource::embedded},
                        {plain, plain, LyricsSource::sidecar},
                        {"\n  \n", plain, LyricsSource::embedded}};
  int n = 0;
  for (const auto& c : cases) {
    const auto song = fixtures::makeAudio(dir, "song" + std::to_string(++n), {.extension = "mp3", .seconds = 0.2});
    // The embedded text ends in a real line break, so the Python script needs triple quotes around
    // it.
    fixtures::mutagen(song, std::string("from mutagen.id3 import ID3, USLT\nt = ID3(path)\n") +
                                "t.add(USLT(encoding=3, lang='eng', desc='', text='''" + c.embedded + "'''))\n" +
                                "t.save(path)\n");
    // The capital extension makes each case also depend on finding the sidecar without regard to
    // case. Using strlen keeps the terminating zero out of the file.
    fixtures::writeBytes(dir / ("song" + std::to_string(n) + ".LRC"),
                         std::vector<std::uint8_t>(c.sidecar, c.sidecar + strlen(c.sidecar)));
    const auto lyrics = readLyrics(song.string());
    ASSERT_TRUE(lyrics.has_value()) << n;
    EXPECT_EQ((*lyrics)->source, c.wanted) << n;
  }
  // Files are numbered from 1 in table order, so song1 embeds synced text and song3 plain text.
  EXPECT_TRUE(embeddedLyricsAreSynced((dir / "song1.mp3").string()));
  EXPECT_FALSE(embeddedLyricsAreSynced((dir / "song3.mp3").string()));
  try {
    readLyrics((dir / "none.mp3").string());
    ADD_FAILURE();
  } catch (const TrackGone& e) {
    EXPECT_EQ(std::string(e.what()), "The track is gone");
  }
  EXPECT_THROW(base::runSync(defaultLyricsReader((dir / "none.mp3").string())), TrackGone);
}

TEST(LocalLyricsTest, ReadsOfOnePathAndRevisionAreShared) {
  std::vector<std::string> started;
  std::vector<base::Completer<std::optional<Lyrics>>> pending;
  // This reader only notes the path and hands out a task, so each read stays in flight until the
  // test completes or fails its entry in pending.
  auto reads = base::make<LyricsReads>([&](std::string path) {
    started.push_back(path);
    pending.emplace_back();
    return pending.back().task();
  });
  auto a = reads->read("/music/song.flac");
  auto b = reads->read("/music/song.flac");
  auto c = reads->read("/music/song.flac", 1);
  // The first two reads share one start; revision 1 of the same path needs its own.
  EXPECT_EQ(started.size(), 2u);
  reads->forget("/other/song.lrc");
  EXPECT_EQ(reads->inFlight(), 2u);
  // Forgetting goes by the sidecar's path, ignoring case and extension, and drops both revisions
  // of the song.
  reads->forget("/Music/Song.LRC");
  EXPECT_EQ(reads->inFlight(), 0u);
  auto d = reads->read("/music/song.flac");
  // A forgotten read is not joined even though it is still running, so this one starts afresh.
  EXPECT_EQ(started.size(), 3u);
  // Callers that joined before the forget still get their result: b ends with the one line "x".
  pending[0].complete(parseLyrics("x", LyricsSource::sidecar));
  EXPECT_EQ((*base::runSync(b))->lines.size(), 1u);
  pending[1].fail(std::make_exception_ptr(std::runtime_error("broken")));
  EXPECT_THROW(base::runSync(c), std::runtime_error);
  pending[2].complete(std::nullopt);
  EXPECT_EQ(base::runSync(d), std::nullopt);
  // The finished read leaves the in-flight count only as the loop runs, so the test waits for it.
  EXPECT_TRUE(base::runUntil([&] { return reads->inFlight() == 0; }));
}

TEST(SharesTest, RootsAndFolderTests) {
  EXPECT_EQ(shareRoot("//server/share/music/a"), "\\\\server\\share");
  // Outer spaces, doubled separators and a trailing one are all dropped from the root.
  EXPECT_EQ(shareRoot(" \\\\server\\\\share\\ "), "\\\\server\\share");
  EXPECT_EQ(shareRoot("/home/me/music"), std::nullopt);
  // A server without a share name has no root.
  EXPECT_EQ(shareRoot("\\\\server"), std::nullopt);

  const fs::path dir = fs::path(getenv("HOME")) / "shares";
  fs::remove_all(dir);  // a repeated run starts clean
  fs::create_directories(dir / "folder");
  fixtures::writeBytes(dir / "file", {1});
  fs::create_directory_symlink(dir / "folder", dir / "link");
  EXPECT_TRUE(base::runSync(pathExists((dir / "folder").string())));
  EXPECT_TRUE(base::runSync(pathExists((dir / "link").string())));
  // Only folders count as existing here, directly or through a link; a regular file does not.
  EXPECT_FALSE(base::runSync(pathExists((dir / "file").string())));
  EXPECT_FALSE(base::runSync(pathExists((dir / "none").string())));
  EXPECT_NO_THROW(base::runSync(connectShare("\\\\server\\share", "secret", "me")));
}

}  // namespace
}  // namespace kz::local
