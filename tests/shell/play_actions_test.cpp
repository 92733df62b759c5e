// The play actions over a real folder library, its playlists and a real player that plays into no device.

#include "shell/play_actions.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "playback/service_fixture.hpp"
#include "state/playlists_store.hpp"
#include "state/saved_radios.hpp"
#include "state/turned_off.hpp"
#include "support/folder_library.hpp"

namespace shell {
namespace {

using namespace std::chrono_literals;

// The tasks of these tests are run to their end here, each with twenty seconds handed to runSync.
// The task is moved in, so it can be awaited once.
template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(20));
}

// The coroutines below take their parameters by value because a coroutine keeps its own copy of
// such a parameter for as long as it lives. A reference to a caller's temporary could dangle
// before the task is run.
base::Task<kz::TrackList> give(kz::TrackList tracks) { co_return tracks; }
// Yielding before the throw makes the failure arrive after the task has been suspended once, as a
// load that has to wait would fail, and not at its first step.
base::Task<kz::TrackList> failToLoad(std::string why) {
  co_await base::yieldToLoop();
  throw base::UserError(why);
}
// Ready-made replies for the prompts: a test hands in what the user would have chosen, and nullopt
// stands for no reply.
base::Task<bool> answer(bool yes) { co_return yes; }
base::Task<std::optional<PlaylistChoice>> choose(std::optional<PlaylistChoice> choice) { co_return choice; }
base::Task<std::optional<std::string>> typed(std::optional<std::string> text) { co_return text; }

// Each test gets its own folder library, stores and PlaySite. The site shares its stores with the
// fixture, so a test can change them behind the actions and read back what the actions did.
class PlayActionsTest : public playback::ServiceTest {
 protected:
  void SetUp() override {
    // The base fixture is set up before anything else, as its service_ goes into the site below.
    ServiceTest::SetUp();
    music.addFolder("music", {{"Alpha", "Ann"}, {"Beta", "Bo"}, {"Gamma", "Cy"}, {"Delta", "Di"}});
    tracks = await(library()->tracks(std::nullopt)).toVector();
    // Sorting by title gives the tests fixed indices whatever order the library lists its tracks
    // in. They are not in the order added above: 0 is Alpha, 1 Beta, 2 Delta and 3 Gamma.
    std::sort(tracks.begin(), tracks.end(), [](auto& a, auto& b) { return a->title < b->title; });
    // The tests index `tracks` directly, so a short list has to stop here: a fatal failure in
    // SetUp keeps the test body from running.
    ASSERT_EQ(tracks.size(), 4u);
    playlists = base::make<state::PlaylistsStore>(music.preferences());
    turnedOff = base::make<state::TurnedOff>(music.preferences());
    turnedOff->useBackend(*library());
    radios = base::make<state::SavedRadios>(music.preferences());
    site = PlaySite{.player = service_,
                    .appState = music.appState,
                    .turnedOff = turnedOff,
                    .playlists = playlists,
                    .libraryFilter = music.filter,
                    .savedRadios = radios};
    // Messages are recorded in the order they are said, each with its display time, so a test can
    // check both that something was said and that nothing was. The prompts for choosing and naming
    // a playlist are set by the test that needs them.
    site.prompts.say = [this](std::string text, base::Duration time) { said.emplace_back(text, time); };
    site.prompts.shown = [] { return true; };
  }

  std::shared_ptr<core::CombinedBackend> library() { return music.appState->library(); }

  // Builds a list from indices into `tracks`, in the order given. An index may be repeated, which
  // is how the tests make duplicates.
  kz::TrackList some(std::initializer_list<int> picks) {
    std::vector<kz::Track> out;
    for (int i : picks) out.push_back(tracks[static_cast<std::size_t>(i)]);
    return kz::TrackList(out);
  }
  // The loader holds its own copy of the list, so it can be called later, and more than once,
  // after the caller's list is gone.
  TrackLoader loaderOf(kz::TrackList list) {
    return [list] { return give(list); };
  }

