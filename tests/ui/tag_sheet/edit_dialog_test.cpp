// The edit dialog over a real folder library of files made by ffmpeg: edits typed into its rows, the review naming
// where each change lands, the save written into the file and read back, a failed save keeping every edit,
// pictures decoded before they are staged, and covers and artist photos found online.
#include "ui/tag_sheet/edit_dialog.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "artwork/finder_over_stand_ins.hpp"
#include "artwork/pictures.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "support/audio_fixtures.hpp"
#include "support/fake_source.hpp"
#include "support/folder_library.hpp"
#include "support/library_page.hpp"
#include "support/sources/memory_tag_store.hpp"
#include "support/tagged_library.hpp"
#include "tags/read.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/info/inspector.hpp"
#include "ui/shell/screens.hpp"
#include "ui/shell/shell_lyrics.hpp"
#include "ui/tracks/track_menus.hpp"
#include "view/navigator.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/testing/tester.hpp"

namespace ui::tag_sheet {
namespace {

using namespace std::chrono_literals;
using kz::MetadataField;
using view::By;

TEST(EditTextsTest, ValuesFromTextAndTheRefusal) {
  // The text is trimmed first, and a whole-number field holds a std::int64_t, where the series
  // part below holds a double.
  EXPECT_EQ(valueFromText(MetadataField::year, " 1999 "), kz::MetadataValue(std::int64_t{1999}));
  // Text of nothing but spaces means a cleared field, which is std::monostate, not zero and not a
  // refusal.
  EXPECT_EQ(valueFromText(MetadataField::year, "  "), kz::MetadataValue(std::monostate{}));
  EXPECT_EQ(valueFromText(MetadataField::seriesPart, "2.5"), kz::MetadataValue(2.5));
  // A list field is split at semicolons, each piece is trimmed and empty pieces are dropped, so
  // the three pieces here leave two genres.
  EXPECT_EQ(valueFromText(MetadataField::genres, "Jazz; ;Soul "),
            kz::MetadataValue(std::vector<std::string>{"Jazz", "Soul"}));
  EXPECT_EQ(valueFromText(MetadataField::title, " Blue "), kz::MetadataValue(std::string("Blue")));
  // A letter among the digits, a sign and a fraction are each refused whole; "19x9" must not pass
  // as 19.
  for (const char* bad : {"19x9", "-3", "1.5"}) {
    // The message is compared as well as the type of the error, so the call is caught by hand.
    // ADD_FAILURE covers a call that throws nothing.
    try {
      valueFromText(MetadataField::trackNumber, bad);
      ADD_FAILURE() << bad;
    } catch (const base::UserError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Track takes a whole number, not \u201C") + bad + "\u201D.");
    }
  }
  // One source takes the singular, "does" and "its"; two are joined by "and" and take "do" and
  // "their".
  EXPECT_EQ(refusalText({"Home"}),
            "Home does not support editing metadata through its API. Edit the tags in the files and rescan.");
  EXPECT_EQ(refusalText({"Home", "Work"}),
            "Home and Work do not support editing metadata through their API. Edit the tags in the files and rescan.");
}

// Holds the folder library the tests edit and records how the dialog closed. The callbacks given
// to the dialog write into this object, so a Tester must not outlive it; the tests keep theirs as
// locals of the test body.
class EditDialogTest : public support::LibraryPageTest {
 protected:
  /// One FLAC track in the folders, as the library lists it.
  kz::Track addTrack() {
    // The tests find rows by labels made of a field's name and its value, such as "Title, Blue",
    // "Year, 1999" and "Track, 3". Changing a tag here means changing those labels too.
    support::addTagged(music_, "music",
                       {{"Sea",
                         {{"title", "Blue"},
                          {"artist", "Ada"},
                          {"album", "Sea"},
                          {"date", "1999"},
                          {"genre", "Jazz"},
                          {"track", "3"}}}},
                       1);
    auto tracks = base::runSync(music_.appState->library()->tracks(std::nullopt));
    EXPECT_EQ(tracks.size(), 1u);
    return tracks.front();
  }

