/*
 * Follows the headphone list from its packed form to the bands of a chosen correction. Models come
 * from JSON arrays or gzipped text and are searched by folded name. A measurement turns its flat
 * filter values into bands when asked, and a correction is traced back to its model by name and
 * source label. Near the end the packaging script runs on a small results tree, and its output
 * goes through the same parser.
 */
#include "eq/eq_headphones.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "support/audio_fixtures.hpp"

namespace eq {
namespace {

using base::Json;

// A model with one measurement per source given, each with one bell.
EqHeadphone model(std::string name, std::vector<std::string> sources = {"Lab"}) {
  Json measurements = Json::array();
  // A measurement is an array of source, rig or null, form and filters, the filters being one flat
  // run of type, frequency, gain and Q.
  for (const auto& source : sources)
    measurements.push_back(Json::array({source, nullptr, "over-ear", Json::array({"PK", 1000, -3, 1.41})}));
  return EqHeadphone::of(std::move(name), measurements);
}

std::vector<std::string> names(const std::vector<const EqHeadphone*>& found) {
  std::vector<std::string> out;
  for (const auto* m : found) out.push_back(m->name());
  return out;
}

TEST(EqHeadphonesTest, SearchRanksNamesThatBeginWithTheQueryFirst) {
  // Both query and names are folded, so "alpha 100" becomes "alpha100" and matches with or without
  // the space. "Xalpha 1000" holds it only inside a word and comes last, although it is shorter
  // than the "Zeta" and "Pro" names above it. "Alpha 200" does not match at all.
  const EqHeadphones list({model("Zeta Alpha100 Beta"), model("Brand Alpha 100"), model("Alpha 100"),
                           model("Xalpha 1000"), model("Alpha 200"), model("Brand Alpha 100 Pro")});
  // Rank 0 (begins with "alpha100"), then rank 1 (a word begins with "alpha") by length, then the rest.
  EXPECT_EQ(names(list.search("alpha 100")),
            (std::vector<std::string>{"Alpha 100", "Brand Alpha 100", "Zeta Alpha100 Beta", "Brand Alpha 100 Pro",
                                      "Xalpha 1000"}));
  // A query without words lists everything in the list's order.
  EXPECT_EQ(list.search(" -- ! ").size(), 6u);
  EXPECT_EQ(list.search(" -- ! ")[0]->name(), "Zeta Alpha100 Beta");
  EXPECT_TRUE(list.search("gamma").empty());
}

TEST(EqHeadphonesTest, FoldingIgnoresCaseSpacesPunctuationAndAccents) {
  EXPECT_EQ(EqHeadphones::fold("Sennheiser HD-650 Ærø Straße"), "sennheiserhd650aerostrasse");
  // The starts are offsets into the folded text, not the name as written: "Alpha 100" folds to
  // "alpha100", where the second word begins at 5.
  EXPECT_EQ(EqHeadphones::wordStarts("Alpha 100"), (std::vector<size_t>{0, 5}));
  EXPECT_EQ(EqHeadphones::wordStarts("Alpha100"), (std::vector<size_t>{0}));
  // This folds to "uberaerox". The Æ grows into two letters, so "aero" takes offsets 4 to 7 and
  // "x" starts at 8.
  EXPECT_EQ(EqHeadphones::wordStarts("Über-Ærø x"), (std::vector<size_t>{0, 4, 8}));
  const EqHeadphones list({model("Crème Brûlée IEM")});
  EXPECT_EQ(list.search("cremebrulee").size(), 1u);
  EXPECT_EQ(list.search("BRÛLÉE iem").size(), 1u);
}

TEST(EqHeadphonesTest, LabelsTellMeasurementsOfOneSourceApart) {
  // "Lab" occurs twice, so its labels need an addition: the rig where one is given, otherwise the
  // form. "Other" occurs once and stays bare. Elements after the fourth are ignored.
  const Json measurements = Json::array({
      Json::array({"Lab", "Rig A", "in-ear", Json::array()}),
      Json::array({"Lab", nullptr, "earbud", Json::array()}),
      Json::array({"Other", nullptr, "headband", Json::array(), "more", "ignored"}),
  });
  const auto m = EqHeadphone::of("Model", measurements);
  ASSERT_EQ(m.measurements().size(), 3u);
  EXPECT_EQ(m.measurements()[0].label, "Lab on Rig A");
  EXPECT_EQ(m.measurements()[1].label, "Lab, earbud");
  EXPECT_EQ(m.measurements()[2].label, "Other");
  // Known forms get a capital for display, while an unknown one such as "headband" is shown as it
  // stands.
  EXPECT_EQ(m.measurements()[0].formLabel(), "In-ear");
  EXPECT_EQ(m.measurements()[1].formLabel(), "Earbud");
  EXPECT_EQ(m.measurements()[2].formLabel(), "headband");
}

TEST(EqHeadphonesTest, FiltersBecomeBandsAsAFileGivesThem) {
  // Read in fours, this is five groups, of which two survive. Lower-case "pk" counts as a bell;
  // the zero frequency, the unknown type "XYZ" and the incomplete "HSC" at the end are dropped
  // without an error.
  EqMeasurement m{.values = Json::array(
                      {"pk", 1000, -3.5, 1.41, "LSC", 105, 6, 0.7, "PK", 0, 3, 1, "XYZ", 500, 1, 1, "HSC", 8000})};
  const auto bands = m.bands();
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0], (EqBand{.freq = 1000, .gain = -3.5, .q = 1.41}));
  EXPECT_EQ(bands[1].shape, EqShape::lowShelf);
  EXPECT_EQ(bands[1].freq, 105);

