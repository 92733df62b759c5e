// The owner's access calls against the stand-in over HTTPS: access templates listed, made, overwritten and deleted,
// and the items a rule can be made for, with answers of the wrong shape failing with the plain error.
#include <gtest/gtest.h>

#include "backends/kzserver/kz_error.hpp"
#include "base/json.hpp"
#include "source_fixture.hpp"

using namespace kz_source_test;
using backends::kzserver::KzAccess;
using backends::kzserver::KzRuleChoice;
using backends::kzserver::KzRuleKind;
using backends::kzserver::KzWrite;
using base::Json;

namespace {

// The message expected for answers that are valid JSON, or empty, but lack the shape a call needs.
// A body that isn't JSON has a different one.
constexpr const char* kUnreadable = "The KZ Server sent an answer this app can't read.";

class KzAccessCalls : public KzSourceTest {};

TEST_F(KzAccessCalls, TemplatesAreListedMadeOverwrittenAndDeletedKeepingRulesThisAppCannotRead) {
  // The "genre" rule is one the app can read. The "mood" rule is not, and has to survive being
  // read and sent back.
  const Json kept = Json::parse(
      R"({"write":"missing","delete":false,"downloadOffline":true,"downloadFile":false,)"
      R"("rules":[{"effect":"hide","kind":"genre","id":"Jazz","name":"Jazz"},{"effect":"show","kind":"mood","id":"calm"}]})");
  const auto first = server.addAccessTemplate("Kids", kept);
  auto kz = loaded();

  auto listed = await(kz->accessTemplates());
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0].id, first);
  EXPECT_EQ(listed[0].name, "Kids");
  EXPECT_EQ(listed[0].access.write, KzWrite::missing);
  // Only the "mood" rule lands here.
  EXPECT_EQ(listed[0].access.unknownRules.size(), 1U);

  // Made with its name trimmed, the name before the access; the unknown rule goes back as it came.
  const auto made = await(kz->makeAccessTemplate("  Friends \n", listed[0].access));
  EXPECT_EQ(made.name, "Friends");
  const auto posts = requestsTo("POST", "access-templates");
  ASSERT_EQ(posts.size(), 1U);
  // Compared as text, so the order of the fields counts as well as their values.
  EXPECT_EQ(posts[0].body, R"({"name":"Friends","access":)" + base::json::dump(kept) + "}");
  // Index 1 is the new template, as "Kids" was there first.
  EXPECT_EQ(base::json::dump(server.state().accessTemplates[1]["access"]), base::json::dump(kept));

  const auto full = await(kz->updateAccessTemplate(made.id, KzAccess::full()));
  EXPECT_EQ(full.access, KzAccess::full());
  const auto patches = requestsTo("PATCH", "access-templates/" + made.id);
  ASSERT_EQ(patches.size(), 1U);
  // Only the access is sent, without a name, so overwriting the access doesn't rename the
  // template.
  EXPECT_EQ(patches[0].body, R"({"access":)" + base::json::dump(KzAccess::full().toJson()) + "}");

  await(kz->deleteAccessTemplate(first));
  listed = await(kz->accessTemplates());
  ASSERT_EQ(listed.size(), 1U);
  // What the update returned must equal what a fresh listing gives.
  EXPECT_EQ(listed[0], full);

  // An id travels as one path segment; the server's refusal is its own sentence.
  try {
    // The slash becomes %2F and the space %20. A bare slash would split the id into two path
    // segments and address another route.
    await(kz->deleteAccessTemplate("a/b c"));
    ADD_FAILURE() << "deleted a template that is not there";
  } catch (const backends::kzserver::KzServerException& refused) {
    EXPECT_EQ(std::string(refused.what()), "That template is gone.");
  }
  EXPECT_EQ(server.requests().back().rawPath, "/v1/access-templates/a%2Fb%20c");
}

TEST_F(KzAccessCalls, TemplateAnswersOfAnotherShapeFailTheCall) {
  auto kz = loaded();
  // In turn: no object at the top, items that are no list, an entry that is no object, an entry
  // without an id, and a name that is a number.
  for (const auto* body : {R"([])", R"({"items": {}})", R"({"items": [3]})", R"({"items": [{"name": "No id"}]})",
                           R"({"items": [{"id": "t1", "name": 7}]})"}) {
    server.state().overrides["access-templates"] = net::ServerResponse::json(200, body);
    EXPECT_EQ(failureOf(kz->accessTemplates()), kUnreadable) << body;
  }
  server.state().overrides["access-templates"] = net::ServerResponse::json(200, "<html>down</html>");
  EXPECT_NE(failureOf(kz->accessTemplates()).find("sent an answer that isn't JSON"), std::string::npos);
  // A 204 has no body, but making a template has to return the template made, so the call fails
  // despite the good status.
  server.state().overrides["access-templates"] = net::ServerResponse{.status = 204};
  EXPECT_EQ(failureOf(kz->makeAccessTemplate("Kids", KzAccess::listenOnly())), kUnreadable);
  // An id alone is no template: name and access are missing.
  server.state().overrides["access-templates"] = net::ServerResponse::json(200, R"({"id": "t1"})");
  EXPECT_EQ(failureOf(kz->updateAccessTemplate("t1", KzAccess::listenOnly())), kUnreadable);
}

class KzRuleChoices : public KzSourceTest {
 protected:
  Catalogue c = fillCatalogue(server);
  // Each call loads a source of its own. It stays alive until the await is over, because both
  // stand in one expression.
  std::vector<KzRuleChoice> choices(KzRuleKind kind, std::string text) {
    return await(loaded()->ruleChoices(kind, std::move(text)));
  }
};