  // Builds the dialog for one track without a Navigator around it. The lyrics service is captured
  // by value, so the view shares ownership of it; without one the scope hands out a null pointer.
  view::View dialog(const kz::Track& track, std::shared_ptr<core::lyrics::LyricsService> lyrics = nullptr) {
    return provided(LyricsScope{.service = [lyrics] { return lyrics; },
                                .child = EditDialog{.title = "Ada \u00B7 Sea \u00B7 Blue",
                                                    .kind = kz::ItemKind::track,
                                                    .targets = {EditTarget::of(track)},
                                                    .onClose = [this](std::optional<kz::MetadataChanges> saved) {
                                                      // Set apart from saved_ because a dialog may close
                                                      // with no changes to hand over, which leaves saved_
                                                      // empty.
                                                      closed_ = true;
                                                      saved_ = std::move(saved);
                                                    }}});
  }

  /// Opens the artwork picker by "Find online…", takes the first find of `service` under `heading`, and runs the
  /// picker's way out, an animation, moving the clock while the download and the staging run, until `staged` shows.
  bool pickFound(view::Tester& t, const std::string& heading, const std::string& service, const std::string& staged) {
    t.tap(By::text("Find online\u2026"));
    // A missing heading or service ends the helper with false instead of an assertion, so the
    // caller can print the texts on screen with its own failure.
    if (!shows(t, [&] { return t.exists(By::text(heading)); })) return false;
    if (!shows(t, [&] { return t.exists(By::text(service)); })) return false;
    t.tap(By::text(service));
    t.pump();
    t.tap(By::text("Use this image"));
    // The deadline is in real time, since the download and the staging run on the real loop while
    // t.advance moves only the tester's clock.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!t.exists(By::text(staged)) && std::chrono::steady_clock::now() < deadline) {
      t.advance(50ms);
      // The condition is never true, so this gives the loop its full 5 ms on each turn. Without it
      // the clock would move but the download would get no time to run.
      base::runUntil([] { return false; }, 5ms);
    }
    // The loop also ends at the deadline, so the text is looked for once more to tell success from
    // running out of time.
    return t.exists(By::text(staged));
  }

