// The palette's model: one search per pause in typing, answers and failures for an older text dropped, the groups
// cut from one answer, the results area's states in order, selection that wraps, and add outcomes.
#include "ui/search/palette_model.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

#include "base/completer.hpp"
#include "base/loop.hpp"

namespace ui::search {
namespace {

using namespace std::chrono_literals;

// These helpers fill only the fields given here, so the objects name no library; tests that depend
// on a library build their own.
kz::Artist artist(std::string id, std::string name) { return kz::Artist(kz::ArtistData{.id = id, .name = name}); }
kz::Album album(std::string id, std::string title) { return kz::Album(kz::AlbumData{.id = id, .title = title}); }
// A track made from an id and a title can be found by its title alone, since its artist and album
// stay empty.
kz::Track track(std::string id, std::string title, std::string artistName = {}, std::string albumTitle = {}) {
  return kz::Track(kz::TrackData{.id = id, .title = title, .artistName = artistName, .albumTitle = albumTitle});
}

/// Records every search and lets the test answer or fail each one, in any order.
struct Searches {
  // Each call owns its completer, so a test can finish calls by index in whatever order it needs,
  // such as calls[1] before calls[0].
  struct Call {
    std::string query;
    int limit;
    base::Completer<kz::SearchResults> answer;
  };
  std::vector<Call> calls;

  // The returned function keeps a pointer to this object, so the recorder must outlive each
  // palette that uses it. Palettes are locals of the test bodies and go before the fixture's
  // members do.
  PaletteModel::Search search() {
    return [this](std::string query, int limit) {
      calls.push_back({query, limit, {}});
      // The task is taken from the stored call, not from a temporary, so the completer a test
      // finishes later is the one the model waits on.
      return calls.back().answer.task();
    };
  }
};

class PaletteModelTest : public ::testing::Test {
 protected:
  // All palettes of one test record into the same list, so a call count covers each palette opened
  // so far, unless the test clears it.
  std::shared_ptr<PaletteModel> open(PaletteModel::Options options = {}) {
    return base::make<PaletteModel>(searches.search(), std::move(options));
  }
  /// Lets the awaiting side of every finished search run.
  void settle() { base::detail::runPosted(); }

