/*
 * Counts the tracks that a set of rules picks and draws the result. The library is handed over
 * once read, `show` stores the rules, `update` counts them and `draw` only reads what is there.
 * The rules' JSON text serves as the key of the latest count: it keeps equal rules from being
 * counted twice and lets a slow count notice that newer rules have replaced it. Small libraries
 * are counted within the call, larger ones in a spawned task that reports through `changed_`.
 */
#include "ui/playlist/smart_preview.hpp"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "base/async.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "state/smart_playlists.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::playlist {

using smart::SmartRules;
using view::Box;
using view::View;

namespace {

/// How many of the picked tracks show under the count, and the size their pictures are asked for.
constexpr std::size_t kSample = 5;
constexpr int kSampleArt = 64;

}  // namespace

// With no source and a limit of 50 this gives "From your whole library", the sort's label in lower
// case and "at most 50", parted by middle dots. Without a limit the last part is dropped.
std::string previewCaption(const SmartRules& rules, const std::optional<std::string>& source) {
  std::string caption = "From " + source.value_or("your whole library") + " \u00B7 " +
                        base::text::toLower(std::string(smart::labelOf(rules.sort)));
  if (rules.limit) caption += " \u00B7 at most " + fx::groupedNumber(*rules.limit);
  return caption;
}

// True as soon as one tag differs from the home: tags a and b with home a give true, a alone gives
// false. An empty set gives false.
bool leavesOut(const std::set<std::string>& trackTags, const std::string& home) {
  return std::ranges::any_of(trackTags, [&](const std::string& tag) { return tag != home; });
}

void SmartPreview::setLibrary(SmartLibrary whole) {
  trackTags_.clear();
  // Collected before `whole` is moved from. An id without a tag counts as the empty tag, which
  // differs from any home that has a name.
  for (const auto& track : whole.tracks) trackTags_.insert(core::ids::tagOf(track->id).value_or(""));
  loaded_ = std::move(whole);
}

void SmartPreview::show(SmartRules rules) {
  shown_ = std::move(rules);
  // Forgetting the key after a failure lets the next `update` try again, even with the same rules.
  if (previewError_) previewKey_.clear();
}

// Returns before touching the key while the library or either service is absent, so a later call
// still does the count. The key comes from the effective rules, so an edit that leaves those
// unchanged starts nothing.
void SmartPreview::update(std::shared_ptr<core::CombinedBackend> lib, std::shared_ptr<state::SmartPlaylists> smart,
                          const std::optional<std::string>& home) {
  if (!loaded_ || !lib || !smart) return;
  const auto effective = shown_.effective();
  const auto key = effective.jsonText();
  if (key == previewKey_) return;
  // Set before the count starts, so repeated calls during a sliced count do not start a second
  // one.
  previewKey_ = key;
  previewError_.reset();
  // Until the sliced count ends, `picked_` and `ready_` keep their old values, so an earlier count
  // stays on show instead of the spinner.
  if (loaded_->tracks.size() > kSlicedPreviewAbove) {
    base::spawn(pickLater(lib, smart, effective, key, home));
    return;
  }
  try {
    picked_ = smart->pick(*lib, effective, loaded_->albums, home, loaded_->tracks);
    ready_ = true;
  } catch (const std::exception& e) {
    countFailed(e.what());
  }
}

// The key stays set, so `update` alone does not repeat a failing count; `show` has to clear it
// first.
void SmartPreview::countFailed(const std::string& why) {
  base::log("smart playlist editor: preview failed: {}", why);
  previewError_ = why;
}

// The parameters are taken by value because the task goes on after `update` has returned and its
// locals are gone.
base::Task<> SmartPreview::pickLater(std::shared_ptr<core::CombinedBackend> lib,
                                     std::shared_ptr<state::SmartPlaylists> smart, SmartRules rules, std::string key,
                                     std::optional<std::string> home) {
  try {
    auto picked = co_await smart->pickInSlices(lib, rules, loaded_->albums, loaded_->tracks, {}, home);
    // If rules A are still being counted when B arrives, the key is now B's, so A's result is
    // dropped without a redraw.
    if (key != previewKey_) co_return;
    picked_ = std::move(picked);
    ready_ = true;
  } catch (const std::exception& e) {
    // An outdated failure must not put its error over the newer rules' count.
    if (key != previewKey_) co_return;
    countFailed(e.what());
  }
  // Reached after a current success or failure alike, since both change what `draw` shows.
  changed_();
}