  kz::Playlist makePlaylist(const std::string& name, std::vector<std::string> ids) {
    return await(playlists->create(library(), name, std::nullopt, std::move(ids)));
  }
  // Reads the items back through the library, so a test checks what the playlist holds and in
  // which order, not just the message that reported it.
  std::vector<std::string> itemsOf(const kz::Playlist& playlist) {
    std::vector<std::string> ids;
    for (const auto& item : await(library()->playlistItems(playlist->id))) ids.push_back(item.track->id);
    return ids;
  }

  // Drops the display times, for the tests in which just the texts and their order matter.
  std::vector<std::string> saidTexts() const {
    std::vector<std::string> out;
    for (const auto& [text, time] : said) out.push_back(text);
    return out;
  }

  support::FolderLibrary music;
  std::vector<kz::Track> tracks;
  std::shared_ptr<state::PlaylistsStore> playlists;
  std::shared_ptr<state::TurnedOff> turnedOff;
  std::shared_ptr<state::SavedRadios> radios;
  PlaySite site;
  std::vector<std::pair<std::string, base::Duration>> said;
};

/// A track of a server that is not the playlist's home.
kz::Track elsewhere() { return kz::Track({.id = "s~far", .title = "Far away", .mediaKey = "far"}); }

// Of the six given, tracks 0 and 1 are in the playlist already, one comes from elsewhere, and
// tracks 2 and 3 are new. The second copy of track 2 appears in none of the message's counts: 2
// added, 2 already in, 1 left out. The new ones go to the end in the order they were given.
TEST_F(PlayActionsTest, AddsOnlyNewTracksOfThePlaylistsOwnSourceAndSaysWhatWasLeftOut) {
  const auto mix = makePlaylist("Mix", {tracks[0]->id, tracks[1]->id});
  // Two already in it, one twice, one from another source, two new ones.
  std::vector<kz::Track> given{tracks[0], tracks[2], tracks[1], elsewhere(), tracks[2], tracks[3]};
  const auto message = await(addTracksTo(library(), playlists, mix, kz::TrackList(given)));
  EXPECT_EQ(message, "Added 2 to \"Mix\"; 2 already in it, 1 from elsewhere can't go in it");
  EXPECT_EQ(itemsOf(mix), (std::vector<std::string>{tracks[0]->id, tracks[1]->id, tracks[2]->id, tracks[3]->id}));

  // Two copies of one track come down to a single add, and for a single track the message leaves
  // out the number.
  const auto plain = makePlaylist("Plain", {});
  EXPECT_EQ(await(addTracksTo(library(), playlists, plain, some({3, 3}))), "Added to \"Plain\"");
  EXPECT_EQ(itemsOf(plain), std::vector<std::string>{tracks[3]->id});
}