  // The model's pauses run on this clock: no time passes until a test advances it, which makes the
  // exact millisecond of a search testable.
  base::TestClock clock;
  Searches searches;
};

TEST_F(PaletteModelTest, QuickTypingSearchesOnceForTheLastText) {
  auto palette = open();
  // The texts come 100 ms apart, less than the 180 ms pause, so each one restarts the wait and
  // none of them is searched for.
  for (std::string text : {"a", "ad", "ada"}) {
    palette->setQuery(text);
    clock.advance(100ms);
  }
  // A trailing space is a change too and starts the wait afresh. The palette counts as loading
  // from here on, before a search has even begun.
  palette->setQuery("ada ");
  EXPECT_TRUE(palette->loading());
  EXPECT_EQ(palette->state(), ResultsState::loading);
  // 179 ms and then 1 ms pin the pause at exactly 180 ms after the last change; 300 ms have
  // already gone by since the first letter.
  clock.advance(179ms);
  EXPECT_TRUE(searches.calls.empty());
  clock.advance(1ms);
  ASSERT_EQ(searches.calls.size(), 1u);
  EXPECT_EQ(searches.calls[0].query, "ada ");  // as typed, not trimmed
  EXPECT_EQ(searches.calls[0].limit, 6);

  searches.calls[0].answer.complete({.artists = {artist("1", "Ada Lane")}});
  settle();
  EXPECT_FALSE(palette->loading());
  EXPECT_EQ(palette->state(), ResultsState::list);
  EXPECT_EQ(palette->selected()->name(), "Ada Lane");

  // Narrowing raises the limit of the next search from 6 to 24. The text is unchanged, so
  // searchAgain() is what asks for it again.
  palette->setNarrowed(true);
  palette->searchAgain();
  clock.advance(180ms);
  EXPECT_EQ(searches.calls.back().limit, 24);
}

TEST_F(PaletteModelTest, OutdatedAnswersAndFailuresAreDropped) {
  auto palette = open();
  palette->setQuery("ada");
  clock.advance(180ms);
  // The first search has already started when the text changes, so both are now open: calls[0] for
  // "ada" and calls[1] for "adam".
  palette->setQuery("adam");
  clock.advance(180ms);
  ASSERT_EQ(searches.calls.size(), 2u);

  // The newer text's answer comes first; the older text's late failure must not hide it.
  searches.calls[1].answer.complete({.albums = {album("b", "Adam's Song")}});
  settle();
  searches.calls[0].answer.fail(std::make_exception_ptr(std::runtime_error("server gone")));
  settle();
  EXPECT_FALSE(palette->error());
  EXPECT_EQ(palette->state(), ResultsState::list);
  EXPECT_EQ(palette->selected()->name(), "Adam's Song");

  // And an older answer arriving late leaves the rows of the last accepted one.
  palette->setQuery("adamo");
  // Waiting out the pause after each text opens calls[2] for "adamo" and calls[3] for "adamov".
  // The last one is never answered, which is why the palette is still loading at the end while the
  // old row stays selected.
  clock.advance(180ms);
  palette->setQuery("adamov");
  clock.advance(180ms);
  searches.calls[2].answer.complete({.albums = {album("c", "Wrong")}});
  settle();
  EXPECT_EQ(palette->selected()->name(), "Adam's Song");
  EXPECT_TRUE(palette->loading());
}

TEST_F(PaletteModelTest, AFailedFirstSearchShowsItsErrorUntilTheFieldIsCleared) {
  auto palette = open();
  palette->setQuery("ada");
  clock.advance(180ms);
  searches.calls[0].answer.fail(std::make_exception_ptr(std::runtime_error("server gone")));
  settle();
  // No answer has been accepted yet, so there are no rows to fall back on and the error takes the
  // results area.
  EXPECT_FALSE(palette->hasResults());
  EXPECT_EQ(palette->state(), ResultsState::error);

  // Typing on keeps the error until an answer is taken.
  palette->setQuery("adam");
  EXPECT_EQ(palette->state(), ResultsState::error);
  clock.advance(180ms);
  // An empty answer is still an accepted answer: it clears the error and gives noResults, not the
  // prompt to type.
  searches.calls[1].answer.complete({});
  settle();
  EXPECT_EQ(palette->state(), ResultsState::noResults);

  // A cleared field drops groups at once, searches nothing and forgets an earlier failure.
  palette->setQuery("adams");
  clock.advance(180ms);
  searches.calls[2].answer.fail(std::make_exception_ptr(std::runtime_error("server gone")));
  settle();
  // Text of spaces alone counts as cleared, although the spaces of any other text are passed on to
  // the search.
  palette->setQuery("  ");
  EXPECT_FALSE(palette->error());
  EXPECT_FALSE(palette->loading());
  EXPECT_EQ(palette->state(), ResultsState::typeToSearch);
  // A second is well past the pause, so a search for the blank text would show by now. The three
  // calls are those for "ada", "adam" and "adams".
  clock.advance(1s);
  EXPECT_EQ(searches.calls.size(), 3u);
}

TEST_F(PaletteModelTest, AClosedPaletteIgnoresItsAnswer) {
  auto palette = open();
  palette->setQuery("ada");
  clock.advance(180ms);
  // The weak pointer shows that a search waiting for its answer does not own the model. If it did,
  // the reset below would leave the palette alive, and the late answer would still be applied to
  // it.
  std::weak_ptr<PaletteModel> gone = palette;
  palette.reset();
  EXPECT_TRUE(gone.expired());
  searches.calls[0].answer.complete({.artists = {artist("1", "Ada Lane")}});
  settle();

  // A pending pause is cancelled with the palette.
  auto other = open();
  other->setQuery("bo");
  other.reset();
  clock.advance(1s);
  // The one call is the first palette's "ada"; "bo" was dropped before its 180 ms were over.
  EXPECT_EQ(searches.calls.size(), 1u);
}

TEST_F(PaletteModelTest, GroupsAreCutFromOneAnswerPerScope) {
  std::vector<kz::Album> albums;
  // Nine albums are more than the six a group shows, so the cut becomes visible.
  for (int i = 0; i < 9; ++i) albums.push_back(album(std::to_string(i), "Hours " + std::to_string(i)));
  auto palette = open({.hasComposers = true});
  palette->setQuery("ada");
  clock.advance(180ms);
  searches.calls[0].answer.complete({
      .artists = {artist("1", "Ada Lane")},
      .albums = albums,
      .tracks = {track("t", "Ada's Waltz")},
      .playlists = {kz::Playlist(kz::PlaylistData{.id = "p", .title = "Ada mix"})},
      .composers = {artist("2", " ada lane"), artist("3", "Cy Moll")},
  });
  settle();

  std::vector<std::pair<std::string, std::size_t>> shown;
  for (const auto& group : palette->groups()) shown.emplace_back(group.heading, group.hits.size());
  // The composer " ada lane" equals the artist "Ada Lane" once outer spaces and case are ignored,
  // so it is left out and one composer remains. The nine albums are cut to six, and the groups
  // keep this fixed order.
  EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::size_t>>{
                       {"Artists", 1}, {"Composers", 1}, {"Albums", 6}, {"Tracks", 1}, {"Playlists", 1}}));
  // Composers are artist hits as well; this flag is what tells them apart.
  EXPECT_TRUE(palette->groups()[1].hits[0].composer);
  EXPECT_EQ(palette->groups()[1].hits[0].name(), "Cy Moll");

