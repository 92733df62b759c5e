// Adding lyrics from a file and by pasting, and taking them away: what is written beside the track, the dialog's
// preview and questions, and the message each ending leaves.
#include "ui/lyrics/add_lyrics.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/lyrics/lyrics_fixture.hpp"
#include "ui/lyrics/paste_lyrics_dialog.hpp"
#include "view/box.hpp"
#include "view/navigator.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace ui::lyrics {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using view::By;
using view::Tester;
using view::View;

/// A view to start flows from, under a navigator (for dialogs) and a message host.
struct Starter {
  // Two pointers deep: the outer one is shared by the test and the view, and the state puts itself
  // into the inner one. The test can so reach a state that is created later, inside the view tree.
  std::shared_ptr<std::shared_ptr<view::StateBase>> held;
  std::shared_ptr<view::StateBase> createState() const;
};
class StarterState final : public view::State<Starter> {
 protected:
  // Until this has run the test's inner pointer is null, so each test pumps once before it starts
  // a flow.
  void init() override { *view().held = std::static_pointer_cast<view::StateBase>(shared_from_this()); }
  View build(view::Context&) override { return view::Box{}; }
};
std::shared_ptr<view::StateBase> Starter::createState() const { return base::make<StarterState>(); }

class AddLyricsTest : public ::testing::Test, public LyricsFixture {
 protected:
  View root() {
    return fx::UprightToasts{.child = view::Navigator{.initial = view::Route{.builder = [this](view::Context&) {
                                                        return View(Starter{.held = starter});
                                                      }}}};
  }
  // Valid once the first pump has built the starter view, because it hands over the state that the
  // view stored.
  FlowPlace place() { return FlowPlace::of(*starter); }
  bool until(Tester& t, const std::function<bool()>& done) {
    // Each round draws, checks, gives the real event loop up to 5 ms for file work and then moves
    // the test clock by 20 ms. That makes at most 400 rounds, about 2 seconds of real waiting and
    // 8 seconds on the test clock, before it gives up and returns false.
    for (int step = 0; step < 400; ++step) {
      t.pump();
      if (done() || base::runUntil(done, 5ms)) return true;
      t.advance(20ms, 20ms);
    }
    return false;
  }
  bool shows(Tester& t, const std::string& text) {
    return until(t, [&] { return t.exists(By::text(text)); });
  }
  /// Replaces the paste field's text.
  static void paste(Tester& t, const std::string& text) {
    t.tap(By::key("paste.text"));
    // Selects what is there, so the typing replaces it. Without this, a second call would add its
    // text to the first.
    t.key("a", {.control = true});
    t.type(text);
  }
  // The outer pointer exists before any view does, so the root's builder can hand it on at any
  // time.
  std::shared_ptr<std::shared_ptr<view::StateBase>> starter = std::make_shared<std::shared_ptr<view::StateBase>>();
};

