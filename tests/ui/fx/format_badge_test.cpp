// Format tags: the texts of every tier, the colours and outlines they take, the settings that turn parts off, and
// the shorter forms chosen in a narrow space.
#include "ui/fx/format_badge.hpp"

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "state/app_settings.hpp"
#include "theme/text_styles.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"

namespace fx {
namespace {

using view::By;

// Checks the text rules as plain functions, with no view or settings: depth, codec, sample rate,
// the show-rate switch and bit rate go in, and the main text and an optional bit rate come out.
TEST(FormatBadge, MainTextAndBitRate) {
  struct Case {
    std::optional<int> depth;
    std::optional<std::string> codec;
    std::optional<int> rate;
    bool showRate;
    std::optional<int> bitrate;
    std::string main;
    std::optional<std::string> bits;
  };
  // With the rate shown, 16 and 44100 give "16/44.1"; with it hidden the depth stands alone as
  // "16-bit". A bit rate of 0 counts as unknown, just like an absent one.
  const std::vector<Case> cases = {
      {24, "flac", 96000, true, 4608, "FLAC 24/96", "4608"},
      {16, "flac", 44100, true, std::nullopt, "FLAC 16/44.1", std::nullopt},
      {16, "flac", 44100, false, std::nullopt, "FLAC 16-bit", std::nullopt},
      {16, "mp3", 44100, true, 320, "MP3 44.1", "320"},  // lossy: no depth
      {std::nullopt, "mp3", std::nullopt, true, 0, "MP3", std::nullopt},
      {24, std::nullopt, 96000, true, 900, "", std::nullopt},  // no codec, no badge
  };
  for (const auto& c : cases) {
    const auto [main, bits] = FormatBadge::partsFor(c.depth, c.codec, c.rate, c.showRate, c.bitrate);
    EXPECT_EQ(main, c.main);
    EXPECT_EQ(bits, c.bits) << c.main;
  }
  // The rate is given in kHz and keeps its fraction: 88200 becomes 88.2, while 96000 above is
  // plain 96.
  EXPECT_EQ(FormatBadge::labelFor(24, "flac", 88200), "FLAC 24/88.2");
}

// The store is in memory, so each test starts from the defaults and leaves nothing behind. Loading
// is asynchronous and is run to its end here, before a badge reads the settings.
std::shared_ptr<state::AppSettings> settingsOnAFreshStore() {
  auto settings = base::make<state::AppSettings>();
  base::runSync(settings->load(base::Preferences::inMemory()));
  return settings;
}

// Pairs a lossless tag with a lossy one that has no depth. The caller keeps its pointer to the
// same settings object, so later changes reach the badges already built.
view::View badges(std::shared_ptr<state::AppSettings> settings, double width) {
  auto column =
      view::Column{.children = {FormatBadge{.codec = "flac", .bitrate = 4608, .sampleRate = 96000, .bitDepth = 24},
                                FormatBadge{.codec = "mp3", .bitrate = 320, .sampleRate = 44100}},
                   .gap = 6,
                   .cross = view::CrossAxis::start};
  return view::ProvideService<state::AppSettings>{
      .service = settings,
      .child = view::Box{.align = view::Alignment::topLeft(),
                         .fill = 0xFF0F0E12,
                         .child = view::Box{.width = width, .padding = view::Insets::all(8), .child = column}}};
}

TEST(FormatBadge, SettingsTurnPartsOffAndColoursFollowTheTier) {
  auto settings = settingsOnAFreshStore();
  view::Tester t(badges(settings, 300), {.size = {320, 80}});
  EXPECT_TRUE(t.exists(By::text("FLAC")));
  // The codec and the figures are separate texts, so each is looked up by itself. A middle dot
  // joins the bit rate to what precedes it.
  EXPECT_TRUE(t.exists(By::text("24/96\u00B74608")));
  EXPECT_TRUE(t.exists(By::text("44.1\u00B7320")));
  const auto hiRes = t.one(By::text("24/96\u00B74608")).view().as<view::Text>()->style.color;
  const auto lossy = t.one(By::text("44.1\u00B7320")).view().as<view::Text>()->style.color;
  EXPECT_EQ(hiRes, view::Color(0xFF4FD6C0));
  EXPECT_EQ(lossy, view::Color(0xFF8C8995));
  t.savePng("format_badges.png");

  // Without the rate, the lossless tag falls back to its depth, while the MP3 tag has no depth to
  // show and keeps only 320.
  base::runSync(settings->setShowFormatSampleRate(false));
  t.pump();
  EXPECT_TRUE(t.exists(By::text("320")));
  EXPECT_TRUE(t.exists(By::text("24-bit\u00B74608")));
  base::runSync(settings->setShowFormat(false));
  t.pump();
  EXPECT_FALSE(t.exists(By::text("FLAC")));
}

TEST(FormatBadge, NarrowSpaceDropsTheRateThenTheBitRateThenTheFigures) {
  const auto style = theme::monoAt(10.5, std::nullopt, 500);
  // The added 8 and 10 are the space the tag needs around its codec and its figures. They must
  // match the badge's own layout, or the one-pixel margins below would test the wrong widths.
  const double codec = view::measureText("FLAC", style).width + 8;
  const auto widthFor = [&](const std::string& figures) {
    return codec + view::measureText(figures, style).width + 10;
  };
  // Each width lies one pixel to either side of a form's need. One pixel too few for
  // "16/44.1·1411" still holds the shorter "16-bit·1411", so only the rate goes.
  const std::vector<std::pair<double, std::string>> cases = {
      {widthFor("16/44.1\u00B71411") + 1, "16/44.1\u00B71411"},
      {widthFor("16/44.1\u00B71411") - 1, "16-bit\u00B71411"},
      {widthFor("16-bit\u00B71411") - 1, "16-bit"},
      {widthFor("16-bit") - 1, ""},
  };
  for (const auto& [width, figures] : cases) {
    const FormatBadge badge{.codec = "flac", .bitrate = 1411, .sampleRate = 44100, .bitDepth = 16, .fit = true};
    view::Tester t(view::Box{.align = view::Alignment::topLeft(), .child = view::Box{.width = width, .child = badge}},
                   {.size = {400, 60}});
    if (figures.empty()) {
      // The whole list is compared, so even an empty figures text left in the tag would fail.
      EXPECT_EQ(t.texts(), std::vector<std::string>{"FLAC"});
    } else {
      EXPECT_EQ(t.texts(), (std::vector<std::string>{"FLAC", figures})) << width;
    }
  }
}

TEST(FormatBadge, AFittedTagIsDrawnWithinTheWidthItWasChosenFor) {
  // Rolling pieces (the bar's tag) and one text alike: whatever the space, every text shows whole, inside it.
  const auto style = theme::monoAt(10.5, std::nullopt, 500);
  for (const bool rolls : {false, true}) {
    // Quarter-pixel steps reach the fractional widths around each change of form, where rounding
    // could choose one that is slightly too wide. A quarter is exact in binary, so the sum does
    // not drift.
    for (double width = 40; width <= 150; width += 0.25) {
      FormatBadge badge{.codec = "flac", .bitrate = 1411, .sampleRate = 44100, .bitDepth = 16, .fit = true};
      // Setting roll makes the badge hand over its pieces one by one. This wrapper adds no motion
      // or size, so both passes are held to the same limits.
      if (rolls) badge.roll = [](const std::string&, view::View piece) { return view::Box{.child = piece}; };
      view::Tester t(view::Box{.padding = view::Insets::all(10),
                               .align = view::Alignment::topLeft(),
                               .child = view::Box{.width = width, .child = badge}},
                     {.size = {200, 60}});
      for (auto* text : t.all(By::type<view::Text>())) {
        const auto& shown = text->view().as<view::Text>()->text;
        const auto rect = text->globalRect();
        // A text laid out narrower than its measured width would be cut. The 0.01 allows for
        // rounding.
        EXPECT_GE(rect.width + 0.01, view::measureText(shown, style).width) << shown << " at " << width;
        // The tag starts after 10 px of padding, so at width 40 no text may end beyond 50.
        EXPECT_LE(rect.right(), 10 + width + 0.01) << shown << " at " << width << (rolls ? ", rolling" : "");
      }
    }
  }
}

}  // namespace
}  // namespace fx