// Errors come first, because `picked_` may still hold the tracks of earlier rules after a failure.
// The caption names the home only when some track lies outside it; otherwise it speaks of the
// whole library.
View SmartPreview::draw(view::Context& c, const core::CombinedBackend* lib, const std::optional<std::string>& home,
                        const std::string& homeName) const {
  const auto& fx = theme::fxOf(c);
  if (libraryError_)
    return view::Text{"Could not read the library: " + *libraryError_, fx.small.withColor(fx.colors.warn)};
  if (previewError_)
    return view::Text{"Could not count the tracks that match: " + *previewError_, fx.small.withColor(fx.colors.warn)};
  if (!loaded_ || !ready_)
    return view::Row{.children = {fx::FxSpinner{}, view::Gap{8},
                                  view::Flexible{.child = view::Text{"Counting the tracks that match…", fx.small}}},
                     .cross = view::CrossAxis::center};
  const auto count = picked_.size();
  std::vector<View> column = {
      view::Row{.children = {View(view::Text{
                                      fx::groupedNumber(static_cast<std::int64_t>(count)), fx.display, {.wrap = false}})
                                 .keyed("smart.count"),
                             view::Gap{10},
                             view::Flexible{.child = view::Text{count == 1 ? "track matches" : "tracks match",
                                                                fx.body.withColor(fx.colors.muted)}}},
                .cross = view::CrossAxis::baseline},
      view::Gap{6},
      view::Text{previewCaption(shown_, home && leavesOut(trackTags_, *home) ? std::optional(homeName) : std::nullopt),
                 fx.small}};
  // With no matches the column ends at the caption, with no empty frame below it.
  if (count > 0) {
    column.push_back(view::Gap{18});
    std::vector<View> sample;
    for (std::size_t i = 0; i < std::min(count, kSample); ++i) {
      const auto& track = picked_[i];
      std::optional<std::string> art;
      // Without a backend or a thumb the address stays empty, and the picture has only its music
      // icon to show.
      if (lib && track->thumb) art = lib->imageUri(*track->thumb, kSampleArt);
      sample.push_back(Box{
          .padding = {10, 7, 10, 7},
          .child = view::Row{
              .children = {Box{.width = 30,
                               .height = 30,
                               .child = fx::FxArt{.uri = art, .radius = 4, .icon = fx::namedIcon("file-music")}},
                           view::Gap{10},
                           view::Expanded{.child = view::Column{.children = {view::Text{track->title, fx.rowTitle,
                                                                                        view::kSingleLineLeft},
                                                                             view::Text{track->artistName, fx.rowSub,
                                                                                        view::kSingleLineLeft}},
                                                                .cross = view::CrossAxis::stretch,
                                                                .shrink = true}}},
              .cross = view::CrossAxis::center}});
    }
    // Twelve matches give five rows and "+ 7 more"; exactly five give no such line. The check also
    // keeps the unsigned subtraction from wrapping.
    if (count > kSample)
      sample.push_back(Box{
          .padding = {10, 8, 10, 9},
          .child =
              view::Text{"+ " + fx::groupedNumber(static_cast<std::int64_t>(count - kSample)) + " more", fx.small}});
    column.push_back(
        View(Box{.radius = 10,
                 .border = {.width = 1, .color = fx.colors.hairline},
                 .clip = true,
                 .child = view::Column{.children = sample, .cross = view::CrossAxis::stretch, .shrink = true}})
            .keyed("smart.sample"));
  }
  return view::Column{.children = std::move(column), .cross = view::CrossAxis::stretch, .shrink = true};
}

}  // namespace ui::playlist