TEST_F(AddLyricsTest, PastedLyricsGoBesideTheTrackAndAnExistingFileIsReplacedOnlyWhenAsked) {
  Tester t(root(), {.size = {640, 720}});
  t.pump();
  const auto track = local("Harbour");
  // Spawned and not run to its end: the flow waits for the dialog, which the test itself has to
  // answer, so blocking here would never finish.
  base::spawn(pasteLyrics(place(), service, track, std::nullopt));
  ASSERT_TRUE(shows(t, "Paste lyrics"));
  EXPECT_TRUE(
      t.exists(By::text("Saved as Harbour.lrc next to the track. If that folder can't be written to, they "
                        "are saved on this device instead.")));
  EXPECT_TRUE(t.exists(By::text("The first lines show here as they will in the panel.")));

  // Spaces alone keep Save off; text that holds no lyrics turns it on, but saving does nothing.
  paste(t, "   ");
  t.tap(By::key("paste.save"));
  t.advance(300ms);
  EXPECT_TRUE(t.exists(By::text("The first lines show here as they will in the panel.")));
  // An artist tag and two times without words are not blank, so Save turns on, yet no line is left
  // to show once they are read.
  paste(t, "[ar:Nina Vale]\n[00:01.00]\n[00:02.00]\n");
  t.advance(300ms);
  EXPECT_TRUE(t.exists(By::text("There are no lyrics in this yet.")));
  t.tap(By::key("paste.save"));
  t.advance(300ms);
  // The dialog is still open, which shows that the tap did not end the flow.
  EXPECT_TRUE(t.exists(By::key("paste.save")));

  // Nine synced lines: six in the preview and the count of the rest.
  std::string nine;
  // The zero before the number gives two-digit seconds for 1 to 9 only; a tenth line would need
  // another form.
  for (int i = 1; i <= 9; ++i) nine += "[00:0" + std::to_string(i) + ".00]Line " + std::to_string(i) + "\n";
  paste(t, nine);
  t.advance(300ms);
  EXPECT_TRUE(t.exists(By::text("Synced")));
  EXPECT_TRUE(t.exists(By::text("Line 6")));
  EXPECT_FALSE(t.exists(By::text("Line 7")));
  EXPECT_TRUE(t.exists(By::text("and 3 more")));
  t.tap(By::key("paste.save"));
  ASSERT_TRUE(shows(t, "Lyrics saved as Harbour.lrc next to the track"));
  // The file holds exactly what was pasted, times and last line break included, and not a text
  // rebuilt from the lines that were read.
  EXPECT_EQ(base::readFile(music / "Harbour.lrc"), nine);

  // A file that is there already is written over only after "Replace"; declining leaves the dialog and its text.
  base::writeFileAtomic(music / "Harbour.lrc", "[00:01.00]Theirs\n");
  base::spawn(pasteLyrics(place(), service, track, std::nullopt));
  ASSERT_TRUE(shows(t, "Paste lyrics"));
  t.enterText(By::key("paste.text"), "Mine\n");
  t.tap(By::key("paste.save"));
  ASSERT_TRUE(shows(t, "Replace Harbour.lrc?"));
  // Narrowed to the question, since the paste dialog is still open beneath it.
  t.tap(By::text("Cancel").within(By::label("Replace Harbour.lrc?")));
  ASSERT_TRUE(until(t, [&] { return !t.exists(By::text("Replace Harbour.lrc?")); }));
  EXPECT_TRUE(t.exists(By::key("paste.save")));
  EXPECT_EQ(base::readFile(music / "Harbour.lrc"), "[00:01.00]Theirs\n");
  // Declining is not remembered: the same tap asks again, with the pasted text still in the field.
  t.tap(By::key("paste.save"));
  ASSERT_TRUE(shows(t, "Replace Harbour.lrc?"));
  t.tap(By::key("lyrics.replace"));
  // Waits for the file's contents before looking at the dialog, so the write is proved by itself
  // and not by a message.
  ASSERT_TRUE(until(t, [&] { return base::readFile(music / "Harbour.lrc") == "Mine\n"; }));
  EXPECT_TRUE(until(t, [&] { return !t.exists(By::key("paste.save")); }));

  // Edited since it was written, the file is the user's: removing leaves it and says why.
  base::writeFileAtomic(music / "Harbour.lrc", "Mine, then edited\n");
  base::spawn(removeAddedLyrics(place(), service, track));
  ASSERT_TRUE(shows(t, "Nothing was removed. The .lrc file has been changed since it was added."));
  EXPECT_EQ(base::readFile(music / "Harbour.lrc"), "Mine, then edited\n");
}

TEST_F(AddLyricsTest, EscapeAsksBeforePastedTextIsThrownAway) {
  Tester t(root(), {.size = {640, 720}});
  t.pump();
  const auto track = remote("1", "Low Tide");
  // With a server's name the text adds that the server won't see the lyrics; the second opening
  // below passes none and gets the short sentence.
  base::spawn(pasteLyrics(place(), service, track, std::string("Den Server")));
  ASSERT_TRUE(shows(t, "Saved on this device. Den Server won't see them."));
  // The field is empty, so there is nothing to lose and Escape closes the dialog without a
  // question.
  t.key("Escape");
  ASSERT_TRUE(until(t, [&] { return !t.exists(By::text("Paste lyrics")); }));

  base::spawn(pasteLyrics(place(), service, track, std::nullopt));
  ASSERT_TRUE(shows(t, "Saved on this device."));
  t.enterText(By::key("paste.text"), "Words");
  t.key("Escape");
  ASSERT_TRUE(shows(t, "Discard these lyrics?"));
  // Escape in the question keeps editing, as "Keep editing" does; neither asks again.
  t.key("Escape");
  ASSERT_TRUE(until(t, [&] { return !t.exists(By::text("Discard these lyrics?")); }));
  EXPECT_TRUE(t.exists(By::text("Paste lyrics")));
  t.key("Escape");
  ASSERT_TRUE(shows(t, "Discard these lyrics?"));
  // One question and not two: the answer to the earlier one left nothing behind that would open
  // another.
  EXPECT_EQ(t.count(By::text("Discard these lyrics?")), 1u);
  t.tap(By::key("paste.keep"));
  ASSERT_TRUE(until(t, [&] { return !t.exists(By::text("Discard these lyrics?")); }));
  EXPECT_TRUE(t.exists(By::text("Paste lyrics")));
  t.key("Escape");
  ASSERT_TRUE(shows(t, "Discard these lyrics?"));
  t.tap(By::key("paste.discard"));
  ASSERT_TRUE(until(t, [&] { return !t.exists(By::text("Paste lyrics")); }));
  // None of the ways out saved anything, so there is nothing of the user's to remove. Blocking is
  // fine here, as this task needs no answer from a dialog.
  EXPECT_FALSE(base::runSync(service->canRemove(track)));
}

