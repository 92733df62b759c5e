/*
 * Writes the records to JSON, reads them back and compares, then damages the forms to see how
 * reading fails. Two fully filled records, a track and an album, serve as samples throughout,
 * because optional keys are written only when set and a sparse record would leave them untested.
 * Records answer damage by throwing RecordError, while a radio seed that cannot be read gives
 * nullopt and an unknown credit role becomes "other". The last test puts every kind of value under
 * each key of five forms and lets no other exception through.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "kz_core/album.hpp"
#include "kz_core/artist.hpp"
#include "kz_core/genre.hpp"
#include "kz_core/playlist.hpp"
#include "kz_core/radio_seed.hpp"
#include "kz_core/record_error.hpp"
#include "kz_core/track.hpp"

using namespace std::chrono_literals;
using base::Json;

namespace {

// A field that is left out here is also left out of the tests built on this record, including the
// one that damages each key, so a new track field should get a value here too. The values differ
// from the defaults, and the fractions chosen survive a trip through text.
kz::Track fullTrack() {
  return kz::Track({.id = "s2~t7",
                    .title = "Allegro",
                    .sortTitle = "allegro",
                    .artistName = "Ana feat. Bo",
                    .artistId = "r1",
                    .artists = {{"Ana", "r1"}, {"Bo", std::nullopt}},
                    .albumTitle = "Sonatas",
                    .albumId = "b3",
                    .albumArtist = "Ana",
                    .albumArtists = {{"Ana", "r1"}},
                    .duration = 201'500ms,
                    .mediaKey = "/music/a.flac",
                    .file = "/music/a.flac",
                    .library = {"l1", "Music"},
                    .thumb = "art/3.jpg",
                    .index = 2,
                    .discNumber = 1,
                    .year = 1999,
                    .codec = "flac",
                    .bitrate = 912,
                    .sampleRate = 96000,
                    .bitDepth = 24,
                    .rating = 7.5,
                    .gain = -6.25,
                    .albumGain = -5.5,
                    .peak = 0.98,
                    .albumPeak = 1.0,
                    .playCount = 4,
                    .lastPlayedMs = 1'767'000'000'000,
                    .addedMs = 1'700'000'000'000,
                    .genres = {"Classical", "Piano"},
                    .contributors = {{kz::CreditRole::composer, "Clara", "r9", std::nullopt},
                                     {kz::CreditRole::performer, "Bo", std::nullopt, "cello"}},
                    .work = "Sonata No. 1",
                    .movementName = "Allegro",
                    .movementNumber = 1,
                    .movementCount = 3,
                    .grouping = "Early",
                    .series = "Complete",
                    .seriesPart = 1.5,
                    .discSubtitle = "Live",
                    .originalYear = 1850,
                    .moods = {"Calm"},
                    .comment = "ok",
                    .bpm = 120});
}

// The same for albums: the optional fields are filled so that their keys appear in the JSON and
// get compared and damaged below.
kz::Album fullAlbum() {
  return kz::Album({.id = "b3",
                    .title = "Sonatas",
                    .sortTitle = "sonatas",
                    .artistName = "Ana; Bo",
                    .artistId = "r1",
                    .artists = {{"Ana", "r1"}, {"Bo", "r2"}},
                    .compilation = true,
                    .library = {"l1", "Music"},
                    .thumb = "art/3.jpg",
                    .year = 2001,
                    .genres = {"Classical"},
                    .rating = 9,
                    .summary = "Two players.",
                    .addedMs = 1'700'000'000'000,
                    .trackCount = 12,
                    .narrator = "Nia",
                    .series = "Sagas",
                    .seriesPart = 2,
                    .releaseType = "Live",
                    .originalYear = 1990,
                    .label = "Tolva"});
}

// One row of the round trip test. Both steps answer JSON, so records of different types fit into a
// single table.
struct RoundTrip {
  const char* name;
  std::function<Json()> write;              // the record's JSON form
  std::function<Json(const Json&)> reread;  // read back and written again
};

}  // namespace

TEST(RecordJson, EveryRecordReadsBackEqual) {
  const kz::Artist artist({.id = "r1",
                           .name = "Ana",
                           .sortName = "ana",
                           .library = {"l1", "Music"},
                           .thumb = "t",
                           .background = "bg",
                           .rating = 4,
                           .summary = "Plays."});
  // The duration is given in seconds and converted to the record's finer unit without loss.
  const kz::Playlist playlist(
      {.id = "p1", .title = "Mix", .thumb = "c", .summary = "rules", .trackCount = 3, .duration = 600s, .smart = true});
  const kz::Genre genre{"Jazz", {{"l1", "Music"}, {"l2", "Other"}}};
  const kz::PlaylistItem item{"e5", fullTrack()};
  const auto seed = kz::RadioSeed::track(fullTrack());

  // The lambdas hold references to the records above, which is fine because they are called before
  // this test returns. The bare track has a sort title equal to its title, so it reads back the
  // same whether the key is written or filled in.
  const std::vector<RoundTrip> cases = {
      {"full track", [] { return fullTrack().toJson(); },
       [](const Json& j) { return kz::Track::fromJson(j).toJson(); }},
      {"bare track", [] { return kz::Track({.id = "t1", .title = "x", .sortTitle = "x"}).toJson(); },
       [](const Json& j) { return kz::Track::fromJson(j).toJson(); }},
      {"full album", [] { return fullAlbum().toJson(); },
       [](const Json& j) { return kz::Album::fromJson(j).toJson(); }},
      {"artist", [&] { return artist.toJson(); }, [](const Json& j) { return kz::Artist::fromJson(j).toJson(); }},
      {"playlist", [&] { return playlist.toJson(); }, [](const Json& j) { return kz::Playlist::fromJson(j).toJson(); }},
      {"playlist item", [&] { return item.toJson(); },
       [](const Json& j) { return kz::PlaylistItem::fromJson(j).toJson(); }},
      {"genre", [&] { return genre.toJson(); }, [](const Json& j) { return kz::Genre::fromJson(j).toJson(); }},
      {"radio seed", [&] { return seed.toJson(); },
       [](const Json& j) { return kz::RadioSeed::fromJson(j).value().toJson(); }},
  };
  for (const auto& c : cases) {
    // Dumping and parsing again catches values that compare equal in memory but would not survive
    // as text, such as a number that loses digits.
    const Json written = c.write();
    // Through text, as the form is stored and sent.
    EXPECT_EQ(c.reread(Json::parse(written.dump())), written) << c.name;
  }

  // Comparing the records finds what comparing JSON cannot: a field that toJson forgets is missing
  // from both JSON forms, yet still differs between the two records.
  EXPECT_EQ(kz::Track::fromJson(fullTrack().toJson()), fullTrack());
  EXPECT_EQ(kz::Album::fromJson(fullAlbum().toJson()), fullAlbum());
  EXPECT_EQ(kz::Artist::fromJson(artist.toJson()), artist);
  EXPECT_EQ(kz::PlaylistItem::fromJson(item.toJson()), item);
  EXPECT_EQ(kz::Genre::fromJson(genre.toJson()), genre);
}

TEST(RecordJson, KeysAreCamelCaseAndOptionalFieldsOnlyWhenSet) {
  const Json full = fullTrack().toJson();
  // The duration of 201'500ms is written as a plain count of milliseconds, with the unit in the
  // key.
  EXPECT_EQ(full["durationMs"], 201500);
  EXPECT_EQ(full["addedMs"], 1'700'000'000'000);
  EXPECT_EQ(full["lastPlayedMs"], 1'767'000'000'000);
  EXPECT_EQ(full["library"], (Json{{"id", "l1"}, {"name", "Music"}}));
  // Optional members inside lists are left out as well: the performer has an instrument but no id,
  // so no "id" key may appear. The comparison is with the whole object, which would show an extra
  // key.
  EXPECT_EQ(full["contributors"][1], (Json{{"role", "performer"}, {"name", "Bo"}, {"instrument", "cello"}}));
  EXPECT_EQ(full["artists"][1], (Json{{"name", "Bo"}}));

  // Keys are checked for absence and not for null, so unset fields take up no room in the JSON.
  const Json bare = kz::Track({.id = "t1", .title = "x"}).toJson();
  for (const char* key : {"artistId", "albumId", "albumArtist", "thumb", "index", "rating", "gain", "addedMs", "genres",
                          "contributors", "moods", "bpm", "file", "work", "seriesPart"})
    EXPECT_FALSE(bare.contains(key)) << key;
}

TEST(RecordJson, MissingSortTitleIsTheTitle) {
  // Built by hand because the sort title is missing from this form, in contrast to the round trips
  // above. The other fields left out take their defaults: a duration of zero and no album id.
  const auto track = kz::Track::fromJson(Json{{"id", "t1"}, {"title", "Intro"}});
  EXPECT_EQ(track->sortTitle, "Intro");
  EXPECT_EQ(track->duration, 0ms);
  EXPECT_FALSE(track->albumId.has_value());
  EXPECT_EQ(kz::Album::fromJson(Json{{"id", "b"}, {"title", "A"}})->sortTitle, "A");
}

TEST(RecordJson, DamagedFormsFailWithAClearError) {
  struct Damaged {
    const char* name;
    Json json;
    const char* mentions;
  };
  const Json ok = {{"id", "t1"}, {"title", "x"}};
  // Gives a copy of the valid form with a single key changed, so the error can come from nothing
  // but that key.
  auto with = [&](const char* key, Json value) {
    Json j = ok;
    j[key] = std::move(value);
    return j;
  };
  // Each row names a piece of the message, so that the error tells a reader which key is at fault.
  // A null title counts as missing, 1999.5 is refused instead of rounded, and 4'000'000'000 fits a
  // 64-bit number but is too large for a 32-bit int, whose limit is 2,147,483,647.
  const std::vector<Damaged> cases = {
      {"not an object", Json::array({1, 2}), "not a JSON object"},
      {"a text", Json("track"), "not a JSON object"},
      {"no id", Json{{"title", "x"}}, "\"id\" is missing"},
      {"null title", Json{{"id", "t"}, {"title", nullptr}}, "\"title\" is missing"},
      {"numeric id", with("id", 7), "\"id\" must be a text"},
      {"duration as text", with("durationMs", "200"), "\"durationMs\""},
      {"real year", with("year", 1999.5), "\"year\" must be a whole number"},
      {"huge disc", with("discNumber", 1e12), "\"discNumber\""},
      {"int overflow", with("index", 4'000'000'000LL), "\"index\" is out of range"},
      {"genres as text", with("genres", "Rock"), "\"genres\""},
      {"genre not a text", with("genres", Json::array({"Rock", 3})), "\"genres\""},
      {"artists holding null", with("artists", Json::array({nullptr})), "ArtistRef"},
      {"artist without name", with("artists", Json::array({Json{{"id", "r"}}})), "\"name\""},
      {"library as text", with("library", "Music"), "Library"},
      {"credit without name", with("contributors", Json::array({Json{{"role", "composer"}}})), "Credit"},
      {"rating as text", with("rating", "5"), "\"rating\" must be a number"},
  };
  // Only RecordError is caught here. Any other exception leaves the loop and fails the test, so an
  // error of the JSON library cannot pass for a clear message.
  for (const auto& c : cases) {
    try {
      kz::Track::fromJson(c.json);
      ADD_FAILURE() << c.name << ": read without failing";
    } catch (const kz::RecordError& error) {
      EXPECT_NE(std::string(error.what()).find(c.mentions), std::string::npos) << c.name << ": " << error.what();
    }
  }
  // The text "true" is not accepted for a boolean.
  EXPECT_THROW(kz::Album::fromJson(Json{{"id", "b"}, {"title", "A"}, {"compilation", "true"}}), kz::RecordError);
  // An item needs its track as well as its own id, and a library below needs its name as well as
  // its id.
  EXPECT_THROW(kz::PlaylistItem::fromJson(Json{{"playlistItemID", "e1"}}), kz::RecordError);
  EXPECT_THROW(kz::Library::fromJson(Json{{"id", "l1"}}), kz::RecordError);
}

TEST(RecordJson, CreditRolesAreReadLeniently) {
  // A null argument stands for leaving the key out, so the same helper covers a credit without any
  // role.
  auto roleOf = [](Json role) {
    Json j = {{"name", "N"}};
    if (!role.is_null()) j["role"] = role;
    return kz::Credit::fromJson(j).role;
  };
  EXPECT_EQ(roleOf(" Conductor "), kz::CreditRole::conductor);
  EXPECT_EQ(roleOf("REMIXER"), kz::CreditRole::remixer);
  // A role that is not known, missing or not even a text becomes "other", so the credit keeps its
  // name instead of making the whole track unreadable.
  EXPECT_EQ(roleOf("drummer"), kz::CreditRole::other);
  EXPECT_EQ(roleOf(nullptr), kz::CreditRole::other);
  EXPECT_EQ(roleOf(5), kz::CreditRole::other);
  // Asking by name is stricter than reading a credit: without a text there is no role at all, not
  // "other".
  EXPECT_EQ(kz::creditRoleNamed(std::nullopt), std::nullopt);
  EXPECT_EQ(kz::creditRoleNamed("lyricist "), kz::CreditRole::lyricist);
  EXPECT_EQ(kz::labelOf(kz::CreditRole::mixer), "Mixer");
}

TEST(RecordJson, RadioSeedsReadNoneForWhatIsNotASeed) {
  // Covers values that are not objects, an unknown kind, an id that is a number and a missing
  // title. All of them give nullopt, and none may throw.
  for (const Json& bad : {Json(nullptr), Json("x"), Json::array(), Json{{"kind", "mood"}, {"id", "1"}, {"title", "t"}},
                          Json{{"kind", "album"}, {"id", 1}, {"title", "t"}}, Json{{"kind", "album"}, {"id", "1"}}})
    EXPECT_EQ(kz::RadioSeed::fromJson(bad), std::nullopt) << bad.dump();

  // Once kind, id and title are valid, damage in the rest is dropped piece by piece: the numeric
  // thumb is read as not set, and the 1 between the genres is skipped. A track with such a genre
  // list would be refused.
  const auto seed = kz::RadioSeed::fromJson(Json{
      {"kind", "genre"}, {"id", "Jazz"}, {"title", "Jazz"}, {"thumb", 3}, {"genres", Json::array({"Jazz", 1, "Bop"})}});
  ASSERT_TRUE(seed);
  EXPECT_EQ(seed->kind, kz::RadioKind::genre);
  EXPECT_EQ(seed->thumb, std::nullopt);
  EXPECT_EQ(seed->genres, (std::vector<std::string>{"Jazz", "Bop"}));
}

TEST(RecordJson, AnyValueOfAnyKeyReadsOrFailsCleanly) {
  // Every key of each form in turn gets every kind of JSON value: the read either works or throws RecordError.
  const std::vector<Json> values = {Json(42),
                                    Json(-1.5),
                                    Json("x"),
                                    Json(true),
                                    Json(nullptr),
                                    Json::array(),
                                    Json::array({1, "a"}),
                                    Json::object(),
                                    Json(18'446'744'073'709'551'615ULL)};
  // Starts from the filled records, since the loop below can only replace keys that are present in
  // the form.
  const std::vector<std::pair<Json, std::function<void(const Json&)>>> forms = {
      {fullTrack().toJson(), [](const Json& j) { kz::Track::fromJson(j); }},
      {fullAlbum().toJson(), [](const Json& j) { kz::Album::fromJson(j); }},
      {kz::PlaylistItem{"e1", fullTrack()}.toJson(), [](const Json& j) { kz::PlaylistItem::fromJson(j); }},
      {kz::Genre{"Jazz", {{"l1", "M"}}}.toJson(), [](const Json& j) { kz::Genre::fromJson(j); }},
      {kz::RadioSeed::track(fullTrack()).toJson(), [](const Json& j) { kz::RadioSeed::fromJson(j); }},
  };
  // Counts the reads that succeed, so the test cannot pass when every form is refused, including
  // those that are still valid.
  int reads = 0;
  for (const auto& [form, read] : forms) {
    for (const auto& item : form.items()) {
      for (const auto& value : values) {
        // A fresh copy for each value keeps the damage to one key at a time, so a failure points
        // to the key and value that caused it.
        Json damaged = form;
        damaged[item.key()] = value;
        try {
          read(damaged);
          ++reads;
        } catch (const kz::RecordError&) {
        } catch (const std::exception& other) {
          ADD_FAILURE() << item.key() << " = " << value.dump() << ": " << other.what();
        }
      }
    }
  }
  EXPECT_GT(reads, 0);
}