  // Tests wait on this after tapping Save, because the save finishes later than the tap.
  bool closed_ = false;
  std::optional<kz::MetadataChanges> saved_;
};

// Follows two edits the whole way: typed into rows, listed in the review, written by the save,
// then read from the file and from the library.
TEST_F(EditDialogTest, AnEditIsReviewedWithWhereItLandsAndReadBackFromTheFile) {
  const auto track = addTrack();
  const std::string path = *track->file;
  view::Tester t(dialog(track), {.size = {1440, 900}});
  t.pump();
  // Checked here so that its absence during the review, further down, means something.
  EXPECT_TRUE(t.exists(By::label("Track info sections")));

  // A double tap opens the row's editor. The label carries the present value, so finding it also
  // proves what the row shows.
  t.doubleTap(By::label("Title, Blue"));
  t.advance(50ms);
  t.type("Red");
  t.key("Tab");  // on to the sort title
  t.key("Tab");  // the artist, a list row
  // Leaves the artist's editor without a change. The two changes counted after the save show that
  // passing through the sort title and the artist added none.
  t.key("Escape");
  t.advance(50ms);
  t.doubleTap(By::label("Year, 1999"));
  t.advance(50ms);
  t.type("2001");  // the whole text was selected, so typing replaces it
  t.key("Return");
  t.advance(50ms);
  // The title was never confirmed with Return; the Tab that left its editor kept the edit.
  EXPECT_TRUE(t.exists(By::label("Revert Title")));
  EXPECT_TRUE(t.exists(By::label("Year, 2001")));

  t.tap(By::text("Review changes\u2026"));
  t.pump();
  EXPECT_FALSE(t.exists(By::label("Track info sections")));  // no tabs while reviewing
  EXPECT_TRUE(t.exists(By::text("Blue  \u2192  Red")));
  EXPECT_TRUE(t.exists(By::text("1999  \u2192  2001")));
  // One note for each of the two edits, both of which go into the FLAC file.
  EXPECT_EQ(t.count(By::text("Saved to the files")), 2u);

  t.tap(By::text("Save"));
  ASSERT_TRUE(shows(t, [&] { return closed_; }));
  // The changes are dereferenced on the next line, so an empty optional has to stop the test here.
  ASSERT_TRUE(saved_);
  EXPECT_EQ(saved_->size(), 2u);
  // Reads the tags from the disk and not through the library, so a value that changed only in
  // memory would not pass.
  const auto read = tags::readMetadata(path);
  EXPECT_EQ(read.title, "Red");
  EXPECT_EQ(read.year, 2001);
  EXPECT_EQ(read.artist, "Ada");  // untouched
  // The library lists the new title too.
  EXPECT_TRUE(base::runUntil(
      [&] {
        // The library is asked again on each poll, as its list catches up with the file some time
        // after the dialog has closed. The size is tested first so that front() is never called on
        // an empty list.
        auto tracks = base::runSync(music_.appState->library()->tracks(std::nullopt));
        return tracks.size() == 1 && tracks.front()->title == "Red";
      },
      30s));
}

TEST_F(EditDialogTest, AFileOfAFormatThatTakesNoTagsShowsItsDetailsReadOnly) {
  // FLAC in an Ogg stream is read but never written.
  const auto root = music_.folder() / "ogg-flac";
  // The folder and its file are made before the folder is added to the library, so the track is
  // there to be found.
  std::filesystem::create_directories(root / "Sea");
  const auto file = root / "Sea" / "01.oga";
  // ffmpeg makes a second of sine tone and writes the tags itself. The title has to be there for
  // the test to find the row "Title, Blue" that it tries to edit.
  ASSERT_EQ(fixtures::run({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=d=1", "-c:a", "flac", "-metadata",
                           "title=Blue", "-metadata", "artist=Ada", file.string()}),
            0);
  // This test does not go through addTrack, so the app state may not exist yet, and the next line
  // needs it.
  if (!music_.appState) music_.open();
  base::runSync(music_.appState->folders().addFolder(root.string()), 30s);
  std::optional<kz::Track> track;
  // The track may be listed only some time after addFolder returns, so the library is polled until
  // exactly one track shows.
  ASSERT_TRUE(base::runUntil(
      [&] {
        const auto tracks = base::runSync(music_.appState->library()->tracks(std::nullopt));
        if (tracks.size() == 1) track = tracks.front();
        return track.has_value();
      },
      30s));
  music_.filter->useSource(music_.appState->filterKey());
  // Reads the whole file, once before and once after the attempt. Comparing bytes and not tags
  // also catches a rewrite that leaves the tags as they were.
  const auto bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string before = bytes();
  view::Tester t(dialog(*track), {.size = {1440, 900}});
  // The note is waited for before the row is touched, so the attempt below meets a dialog that
  // already knows the format.
  ASSERT_TRUE(shows(t, [&] {
    return t.exists(
        By::text("This file\u2019s format can\u2019t hold tags written here, so its details are read-only."));
  }));
  // The same gestures change the title in the other tests; here they must leave the row, its
  // revert button and the file alone.
  t.doubleTap(By::label("Title, Blue"));
  t.advance(50ms);
  t.type("Red");
  t.key("Return");
  t.advance(50ms);
  EXPECT_TRUE(t.exists(By::label("Title, Blue")));
  EXPECT_FALSE(t.exists(By::label("Revert Title")));
  EXPECT_EQ(bytes(), before);
}

TEST_F(EditDialogTest, AFailedSaveSaysWhyAndKeepsEveryEdit) {
  const auto track = addTrack();
  view::Tester t(dialog(track), {.size = {1440, 900}});
  t.pump();
  t.doubleTap(By::label("Title, Blue"));
  t.advance(50ms);
  t.type("Red");
  t.key("Return");
  t.advance(50ms);
  // A number field that holds no number stops the review with a plain sentence.
  t.doubleTap(By::label("Track, 3"));
  t.advance(50ms);
  // The row accepts any text and keeps it; the number is checked when the review is asked for.
  t.type("three");
  t.key("Return");
  t.tap(By::text("Review changes\u2026"));
  t.pump();
  EXPECT_TRUE(t.exists(By::label("Track takes a whole number, not \u201Cthree\u201D.")));
  // The refused text is still in the row after the message, under the label "Track, three", so it
  // can be corrected in place.
  t.doubleTap(By::label("Track, three"));
  t.advance(50ms);
  t.type("4");
  t.key("Return");
  t.advance(50ms);

  // Removed only now, after the library has listed the track and the edits are made, so the save
  // is the step that fails.
  std::filesystem::remove(*track->file);  // the write cannot land
  t.tap(By::text("Review changes\u2026"));
  t.pump();
  t.tap(By::text("Save"));
  // Only the start of the message is matched, since the rest depends on the error met.
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::textContaining("Save failed: ")); }));
  EXPECT_FALSE(closed_);
  // Both edits are looked for in the rows, not in the review: a failed save leads back to the
  // pages, with the button for another review on show.
  EXPECT_TRUE(t.exists(By::label("Title, Red")));
  EXPECT_TRUE(t.exists(By::label("Track, 4")));
  EXPECT_TRUE(t.exists(By::text("Review changes\u2026")));
}