TEST_F(AddLyricsTest, PickedFilesAreReadOrRefused) {
  Tester t(root(), {.size = {640, 720}});
  t.pump();
  const auto track = remote("1", "Low Tide");
  struct Case {
    std::string name;
    std::string bytes;
    std::string said;
  };
  // The first file is exactly 2 * 1024 * 1024 = 2097152 bytes, so a file of that size is already
  // refused. The second is small enough but has nothing in it.
  const std::vector<Case> refused = {
      {"big.lrc", std::string(2 * 1024 * 1024, 'a'), "big.lrc is too big to be lyrics."},
      {"empty.txt", "",
       "empty.txt has no lyrics Kestrune can read. Pick a .lrc file, or a text file with the words in it."},
  };
  for (const auto& c : refused) {
    base::writeFileAtomic(home.path() / c.name, c.bytes);
    // The answer to the file picker is set before the flow starts, because the flow asks for it
    // without a further step from the test.
    t.chooseNext({(home.path() / c.name).string()});
    base::spawn(addLyricsFromFile(place(), service, track));
    ASSERT_TRUE(shows(t, "No lyrics added")) << c.name;
    EXPECT_TRUE(t.exists(By::text(c.said))) << c.name;
    t.tap(By::text("OK"));
    // Both refusals have the same title, so this one must be gone before the next round; otherwise
    // that round could take the old dialog for its own.
    ASSERT_TRUE(until(t, [&] { return !t.exists(By::text("No lyrics added")); }));
  }
  ASSERT_FALSE(t.fileChoices().empty());
  EXPECT_EQ(t.fileChoices().back().filterName, "Lyrics");

  // Plain words from a text file become the track's lyrics, kept on this device for a server's track.
  base::writeFileAtomic(home.path() / "words.txt", "Only words\nAnd more\n");
  // The same track as in the refused rounds, so those left nothing that stands in the way of a
  // later success.
  t.chooseNext({(home.path() / "words.txt").string()});
  base::spawn(addLyricsFromFile(place(), service, track));
  ASSERT_TRUE(shows(t, "Lyrics saved on this device"));
  const auto found = base::runSync(service->lyricsOf(track));
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)->source, kz::LyricsSource::user);
  // The words carry no times, so the lyrics count as not synced.
  EXPECT_FALSE((*found)->synced);
  // Nothing has changed the lyrics since they were added, so this removal goes through.
  base::spawn(removeAddedLyrics(place(), service, track));
  EXPECT_TRUE(shows(t, "Lyrics removed"));
}

TEST(LyricsMessages, AddedAndRemoved) {
  using core::lyrics::AddedTo;
  EXPECT_EQ(addedMessage({.to = AddedTo::folder, .name = "A.lrc"}), "Lyrics saved as A.lrc next to the track");
  // The readers come as full paths and are shown by file name alone: "/m/A.mp3" becomes "A.mp3".
  // Three names are joined with a comma and a final "and".
  EXPECT_EQ(addedMessage({.to = AddedTo::folder, .name = "A.lrc", .readers = {"/m/A.mp3", "/m/A.ogg", "/m/A.wav"}}),
            "Lyrics saved as A.lrc next to the track. A.mp3, A.ogg and A.wav reads it too");
  // The verb follows the number of tracks: one "uses" the file, two "use" it.
  EXPECT_EQ(removedMessage({.keptName = "A.lrc", .keptFor = {"A.mp3"}}), "A.lrc stays, because A.mp3 uses it too");
  EXPECT_EQ(removedMessage({.keptName = "A.lrc", .keptFor = {"A.mp3", "A.ogg"}}),
            "A.lrc stays, because A.mp3 and A.ogg use it too");
  // A separate field from the one above: here the file stays because the check itself failed, not
  // because another track was found.
  EXPECT_EQ(removedMessage({.uncheckedName = "A.lrc"}),
            "A.lrc was left in place, since the folder couldn't be checked for other tracks that use it");
}

}  // namespace
}  // namespace ui::lyrics
