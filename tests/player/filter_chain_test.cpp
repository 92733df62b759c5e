/*
 * Checks the text handling around libmpv's filters and output reports: splitting one labelled
 * chain into an entry per filter, finding an entry by its label, and turning reports and property
 * texts into strings and numbers. Only the check of the filter command's form needs libmpv itself.
 */
#include "player/filter_chain.hpp"

#include <gtest/gtest.h>

#include "player/library.hpp"
#include "player/mpv_api.hpp"
#include "player/output_report.hpp"

namespace player {
namespace {

// Each new label joins the chain's label and the filter's own name, so @kzeq and b0 give @kzeq-b0.
// The options after the chain are repeated on each entry.
TEST(LabelledFilters, OneEntryPerFilterOfTheChain) {
  EXPECT_EQ(labelledFilters("@kzeq:lavfi=[volume@pre=volume=-3dB,equalizer@b0=f=60:t=q:w=1:g=2]:o=[threads=1]"),
            "@kzeq-pre:lavfi=[volume@pre=volume=-3dB]:o=[threads=1],"
            "@kzeq-b0:lavfi=[equalizer@b0=f=60:t=q:w=1:g=2]:o=[threads=1]");
  // Brackets and quotes inside a filter's options do not split it.
  EXPECT_EQ(labelledFilters("@kzeq:lavfi=[aformat@fmt=channel_layouts=[stereo,mono],volume@v='a,b']"),
            "@kzeq-fmt:lavfi=[aformat@fmt=channel_layouts=[stereo,mono]],@kzeq-v:lavfi=[volume@v='a,b']");
  // Text that is empty, has no labelled chain or lacks its closing bracket comes back unchanged.
  for (const char* other : {"", "scaletempo:scale=1.00000000", "@kzeq:lavfi=[broken"})
    EXPECT_EQ(labelledFilters(other), other);
  EXPECT_EQ(filterLabel("equalizer@b3"), "kzeq-b3");
}

TEST(LabelledFilters, FindsEntriesByLabel) {
  const std::string af = labelledFilters("@kzeq:lavfi=[equalizer@b0=g=0,equalizer@b1=g=0]:o=[threads=1]");
  EXPECT_TRUE(hasFilterEntry(af, "kzeq-b1"));
  EXPECT_FALSE(hasFilterEntry(af, "kzeq-b2"));
  // "kzeq-b" begins both labels but equals neither, so a plain search for the text would wrongly
  // find it.
  EXPECT_FALSE(hasFilterEntry(af, "kzeq-b"));
}

TEST(FilterCommand, ProbedFormMatchesThisLibmpv) {
  ensureInitialized();
  const auto& api = MpvApi::get();
  // libmpv 0.35 (client API 2.0) lacks the target argument; later versions have it.
  EXPECT_EQ(api.hasFilterCommandTarget(), api.client_api_version() > MPV_MAKE_VERSION(2, 0));
}

TEST(OutputReport, TextAndNumbers) {
  OutputReport report{.player = "main",
                      .output = "pulse",
                      .playing = true,
                      .inputRate = 44100,
                      .inputFormat = "s16",
                      .outputRate = 48000,
                      .outputFormat = "float",
                      .volume = 100,
                      .filters = true};
  EXPECT_EQ(toString(report), "OutputReport(main pulse playing 44100 s16 -> 48000 float, volume 100, filters)");
  // An empty output name leaves two spaces in a row, and unset rates and formats are written as
  // null.
  EXPECT_EQ(toString(OutputReport{.player = "p"}), "OutputReport(p  null null -> null null, volume 100)");
  EXPECT_EQ(wholeNumber("44100"), 44100);
  // A fraction is refused, not cut down to 44100.
  EXPECT_EQ(wholeNumber("44100.5"), std::nullopt);
  EXPECT_EQ(wholeNumber(""), std::nullopt);
  EXPECT_EQ(realNumber("87.500000"), 87.5);
  EXPECT_EQ(realNumber("n/a"), std::nullopt);
}

}  // namespace
}  // namespace player