  // A value of the wrong JSON type is an error instead of a skipped filter, even when the string
  // holds a usable number.
  m.values = Json::array({"PK", "1000", -3, 1});
  EXPECT_THROW(m.bands(), EqReadError);
  m.values = Json::array({7, 1000, -3, 1});
  EXPECT_THROW(m.bands(), EqReadError);
}

TEST(EqHeadphonesTest, ACorrectionFindsTheMeasurementItCameFrom) {
  const Json measurements = Json::array({Json::array({"Lab", nullptr, "over-ear", Json::array({"PK", 200, 2, 1})}),
                                         Json::array({"Shop", nullptr, "over-ear", Json::array({"PK", 300, 2, 1})})});
  // Two models share the name "Second" on purpose, so that the lookups below have to choose
  // between them.
  const EqHeadphones list({model("First"), EqHeadphone::of("Second", measurements), model("Second")});
  const auto& second = list.models()[1];
  const auto correction = second.correction(second.measurements()[1]);
  EXPECT_EQ(correction->model, "Second");
  EXPECT_EQ(correction->source, "AutoEq · Shop");
  EXPECT_TRUE(correction->on);
  EXPECT_FALSE(correction->modified);
  EXPECT_EQ(correction->bands[0].freq, 300);
  // The addresses are compared, because lookups return pointers into the list's own models and
  // measurements, not copies. Such a pointer must not outlive the list.
  EXPECT_EQ(second.measurementOf(correction), &second.measurements()[1]);
  EXPECT_EQ(list.of(correction), &second);

  // A label the model no longer has, a source from elsewhere, another model or nothing: no match.
  const auto stale = EqCorrection::make("Second", "AutoEq · Gone", {});
  EXPECT_EQ(second.measurementOf(stale), nullptr);
  EXPECT_EQ(list.of(stale), nullptr);
  EXPECT_EQ(list.of(EqCorrection::make("Second", "my file.txt", {})), nullptr);
  EXPECT_EQ(list.models()[0].measurementOf(correction), nullptr);
  EXPECT_EQ(list.of(nullptr), nullptr);
  // Only the first model of a name counts, even when a later one of that name has the measurement.
  EXPECT_EQ(list.of(EqCorrection::make("Second", "AutoEq · Lab", {})), &second);
  // This correction was made from the third model, yet it resolves to the second. Name and source
  // label are all that is matched, and both models have a "Lab"; the differing bands play no part.
  EXPECT_EQ(list.of(list.models()[2].correction(list.models()[2].measurements()[0])), &second);
}

std::string gzipped(const std::filesystem::path& folder, const std::string& text) {
  const auto path = folder / "list.json";
  base::writeFileAtomic(path, text);
  // Without -f, gzip does not overwrite an existing output file, so the archive of an earlier call
  // has to go first. The plain file needs no such care, since gzip replaces it with the archive.
  std::filesystem::remove(folder / "list.json.gz");
  EXPECT_EQ(fixtures::run({"gzip", "-n", path.string()}), 0);
  return base::readFile(folder / "list.json.gz");
}

TEST(EqHeadphonesTest, ParsingRefusesWhatIsNotAList) {
  const auto folder = fixtures::testFolder();
  const auto good = EqHeadphones::parse(gzipped(
      folder, R"({"headphones":[["A",[["Lab",null,"in-ear",["PK",100,1,1]]]]],"autoeq":{"date":"2025"},"x":1})"));
  ASSERT_EQ(good->models().size(), 1u);
  EXPECT_EQ(good->models()[0].measurements()[0].bands().size(), 1u);

  EXPECT_THROW(EqHeadphones::parse("not gzip at all"), EqReadError);
  // In order: broken JSON, an array at the top, no "headphones" key, an object in its place, a
  // number as form, a number as name, a date that is not a string, "autoeq" as an array, and a
  // name that is not UTF-8. Unknown keys such as the "x" above are accepted.
  for (const auto* text : {R"({"headphones":})", R"([])", R"({"autoeq":null})", R"({"headphones":{}})",
                           R"({"headphones":[["A",[["Lab",null,7,[]]]]]})", R"({"headphones":[[1,[]]]})",
                           R"({"headphones":[],"autoeq":{"date":5}})", R"({"headphones":[],"autoeq":[]})",
                           "{\"headphones\":[[\"\xff\",[]]]}"})
    EXPECT_THROW(EqHeadphones::parse(gzipped(folder, text)), EqReadError) << text;
}