  // The new scope is cut from the answer already held, and the limit of six applies even when
  // albums are the only group.
  palette->setScope(SearchScope::albums);
  ASSERT_EQ(palette->groups().size(), 1u);
  EXPECT_EQ(palette->flat().size(), 6u);
  EXPECT_EQ(searches.calls.size(), 1u);  // switching scopes never searches
}

TEST_F(PaletteModelTest, SelectionAndScopesWrap) {
  SearchHere here{.name = "Road trip", .tracks = [] { return kz::TrackList{}; }};
  auto palette = open({.here = here});
  // The page tab comes first in the list, yet the palette starts in All unless the options ask for
  // another scope.
  EXPECT_EQ(palette->scopes().front(), SearchScope::here);
  EXPECT_EQ(palette->scope(), SearchScope::all);
  palette->previousScope();
  EXPECT_EQ(palette->scope(), SearchScope::here);
  // Stepping back from the first scope wraps to the last. That is radios here, as these options
  // offer neither composers nor books.
  palette->previousScope();
  EXPECT_EQ(palette->scope(), SearchScope::radios);
  palette->nextScope();
  EXPECT_EQ(palette->scope(), SearchScope::here);
  EXPECT_EQ(palette->label(SearchScope::here), "In Road trip");

  palette->setScope(SearchScope::all);
  EXPECT_FALSE(palette->moveDown());  // no hits: the key is passed on
  palette->setQuery("a");
  clock.advance(180ms);
  searches.calls[0].answer.complete({.artists = {artist("1", "A"), artist("2", "B"), artist("3", "C")}});
  settle();
  // A new answer selects its first row, so moving up from "A" wraps to "C", and moving down from
  // there wraps back to "A".
  EXPECT_TRUE(palette->moveUp());
  EXPECT_EQ(palette->selected()->name(), "C");
  EXPECT_TRUE(palette->moveDown());
  EXPECT_EQ(palette->selected()->name(), "A");

  // Without a page behind it, the palette opened on the page tab starts in All; add mode offers no page or playlists.
  EXPECT_EQ(open({.scope = SearchScope::here})->scope(), SearchScope::all);
  EXPECT_EQ(open({.here = here, .addMode = true})->scopes(),
            (std::vector{SearchScope::all, SearchScope::artists, SearchScope::albums, SearchScope::tracks}));
}

