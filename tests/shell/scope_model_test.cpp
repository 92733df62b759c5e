// The scope of the library view: groups and libraries from the servers, the combined library and the filter; the
// summary the switcher shows; the groups the source menu lists; and the plain words for a server's trouble.
#include "shell/scope_model.hpp"

#include <gtest/gtest.h>

#include "kz_core/library.hpp"
#include "shell/issue_text.hpp"

namespace shell {
namespace {

using Server = ScopeInputs::Server;

// Puts the index into the low bits of an opaque colour, so that a test can read back from the
// colour which index a source was given: "s~a", second in the library list, has to get 0xFF000001.
Color colorFor(const std::string&, int index) { return Color{0xFF000000u + static_cast<std::uint32_t>(index)}; }

kz::Library lib(const std::string& id, const std::string& name) { return {.id = id, .name = name}; }

// Fills just the fields that most tests need; the others, such as errors and the offline time, are
// set on the server afterwards.
Server server(const std::string& tag, const std::string& name, const std::string& kind, bool connected = true) {
  return Server{.tag = tag, .name = name, .kindId = kind, .connected = connected};
}

// A fixed moment instead of the present one. The tests that use it depend on an offline time being
// set, not on which one it is.
Clock::time_point someTime() { return Clock::time_point(std::chrono::hours(1000)); }

// The part of a library's id before "~" decides its group: "s~a" goes to the server tagged "s",
// "f~1" to the folders, and "x~q", whose tag no server has, to the group named by `otherName`.
// Folders come last although "f~1" is first in the list.
TEST(ScopeModel, GroupsFollowTheSavedOrderThenOtherSourcesThenFolders) {
  ScopeInputs inputs{.servers = {server("s", "Den", "plex"), server("s2", "Attic", "subsonic", false)},
                     .libraries = {lib("f~1", "Records"), lib("s~a", "Music"), lib("x~q", "Odd"), lib("s~b", "Talks")},
                     .otherName = "Elsewhere",
                     .selection = std::set<std::string>{"s~a", "f~1"},
                     .scanning = true,
                     .scanLibraryId = "1"};
  // The raw error and an address with a login in it go in here. What has to come out is a sentence
  // for the user and the address without name and password.
  inputs.servers[1].error = "Could not connect: Connection refused (errno = 111)";
  inputs.servers[1].offlineSince = someTime();
  inputs.servers[1].address = "http://ann:pw@attic:4533";
  const auto model = ScopeModel::from(inputs, colorFor);

  ASSERT_EQ(model.servers.size(), 4u);
  EXPECT_EQ(model.servers[0].tag, "s");
  EXPECT_EQ(model.servers[1].tag, "s2");
  EXPECT_EQ(model.servers[2].tag, kOtherTag);
  EXPECT_EQ(model.servers[2].name, "Elsewhere");
  EXPECT_EQ(model.servers[3].tag, kFoldersTag);
  EXPECT_EQ(model.servers[3].kind, SourceKind::folders);

  const auto& attic = model.servers[1];
  EXPECT_TRUE(attic.offline);
  EXPECT_FALSE(attic.waiting);  // the selection holds none of its libraries
  EXPECT_EQ(attic.issue, "The server refused the connection.");
  EXPECT_EQ(attic.address, "http://attic:4533");
  EXPECT_FALSE(model.servers[0].issue);

  // Pairs each source with its group so that one comparison covers both. Sources follow the order
  // of the groups, and within a group they keep the order of the library list.
  std::vector<std::string> ids;
  for (const auto& s : model.sources) ids.push_back(s.id + "@" + s.group);
  EXPECT_EQ(ids, (std::vector<std::string>{"s~a@s", "s~b@s", "x~q@_backend", "f~1@f"}));
  // Colours follow the place in the combined library's list, not in the groups.
  EXPECT_EQ(model.sources[0].color, Color{0xFF000001u});
  // The scan is given by the bare id "1", which has to match the folder library "f~1".
  EXPECT_TRUE(model.sources[3].scanning);
  EXPECT_TRUE(model.sources[3].on);
  EXPECT_FALSE(model.sources[1].on);
  EXPECT_TRUE(model.hasFolders);
  EXPECT_FALSE(model.isLong());
}

// With its only library turned off, a connected server has nothing to list and is left out. An
// offline one stays so that its trouble can be shown.
TEST(ScopeModel, ConnectedServerWithEveryLibraryOffHasNoGroupButAnOfflineOneKeepsIts) {
  ScopeInputs inputs{.servers = {server("s", "Den", "plex"), server("s2", "Attic", "jellyfin", false)}};
  inputs.servers[0].librariesOff = {"1"};
  inputs.servers[1].librariesOff = {"1"};
  const auto model = ScopeModel::from(inputs, colorFor);
  ASSERT_EQ(model.servers.size(), 1u);
  EXPECT_EQ(model.servers[0].tag, "s2");
  EXPECT_TRUE(model.servers[0].waiting);  // no selection: everything is awaited
  EXPECT_FALSE(model.hasFolders);
}

// Being offline and being shown as offline are kept apart, so that a first attempt to connect
// raises no alarm: the server is awaited, but neither the summary nor the groups opened by default
// point at it.
TEST(ScopeModel, AFirstConnectionAttemptIsOfflineButNotShownOffline) {
  ScopeInputs inputs{.servers = {server("s", "Den", "plex", false)}, .libraries = {lib("f~1", "Records")}};
  inputs.servers[0].retrying = true;
  auto model = ScopeModel::from(inputs, colorFor);
  EXPECT_TRUE(model.servers[0].offline);
  EXPECT_TRUE(model.servers[0].waiting);
  EXPECT_FALSE(model.servers[0].shownOffline());
  EXPECT_FALSE(model.summary().hasOffline);
  EXPECT_FALSE(defaultExpanded(model.servers, model.sources).contains("s"));

  // An offline time is what makes it show, though `retrying` is still set.
  inputs.servers[0].offlineSince = someTime();
  model = ScopeModel::from(inputs, colorFor);
  EXPECT_TRUE(model.servers[0].shownOffline());
  EXPECT_EQ(model.summary().detail, "Den offline");
}

// The wish for a new sign-in is found in the error text whatever its case. The issue keeps the
// server's own words and gains just a full stop.
TEST(ScopeModel, SignInNeedIsReadFromTheErrorBeforeItIsReworded) {
  ScopeInputs inputs{.servers = {server("s", "Den", "jellyfin", false)}};
  inputs.servers[0].lastError = "Please SIGN IN AGAIN";
  const auto model = ScopeModel::from(inputs, colorFor);
  EXPECT_TRUE(model.servers[0].needsSignIn);
  EXPECT_EQ(model.servers[0].issue, "Please SIGN IN AGAIN.");
}

// The `signedOut` flag is enough by itself, as the text "Signed out." does not ask for a sign-in.
// The second server, with a refused connection and no flag, has to stay without the request, which
// shows that being offline is not the reason.
TEST(ScopeModel, ASignedOutServerNeedsSignInWhateverItsErrorSays) {
  ScopeInputs inputs{.servers = {server("k", "Attic", "kzserver", false), server("j", "Den", "jellyfin", false)}};
  inputs.servers[0].lastError = "Signed out.";
  inputs.servers[0].signedOut = true;
  inputs.servers[1].lastError = "Could not connect: Connection refused (errno = 111)";
  auto model = ScopeModel::from(inputs, colorFor);
  EXPECT_TRUE(model.servers[0].needsSignIn);
  EXPECT_FALSE(model.servers[1].needsSignIn);
  // Back online, nothing is asked of the user.
  inputs.servers[0].connected = true;
  // The flag and the old error are still set on the first server, so it is the connection that
  // outweighs them.
  model = ScopeModel::from(inputs, colorFor);
  EXPECT_FALSE(model.servers[0].needsSignIn);
}

// `group` has to be the tag of one of the servers passed along with the source, since that is how
// the two are joined. The colour is the same for each source, as these tests do not look at it.
ScopeSource src(const std::string& id, const std::string& group, const std::string& name, bool on,
                bool scanning = false) {
  return {.id = id, .group = group, .name = name, .color = Color{0xFF112233u}, .on = on, .scanning = scanning};
}

// The summary depends on how many sources are on and whether any is off. One source gives its own
// name, all of several give a count, and some of several give "n of m".
TEST(ScopeSummary, TitleAndDetailByCase) {
  const ScopeServer den{.tag = "s", .name = "Den", .kind = SourceKind::plex};
  const ScopeServer plexNamed{.tag = "s2", .name = "Plex", .kind = SourceKind::plex};
  const ScopeServer other{.tag = kOtherTag, .name = "Elsewhere", .kind = SourceKind::other};
  const ScopeServer folders{.tag = kFoldersTag, .name = "Folders", .kind = SourceKind::folders};
  struct Case {
    std::vector<ScopeServer> servers;
    std::vector<ScopeSource> sources;
    std::string title, detail;
  };
  // For one source the detail is server and kind, but a server named like its kind is not written
  // twice: "Plex", not "Plex · Plex". With everything on, the detail lists kinds, so two Plex
  // servers make one entry, and a source of no known kind goes by its server's name. With some off
  // it lists the sources that are on: A, C and E of five.
  const std::vector<Case> cases = {
      {{}, {}, "No sources on", "Library is empty"},
      {{den}, {src("s~a", "s", "Music", true)}, "Music", "Den · Plex"},
      {{plexNamed}, {src("s2~a", "s2", "Music", true)}, "Music", "Plex"},
      {{folders}, {src("f~1", "f", "Records", true)}, "Records", "Local folder"},
      {{den, plexNamed, other, folders},
       {src("s~a", "s", "A", true), src("s2~b", "s2", "B", true), src("x~c", "_backend", "C", true),
        src("f~1", "f", "D", true)},
       "All 4 sources",
       "Plex, Elsewhere, Folders"},
      {{den, folders},
       {src("s~a", "s", "A", true), src("s~b", "s", "B", false), src("s~c", "s", "C", true),
        src("f~1", "f", "D", false), src("f~2", "f", "E", true)},
       "3 of 5 sources",
       "A, C, E"},
  };
  for (const auto& c : cases) {
    const auto summary = summarizeScope(c.servers, c.sources, false);
    EXPECT_EQ(summary.title, c.title);
    EXPECT_EQ(summary.detail, c.detail) << c.title;
    EXPECT_FALSE(summary.busy);
    EXPECT_TRUE(summary.keepSuffix.empty());
  }
  // With no sources there is nothing to draw either: no dots and no tips.
  const auto none = summarizeScope({}, {}, false);
  EXPECT_TRUE(none.dots.empty());
  EXPECT_TRUE(none.tips.empty());
}

// Trouble ranks above progress: Records is being scanned all through the first summary, yet the
// detail speaks of the servers and `busy` stays false.
TEST(ScopeSummary, OfflineTroubleReplacesScanTextAndKeepsItsSuffix) {
  const ScopeServer nas{.tag = "s", .name = "NAS", .offline = true, .offlineSince = someTime()};
  const ScopeServer attic{.tag = "s2", .name = "Attic", .offline = true, .waiting = true, .offlineSince = someTime()};
  const ScopeServer folders{.tag = kFoldersTag, .name = "Folders", .kind = SourceKind::folders};
  const std::vector sources = {src("s~a", "s", "A", true), src("f~1", "f", "Records", true, true),
                               src("f~2", "f", "Tapes", true), src("f~3", "f", "Live", true)};

  // The first offline server is named and the others are counted, so two give "NAS +1 offline".
  // The tail is also handed out by itself in `keepSuffix`.
  auto summary = summarizeScope({nas, attic, folders}, sources, false);
  EXPECT_EQ(summary.detail, "NAS +1 offline");
  EXPECT_EQ(summary.keepSuffix, " +1 offline");
  EXPECT_TRUE(summary.hasOffline);
  EXPECT_FALSE(summary.busy);
  // Four sources are on and each has a tip, but there are just three dots. In the tips a folder
  // source goes by "Folder", not by the name of its group.
  EXPECT_EQ(summary.dots.size(), 3u);
  ASSERT_EQ(summary.tips.size(), 4u);
  EXPECT_EQ(summary.tips[1].group, "Folder");
  EXPECT_EQ(summary.tips[0].group, "NAS");

  // The last argument changes the wording for the same scan: "Updating" when it is true,
  // "Scanning" when it is false.
  summary = summarizeScope({folders}, sources, true);
  EXPECT_EQ(summary.detail, "Updating Records");
  EXPECT_TRUE(summary.busy);
  EXPECT_EQ(summarizeScope({folders}, sources, false).detail, "Scanning Records");

  // A server that is indexing is named itself, not its sources. With both of its sources off the
  // summary is not busy, as nothing the user has on is affected.
  ScopeServer reading{.tag = "s", .name = "Den", .indexing = true};
  EXPECT_EQ(summarizeScope({reading}, {src("s~a", "s", "A", true), src("s~b", "s", "B", true)}, false).detail,
            "Reading Den");
  EXPECT_EQ(summarizeScope({reading}, {src("s~a", "s", "A", false), src("s~b", "s", "B", false)}, false).busy, false);
}

// The menu changes its manner between six and seven sources. Up to six it shows everything; with
// seven, groups fold and the query counts.
TEST(ScopeGroups, LongModeFiltersFoldsAndCounts) {
  const ScopeServer jazz{.tag = "s", .name = "Jazz Den"};
  const ScopeServer offline{.tag = "s2", .name = "Attic", .offline = true, .offlineSince = someTime()};
  const ScopeServer folders{.tag = kFoldersTag, .name = "Folders", .kind = SourceKind::folders};
  std::vector<ScopeSource> six = {src("s~1", "s", "One", true),  src("s~2", "s", "Two", false),
                                  src("f~1", "f", "Jazz", true), src("f~2", "f", "Rock", false),
                                  src("f~3", "f", "Pop", false), src("f~4", "f", "Folk", false)};
  // Six sources: the query is ignored and everything is open.
  auto groups = buildGroups({jazz, offline, folders}, six, {}, "jazz");
  // The query "jazz" would leave out Attic if it were used, so three groups prove it is ignored. A
  // count gives sources on over sources in the group, "1/2", and is empty for a server that has
  // none.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_TRUE(groups[0].open);
  EXPECT_EQ(groups[2].shown.size(), 4u);
  EXPECT_EQ(groups[1].count(), "");
  EXPECT_EQ(groups[0].count(), "1/2");
  EXPECT_TRUE(groups[1].showIssue);

  // One more source passes the limit, and the very same groups now follow the open set.
  auto seven = six;
  seven.push_back(src("f~5", "f", "Blues", false));
  // Folded unless the open set holds it.
  groups = buildGroups({jazz, offline, folders}, seven, {"f"}, "");
  ASSERT_EQ(groups.size(), 3u);
  // A folded group stays in the list with nothing shown, and its issue is hidden along with its
  // sources, though the server is still offline.
  EXPECT_FALSE(groups[0].open);
  EXPECT_TRUE(groups[0].shown.empty());
  EXPECT_FALSE(groups[1].showIssue);
  EXPECT_TRUE(groups[2].open);
  EXPECT_EQ(groups[2].count(), "1/5");

  // A query opens everything; a name hit keeps all members, a member hit keeps that member.
  groups = buildGroups({jazz, offline, folders}, seven, {}, "  Jazz ");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].server.tag, "s");
  EXPECT_EQ(groups[0].shown.size(), 2u);
  EXPECT_EQ(groups[1].shown.size(), 1u);
  EXPECT_EQ(groups[1].shown[0].name, "Jazz");
  // The offline server without sources stays when its name matches.
  groups = buildGroups({jazz, offline, folders}, seven, {}, "attic");
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].server.tag, "s2");
  // A query that hits no name leaves no groups at all, not empty ones.
  EXPECT_TRUE(buildGroups({jazz, offline, folders}, seven, {}, "zzz").empty());
}