// Offers a file that is no picture and then a real one, and follows the second into the saved
// track.
TEST_F(EditDialogTest, APictureIsDecodedBeforeItIsStagedAndSaved) {
  const auto track = addTrack();
  const auto folder = std::filesystem::path(*track->file).parent_path();
  // Named as a PNG but holding plain text, so a check of the extension alone would let it through.
  const auto notes = folder / "notes.png";
  std::ofstream(notes) << "not a picture at all";
  const auto png = fixtures::makePng(folder, 32, "teal");
  const auto cover = folder / "cover-new.png";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the dialog opens it.
  std::ofstream(cover, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));

  view::Tester t(dialog(track), {.size = {1440, 900}});
  t.pump();
  t.tap(By::text("Artwork"));
  t.pump();
  // The answer of the file chooser has to be set before the tap that asks for it, and again before
  // the second tap.
  t.chooseNext({notes.string()});
  t.tap(By::text("Choose file\u2026"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("That image could not be read.")); }));
  // The refused picture must leave nothing staged; otherwise the same text, awaited below for the
  // good picture, would prove nothing.
  EXPECT_FALSE(t.exists(By::text("Replaced when you save")));

  t.chooseNext({cover.string()});
  t.tap(By::text("Choose file\u2026"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Replaced when you save")); }));
  EXPECT_TRUE(t.exists(By::text("32 \u00D7 32 \u00B7 PNG")));
  t.tap(By::text("Review changes\u2026"));
  t.pump();
  t.tap(By::text("Save"));
  ASSERT_TRUE(shows(t, [&] { return closed_; }));
  // Pictures are asked for explicitly with getImage.
  const auto read = tags::readMetadata(*track->file, {.getImage = true});
  ASSERT_FALSE(read.pictures.empty());
  // The embedded picture is as long as the chosen PNG, which a picture scaled or encoded anew
  // would hardly be.
  EXPECT_EQ(read.pictures.front().bytes.size(), png.size());
}

TEST_F(EditDialogTest, ACoverFoundOnlineIsStagedAtMostThreeThousandWideAndSavedIntoTheFile) {
  const auto track = addTrack();
  support::HandClock clock;
  support::ArtworkStandIns services{clock.now()};
  // The first picture is wider than 3000, so it has to be scaled down: 3000 / 5000 is 0.6, and
  // 4000 × 0.6 gives the height of 2400 expected below.
  services.addAlbum("Ada", "Sea", "1999", artwork::testing::makePicture(5000, 4000),
                    artwork::testing::makePicture(50, 50));
  auto finder = artwork::testing::finderOver(services, clock);
  base::runSync(music_.settings->setFindArtworkOnline(true));
  // The artwork picker opens from the dialog, so the dialog sits in a Navigator here, below the
  // service that provides the finder. The builder captures by reference, which holds because the
  // track and the fixture outlive the tester.
  view::Tester t(provided(view::ProvideService<artwork::ArtworkFinder>{
                     .service = finder,
                     .child = view::Navigator{.initial = {.builder = [&](view::Context&) -> view::View {
                                                return EditDialog{.title = "Ada \u00B7 Sea \u00B7 Blue",
                                                                  .kind = kz::ItemKind::track,
                                                                  .targets = {EditTarget::of(track)},
                                                                  .onClose = [this](auto saved) {
                                                                    closed_ = true;
                                                                    saved_ = std::move(saved);
                                                                  }};
                                              }},
                                              .root = true}}),
                 {.size = {1440, 900}});
  t.pump();
  t.tap(By::text("Artwork"));
  t.pump();
  // The texts on screen are printed on failure, which tells at which step the picker stopped.
  ASSERT_TRUE(pickFound(t, "Album covers for Sea", "Apple Music", "Replaced when you save"))
      << ::testing::PrintToString(t.texts());
  EXPECT_TRUE(t.exists(By::text("3000 \u00D7 2400 \u00B7 JPG")));
  t.tap(By::text("Review changes\u2026"));
  t.pump();
  t.tap(By::text("Save"));
  ASSERT_TRUE(shows(t, [&] { return closed_; }));
  const auto read = tags::readMetadata(*track->file, {.getImage = true});
  ASSERT_FALSE(read.pictures.empty());
  const auto& bytes = read.pictures.front().bytes;
  // The size comes from decoding the bytes in the file, so it does not rest on what the dialog's
  // label said.
  EXPECT_EQ(artwork::testing::decodedSize(std::string(bytes.begin(), bytes.end())), std::make_pair(3000, 2400));
}

// The artist's page finds a photo online as the album's artwork page finds a cover: from Commons, through the
// artist's MusicBrainz entry, staged for the save.
TEST_F(EditDialogTest, AnArtistsPhotoCanBeFoundOnline) {
  // The returned track is not needed; adding it makes the library list its artist, Ada.
  addTrack();
  const auto artists = base::runSync(music_.appState->library()->artists(std::nullopt));
  // Stops the test before front() is taken from an empty list.
  ASSERT_EQ(artists.size(), 1u);
  support::HandClock clock;
  support::ArtworkStandIns services{clock.now()};
  services.addArtist("Ada", artwork::testing::makePicture(900, 1200), 900, 1200, "<a>Lee Hart</a>", "CC BY 4.0");
  auto finder = artwork::testing::finderOver(services, clock);
  base::runSync(music_.settings->setFindArtworkOnline(true));
  view::Tester t(provided(view::ProvideService<artwork::ArtworkFinder>{
                     .service = finder,
                     .child = view::Navigator{.initial = {.builder = [&](view::Context&) -> view::View {
                                                return EditDialog{.title = "Ada",
                                                                  .kind = kz::ItemKind::artist,
                                                                  .targets = {EditTarget::of(artists.front())},
                                                                  .onClose = [this](auto saved) {
                                                                    closed_ = true;
                                                                    saved_ = std::move(saved);
                                                                  }};
                                              }},
                                              .root = true}}),
                 {.size = {1440, 900}});
  t.pump();
  // This artist has no photo yet, so the page offers to add one.
  EXPECT_TRUE(t.exists(By::label("Add photo")));
  // An EXPECT and not an ASSERT, so the image below is written even when the photo is not found.
  // The test ends with the photo staged and saves nothing.
  EXPECT_TRUE(pickFound(t, "Photos of Ada", "Wikimedia Commons", "New photo when you save"))
      << ::testing::PrintToString(t.texts());
  t.savePng("artist-photo-found.png");
}

TEST_F(EditDialogTest, TheLyricsPageSaysWhereTheLyricsCameFromOrOffersToAddThem) {
  const auto track = addTrack();
  // With the online lookup off, "No lyrics" has to come from looking beside and inside the file
  // alone.
  base::runSync(music_.settings->setFindLyricsOnline(false));
  // Held by the test because both dialogs share it and forget is called on it between them.
  auto lyrics = ui::shell::makeLyricsService(music_.appState, music_.settings);
  view::Tester t(dialog(track, lyrics), {.size = {1440, 900}});
  t.pump();
  t.tap(By::text("Lyrics"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("No lyrics")); }));
  EXPECT_TRUE(t.exists(By::text("Paste them in, or look them up online.")));
  EXPECT_TRUE(t.exists(By::text("Paste lyrics")));
  EXPECT_TRUE(t.exists(By::text("Add .lrc file\u2026")));

  // A .lrc beside the file: synced, its source named, the lines without their times.
  auto sidecar = std::filesystem::path(*track->file).replace_extension(".lrc");
  // Same folder and same name as the track but for the extension, which is how the file is matched
  // to it. The two times must not show up in the lines compared below.
  std::ofstream(sidecar) << "[00:01.00]First line\n[00:03.50]Second line\n";
  // The first dialog has already looked this track up and found nothing. Forgetting that makes the
  // second dialog look again and find the new file.
  lyrics->forget(track);
  view::Tester again(dialog(track, lyrics), {.size = {1440, 900}});
  again.pump();
  again.tap(By::text("Lyrics"));
  ASSERT_TRUE(shows(again, [&] { return again.exists(By::text("Synced lyrics")); }));
  EXPECT_TRUE(again.exists(By::text("From a .lrc file beside the track")));
  EXPECT_TRUE(again.exists(By::matching(
      [](const view::Element& e) {
        // Not every element has semantics, so the pointer is tested before its value is read.
        const auto* said = e.semantics();
        return said && said->value == "First line\nSecond line";
      },
      "the lyrics' lines")));
}

