// How the model copes with a library of 100,000 tracks: handing the list around, its JSON form both ways, and
// sorting it on the UI thread in slices without holding up frames.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/loop.hpp"
#include "kz_core/slicer.hpp"
#include "kz_core/track.hpp"
#include "support/bench.hpp"

namespace {

constexpr int kTracks = 100'000;

// Builds the tracks from the index alone, so each run measures the same data. 7919 shares no
// factor with 100,000, so the titles are a shuffled run of numbers without repeats: index 1 gives
// "Song 7919" and index 13 gives 102,947 % 100,000, "Song 2947". The largest product, 99,999 *
// 7919, is about 792 million and still fits an int. Albums come to 12 or 13 tracks each.
kz::TrackList library() {
  std::vector<kz::Track> tracks;
  tracks.reserve(kTracks);
  for (int i = 0; i < kTracks; ++i)
    tracks.push_back(kz::Track({.id = fmt::format("f~t{}", i),
                                .title = fmt::format("Song {}", (i * 7919) % kTracks),
                                .artistName = fmt::format("Artist {}", i % 900),
                                .albumTitle = fmt::format("Album {}", i % 8000),
                                .albumId = fmt::format("f~b{}", i % 8000),
                                .duration = std::chrono::milliseconds(180'000 + i),
                                .mediaKey = fmt::format("/music/{}/{}.flac", i % 8000, i),
                                .library = {"f~l1", "Music"},
                                .index = i % 12 + 1,
                                .year = 1960 + i % 60,
                                .genres = {"Rock", "Pop"}}));
  return tracks;
}

}  // namespace

int main() {
  const auto tracks = library();

  constexpr int kCopies = 1000;
  std::vector<kz::TrackList> copies;
  // Space is set aside before the timing, so growth of the vector is not measured. The copies stay
  // alive until main returns, which keeps their destruction out of the figure too.
  copies.reserve(kCopies);
  const double copyMs = support::millisecondsOf([&] {
    for (int i = 0; i < kCopies; ++i) copies.push_back(tracks);
  });

  base::Json json = base::Json::array();
  const double writeMs = support::millisecondsOf([&] {
    for (const auto& track : tracks) json.push_back(track.toJson());
  });
  // Turning the tree into text falls between two measurements, so it counts neither as writing nor
  // as parsing.
  const std::string text = base::json::dump(json);
  base::Json parsed;
  const double parseMs = support::millisecondsOf([&] { parsed = base::json::parse(text); });
  std::size_t read = 0;
  const double readMs = support::millisecondsOf([&] {
    std::vector<kz::Track> back;
    back.reserve(parsed.size());
    for (const auto& each : parsed) back.push_back(kz::Track::fromJson(each));
    read = back.size();
  });

  // A timer every millisecond stands for the frames; the longest gap between its calls is the longest stall.
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  double longestGapMs = 0;
  const auto frames = base::every(std::chrono::milliseconds(1), [&] {
    const auto now = Clock::now();
    longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  bool sorted = false;
  const double sortMs = support::millisecondsOf([&] {
    // Starts the first gap at the beginning of the sort; otherwise the time since the timer was
    // set up would count as part of it.
    last = Clock::now();
    auto byTitle = base::runSync(kz::sortedInSlices(tracks, [](const kz::Track& t) { return t->title; }));
    // A quick check that no track was lost and that the first two titles are in order, not a proof
    // of the whole order.
    sorted = byTitle.size() == tracks.size() && byTitle[0]->title <= byTitle[1]->title;
  });

  // Milliseconds for the whole batch become microseconds for one copy: 5 ms for 1000 copies is 5 *
  // 1000 / 1000 = 5 us.
  support::reportFigure("model.list100k.copy", copyMs * 1000 / kCopies, "us", support::Better::lower, 1);
  support::reportFigure("model.json100k.write", writeMs, "ms", support::Better::lower, 1000);
  support::reportFigure("model.json100k.parse", parseMs, "ms", support::Better::lower, 1000);
  support::reportFigure("model.json100k.read", readMs, "ms", support::Better::lower, 500);
  support::reportFigure("model.sort100k.total", sortMs, "ms", support::Better::lower, 1500);
  support::reportFigure("model.sort100k.longestStall", longestGapMs, "ms", support::Better::lower, 8);
  return read == std::size_t(kTracks) && sorted ? 0 : 1;
}