// Known connection failures become a fixed sentence, and one that fits no pattern falls back to
// "The server did not respond." Other texts are kept and get a full stop unless they end in a mark
// already, as "Stop!" does.
TEST(IssueText, DescribeIssueRewordsConnectionFailures) {
  // Several rows come in pairs that guard against loose matching: error 40 means a failed sign-in
  // but 400 does not, and "TLS" has to stand as a word, so "stls" does not count. "Can't reach
  // nas" is reworded, while "Can't reach plex.tv" stays as it is.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "The server did not respond."},
      {"   ", "The server did not respond."},
      {"COULD NOT CONNECT: oops (errno = 111)", "The server refused the connection."},
      {"Could not connect: Operation timed out", "Timed out. The server did not respond."},
      {"Could not read libraries on Den: host lookup failed",
       "The address was not found. Check the name and your network."},
      {"Could not connect: failed (401)", "The server did not accept the sign-in."},
      {"Could not connect: Subsonic error 40", "The server did not accept the sign-in."},
      {"Could not connect: subsonic error 400", "The server did not respond."},
      {"Could not connect: TLS failed", "A secure connection could not be made."},
      {"Could not connect: stls", "The server did not respond."},
      {"Could not connect: failed (502)", "The server answered with an error."},
      {"Can't reach nas", "The server did not respond."},
      {"Can't reach plex.tv", "Can't reach plex.tv."},
      {"Server is restarting", "Server is restarting."},
      {"Stop!", "Stop!"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(describeIssue(text), expected) << text.value_or("(none)");
}

TEST(IssueText, TitlesAddressesAndPaths) {
  EXPECT_EQ(issueTitle(std::nullopt), "Not reachable");
  std::tm local{};
  // Years count from 1900 and months from 0, so these fields mean 3 March 2024, 09:05.
  local.tm_year = 124;
  local.tm_mon = 2;
  local.tm_mday = 3;
  local.tm_hour = 9;
  local.tm_min = 5;
  // A negative value leaves it to mktime to find out whether summer time applies. As the time is
  // given as local time, the expected "09:05" holds in whatever zone the test runs.
  local.tm_isdst = -1;
  const auto at = Clock::from_time_t(std::mktime(&local));
  EXPECT_EQ(clockTime(at), "09:05");
  EXPECT_EQ(issueTitle(at), "Not reachable since 09:05");

  EXPECT_EQ(shownAddress("host:4533"), "host:4533");
  EXPECT_EQ(shownAddress("x://user@host:4533"), "x://host:4533");
  EXPECT_EQ(shownAddress("x://a@b@c"), "x://c");
  EXPECT_EQ(shownAddress("ann:secret@nas"), "nas");

  // Stands in for measuring text on screen: a text fits when it has at most `width` bytes. The
  // ellipsis takes three bytes in UTF-8.
  const auto within = [](std::size_t width) { return [width](const std::string& t) { return t.size() <= width; }; };
  EXPECT_EQ(middleTruncatePath("smb://host/a/b/c", within(100)), "host/a/b/c");
  // Without its scheme the path has 22 bytes, too many for 20. With "music" replaced by the
  // ellipsis it has exactly 20 and fits, so the first segment and as many of the last ones as
  // possible are kept.
  EXPECT_EQ(middleTruncatePath("smb://host/music/albums/live", within(20)), "host/\u2026/albums/live");
  // The last segment stays even when it alone is too wide.
  EXPECT_EQ(middleTruncatePath("/srv/a/verylongname", within(4)), "/\u2026/verylongname");
  EXPECT_EQ(middleTruncatePath("/Music/Live", within(3)), "/\u2026/Live");
  // A path with a single segment has no middle to leave out, so it comes back whole although it is
  // too wide. The same goes for a text without a slash.
  EXPECT_EQ(middleTruncatePath("/Live", within(1)), "/Live");
  EXPECT_EQ(middleTruncatePath("noslash", within(1)), "noslash");
}

// Kind ids are compared with their case, so "Plex" is not "plex" and falls to `other`, as a
// missing id does. The id "subsonic" maps to navidrome, whose mark is "subsonic" again. Label and
// mark can each be absent: `other` has no label, and folders have a label but no mark.
TEST(SourceKinds, MapKindIdsExactly) {
  EXPECT_EQ(kindOf("subsonic"), SourceKind::navidrome);
  EXPECT_EQ(kindOf("Plex"), SourceKind::other);
  EXPECT_EQ(kindOf(std::nullopt), SourceKind::other);
  EXPECT_EQ(kindLabel(SourceKind::kzServer), "KZ Server");
  EXPECT_EQ(kindLabel(SourceKind::folders), "Folders");
  EXPECT_FALSE(kindLabel(SourceKind::other));
  EXPECT_EQ(kindMark(SourceKind::navidrome), "subsonic");
  EXPECT_FALSE(kindMark(SourceKind::folders));
}

}  // namespace
}  // namespace shell