TEST_F(PaletteModelTest, ThePageTabMatchesEveryWordAndCapsItsRows) {
  std::vector<kz::Track> tracks;
  // Each of these matches "ADA song" across two fields: "ada" in the artist and "song" in the
  // title.
  for (int i = 0; i < 500; ++i) tracks.push_back(track(std::to_string(i), "Song " + std::to_string(i), "Ada Lane"));
  // Inserting this track at the front shifts the songs by one, so "Song 0" sits at position 1.
  tracks.insert(tracks.begin(), track("x", "Blue in Green", "Miles", "Kind"));
  // The function refers to the local list, which therefore has to outlive the palette.
  SearchHere here{.name = "Mix", .tracks = [&] { return kz::TrackList(tracks); }};
  auto palette = open({.scope = SearchScope::here, .here = here});
  EXPECT_EQ(palette->state(), ResultsState::typeToSearchHere);

  palette->setQuery("ADA song");
  // The clock is not advanced: page matches come straight from the page's tracks, without a pause
  // or a search. The total counts all 500 matches, while the rows stop at 200.
  auto [hits, total] = palette->hereHits();
  EXPECT_EQ(hits.size(), 200u);
  EXPECT_EQ(total, 500u);
  // A hit's position is its index in the page's whole list, not among the matches.
  EXPECT_EQ(hits[0].position, 1u);

  // "green" is in the title and "kind" in the album, which is enough. Below, "jazz" occurs in no
  // field, so "green" alone does not save the row.
  palette->setQuery("green kind");
  EXPECT_EQ(palette->selected()->position, 0u);
  palette->setQuery("green jazz");
  EXPECT_EQ(palette->state(), ResultsState::noHereMatches);
}

TEST_F(PaletteModelTest, AudiobooksGetTheirOwnGroupWhileTheBooksTabIsOffered) {
  const kz::Library shelf{"f~books", "Books"};
  const kz::Album book(kz::AlbumData{.id = "b1", .title = "Ada's Journey", .library = shelf});
  const kz::Album music = album("m1", "Ada Songs");
  const kz::Track chapter(kz::TrackData{
      .id = "t1", .title = "Ada, chapter 1", .albumTitle = "Ada's Journey", .albumId = "b1", .library = shelf});
  // This chapter has no album title, so only its album id and library tie it to the book. Its
  // composer credit goes to "Reader", who is left out of the composers in both runs below, since
  // both name the shelf's library.
  const kz::Track onlyBooks(kz::TrackData{.id = "t2",
                                          .title = "Ada, chapter 2",
                                          .albumId = "b1",
                                          .library = shelf,
                                          .contributors = {{.role = kz::CreditRole::composer, .name = "Reader"}}});
  const kz::Track song(kz::TrackData{
      .id = "t3", .title = "Ada waltz", .contributors = {{.role = kz::CreditRole::composer, .name = "Cy Moll"}}});
  // This book is not in the search answer. It comes from the shelf alone, and "ada" is found in
  // its author, not in its title.
  const kz::Album shelved(kz::AlbumData{.id = "b2", .title = "Far Roads", .artistName = "Ada Voss"});
  const kz::SearchResults answer{.albums = {book, music},
                                 .tracks = {chapter, onlyBooks, song},
                                 .composers = {artist("c1", "Reader"), artist("c2", "cy moll")}};

  auto groupsOf = [&](PaletteModel::Options options) {
    // Clearing the calls makes calls[0] this run's own search. The palette of the previous run is
    // gone by then, as it was local to that run.
    searches.calls.clear();
    auto palette = open(std::move(options));
    palette->setQuery("ada");
    clock.advance(180ms);
    searches.calls[0].answer.complete(answer);
    settle();
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& group : palette->groups()) {
      std::vector<std::string> names;
      for (const auto& hit : group.hits) names.push_back(hit.name());
      out.emplace_back(group.heading, names);
    }
    return out;
  };
  using Shown = std::vector<std::pair<std::string, std::vector<std::string>>>;
  // The book found as an album, through its tracks and on the shelf shows once; a shelf book shows by its author.
  EXPECT_EQ(groupsOf({.hasComposers = true,
                      .hasBooks = true,
                      .bookLibraries = {"f~books"},
                      .shelfBooks = [&](const std::string&) { return std::vector{book, shelved}; }}),
            (Shown{{"Composers", {"cy moll"}},
                   {"Albums", {"Ada Songs"}},
                   {"Books", {"Ada's Journey", "Far Roads"}},
                   {"Tracks", {"Ada waltz"}}}));
  // Without the Books tab the book is an album like any other and its chapters are tracks.
  EXPECT_EQ(groupsOf({.hasComposers = true, .bookLibraries = {"f~books"}}),
            (Shown{{"Composers", {"cy moll"}},
                   {"Albums", {"Ada's Journey", "Ada Songs"}},
                   {"Tracks", {"Ada, chapter 1", "Ada, chapter 2", "Ada waltz"}}}));
}