TEST_F(EditDialogTest, ThePagesLineUpWithTheHeaderAndTheirEmptyRowsReadAlike) {
  const auto track = addTrack();
  view::Tester t(dialog(track), {.size = {1440, 900}});
  t.pump();
  // The rows start where the header's picture does and end where the footer's last button does.
  const auto art = t.rectOf(By::type<fx::FxArt>());
  const auto save = t.rectOf(By::label("Review changes\u2026"));
  const auto rows = t.all(By::type<info::InspectorRow>());
  // Without this check a page with no rows would pass the loop below untested.
  ASSERT_FALSE(rows.empty());
  for (const auto* row : rows) {
    EXPECT_DOUBLE_EQ(row->globalRect().left(), art.left());
    EXPECT_DOUBLE_EQ(row->globalRect().right(), save.right());
  }
  // An empty number row says "Not set" in the same face as an empty text row, not in the figures' face.
  const auto* disc = t.one(By::text("Not set").within(By::label("Disc, Not set"))).view().as<view::Text>();
  // Many rows may say "Not set", so the text is looked for within the row's own label: the disc is
  // a number row, the composer a text row.
  const auto* composer = t.one(By::text("Not set").within(By::label("Composer, Not set"))).view().as<view::Text>();
  // as gives null when the element found is not a Text, and both pointers are dereferenced next.
  ASSERT_TRUE(disc && composer);
  EXPECT_EQ(disc->style.family, composer->style.family);
  EXPECT_TRUE(t.exists(By::label("Year, 1999")));
}

