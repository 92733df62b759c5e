// How the combined library copes with 100,000 tracks from three sources: listing and searching them must leave the
// UI thread free for frames (never held more than 8 ms at a time), and a search must answer within 100 ms.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "base/loop.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "support/bench.hpp"
#include "support/sources/fake_source.hpp"

namespace {

constexpr int kTracks = 100'000;
constexpr int kSources = 3;

/// A source that searches titles it lower-cased beforehand, as a server answers from its own index.
class IndexedSource : public support::FakeSource {
 public:
  using FakeSource::FakeSource;

  void fill(int from, int count) {
    for (int i = from; i < from + count; ++i) {
      trackList.push_back(kz::Track({.id = fmt::format("t{}", i),
                                     .title = fmt::format("Song {}", (i * 7919) % kTracks),
                                     .artistName = fmt::format("Artist {}", i % 900),
                                     .albumTitle = fmt::format("Album {}", i % 8000),
                                     .albumId = fmt::format("b{}", i % 8000),
                                     .library = libraryList.front(),
                                     .index = i % 12 + 1,
                                     .genres = {"Rock"}}));
      lowered_.push_back(base::text::toLower(trackList.back()->title));
    }
  }

  base::Task<kz::SearchResults> search(std::string query, int limit, kz::LibraryFilter) override {
    const auto needle = base::text::toLower(query);
    std::vector<kz::Track> found;
    for (std::size_t i = 0; i < lowered_.size() && std::ssize(found) < limit; ++i)
      if (lowered_[i].find(needle) != std::string::npos) found.push_back(trackList[i]);
    co_return kz::SearchResults{.tracks = found};
  }

 private:
  std::vector<std::string> lowered_;
};

}  // namespace

int main() {
  auto first = base::make<IndexedSource>("jellyfin:one", "Den");
  auto second = base::make<IndexedSource>("plex:two", "Attic");
  auto folders = base::make<IndexedSource>("local", "Folders");
  const int share = kTracks / kSources;
  first->fill(0, share);
  second->fill(share, share);
  folders->fill(2 * share, kTracks - 2 * share);
  auto combined = core::CombinedBackend::make();
  combined->setSources(folders, {{"s", first}, {"s2", second}});

  // A timer every millisecond stands for the frames; the longest gap between its calls is the longest stall.
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  double longestGapMs = 0;
  auto sinceLast = [&] {
    const auto now = Clock::now();
    longestGapMs = std::max(longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  };
  const auto frames = base::every(std::chrono::milliseconds(1), sinceLast);

  std::size_t listed = 0;
  kz::TrackList list;  // kept past the measurement: freeing 100,000 tracks is the caller's business
  last = Clock::now();
  const double listMs = support::millisecondsOf([&] {
    list = base::runSync(combined->tracks(std::nullopt), std::chrono::seconds(60));
    sinceLast();
  });
  listed = list.size();
  const double listStall = longestGapMs;

  longestGapMs = 0;
  double slowestSearchMs = 0;
  std::size_t found = 0;
  for (const auto* query : {"song 1", "song 99", "song 4242", "nothing like it"}) {
    last = Clock::now();
    const double ms = support::millisecondsOf([&] {
      found += base::runSync(combined->search(query, 50, std::nullopt)).tracks.size();
      sinceLast();
    });
    slowestSearchMs = std::max(slowestSearchMs, ms);
  }

  support::reportFigure("library.list100k.total", listMs, "ms", support::Better::lower, 3000);
  support::reportFigure("library.list100k.longestStall", listStall, "ms", support::Better::lower, 8);
  support::reportFigure("library.search100k.slowest", slowestSearchMs, "ms", support::Better::lower, 100);
  support::reportFigure("library.search100k.longestStall", longestGapMs, "ms", support::Better::lower, 8);
  return listed == std::size_t(kTracks) && found > 0 ? 0 : 1;
}