TEST_F(PlayActionsTest, WritesNothingWhenNothingCanOrNeedGoIn) {
  const auto mix = makePlaylist("Mix", {tracks[0]->id, tracks[1]->id, tracks[2]->id});
  // A playlist of a source that is not connected: reading its items fails.
  const auto far = kz::Playlist({.id = "s~p1", .title = "Far"});
  struct Case {
    kz::Playlist playlist;
    kz::TrackList tracks;
    std::string message;
  };
  // The wording depends on how many tracks were given: a single one is "Already in", several are
  // "All of these", even where one of them is repeated.
  const std::vector<Case> cases{
      {mix, some({1}), "Already in \"Mix\""},
      {mix, some({0, 1, 2, 0}), "All of these are already in \"Mix\""},
      // Nothing of its source: its items are not even read, so the missing source does not show.
      {far, some({0, 1}), "\"Far\" only holds tracks from where it lives, and these are elsewhere."},
  };
  for (const auto& c : cases) EXPECT_EQ(await(addTracksTo(library(), playlists, c.playlist, c.tracks)), c.message);
  // An unreadable playlist is a failure, whose text is the whole message.
  try {
    // This track's id begins with "s~" as the playlist's does, so it counts as one of its own
    // source. Now the items have to be read to look for duplicates, and that read fails.
    await(addTracksTo(library(), playlists, far, kz::TrackList({elsewhere()})));
    ADD_FAILURE() << "an unreadable playlist was taken as an add";
  } catch (const AddFailed& e) {
    EXPECT_TRUE(std::string_view(e.what()).starts_with("Could not check what is in \"Far\": ")) << e.what();
  }

  // Declined after being told how many are new: no message, nothing written.
  std::vector<int> asked;
  // The callback gets the number of new tracks, not of tracks given: track 2 is in the playlist
  // already, so for tracks 2 and 3 it is asked about 1.
  const ConfirmAdd decline = [&asked](int count) {
    asked.push_back(count);
    return answer(false);
  };
  // Declining gives nullopt and not an empty text, which lets a caller tell "say nothing" from a
  // message.
  EXPECT_EQ(await(addTracksTo(library(), playlists, mix, some({2, 3}), decline)), std::nullopt);
  EXPECT_EQ(asked, std::vector<int>{1});
  EXPECT_EQ(itemsOf(mix).size(), 3u);
}

// The optional second argument lists ids that count as seen from the start, so "a" is left out
// even at its first appearance. What remains keeps its order.
TEST(WithoutDuplicates, KeepsFirstSeenOrderAndLeavesOutWhatWasSeen) {
  EXPECT_EQ(withoutDuplicates({"b", "a", "b", "c", "a"}), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(withoutDuplicates({"b", "a", "c"}, {"a"}), (std::vector<std::string>{"b", "c"}));
}

// Playing replaces the queue and says nothing, since the result can be heard; the two queue
// actions confirm. From 0, 1 the first adds track 2 at the end, and the second puts track 3 right
// after the current track 0, which gives 0, 3, 1, 2.
TEST_F(PlayActionsTest, PlaysAndQueuesWithConfirmationsOnlyWhenSomethingWasQueued) {
  await(run(site, PlayAction::play, loaderOf(some({0, 1})), "Two songs"));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{tracks[0]->id, tracks[1]->id}));
  EXPECT_EQ(service_->contextLabel(), "Two songs");
  EXPECT_TRUE(said.empty());

  // The name in the message is the label handed in, not a title read from the loaded tracks.
  await(run(site, PlayAction::addToQueue, loaderOf(some({2})), "Gamma"));
  await(run(site, PlayAction::playNext, loaderOf(some({3})), "Delta"));
  EXPECT_EQ(queuedIds(), (std::vector<std::string>{tracks[0]->id, tracks[3]->id, tracks[1]->id, tracks[2]->id}));
  EXPECT_EQ(saidTexts(), (std::vector<std::string>{"Added to queue: Gamma", "Playing next: Delta"}));
  EXPECT_EQ(said[0].second, kSayTime);

  // A loader that finds no tracks is not an error: there is no confirmation and the queue keeps
  // its four entries.
  said.clear();
  await(run(site, PlayAction::playNext, loaderOf({}), "Nothing"));
  await(run(site, PlayAction::addToQueue, loaderOf({}), "Nothing"));
  EXPECT_TRUE(said.empty());
  EXPECT_EQ(queuedIds().size(), 4u);
}

// Turned-off tracks are left out of a play, and when that leaves nothing the user is told why.
// Naming a track's id in `picked` lets it play although it is still turned off.
TEST_F(PlayActionsTest, SaysWhenEverythingIsTurnedOffUnlessPickedAndWhenLoadingFails) {
  turnedOff->set({state::OffItem::track(tracks[0]), state::OffItem::track(tracks[1])}, true);
  await(run(site, PlayAction::play, loaderOf(some({0, 1})), "Both"));
  EXPECT_EQ(saidTexts(), std::vector<std::string>{"Everything in \"Both\" is turned off"});
  EXPECT_TRUE(queuedIds().empty());

  await(run(site, PlayAction::play, loaderOf(some({0, 1})), "Both", {.picked = {tracks[1]->id}}));
  EXPECT_FALSE(queuedIds().empty());

  said.clear();
  // The failed load is caught inside the action and said for kErrorTime, where confirmations use
  // kSayTime. The text begins "Could not play" even though the action was to add to the queue.
  await(run(site, PlayAction::addToQueue, [] { return failToLoad("Can't reach Attic"); }, "Attic"));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].first, "Could not play: Can't reach Attic");
  EXPECT_EQ(said[0].second, kErrorTime);
}