/// A server that stores the titles of its tracks and nothing else.
class TitlesOnly : public support::FakeSource {
 public:
  using FakeSource::FakeSource;
  // The dialog takes a field outside this set as one the source can't store. Kinds other than
  // tracks get an empty set.
  std::set<MetadataField> editableFields(kz::ItemKind kind) const override {
    if (kind == kz::ItemKind::track) return {MetadataField::title};
    return {};
  }
};

// Opens the same track over two sources that differ only in their editable fields, and checks how
// often and where the note appears.
TEST_F(EditDialogTest, WhatStaysOnThisDeviceIsSaidOnceWhenItIsEveryRowElseUnderTheRowsItIs) {
  const std::string kept = "Kept on this device: the source can\u2019t store it.";
  // The part of the id before "~" names the source that owns the track, here "s", the key given to
  // setSources below.
  const kz::Track onServer(kz::TrackData{.id = "s~t1", .title = "Far Away", .artistName = "Cy"});
  music_.addFolder("music", {{"Sea", "Ada"}});
  auto library = music_.appState->library();
  // Gives the values the source can't store a place on this device, kept in memory for the test.
  library->setTagStore(base::make<support::MemoryTagStore>());
  struct Case {
    std::string what;
    std::shared_ptr<support::FakeSource> server;
    bool once;
  };
  for (const auto& [what, server, once] :
       {Case{"a source that stores nothing",
             std::make_shared<support::FakeSource>(std::vector<kz::Track>{onServer}, "shelf", "s"), true},
        Case{"a source that stores only titles",
             std::make_shared<TitlesOnly>(std::vector<kz::Track>{onServer}, "shelf", "s"), false}}) {
    SCOPED_TRACE(what);
    // Replaces the server of the previous case under the same key and keeps the local source.
    library->setSources(library->local(), {{"s", server}});
    view::Tester t(dialog(onServer), {.size = {1440, 900}});
    t.pump();
    const auto rows = t.all(By::type<info::InspectorRow>());
    // More than two rows, so rows.size() - 2 below neither wraps around nor comes to zero.
    ASSERT_GT(rows.size(), 2u);
    const auto notes = t.all(By::text(kept));
    if (once) {
      ASSERT_EQ(notes.size(), 1u);
      // The single note stands above the first row and so speaks for the whole page.
      EXPECT_LT(notes.front()->globalRect().y, rows.front()->globalRect().y);
    } else {
      // Every row but the title's says so, under itself.
      EXPECT_EQ(notes.size(), rows.size() - 2) << "neither the title's row nor the rating's";
      // In this case the first note comes below the top of the first row, not over the page.
      EXPECT_GT(notes.front()->globalRect().y, rows.front()->globalRect().y);
    }
  }
}

