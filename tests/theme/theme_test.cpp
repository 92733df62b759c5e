// The theme: its codec families, the type scale's exact metrics, and the fallback when no theme is provided.
#include <gtest/gtest.h>

#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/provide.hpp"
#include "view/testing/tester.hpp"

namespace theme {
namespace {

TEST(CodecFamily, SortsNamesInOrder) {
  // Matching ignores case but does not trim: "MP3" is mp3, while "mp3 " and "flac " with a
  // trailing space fall to other, as do an absent and an empty name.
  const std::vector<std::pair<std::optional<std::string_view>, CodecFamily>> cases = {
      {std::nullopt, CodecFamily::other}, {"", CodecFamily::other},        {"mp3 ", CodecFamily::other},
      {"MP3", CodecFamily::mp3},          {"pcm_s24le", CodecFamily::pcm}, {"PCM_F32BE", CodecFamily::pcm},
      {"DSD128", CodecFamily::dsd},       {"dsd_lsbf", CodecFamily::dsd},  {"FLAC", CodecFamily::flac},
      {"alac", CodecFamily::alac},        {"aif", CodecFamily::pcm},       {"wav", CodecFamily::pcm},
      {"dff", CodecFamily::dsd},          {"M4A", CodecFamily::aac},       {"mp4", CodecFamily::aac},
      {"Opus", CodecFamily::ogg},         {"vorbis", CodecFamily::ogg},    {"wma", CodecFamily::other},
      {"flac ", CodecFamily::other},
  };
  for (const auto& [name, family] : cases) {
    EXPECT_EQ(codecFamilyOf(name), family) << (name ? std::string(*name) : "(absent)");
  }
}

TEST(FxColors, EveryFamilyHasACapAndOnlyFlacItsOwnHiResColours) {
  const auto& c = builtInTheme().colors;
  // The loop counts from 0 up to other, so it covers the whole enum only while other is the last
  // enumerator and the values have no gaps.
  for (int f = 0; f <= static_cast<int>(CodecFamily::other); ++f) {
    const auto family = static_cast<CodecFamily>(f);
    EXPECT_TRUE(c.cap(family).fill.visible());
    EXPECT_EQ(c.cap(family).ink, c.limeInk);
    if (family == CodecFamily::flac) {
      EXPECT_EQ(c.hiResInk(family), Color(0xFF4FD6C0));
      // The tint is the ink's RGB, 4FD6C0, with alpha 0x1A in place of 0xFF: 26/255, or about 10%.
      EXPECT_EQ(c.hiResTint(family), Color(0x1A4FD6C0));
    } else {
      EXPECT_EQ(c.hiResInk(family), c.lime);
      EXPECT_EQ(c.hiResTint(family), c.limeTint);
    }
  }
  EXPECT_EQ(c.cap(CodecFamily::mp3).fill, Color(0xFFFFA35C));
}

TEST(TextStyles, MetricsTrackingAndAxes) {
  const auto& fx = builtInTheme();
  EXPECT_NEAR(fx.label.tracking, 0.88, 1e-9);
  EXPECT_NEAR(fx.heading.tracking, -0.19, 1e-9);
  EXPECT_NEAR(fx.rowTitle.lineHeight(), 18, 1e-9);
  EXPECT_EQ(fx.heading.family, "Archivo");
  EXPECT_EQ(fx.heading.axis("wght"), 650);
  EXPECT_EQ(fx.heading.axis("wdth"), 100);
  EXPECT_EQ(fx.row.axis("wdth"), std::nullopt);
  EXPECT_EQ(fx.row.tracking, 0);
  EXPECT_EQ(fx.rowSub.color, fx.colors.muted);

  const auto mono14 = monoAt(14);
  // Line height scales with the size by 16/11: 16 at size 11, about 20.36 at size 14.
  EXPECT_NEAR(mono14.lineHeight(), 14 * 16.0 / 11, 1e-9);
  EXPECT_EQ(mono14.axis("wght"), 500);
  EXPECT_EQ(mono14.color, fx.colors.muted);
  EXPECT_EQ(mono14.features, std::vector<std::string>{"tnum"});
  EXPECT_EQ(monoAt(11, std::nullopt, 600).axis("wght"), 600);

  // A derived style keeps the axes of the one it came from, and a new size keeps the height factor.
  const auto bold = fx.body.withWeight(600).withSize(28);
  // withWeight(600) leaves the "wght" axis alone, so it still reads 500; monoAt's third argument,
  // by contrast, does set the axis.
  EXPECT_EQ(bold.axis("wght"), 500);
  // 40 / 28 is a height factor of 10/7, carried over from body.
  EXPECT_NEAR(bold.lineHeight(), 40, 1e-9);
}

// Hands the theme that fxOf finds from its own build context to the callback, so a test sees what
// a view at that place in the tree would get.
struct Probe {
  std::function<void(const FxTheme&)> seen;
  view::View build(view::Context& c) const {
    seen(fxOf(c));
    return view::Box{.width = 10, .height = 10};
  }
};

TEST(FxTheme, ContextFindsTheProvidedThemeElseTheBuiltInOne) {
  const FxTheme* seen = nullptr;
  {
    view::Tester t(Probe{[&](const FxTheme& fx) { seen = &fx; }});
    // Comparing addresses shows that the fallback is the built-in object itself, not an equal
    // copy.
    EXPECT_EQ(seen, &builtInTheme());
  }
  FxTheme brighter;
  brighter.colors.text = 0xFFFFFFFF;
  Color text;
  view::Tester t(
      view::Provide<FxTheme>{.value = brighter, .child = Probe{[&](const FxTheme& fx) { text = fx.colors.text; }}});
  EXPECT_EQ(text, Color(0xFFFFFFFF));
}

}  // namespace
}  // namespace theme
