// The texts the settings pages work out: what the playing track streams as and how it is levelled, the codec and
// connection facts over real server sources, the sample track's rank, the turned-off list's order, and the tips
// of the reset buttons.
#include <gtest/gtest.h>

#include "kz_core/lan_host.hpp"
#include "kz_core/music_backend.hpp"
#include "support/fake_source.hpp"
#include "ui/settings/format_sample.hpp"
#include "ui/settings/pages.hpp"
#include "ui/settings/playing_facts.hpp"
#include "ui/settings/row_view.hpp"
#include "ui/settings/turned_off_list.hpp"
#include "ui/settings_kit/row_controls.hpp"

namespace settings {
namespace {

// An argument left out stays an empty optional, which the tests treat as a missing tag. That
// differs from trackWith(""), where the codec is present but blank.
kz::Track trackWith(std::optional<std::string> codec, std::optional<int> bitrate = std::nullopt,
                    std::optional<int> rate = std::nullopt, std::optional<int> depth = std::nullopt) {
  return kz::Track({.id = "t1",
                    .title = "One",
                    .codec = std::move(codec),
                    .bitrate = bitrate,
                    .sampleRate = rate,
                    .bitDepth = depth});
}

TEST(StreamNow, SaysTheFileOrTheTranscodeAndWhatArrived) {
  // The same request, Opus at 128 kbps, goes into three rows below, so only the decoded codec
  // changes between them.
  const auto opus = std::pair(kz::StreamCodec::opus, 128);
  struct Case {
    std::optional<kz::Track> track;
    std::optional<std::pair<kz::StreamCodec, int>> transcode;
    std::optional<std::string> decoded;
    std::string text;
  };
  // Without a transcode the name comes from the track's tag, or from the decoder when there is no
  // tag, as with "alac". With a transcode, a decoded codec that is unknown or equal to the
  // requested one reads as transcoded. A different one, such as mp3 for Opus, is named first and
  // the request after it.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "Nothing playing"},
      {trackWith("flac"), std::nullopt, std::nullopt, "FLAC · the file as it is"},
      {trackWith(std::nullopt), std::nullopt, std::nullopt, "The file as it is"},
      {trackWith(std::nullopt), std::nullopt, "alac", "ALAC · the file as it is"},
      {trackWith("flac"), opus, std::nullopt, "Opus · transcoded at 128 kbps"},
      {trackWith("flac"), opus, "opus", "Opus · transcoded at 128 kbps"},
      {trackWith("flac"), opus, "mp3", "MP3 · asked for Opus at 128 kbps"},
  };
  for (const auto& c : cases) EXPECT_EQ(streamNowText(c.track, c.transcode, c.decoded), c.text);
  // Decoder names fold into a family name, so the sample layout in "pcm_s16le" is dropped.
  // "WavPack" comes back exactly as given.
  EXPECT_EQ(codecName("pcm_s16le"), "PCM");
  EXPECT_EQ(codecName("wmapro"), "WMA");
  EXPECT_EQ(codecName("dsd_lsbf"), "DSD");
  EXPECT_EQ(codecName("WavPack"), "WavPack");
  EXPECT_EQ(codecName("vorbis"), "Vorbis");
}

TEST(LevelingNow, NamesTheGainItsSourceAndWhatTheVolumeHeldBack) {
  auto tagged = trackWith("flac");
  // The track gets its own gain but no album gain, which is what makes the by-album row below fall
  // back to track gain.
  tagged = tagged.copyWith([](kz::TrackData& d) {
    d.gain = -3;
    d.albumId = "a1";
  });
  const auto untagged = trackWith("flac").copyWith([](kz::TrackData& d) { d.albumId = "a1"; });
  // Defaults are enough here: leveling is on and goes by track, so the rows only spell out a
  // setting when they turn it off.
  const playback::LoudnessSettings byTrack{};
  const playback::LoudnessSettings byAlbum{.byAlbum = true};
  struct Case {
    LevelingNow now;
    std::string text;
  };
  // Applied and wanted gain are printed together only when they differ, as with 2 of 4.5. Negative
  // values carry the U+2212 minus, positive ones a plus and zero no sign. Progress is a pair of
  // done and total: 1 of 3 gives 33%, 1 of 2 gives 50%. The last row sets an album gain beside the
  // track gain, so its label shows that the album's wins when leveling by album.
  const Case cases[] = {
      {{}, "Nothing playing"},
      {{.track = tagged, .settings = {.on = false}}, "Leveling is off"},
      {{.track = untagged, .settings = byTrack}, "No loudness analysis for this track"},
      {{.track = untagged, .settings = byTrack, .measuringThis = true}, "Measuring its loudness\u2026"},
      {{.track = untagged, .settings = byAlbum, .albumProgress = std::pair(1, 3)}, "Analyzing the album, 33%"},
      {{.track = tagged, .settings = byTrack, .appliedDb = -3, .wantedDb = -3}, "\u22123.0 dB · track gain"},
      {{.track = tagged, .settings = byTrack, .appliedDb = 0, .wantedDb = 0}, "0.0 dB · track gain"},
      {{.track = tagged, .settings = byTrack, .appliedDb = 2, .wantedDb = 4.5},
       "+2.0 dB of +4.5 dB · track gain, as far as the volume allows"},
      {{.track = tagged, .settings = byAlbum, .albumProgress = std::pair(1, 2), .appliedDb = -3, .wantedDb = -3},
       "\u22123.0 dB · track gain while the album is analyzed, 50%"},
      {{.track = tagged.copyWith([](kz::TrackData& d) { d.albumGain = -1; }),
        .settings = byAlbum,
        .appliedDb = -1,
        .wantedDb = -1},
       "\u22121.0 dB · album gain"},
  };
  for (const auto& c : cases) EXPECT_EQ(levelingNowText(c.now), c.text);
}

/// A server source as the facts see it: its name, whether it is near and what it can transcode to.
class Server : public support::FakeSource {
 public:
  Server(std::string name, bool near, std::vector<kz::StreamCodec> codecs)
      : name_(std::move(name)), near_(near), codecs_(std::move(codecs)) {}
  std::string displayName() const override { return name_; }
  bool isLocalConnection() const override { return near_; }
  // An empty list stands for a server that can transcode to nothing, as Far does below.
  std::vector<kz::StreamCodec> transcodeCodecs() const override { return codecs_; }