TEST_F(PaletteModelTest, SavedRadiosAreFoundByTheBeginningsOfTheirWords) {
  const state::SavedRadio jazz{.id = "r1", .name = "Late Night Jazz", .seed = kz::RadioSeed::genre("Jazz")};
  // The word "lane" appears only in this seed's artist, so finding "Sunday" by it shows that the
  // seed is matched as well as the name.
  auto seed = kz::RadioSeed::genre("Soul");
  seed.artistName = "Ada Lane";
  const state::SavedRadio soul{.id = "r2", .name = "Sunday", .seed = seed};
  // "la ja" fits the beginnings of "Late" and "Jazz". "ate" lies inside "Late" and finds nothing,
  // and a blank text lists no radios at all.
  const struct {
    std::string query;
    std::vector<std::string> found;
  } cases[] = {
      {"la ja", {"Late Night Jazz"}}, {"ate", {}}, {"lane", {"Sunday"}}, {"  ", {}}, {"n", {"Late Night Jazz"}}};
  for (const auto& c : cases) {
    auto palette = open({.scope = SearchScope::radios, .radios = [&] { return std::vector{jazz, soul}; }});
    palette->setQuery(c.query);
    clock.advance(180ms);
    if (!searches.calls.empty()) searches.calls.back().answer.complete({});
    settle();
    std::vector<std::string> names;
    for (const auto& hit : palette->flat()) names.push_back(hit.name());
    EXPECT_EQ(names, c.found) << c.query;
  }
}

TEST(ScopeFor, EachSectionOfOneKindSearchesThatKindAndMixedSectionsSearchAll) {
  using state::NavSection;
  // scopeFor is given the section alone, so composers and books map to their scopes whether or not
  // a palette offers those tabs.
  const std::pair<std::optional<NavSection>, SearchScope> cases[] = {
      {NavSection::albums, SearchScope::albums},
      {NavSection::artists, SearchScope::artists},
      {NavSection::composers, SearchScope::composers},
      {NavSection::tracks, SearchScope::tracks},
      {NavSection::radios, SearchScope::radios},
      {NavSection::books, SearchScope::books},
      {NavSection::home, SearchScope::all},
      {NavSection::genres, SearchScope::all},
      {NavSection::favorites, SearchScope::all},
      {std::nullopt, SearchScope::all},
  };
  for (const auto& [section, scope] : cases) {
    // On a failure the section is printed as its number, or as -1 where there is none.
    EXPECT_EQ(scopeFor(section), scope) << (section ? static_cast<int>(*section) : -1);
  }
}