TEST_F(KzRuleChoices, GenresAndPlaylistsMatchAnywhereWithoutCaseOverTheWholeList) {
  // The three counts cover the singular, a count that is no number and so gives no detail, and
  // zero, which is still shown.
  server.addPlaylist("Road Trip", {{"trackCount", 1}});
  server.addPlaylist("Trip Hop", {{"trackCount", "many"}});
  server.addPlaylist("Empty trip", {{"trackCount", 0}});
  // A title that is a number doesn't fail the listing, whereas an id that is a number does, as a
  // later test shows.
  server.state().catalogue.playlists.push_back(Json{{"id", "pl-x"}, {"title", 5}});
  // " AZ " is trimmed to "AZ" and found inside "Jazz" regardless of case.
  EXPECT_EQ(choices(KzRuleKind::genre, " AZ "), (std::vector<KzRuleChoice>{{KzRuleKind::genre, "Jazz", "Jazz", ""}}));
  // Empty text filters nothing out, so both genres are offered.
  EXPECT_EQ(choices(KzRuleKind::genre, "").size(), 2U);
  const auto trips = choices(KzRuleKind::playlist, "TRIP");
  ASSERT_EQ(trips.size(), 3U);
  EXPECT_EQ(trips[0].detail, "1 track");
  EXPECT_EQ(trips[1].detail, "");
  EXPECT_EQ(trips[2].detail, "0 tracks");
  EXPECT_EQ(trips[0].kind, KzRuleKind::playlist);
}

TEST_F(KzRuleChoices, SearchesSendTheTrimmedTextAndNameTheLibraryOnlyWhenSeveralAnswer) {
  // Artists are searched on the server, and blank text gives an empty list without sending a
  // request. Genres differ: there, empty text lists them all.
  EXPECT_TRUE(choices(KzRuleKind::artist, "   ").empty());
  EXPECT_TRUE(requestsTo("GET", "search").empty());

  const auto tracks = choices(KzRuleKind::track, "  R ");
  const auto searches = requestsTo("GET", "search");
  ASSERT_EQ(searches.size(), 1U);
  EXPECT_EQ(searches[0].queryValue("q"), "R");
  EXPECT_EQ(searches[0].queryValue("limit"), "20");
  // Intro and Outro in Music, Elsewhere in Talk: two libraries, so each names its own.
  ASSERT_EQ(tracks.size(), 3U);
  // The detail joins artist, album and library with middle dots. The library is there only because
  // the matches come from two of them.
  EXPECT_EQ(tracks[0], (KzRuleChoice{KzRuleKind::track, c.intro, "Intro", "Alpha \u00b7 First \u00b7 Music"}));
  EXPECT_EQ(tracks[2].detail, "Beta \u00b7 Second \u00b7 Talk");

  // The single match needs no library to tell it apart, so the detail is the artist alone.
  EXPECT_EQ(choices(KzRuleKind::album, "fir"),
            (std::vector<KzRuleChoice>{{KzRuleKind::album, c.first, "First", "Alpha"}}));
  EXPECT_EQ(choices(KzRuleKind::artist, "alp"),
            (std::vector<KzRuleChoice>{{KzRuleKind::artist, c.alpha, "Alpha", ""}}));
}

TEST_F(KzRuleChoices, AnswersOfAnotherShapeFailTheCall) {
  auto kz = loaded();
  // Each row names the route whose answer is replaced, the kind of choice that reads it, and a
  // body with one thing wrong in it.
  const struct {
    const char* route;
    KzRuleKind kind;
    const char* body;
  } cases[] = {
      {"genres", KzRuleKind::genre, R"({"items": "Jazz"})"},
      {"genres", KzRuleKind::genre, R"({"items": ["Jazz"]})"},
      {"playlists", KzRuleKind::playlist, R"({"items": [{"title": "Mix", "id": 4}]})"},
      {"search", KzRuleKind::album, R"({"albums": {"id": "a"}})"},
      {"search", KzRuleKind::album, R"({"albums": [7]})"},
      {"search", KzRuleKind::track, R"({"tracks": [{"title": "T"}]})"},
      {"search", KzRuleKind::artist, R"({"artists": [{"id": "a", "name": 3}]})"},
      {"search", KzRuleKind::artist, R"({"artists": [{"id": "a", "library": {"name": 1}}]})"},
      {"search", KzRuleKind::artist, R"(["a"])"},
  };
  for (const auto& each : cases) {
    server.state().overrides[each.route] = net::ServerResponse::json(200, each.body);
    EXPECT_EQ(failureOf(kz->ruleChoices(each.kind, "mi")), kUnreadable) << each.body;
    // The override is taken away again, so that each row is tested with its own route alone
    // replaced.
    server.state().overrides.erase(each.route);
  }
  // Entries a list may lack: no artists at all, an album with neither title nor name, a library without a name.
  server.state().overrides["search"] = net::ServerResponse::json(
      200, R"({"artists": null, "albums": [{"id": "b1", "artistName": "", "library": {"name": null}}]})");
  EXPECT_TRUE(await(kz->ruleChoices(KzRuleKind::artist, "a")).empty());
  // The id alone is enough for a choice: the missing title, the empty artist and the null library
  // name all become empty text.
  EXPECT_EQ(await(kz->ruleChoices(KzRuleKind::album, "a")),
            (std::vector<KzRuleChoice>{{KzRuleKind::album, "b1", "", ""}}));
}

}  // namespace