TEST_F(PlayActionsTest, TheChooserAddsToThePlaylistOrMakesANewOneFromATrimmedName) {
  const auto mix = makePlaylist("Mix", {tracks[0]->id});
  std::vector<std::string> offered;
  // The prompt below captures this by reference, so changing it between runs changes the next
  // reply. A choice that holds a playlist means that one; an empty PlaylistChoice asks for a new
  // playlist.
  std::optional<PlaylistChoice> pick = PlaylistChoice{mix};
  site.prompts.choosePlaylist = [&](std::vector<kz::Playlist> choices, std::string label) {
    for (const auto& p : choices) offered.push_back(p->title);
    offered.push_back("for " + label);
    return choose(pick);
  };
  std::optional<std::string> name;
  // The checks inside run each time the prompt is shown: the name offered first is the label of
  // what is being added.
  site.prompts.promptForName = [&](std::string title, std::string initial, std::string label) {
    EXPECT_EQ(title, "New playlist");
    EXPECT_EQ(initial, "Three songs");
    EXPECT_EQ(label, "Name");
    return typed(name);
  };

  // Mix holds track 0, so two of the three are new and it ends with three items.
  await(run(site, PlayAction::addToPlaylist, loaderOf(some({0, 1, 2})), "Three songs"));
  EXPECT_EQ(offered, (std::vector<std::string>{"Mix", "for Three songs"}));
  EXPECT_EQ(saidTexts(), std::vector<std::string>{"Added 2 to \"Mix\"; 1 already in it"});
  EXPECT_EQ(itemsOf(mix).size(), 3u);

  said.clear();
  // A name of nothing but spaces counts as no name: nothing is created and nothing is said. The
  // list of titles at the end confirms that no blank playlist was left behind.
  pick = PlaylistChoice{};
  name = "   ";
  await(run(site, PlayAction::addToPlaylist, loaderOf(some({0, 1, 2})), "Three songs"));
  EXPECT_TRUE(said.empty());
  name = "  Road trip ";
  await(run(site, PlayAction::addToPlaylist, loaderOf(some({0, 1, 2})), "Three songs"));
  EXPECT_EQ(saidTexts(), std::vector<std::string>{"Created \"Road trip\""});
  std::vector<std::string> titles;
  for (const auto& p : playlists->shown()) titles.push_back(p->title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Mix", "Road trip"}));
}

// Starting a radio saves it before its tracks are known, so a radio that finds nothing has to be
// removed again. One that the user had saved earlier must survive the same failure.
TEST_F(PlayActionsTest, ARadioThatFindsNothingTakesBackOnlyTheSavedRadioItMade) {
  // Every library holds books: a radio has no music to pick from.
  std::set<std::string> books;
  for (const auto& l : library()->libraries()) books.insert(l.id);
  service_->hooks.bookLibraries = [books] { return books; };
  const auto polka = kz::RadioSeed::genre("Polka");
  await(startRadio(site, polka));
  EXPECT_EQ(saidTexts(), (std::vector<std::string>{"Starting Polka radio…", "Found nothing to play for Polka radio"}));
  EXPECT_TRUE(radios->all().empty());
  EXPECT_TRUE(queuedIds().empty());

  // The same seed is saved by hand first. After the failed start its entry is still there under
  // the same id. The label "Oompah" now takes the place of "Polka radio" in the message.
  const auto kept = radios->keep(*library(), polka).first;
  await(startRadio(site, polka, std::nullopt, "Oompah"));
  EXPECT_EQ(saidTexts().back(), "Found nothing to play for Oompah");
  ASSERT_EQ(radios->all().size(), 1u);
  EXPECT_EQ(radios->all()[0].id, kept.id);

  said.clear();
  // Without the hook the folder's music can be picked again. The given track leads the queue, and
  // the new radio stays saved beside the Polka one, hence two.
  service_->hooks.bookLibraries = nullptr;
  await(startRadio(site, kz::RadioSeed::track(tracks[0]), tracks[0]));
  EXPECT_EQ(saidTexts(), std::vector<std::string>{"Starting " + tracks[0]->title + " radio…"});
  EXPECT_FALSE(queuedIds().empty());
  EXPECT_EQ(queuedIds()[0], tracks[0]->id);
  EXPECT_EQ(radios->all().size(), 2u);
}

// The counter shows when the loader runs: not while the drop is made, and just once for label, art
// and tracks together, so the three agree on one list.
TEST(PlaylistDrops, NameWhatTheyCarryAndAskForTheirTracksOnce) {
  const kz::Track one({.id = "f~1", .title = "Only one", .mediaKey = "1"});
  int asked = 0;
  const auto single = PlaylistDrop::ofTracks(
      [&] {
        ++asked;
        return kz::TrackList({one});
      },
      [](const kz::TrackList& list) { return std::optional<std::string>("art of " + list[0]->id); });
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(single.label(), "Only one");
  EXPECT_EQ(single.art(), "art of f~1");
  EXPECT_EQ(await(single.tracks()).size(), 1u);
  EXPECT_EQ(asked, 1);

  // The label counts the entries as they are, repeats included. Without an art function there is
  // no art.
  const auto three = PlaylistDrop::ofTracks([&] { return kz::TrackList({one, one, one}); }, nullptr);
  EXPECT_EQ(three.label(), "3 tracks");
  EXPECT_EQ(three.art(), std::nullopt);

  // The label comes from the album's title alone, so no library is needed to read it. A blank
  // title is replaced, while one with text keeps its outer spaces.
  EXPECT_EQ(albumDrop(nullptr, kz::Album({.id = "f~a", .title = "  "})).label(), "Unknown album");
  EXPECT_EQ(albumDrop(nullptr, kz::Album({.id = "f~a", .title = " Spaced "})).label(), " Spaced ");
}

// No prompt is set here, so a drop has to add straight away. The four drops give, in order, a
// track already there, a new one, one from another source and a failed load. Just the second
// changes the playlist, which ends with two items.
TEST_F(PlayActionsTest, DroppingAddsWithoutAskingAndSaysFailures) {
  const auto mix = makePlaylist("Mix", {tracks[0]->id});
  // The album id is dereferenced unchecked, so this relies on the folder library giving its tracks
  // one.
  const auto albumOf = [&](int i) {
    return kz::Album({.id = *tracks[static_cast<std::size_t>(i)]->albumId, .title = "A"});
  };
  await(dropOnPlaylist(site, mix, albumDrop(library(), albumOf(0))));
  await(dropOnPlaylist(site, mix, albumDrop(library(), albumOf(1))));
  await(dropOnPlaylist(site, kz::Playlist({.id = "s~p", .title = "Far"}), albumDrop(library(), albumOf(1))));
  await(dropOnPlaylist(site, mix, PlaylistDrop([] { return "x"; }, nullptr, [] { return failToLoad("Gone"); })));
  EXPECT_EQ(saidTexts(),
            (std::vector<std::string>{"Already in \"Mix\"", "Added to \"Mix\"",
                                      "\"Far\" only holds tracks from where it lives, and these are elsewhere.",
                                      "Could not add to \"Mix\": Gone"}));
  EXPECT_EQ(itemsOf(mix).size(), 2u);
}

}  // namespace
}  // namespace shell