TEST(EqHeadphonesTest, TheSharedLoadIsTriedAgainAfterAFailure) {
  const auto folder = fixtures::testFolder();
  const auto asset = folder / "headphones.json.gz";
  // The failing load has to come first: once a load has succeeded, its list is kept and a missing
  // file goes unnoticed.
  EXPECT_THROW(base::runSync(EqHeadphones::load(asset)), std::exception);
  const auto bytes = gzipped(folder, R"({"headphones":[["A",[]]]})");
  base::writeFileAtomic(asset, bytes);
  const auto first = base::runSync(EqHeadphones::load(asset));
  ASSERT_EQ(first->models().size(), 1u);
  std::filesystem::remove(asset);
  // With the file gone, only the kept list can answer, and the equal pointers show that it is the
  // same object.
  EXPECT_EQ(base::runSync(EqHeadphones::load(asset)), first);
}

void write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(EqHeadphonesTest, TheListIsMadeFromPublishedFilesOfLicensedSourcesOnly) {
  const auto folder = fixtures::testFolder();
  const std::string script = std::string(KESTRUNE_SOURCE_ROOT) + "/scripts/make-headphones";
  const auto in = folder / "results";
  // The tree is source, then an optional rig and the form in one folder name, then the model. "Rig
  // B in-ear" therefore carries both a rig and a form.
  write(in / "Lab" / "over-ear" / "Alpha 100" / "Alpha 100 ParametricEQ.txt",
        "Preamp: -6.1 dB\nFilter 1: ON LSC Fc 105 Hz Gain 6.0 dB Q 0.70\nFilter 2: ON PK Fc 2500.5 Hz Gain -3.2 dB "
        "Q 1.41\nFilter 3: OFF PK Fc 100 Hz Gain 1 dB Q 1\n");
  write(in / "Shop" / "Rig B in-ear" / "Alpha 100" / "Alpha 100 ParametricEQ.txt",
        "Filter 1: ON HSC Fc 10000 Hz Gain 4 dB Q 0.7\n");
  write(in / "Shop" / "earbud" / "Beta" / "Beta ParametricEQ.txt", "Filter 1: ON PK Fc 60 Hz Gain 2 dB Q 2\n");
  const auto out = folder / "headphones.json.gz";

  // Without a licence entry for every source the packager has checked, nothing is written.
  write(folder / "licences.json", R"({"Lab": "CC BY 4.0, with the measurer's consent"})");
  std::string said;
  std::string errors;
  EXPECT_NE(fixtures::run({script, in.string(), (folder / "licences.json").string(), out.string()}, &said, &errors), 0);
  EXPECT_NE(errors.find("no licence entry for Shop"), std::string::npos) << errors;
  EXPECT_FALSE(std::filesystem::exists(out));

  // A damaged file stops the run with its name.
  write(folder / "licences.json", R"({"Lab": "CC BY 4.0", "Shop": "CC BY 4.0"})");
  write(in / "Shop" / "earbud" / "Gamma" / "Gamma ParametricEQ.txt", "Filter 1: ON PK Fc sixty Hz Gain 2 dB Q 2\n");
  EXPECT_NE(fixtures::run({script, in.string(), (folder / "licences.json").string(), out.string()}, &said, &errors), 0);
  EXPECT_NE(errors.find("Gamma ParametricEQ.txt:1"), std::string::npos) << errors;
  // The damaged file has to be removed, or the run below would stop at it as well.
  std::filesystem::remove_all(in / "Shop" / "earbud" / "Gamma");

  ASSERT_EQ(
      fixtures::run({script, "--date", "2025-01-31", in.string(), (folder / "licences.json").string(), out.string()},
                    &said, &errors),
      0)
      << errors;
  const auto list = EqHeadphones::parse(base::readFile(out));
  ASSERT_EQ(list->models().size(), 2u);
  const auto& alpha = list->models()[0];
  EXPECT_EQ(alpha.name(), "Alpha 100");
  ASSERT_EQ(alpha.measurements().size(), 2u);
  EXPECT_EQ(alpha.measurements()[0].label, "Lab");
  // The rig is left out of the label because "Shop" measured this model only once.
  EXPECT_EQ(alpha.measurements()[1].label, "Shop");
  EXPECT_EQ(alpha.measurements()[1].formLabel(), "In-ear");
  const auto bands = alpha.measurements()[0].bands();
  // The file has three filters, but the one marked OFF is not packed.
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].shape, EqShape::lowShelf);
  EXPECT_EQ(bands[1].freq, 2500.5);
  EXPECT_EQ(bands[1].gain, -3.2);
  EXPECT_EQ(names(list->search("beta")), std::vector<std::string>{"Beta"});
}

TEST(EqHeadphonesTest, TheShippedListHoldsNoMeasurements) {
  // An empty list must still parse, and searching it finds nothing, even with the empty query that
  // would otherwise list everything.
  const auto list = EqHeadphones::parse(base::readFile(EqHeadphones::assetIn(std::string(KESTRUNE_SOURCE_ROOT))));
  EXPECT_TRUE(list->models().empty());
  EXPECT_TRUE(list->search("").empty());
  EXPECT_TRUE(list->search("hd 650").empty());
}

}  // namespace
}  // namespace eq
