/*
 * Checks where a picture set for an artist ends up: in a file under the backgrounds folder when
 * the artist's source takes none, or at the source itself when it does. Ids carry a tag before the
 * tilde, so "s~a1" is artist a1 of the source registered as "s", and files lie in a directory
 * named after that source's own id with the colon turned into an underscore. A change must also
 * drop the cached answer of an earlier lookup. Fixture must be built inside a running test,
 * because its folder takes the test's name. The last test holds a lookup open across a change.
 */
#include "state/artist_backgrounds.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/digest.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/loop.hpp"
#include "base/uri.hpp"
#include "core/combined_backend.hpp"
#include "support/leftovers.hpp"
#include "support/sources/fake_source.hpp"

namespace {

namespace fs = std::filesystem;

/// A server that keeps artist backgrounds itself.
struct BackgroundSource : support::FakeSource {
  using FakeSource::FakeSource;
  bool canSetBackground() const override { return true; }
  bool canRemoveBackground() const override { return true; }
  // Records the edit instead of applying it, so a test can count the edits and see that a removal
  // arrives as an edit without an image.
  base::Task<> updateBackground(kz::ArtworkEdit edit) override {
    backgrounds.push_back(std::move(edit));
    co_return;
  }
  std::vector<kz::ArtworkEdit> backgrounds;
};

// A literal passed here goes through std::string first and would be cut at a zero byte, so the
// sample pictures contain none.
kz::Bytes bytesOf(std::string text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

struct Fixture {
  fs::path folder = base::dataDir() / "backgrounds" / testing::UnitTest::GetInstance()->current_test_info()->name();
  std::shared_ptr<support::FakeSource> plain = base::make<support::FakeSource>("jellyfin:den", "Den");
  std::shared_ptr<BackgroundSource> keeping = base::make<BackgroundSource>("plex:attic", "Attic");
  std::shared_ptr<core::CombinedBackend> library = core::CombinedBackend::make();
  std::shared_ptr<state::ArtistBackgrounds> backgrounds = base::make<state::ArtistBackgrounds>(folder);

  // The tags "s" and "s2" exist only from here on; an id with another tag, such as "s9~a1",
  // belongs to no source.
  Fixture() { library->setSources(nullptr, {{"s", plain}, {"s2", keeping}}); }

  // The library is "s~l1" even for ids tagged "s2", so the tests rely on the id alone to pick the
  // source.
  static kz::Artist artist(std::string id) {
    return kz::Artist({.id = std::move(id), .name = "Ann", .library = {"s~l1", "Music"}});
  }
  std::vector<fs::path> files(const std::string& source) const {
    std::vector<fs::path> out;
    std::error_code error;
    // With the error code, a directory that does not exist yet gives an empty list instead of an
    // exception. The order of entries is unspecified, so tests check that there is exactly one
    // before they use the first.
    for (const auto& entry : fs::directory_iterator(folder / source, error)) out.push_back(entry.path());
    return out;
  }
};

TEST(ArtistBackgrounds, KeepOneOwnFilePerArtistWhereTheSourceTakesNone) {
  Fixture fixture;
  const auto ann = Fixture::artist("s~a1");
  base::runSync(fixture.backgrounds->set(ann, fixture.library, bytesOf("\x89PNG first")));
  auto files = fixture.files("jellyfin_den");
  ASSERT_EQ(files.size(), 1u);
  // The name is the stem, a tilde, the first 12 hex digits of the MD5 of the content, and an
  // extension. These bytes start like a PNG and get ".png"; the text "second" further down gets
  // ".jpg".
  EXPECT_EQ(files[0].filename().string(), state::backgroundStem("a1") + "~" +
                                              base::digestHex(base::DigestKind::md5, "\x89PNG first").substr(0, 12) +
                                              ".png");
  EXPECT_EQ(base::runSync(fixture.backgrounds->resolve(ann, fixture.library)), base::uri::fromPath(files[0]));
  EXPECT_TRUE(fixture.backgrounds->isKnown(ann));

  // New content means a new file name, so this does not simply overwrite the first file. The old
  // one has to be deleted, or two would be counted below.
  base::runSync(fixture.backgrounds->set(ann, fixture.library, bytesOf("second")));
  files = fixture.files("jellyfin_den");
  ASSERT_EQ(files.size(), 1u) << "a second picture replaces the first";
  EXPECT_EQ(files[0].extension(), ".jpg");
  EXPECT_FALSE(fixture.backgrounds->isKnown(ann)) << "a change drops the cached answer";

  // The tag "s2" belongs to the source that takes backgrounds, so only the "@split" form of the id
  // can send this picture to a file.
  const auto madeUp = Fixture::artist("s2~@split:l1:bo");
  base::runSync(fixture.backgrounds->set(madeUp, fixture.library, bytesOf("bo")));
  EXPECT_EQ(fixture.files("plex_attic").size(), 1u) << "a made-up artist's picture is always an own file";
  EXPECT_TRUE(fixture.keeping->backgrounds.empty());

  base::runSync(fixture.backgrounds->remove(ann, fixture.library));
  EXPECT_TRUE(fixture.files("jellyfin_den").empty());
  EXPECT_EQ(base::runSync(fixture.backgrounds->resolve(ann, fixture.library)), std::nullopt);

  try {
    base::runSync(fixture.backgrounds->set(Fixture::artist("s9~a1"), fixture.library, bytesOf("x")));
    FAIL() << "an artist of no connected source has nowhere to keep a picture";
  } catch (const base::UserError& error) {
    EXPECT_STREQ(error.what(), "No connected source for s9~a1");
  }
}

TEST(ArtistBackgrounds, SendPicturesToASourceThatTakesThemAndDropAnOwnFileLeftBefore) {
  Fixture fixture;
  const auto ann = Fixture::artist("s2~a1");
  const auto stem = state::backgroundStem("a1");
  fs::create_directories(fixture.folder / "plex_attic");
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before hasOwn looks. Its 12 digits are made up, which means the file must be recognised by its
  // stem and not by its content.
  std::ofstream(fixture.folder / "plex_attic" / (stem + "~0123456789ab.jpg")) << "old";
  EXPECT_TRUE(base::runSync(fixture.backgrounds->hasOwn(ann, fixture.library)));

  base::runSync(fixture.backgrounds->set(ann, fixture.library, bytesOf("new")));
  ASSERT_EQ(fixture.keeping->backgrounds.size(), 1u);
  // The source receives its own id "a1", without the tag "s2".
  EXPECT_EQ(fixture.keeping->backgrounds[0].ids, std::vector<std::string>{"a1"});
  EXPECT_TRUE(fixture.files("plex_attic").empty());
  EXPECT_TRUE(base::runSync(fixture.backgrounds->canRemove(ann, fixture.library)));
  base::runSync(fixture.backgrounds->remove(ann, fixture.library));
  ASSERT_EQ(fixture.keeping->backgrounds.size(), 2u);
  EXPECT_EQ(fixture.keeping->backgrounds[1].image, std::nullopt) << "the source clears its background";
}

TEST(ArtistBackgrounds, ListingRemovesOnlyTemporariesOfEndedWrites) {
  Fixture fixture;
  const auto dir = fixture.folder / "jellyfin_den";
  fs::create_directories(dir);
  // Three kinds of file are set up: a temporary whose write has ended, one whose writer stays
  // alive until the end of the test, and a plain file that merely ends in ".tmp". Only the first
  // may go.
  const auto left = support::leftoverOfEndedWrite(dir / "a1-0123456789ab~old.jpg");
  support::LiveWriter writing(dir / "a1-0123456789ab~new.jpg");
  std::ofstream(dir / "own.jpg.tmp") << "x";
  // Called for its side effect: looking for a picture lists the directory, and the listing does
  // the tidying.
  EXPECT_FALSE(base::runSync(fixture.backgrounds->hasOwn(Fixture::artist("s~a1"), fixture.library)));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(writing.temporary()));
  EXPECT_TRUE(fs::exists(dir / "own.jpg.tmp"));
}

TEST(ArtistBackgrounds, NameStemsSafelyAndFollowMovedArtists) {
  const std::string longId(55, 'x');
  const auto stem = state::backgroundStem(longId + "/a:b+c");
  // Only the first 40 characters of a long id are kept, while the digest covers the whole id, so
  // long ids with the same beginning still get different stems.
  EXPECT_EQ(stem, std::string(40, 'x') + "-" + base::digestHex(base::DigestKind::md5, longId + "/a:b+c").substr(0, 12));
  // The slash becomes an underscore, but the digest is taken from the original id, which keeps
  // "a/b" and "a_b" apart.
  EXPECT_EQ(state::backgroundStem("a/b"), "a_b-" + base::digestHex(base::DigestKind::md5, "a/b").substr(0, 12));

  Fixture fixture;
  const auto a = Fixture::artist("s~a1"), b = Fixture::artist("s~a2"), c = Fixture::artist("s~a3");
  base::runSync(fixture.backgrounds->set(a, fixture.library, bytesOf("a")));
  base::runSync(fixture.backgrounds->set(b, fixture.library, bytesOf("b")));
  base::runSync(fixture.backgrounds->move("s~a1", "s~a2", fixture.library));
  auto files = fixture.files("jellyfin_den");
  ASSERT_EQ(files.size(), 1u) << "the new id's picture stays, the old one's goes";
  EXPECT_EQ(base::readFile(files[0]), "b");

  // Nothing is stored for a3 yet, so this time the picture moves over and its file takes the stem
  // of the new id.
  base::runSync(fixture.backgrounds->move("s~a2", "s~a3", fixture.library));
  EXPECT_TRUE(base::runSync(fixture.backgrounds->hasOwn(c, fixture.library)));
  EXPECT_FALSE(base::runSync(fixture.backgrounds->hasOwn(b, fixture.library)));
  files = fixture.files("jellyfin_den");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].filename().string().starts_with(state::backgroundStem("a3") + "~"));
}

}  // namespace

