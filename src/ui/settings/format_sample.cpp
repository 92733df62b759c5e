/*
 * Draws one sample track line and looks for a real track to put in it. FormatPreviewState builds
 * from a made-up track at first; its init starts a coroutine that walks a few recently added
 * albums, scores their tracks with FormatPreview::rank and stores the best one through setState
 * for build to show. The stored track and its art address are the whole link between the two, so a
 * pick that finds nothing or fails leaves the line as it was. KitPreview is the frame that build
 * puts around the line.
 */
#include "ui/settings/format_sample.hpp"

#include <algorithm>
#include <random>

#include "app/app_state.hpp"
#include "base/object.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "state/track_columns.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/format_badge.hpp"
#include "ui/fx/icons.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace settings {

using view::Box;
using view::View;

namespace {

// 30 albums are asked for and at most 6 opened, so the pick costs up to seven library calls, and
// the shuffle between the two varies which albums are seen.
constexpr int kRecentAlbums = 30;
constexpr std::size_t kAlbumsWalked = 6;
// Has to equal the highest value rank returns, since the walk ends early on equality with it.
constexpr int kBestRank = 3;
constexpr int kArtSize = 96;

/// The gradient cover of the made-up track.
View madeUpCover() {
  return Box{
      .width = 36,
      .height = 36,
      .align = view::Alignment{0, 0.35},
      .gradient = view::Gradient{.from = view::Alignment::topLeft(),
                                 .to = view::Alignment::bottomRight(),
                                 .stops = {{0, 0xFFFFB199}, {0.35, 0xFFFF4F9A}, {0.68, 0xFFB44BFF}, {1.0, 0xFF8B5CFF}}},
      .radius = 6,
      .clip = true,
      .child = Box{.width = 14, .height = 14, .fill = 0xCCF3EEFF, .circle = true}};
}

class FormatPreviewState final : public view::State<FormatPreview> {
 protected:
  void init() override {
    auto state = context().service<app::AppState>();
    auto library = state ? state->library() : nullptr;
    // Without an app state or a library no pick starts, and the made-up track stays.
    if (library) base::spawn(pick(library));
  }

  View build(view::Context&) override {
    View cover;
    std::string title = "Low Orbit";
    std::string second = "Glass Harbour · Night Ferries";
    View badge = fx::FormatBadge{.codec = "flac", .bitrate = 2304, .sampleRate = 96000, .bitDepth = 24};
    if (sample_) {
      const auto& track = *sample_;
      cover = fx::FxArt{.uri = art_, .radius = 6, .icon = fx::discIcon(), .fade = true};
      cover = Box{.width = 36, .height = 36, .child = cover};
      title = track->title;
      second = track->artistName;
      // A blank album title is left off so that the line does not end in a bare separator.
      if (!base::text::trim(track->albumTitle).empty()) second += " · " + track->albumTitle;
      badge = fx::FormatBadge::track(track);
    } else {
      cover = madeUpCover();
    }
    return KitPreview{
        .child = view::Row{
            .children = {cover, view::Gap{12},
                         view::Expanded{
                             .child = view::Column{.children = {view::Text{title, kit::kitStyle(13, {.weight = 500}),
                                                                           view::kSingleLine},
                                                                view::Gap{2},
                                                                view::Text{second,
                                                                           kit::kitStyle(12, {.color = 0xFF85858F}),
                                                                           view::kSingleLine}},
                                                   .cross = view::CrossAxis::start,
                                                   .shrink = true}},
                         view::Gap{12}, badge},
            .cross = view::CrossAxis::center}};
  }

 private:
  // Takes the library by value, so the coroutine keeps it alive across its waits.
  base::Task<> pick(std::shared_ptr<core::CombinedBackend> library) {
    std::mt19937 random{std::random_device{}()};
    std::optional<kz::Track> best;
    int bestRank = 0;
    try {
      auto albums = (co_await library->recentlyAdded(std::nullopt, kRecentAlbums)).toVector();
      std::shuffle(albums.begin(), albums.end(), random);
      for (std::size_t i = 0; i < albums.size() && i < kAlbumsWalked; ++i) {
        auto tracks = (co_await library->tracksForAlbum(albums[i]->id)).toVector();
        std::shuffle(tracks.begin(), tracks.end(), random);
        for (const auto& track : tracks) {
          const int r = FormatPreview::rank(track);
          // Rank 0 never gets in, as bestRank starts there. The strict comparison keeps the first
          // of equals, which is a random one after the shuffles.
          if (r > bestRank) {
            bestRank = r;
            best = track;
          }
        }
        if (bestRank == kBestRank || !mounted()) break;
      }
    } catch (...) {
      // A source that fails ends the pick; whatever shows stays.
      co_return;
    }
    // The view may have gone while the last call was awaited, so this is asked again before
    // setState.
    if (!mounted() || !best) co_return;
    const auto art = (*best)->thumb ? library->imageUri(*(*best)->thumb, kArtSize) : std::nullopt;
    setState([&] {
      sample_ = best;
      art_ = art;
    });
  }

  std::optional<kz::Track> sample_;
  std::optional<std::string> art_;
};

}  // namespace

// The tier counts only when bitrate and sample rate are both known. A FLAC at 96000 Hz without a
// bitrate gets 1, the same as a lossy track with both numbers, and a codec with neither number
// gets 0.
int FormatPreview::rank(const kz::Track& track) {
  if (!track->codec || track->codec->empty()) return 0;
  const int bitrate = track->bitrate.value_or(0);
  const int rate = track->sampleRate.value_or(0);
  if (bitrate > 0 && rate > 0) {
    switch (state::formatTierOf(track->bitDepth, *track->codec, track->sampleRate)) {
      case state::FormatTier::hiRes:
        return 3;
      case state::FormatTier::lossless:
        return 2;
      case state::FormatTier::lossy:
        return 1;
    }
  }
  return bitrate >= 1 || rate >= 1 ? 1 : 0;
}

std::shared_ptr<view::StateBase> FormatPreview::createState() const { return std::make_shared<FormatPreviewState>(); }

// The mark is hidden from assistive technology and does not wrap; the sample takes the width left
// over.
View KitPreview::build(view::Context&) const {
  return fx::DashedBorder{
      .color = 0xFF2C2C35,
      .radius = 9,
      .child = Box{
          .padding = {12, 10, 12, 10},
          .fill = 0xFF0E0E12,
          .radius = 9,
          .child = view::Row{.children = {view::Expanded{.child = child}, view::Gap{12},
                                          view::Semantics{.hidden = true,
                                                          .child = view::Text{"PREVIEW",
                                                                              kit::kitStyle(10, {.color = 0xFF6E6E7A,
                                                                                                 .mono = true,
                                                                                                 .tracking = 0.08,
                                                                                                 .weight = 500}),
                                                                              {.wrap = false}}}},
                             .cross = view::CrossAxis::center}}};
}

}  // namespace settings