/// A button that runs the track menu's "Edit metadata…", as a click on that entry does.
struct EditEntryProbe {
  kz::Track track;
  view::View build(view::Context& context) const {
    // The menu is built with this view's own context, which lies below the provided Screens and
    // the Navigator, so the entry's action finds both.
    for (auto& entry : ui::tracks::trackMenu(context, track, {}))
      if (entry.label == "Edit metadata\u2026") return fx::FxPill{.label = "probe", .onTap = entry.onTap};
    // With no such entry there is no "probe" to tap, and the test fails at the tap.
    return view::Text{"no entry"};
  }
};

TEST_F(EditDialogTest, TheTrackMenuOpensTrackInfoOrSaysWhyEditingIsNotAvailable) {
  const auto track = addTrack();
  auto screens = std::make_shared<ui::shell::Screens>();
  // The menu opens the editor through this hook, so the test fills it with the real editTracks.
  screens->editTracks = [](view::Context& c, std::string title, std::vector<kz::Track> tracks) {
    return editTracks(c, std::move(title), std::move(tracks));
  };
  // The page is keyed by the track's id. When setRoot swaps in the other track, the Navigator is
  // built anew and does not keep the first one's pages.
  auto page = [&](kz::Track shown) {
    return provided(view::ProvideService<ui::shell::Screens>{
        .service = screens,
        .child = view::View(view::Navigator{.initial = {.builder = [shown](view::Context&) -> view::View {
                                              return EditEntryProbe{shown};
                                            }},
                                            .root = true})
                     .keyed(shown->id)});
  };
  view::Tester t(page(track), {.size = {1440, 900}});
  t.tap(By::text("probe"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::label("Track info")); }));
  EXPECT_TRUE(t.exists(By::text("Ada \u00B7 Sea \u00B7 Blue")));
  t.key("Escape");
  ASSERT_TRUE(shows(t, [&] {
    // Closing takes time on the tester's clock, so the clock is moved on each poll; without that
    // the dialog might never leave the screen.
    t.advance(50ms);
    return !t.exists(By::text("Ada \u00B7 Sea \u00B7 Blue"));
  }));

  // A track no connected source owns can be edited nowhere.
  const auto stray = kz::Track(kz::TrackData{.id = "s9~1", .title = "Gone", .artistName = "Nobody"});
  t.setRoot(page(stray));
  t.tap(By::text("probe"));
  ASSERT_TRUE(shows(t, [&] { return t.exists(By::text("Editing not available")); }));
  // The match starts after the source's name and "does", so it holds whatever name the message
  // gives.
  EXPECT_TRUE(t.exists(By::textContaining(" not support editing metadata through its API.")));
}

}  // namespace
}  // namespace ui::tag_sheet