namespace {

/// A server that takes no backgrounds and looks one up only when the test lets it answer.
struct SlowSource : support::FakeSource {
  using FakeSource::FakeSource;
  base::Task<std::optional<std::string>> findBackground(std::string) override {
    // Waits until the test completes the answer, then reports no background, so a picture found
    // later can only be the artist's own file.
    co_await answer.task();
    co_return std::nullopt;
  }
  base::Completer<> answer;
};

TEST(ArtistBackgrounds, ALookupThatOutlivesAChangeDoesNotKeepItsOldAnswer) {
  const auto folder = base::dataDir() / "backgrounds" / "slow";
  auto slow = base::make<SlowSource>("jellyfin:slow", "Slow");
  auto library = core::CombinedBackend::make();
  library->setSources(nullptr, {{"s", slow}});
  auto backgrounds = base::make<state::ArtistBackgrounds>(folder);
  const auto ann = kz::Artist({.id = "s~a1", .name = "Ann", .library = {"s~l1", "Music"}});

  // Kept as an unfinished task, since the source answers only further down. The picture is set in
  // between, which makes the source's "none" out of date by the time it arrives.
  auto lookup = backgrounds->resolve(ann, library);
  base::runSync(backgrounds->set(ann, library, bytesOf("picture")));
  slow->answer.complete();
  const auto found = base::runSync(std::move(lookup));
  ASSERT_TRUE(found) << "the lookup tries again and finds the new picture";
  EXPECT_TRUE(found->ends_with(".jpg"));
  // The cache must hold the new picture, not the outdated empty answer.
  EXPECT_EQ(backgrounds->known(ann), found);
}

}  // namespace