 private:
  std::string name_;
  bool near_;
  std::vector<kz::StreamCodec> codecs_;
};

TEST(AudioFacts, TheCodecAndTheConnectionFollowTheServers) {
  using Servers = std::vector<std::shared_ptr<kz::MusicBackend>>;
  // Navi and Far differ in both nearness and codecs, so one pair serves the codec texts and the
  // connection texts.
  const auto navi = std::make_shared<Server>("Navi", true, std::vector{kz::StreamCodec::mp3});
  const auto far = std::make_shared<Server>("Far", false, std::vector<kz::StreamCodec>{});
  EXPECT_EQ(codecFixedText({}), "Nothing · folders play their files as they are");
  // A server without codecs reads the same as having no servers at all.
  EXPECT_EQ(codecFixedText(Servers{far}), "Nothing · folders play their files as they are");
  EXPECT_EQ(codecFixedText(Servers{navi}), "MP3 · the one Navi is sure to have");
  EXPECT_EQ(codecFixedText(Servers{navi, far}), "MP3 · the one every server is sure to have");
  const kz::ThisComputer computer;
  EXPECT_EQ(connectionText({}, computer), "Not connected");
  // Servers are listed in the order given, each with its own nearness, so swapping the pair would
  // change the text.
  EXPECT_EQ(connectionText(Servers{navi, far}, computer), "Navi on your network, Far remote");
}

TEST(FormatSample, RanksTracksByWhatTheirTagShows) {
  // Lossy codecs rank 1, and the aac row shows that a bitrate is enough without a sample rate.
  // Flac ranks 2 at 44100 Hz and 3 at 96000 Hz with 24 bits.
  EXPECT_EQ(FormatPreview::rank(trackWith("mp3", 320, 44100)), 1);
  EXPECT_EQ(FormatPreview::rank(trackWith("flac", 900, 44100)), 2);
  EXPECT_EQ(FormatPreview::rank(trackWith("flac", 2304, 96000, 24)), 3);
  // A codec name with no figures beside it ranks 0, even for flac.
  EXPECT_EQ(FormatPreview::rank(trackWith("flac")), 0);
  EXPECT_EQ(FormatPreview::rank(trackWith("")), 0);
  EXPECT_EQ(FormatPreview::rank(trackWith("aac", 256)), 1);
}

TEST(TurnedOffList, KindFirstThenNameWithoutCase) {
  // The input is out of order in both kind and name. The two spellings of alpha belong to
  // different kinds, so the checks below can tell them apart by case.
  const auto items = inListOrder({{.kind = kz::ItemKind::track, .id = "3", .name = "alpha"},
                                  {.kind = kz::ItemKind::album, .id = "2", .name = "Alpha"},
                                  {.kind = kz::ItemKind::artist, .id = "1", .name = "beta"},
                                  {.kind = kz::ItemKind::album, .id = "4", .name = "aardvark"}});
  // Stops the test here if the size is wrong, since the lines below index up to 3.
  ASSERT_EQ(items.size(), 4u);
  // The artist leads although its name sorts last, so kind outranks name.
  EXPECT_EQ(items[0].name, "beta");
  // A comparison by character code would put "Alpha" first, because capital A sorts before small
  // a.
  EXPECT_EQ(items[1].name, "aardvark");
  EXPECT_EQ(items[2].name, "Alpha");
  EXPECT_EQ(items[3].name, "alpha");
}

TEST(Stepper, TypedNumbersAreCleanedSnappedAndClamped) {
  struct Case {
    std::string typed;
    std::optional<double> set;
  };
  // With steps of 0.5, -18.26 lies between -18.5 and -18 and goes to the nearer -18.5. Out of
  // range numbers stop at the ends: -40 becomes -30, while -2 and +7 become -6. Surrounding spaces
  // are accepted, but exponents, a second sign or trailing letters reject the whole text.
  const Case cases[] = {{"\u221218.26", -18.5},
                        {"-18.26", -18.5},
                        {"-40", -30},
                        {"abc", std::nullopt},
                        {"-2", -6},
                        {"+7", -6},
                        {"+ -9 LUFS", std::nullopt},
                        {"abc-1e9", std::nullopt},
                        {"1e3", std::nullopt},
                        {"-7x", std::nullopt},
                        {" -7 ", -7}};
  for (const auto& c : cases) {
    const auto parsed = kit::kitParseNumber(c.typed);
    // Snapping runs only on a parsed number, so rejected text sets nothing instead of landing on a
    // limit.
    const auto set = parsed ? std::optional(kit::kitSnap(*parsed, 0.5, -30, -6)) : std::nullopt;
    EXPECT_EQ(set, c.set) << c.typed;
  }
  // A comma is dropped, not read as a decimal point; the stepper's own unit may follow the number.
  EXPECT_EQ(kit::kitParseNumber("1,5"), 15);
  EXPECT_EQ(kit::kitParseNumber("-12 LUFS", "LUFS"), -12);
  // A unit other than the stepper's own rejects the text; the -12 in front of it is not kept.
  EXPECT_EQ(kit::kitParseNumber("-12 dB", "LUFS"), std::nullopt);
  // The decimals are a maximum here: -3.0 loses its zero, unlike the leveling text, which keeps
  // "3.0".
  EXPECT_EQ(kit::kitFormatNumber(-3.0, 1), "\u22123");
}

TEST(ResetTips, NameTheDefaultInEachKindsTerms) {
  const Row on = SwitchRow{.info = {.key = "a", .title = "A"}, .defaultValue = true};
  const Row target = NumberRow{.info = {.key = "t", .title = "T"}, .defaultValue = -18, .unit = "LUFS", .decimals = 1};
  const Row port = NumberRow{.info = {.key = "p", .title = "P"}, .defaultValue = 47812};
  // The default is the second option, so the expected "List" has to be found by value and not by
  // position.
  const Row choice = ChoiceRow<bool>{.info = {.key = "c", .title = "C"},
                                     .options = {{.value = true, .label = "Grid"}, {.value = false, .label = "List"}},
                                     .defaultValue = false};
  // The same choice and switch rows are reused as parts, so the compound tips can be compared with
  // the tips of the rows alone.
  const Row picker = CompoundRow{.info = {.key = "m", .title = "M"}, .parts = {choice, on}};
  const Row switches = CompoundRow{.info = {.key = "n", .title = "N"}, .parts = {on}};
  EXPECT_EQ(resetTip(on), "Reset to on");
  EXPECT_EQ(resetTip(target), "Reset to \u221218 LUFS");
  EXPECT_EQ(resetTip(port), "Reset to 47812");
  EXPECT_EQ(resetTip(choice), "Reset to List");
  EXPECT_EQ(resetTip(picker), "Reset to List");
  // A compound holding just a switch has no tip, though that switch on its own says "Reset to on".
  EXPECT_EQ(resetTip(switches), "");
}

}  // namespace
}  // namespace settings