TEST(HereMatches, EveryWordMustOccurInTitleArtistOrAlbumInAnyCase) {
  // The Greek album name begins with a capital that carries an accent mark, so matching it in
  // lower case needs more than ASCII case folding.
  const kz::TrackList tracks{track("1", "Blue Hours", "Ada Lane"), track("2", "Second Light", "Bo Reed"),
                             track("3", "Night", "Ada Lane", "Ἀθῆναι")};
  // The results are indexes into the list. "LANE bl" finds only track 0, because track 2 shares
  // the artist but has no "bl". "ada reed" finds nothing, as its words occur in different tracks.
  // The double space in "hours  ADA" adds no empty word.
  const struct {
    std::string query;
    std::vector<std::size_t> found;
  } cases[] = {
      {"   ", {}}, {"", {}}, {"LANE bl", {0}}, {"light", {1}}, {"ἀθῆναι", {2}}, {"hours  ADA", {0}}, {"ada reed", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(hereMatches(tracks, c.query), c.found) << c.query;
}

TEST_F(PaletteModelTest, NarrowedPalettesDropHitsOutsideTheirLibraries) {
  auto inLibrary = [](std::string id, std::string name, std::string library) {
    return kz::Artist(kz::ArtistData{.id = id, .name = name, .library = {library, library}});
  };
  // A hit without a library passes this filter, which is why the playlist "All" stays while the
  // artist from "work" is dropped.
  auto palette = open({.inScope = [](const Hit& hit) { return !hit.library() || hit.library()->id == "home"; }});
  palette->setQuery("a");
  clock.advance(180ms);
  searches.calls[0].answer.complete({.artists = {inLibrary("1", "Away", "work"), inLibrary("2", "At home", "home")},
                                     .playlists = {kz::Playlist(kz::PlaylistData{.id = "p", .title = "All"})}});
  settle();
  std::vector<std::string> names;
  for (const auto& hit : palette->flat()) names.push_back(hit.name());
  EXPECT_EQ(names, (std::vector<std::string>{"At home", "All"}));
}

TEST_F(PaletteModelTest, AddsRunOncePerItemAndOnlySuccessesAreMarkedAdded) {
  auto palette = open({.addMode = true});
  const auto ada = Hit::ofArtist(artist("1", "Ada Lane"));
  const auto blue = Hit::ofTrack(track("1", "Blue"));  // same id, another kind: its own state
  // beginAdd() claims the item and returns false while an add of it is still running, so pressing
  // Enter twice cannot add it twice.
  EXPECT_TRUE(palette->beginAdd(ada));
  EXPECT_FALSE(palette->beginAdd(ada));
  EXPECT_TRUE(palette->adding(ada));
  EXPECT_FALSE(palette->adding(blue));
  // endAdd() both releases the claim and stores the outcome.
  palette->endAdd(ada, AddOutcome{"Added 3 tracks to Mix", true});
  EXPECT_FALSE(palette->adding(ada));
  EXPECT_TRUE(palette->outcome(ada)->added);

  EXPECT_TRUE(palette->beginAdd(blue));
  // A failed add keeps its message for the row, but with added false, so it is not taken for a
  // success.
  palette->endAdd(blue, AddOutcome{"Could not add: server gone", false});
  EXPECT_FALSE(palette->outcome(blue)->added);
  EXPECT_EQ(palette->outcome(blue)->message, "Could not add: server gone");

  // Declined: no outcome is stored, and the row may be added again.
  const auto other = Hit::ofAlbum(album("9", "Other"));
  EXPECT_TRUE(palette->beginAdd(other));
  palette->endAdd(other, std::nullopt);
  // outcome() returns a pointer, which is null when nothing was stored, so callers have to check
  // it before reading.
  EXPECT_EQ(palette->outcome(other), nullptr);
  EXPECT_TRUE(palette->beginAdd(other));
}

}  // namespace
}  // namespace ui::search
