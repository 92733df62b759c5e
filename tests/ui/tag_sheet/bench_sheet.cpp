// How soon the tag sheet on 500 tracks draws its first full frame: from the moment it is put on screen to the end of
// the frame that built, laid out and painted it (the rows in view, at 1440 x 900), as the median of several
// openings after one to warm the fonts, with the machine's load beside it.
#include <fmt/format.h>

#include "base/clock.hpp"
#include "support/bench.hpp"
#include "theme/fx_theme.hpp"
#include "ui/tag_sheet/tag_sheet.hpp"
#include "view/box.hpp"
#include "view/overlay.hpp"
#include "view/testing/tester.hpp"

namespace {

constexpr int kTracks = 500;
constexpr int kRuns = 9;

std::vector<ui::tag_sheet::EditTarget> tracks() {
  using F = kz::MetadataField;
  std::vector<ui::tag_sheet::EditTarget> out;
  for (int i = 0; i < kTracks; ++i) {
    ui::tag_sheet::EditTarget t{.id = "t" + std::to_string(i), .libraryId = "local"};
    t.values.insert_or_assign(F::title, fmt::format("A title of some length, number {}", i + 1));
    t.values.insert_or_assign(F::artist, std::vector<std::string>{"Ada Lane", "The Ensemble"});
    t.values.insert_or_assign(F::album, fmt::format("Album {}", i / 12));
    t.values.insert_or_assign(F::albumArtist, std::vector<std::string>{"Ada Lane"});
    t.values.insert_or_assign(F::trackNumber, std::int64_t{i % 12 + 1});
    t.values.insert_or_assign(F::discNumber, std::int64_t{1});
    t.values.insert_or_assign(F::year, std::int64_t{1990 + i % 30});
    t.values.insert_or_assign(F::genres, std::vector<std::string>{"Jazz", "Soul"});
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

int main() {
  const auto targets = tracks();
  const auto window = theme::builtInTheme().colors.window;
  view::Tester t(view::Box{.fill = window}, {.size = {1440, 900}});
  t.pump();
  std::vector<double> times;
  for (int run = 0; run <= kRuns; ++run) {
    t.setRoot(view::Box{.fill = window});
    t.pump();
    const double ms = support::millisecondsOf([&] {
      t.setRoot(view::Overlay{.child = view::Box{.fill = window, .child = ui::tag_sheet::TagSheet{.tracks = targets}}});
      t.pump();
    });
    if (run > 0) times.push_back(ms);
  }
  fmt::print("load {:.1f}\n", support::loadAverage());
  support::reportFigure("sheet first frame, 500 tracks", support::median(times), "ms", support::Better::lower, 50);
  return 0;
}
