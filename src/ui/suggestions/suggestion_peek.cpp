/*
 * Fills a small card with the tracks of one suggestion and lets the user play short clips from it.
 * A load starts before the first build, its result lands in two state fields, and each build draws
 * a spinner, an error with a retry, an empty note or the track list from them. Rows hand their
 * clip to the shared preview player, and the card remembers the clips it started so that closing
 * it can stop one that is still current. Loads carry a number, and only the newest may store its
 * result. Handlers kept by the views hold the state weakly and do nothing once it is gone or
 * unmounted.
 */
#include "ui/suggestions/suggestion_peek.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <utility>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/log.hpp"
#include "base/uri.hpp"
#include "playback/preview_player.hpp"
#include "suggestions/apple_previews.hpp"
#include "suggestions/suggestion_finder.hpp"
#include "theme/fx_theme.hpp"
#include "ui/album/album_peek.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/data_files.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/tip.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/suggestions/playlist_suggestions.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/svg.hpp"
#include "view/text.hpp"

namespace ui::suggestions {

using ::suggestions::AlbumListing;
using ::suggestions::ApplePreviews;
using ::suggestions::SuggestionError;
using ::suggestions::SuggestionFinder;
using view::Box;
using view::View;

namespace {

constexpr double kArt = 72;
// Also the height of the failure message, so the card keeps its size when a spinner turns into an
// error or a retry turns the error back into a spinner.
constexpr double kStripLoading = 96;
constexpr double kStripEmpty = 64;
constexpr double kListPadding = 8;
constexpr double kLeading = 28;
constexpr double kBadgeHeight = 32;
constexpr double kBadgeWidth = 110;
constexpr base::Duration kToastTime{4000};
const char* const kNotLoaded = "The tracks could not be loaded.";

/// The listing: Apple's catalogue first, which has clips; when it has nothing or cannot be asked, the album's
/// tracks from MusicBrainz.
base::Task<std::optional<AlbumListing>> loadListing(std::shared_ptr<ApplePreviews> apple,
                                                    std::shared_ptr<SuggestionFinder> finder, Suggestion suggestion) {
  // Both services may be null. A failure of the first source is logged and swallowed here, while
  // one of the second passes through to `watch`, which turns it into the card's error text.
  if (apple) {
    try {
      // An empty answer does not end the search: control falls out of the block and on to the
      // finder.
      if (auto listing = co_await apple->listing(suggestion.artistName, suggestion.albumTitle)) co_return listing;
    } catch (const std::exception& error) {
      base::log("suggestions: no clip listing for the peek: {}", error.what());
    }
  }
  // Without a finder the result is "nothing found" rather than an error, so the body shows its
  // empty note and offers no retry.
  if (!finder) co_return std::nullopt;
  co_return co_await finder->listingOf(std::move(suggestion));
}

class SuggestionPeekState final : public view::State<SuggestionPeek> {
 protected:
  void init() override { load(); }

  // `preview_` is null when no build has run or no player is provided. The player and the key are
  // passed by value, because the stop runs after this state has been disposed of.
  void dispose() override {
    // A clip this card started ends with it, unless another one was started meanwhile.
    if (!preview_) return;
    for (const auto& key : started_)
      if (preview_->isFor(key)) base::spawn(stopLater(preview_, key));
  }

  View build(view::Context& context) override {
    // Stored on each build so that the row code, the tap handler and `dispose` can reach the
    // player without looking it up in a context again.
    preview_ = context.watchService<playback::PreviewPlayer>();
    const auto& fx = theme::fxOf(context);
    // In a short window the track list gives up height first, so that the header and the badge stay whole.
    std::vector<View> parts = {header(context), Box{.height = 1, .fill = fx.colors.border},
                               view::Flexible{.child = body(context)}};
    // Three questions in order: has a load finished, did it find a listing, and does that listing
    // have a link. Changing the order would dereference an empty optional.
    if (listing_ && *listing_ && (*listing_)->link) {
      parts.push_back(Box{.height = 1, .fill = fx.colors.border});
      parts.push_back(badgeRow(context, *(*listing_)->link));
    }
    return view::Column{.children = std::move(parts), .cross = view::CrossAxis::stretch, .shrink = true};
  }

 private:
  std::shared_ptr<SuggestionPeekState> self() {
    return std::static_pointer_cast<SuggestionPeekState>(shared_from_this());
  }

  // Static, with its own copies of the player and key, so it needs nothing from the state being
  // disposed of. The key is tested again after the yield because another clip may have become
  // current in between, and that one must keep playing.
  static base::Task<> stopLater(std::shared_ptr<playback::PreviewPlayer> preview, std::string key) {
    co_await base::yieldToLoop();
    if (preview->isFor(key)) co_await preview->stop();
  }

  // Clears both outcomes, which the body reads as "loading". It does not ask for a redraw itself:
  // `init` runs ahead of the first build, and the retry button calls `setState` after it.
  void load() {
    listing_.reset();
    failure_.reset();
    // Gives each load its own number. If load 1 is still running when a retry starts load 2, load
    // 1 later finds 1 != 2 and its result is dropped.
    ++loads_;
    base::spawn(
        watch(loadListing(context().service<ApplePreviews>(), context().service<SuggestionFinder>(), view().suggestion),
              loads_));
  }

  // Ends with exactly one of `loaded` and `failure` set, unless the load was overtaken, and then
  // nothing is stored at all.
  base::Task<> watch(base::Task<std::optional<AlbumListing>> loading, int number) {
    // The outer optional says whether the load succeeded, the inner one whether it found an album.
    // A load that succeeds with nothing is therefore an engaged optional holding an empty one.
    std::optional<std::optional<AlbumListing>> loaded;
    std::optional<std::string> failure;
    try {
      loaded = co_await std::move(loading);
    } catch (const SuggestionError& error) {
      // The text of this error type goes to the user as it stands. Other exceptions are logged,
      // and the user sees the general sentence instead. Handlers are tried in order, so the
      // specific one comes first.
      failure = error.what();
    } catch (const std::exception& error) {
      base::log("suggestions: the peek's tracks failed: {}", error.what());
      failure = kNotLoaded;
    }
    // Checked after the wait and before any field is touched, so an older load cannot overwrite
    // the result of a newer one.
    if (!mounted() || number != loads_) co_return;
    setState([&] {
      listing_ = std::move(loaded);
      failure_ = std::move(failure);
    });
  }

  View header(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    const auto& s = view().suggestion;
    std::optional<std::string> cover;
    // A cover that is no web address is left out, and the art box gets only its person icon.
    if (s.coverUri && base::uri::isWebAddress(*s.coverUri)) cover = s.coverUri;
    std::string line = s.artistName;
    // The year comes with the listing, so the line starts as the artist's name alone and grows to
    // "Name · 1999" once the load is done.
    if (listing_ && *listing_ && (*listing_)->year) line += " \u00B7 " + *(*listing_)->year;
    // A suggestion without an album title shows the artist's name as the heading and again in the
    // smaller line below it.
    return Box{
        .padding = {12, 12, 12, 12},
        .child = view::Row{
            .children = {Box{.width = kArt,
                             .height = kArt,
                             .child = fx::FxArt{.uri = cover, .radius = 6, .icon = fx::personIcon(), .fade = true}},
                         view::Gap{12},
                         view::Expanded{
                             .child = view::Column{.children = {view::Text{s.albumTitle.value_or(s.artistName),
                                                                           theme::displayStyle(18, 22),
                                                                           {.maxLines = 2, .ellipsis = true}},
                                                                view::Gap{4},
                                                                view::Text{
                                                                    line, fx.small, {.maxLines = 1, .ellipsis = true}}},
                                                   .cross = view::CrossAxis::start,
                                                   .shrink = true}}},
            .cross = view::CrossAxis::center}};
  }

  // Tests the states in a fixed order: failed, still loading, nothing to list, then the list.
  // After a failure `listing_` is disengaged too, so testing it first would show the spinner
  // forever.
  View body(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    const auto strip = [](double height, View child) {
      return View(Box{.height = height, .align = view::Alignment::center(), .child = std::move(child)});
    };
    if (failure_) {
      std::weak_ptr<SuggestionPeekState> weak = self();
      return strip(
          kStripLoading,
          view::Column{.children = {view::Text{*failure_, fx.small, {.align = view::TextAlign::center}}, view::Gap{10},
                                    fx::FxPill{.label = "Try again",
                                               .onTap =
                                                   [weak] {
                                                     if (auto s = weak.lock(); s && s->mounted()) {
                                                       // `load` has already cleared the failure when
                                                       // `setState` asks for the redraw, so the next build
                                                       // shows the spinner.
                                                       s->load();
                                                       s->setState();
                                                     }
                                                   },
                                               .icon = fx::resetIcon(),
                                               .height = 28,
                                               .compact = true}},
                       .shrink = true});
    }
    if (!listing_) return strip(kStripLoading, fx::FxSpinner{.size = 12});
    if (!*listing_ || (*listing_)->tracks.empty()) return strip(kStripEmpty, view::Text{"No tracks listed", fx.small});
    // The list builder keeps its own copies of the tracks and labels. Rows are built later, on
    // demand, and must agree with the count given to the list even if `listing_` has been reset by
    // then.
    const auto tracks = (*listing_)->tracks;
    const auto labels = trackLabels(tracks);
    std::weak_ptr<SuggestionPeekState> weak = self();
    View scroll = view::Scroll{
        .segments = {view::Piece{.child = Box{.height = kListPadding}},
                     view::Items{.count = tracks.size(),
                                 .extent = SuggestionPeek::kRow,
                                 .builder = [weak, tracks, labels](view::Context&, std::size_t at) -> View {
                                   auto state = weak.lock();
                                   // An empty view stands in when the state is gone or the index
                                   // lies past the copied tracks.
                                   if (!state || at >= tracks.size()) return View();
                                   return Box{.padding = view::Insets::horizontal(kListPadding),
                                              .child = state->row(tracks[at], labels[at])};
                                 }},
                     view::Piece{.child = Box{.height = kListPadding}}},
        .controller = controller_};
    // The height is capped by the track count, and the tracks that do not fit are reached by
    // scrolling.
    return Box{.maxHeight = album::peekListHeight(tracks.size()), .child = scroll};
  }

  // A clip is known by its URL. The row compares that URL with the player's current key to tell
  // whether it is the one playing, so two rows with the same clip light up together.
  View row(const ListedTrack& track, const std::string& label) {
    const auto& fx = theme::fxOf(context());
    const bool has = track.preview.has_value();
    const std::string key = has ? track.preview->previewUrl : std::string();
    const bool loaded = has && preview_ && preview_->isFor(key);
    // Evaluated only through `loaded`, which has already established that `preview_` is not null.
    const bool loading = loaded && preview_->loading();
    std::weak_ptr<SuggestionPeekState> weak = self();
    view::Action toggle;
    // Without a clip the action stays empty. The hover builder below uses that emptiness to choose
    // between a plain list item and a pressable row.
    if (has)
      toggle = [weak, track] {
        if (auto s = weak.lock(); s && s->mounted()) s->toggle(*track.preview);
      };
    const std::string name = track.trackName;
    // Seconds become whole milliseconds. The cast cuts off the fraction, so adding 0.5 first
    // rounds to the nearest: 1.2346 s gives 1235.1 and then 1235.
    const std::optional<std::string> length =
        track.length ? std::optional(fx::formatDuration(
                           std::chrono::milliseconds(static_cast<std::int64_t>(*track.length * 1000 + 0.5))))
                     : std::nullopt;
    // Draws the row for both uses, with or without a button around it. The leading cell is a
    // spinner while the clip loads, a play or pause icon when there is a clip, and the track label
    // otherwise.
    auto plate = [&fx, has, loaded, loading, label, name, length](view::Context& c, bool hovered, bool ring) -> View {
      View leading;
      if (loading)
        leading = fx::FxSpinner{.size = 12};
      else if (has)
        leading = fx::FxTip{.text = loaded ? "Stop the preview" : "Play a 30-second preview",
                            .child = fx::FxIcon{.icon = fx::namedIcon(loaded ? "pause" : "play"),
                                                .size = 14,
                                                .color = loaded || hovered ? fx.colors.accentSoft : fx.colors.muted}};
      else
        leading = view::Text{label, theme::monoAt(11, fx.colors.faint)};
      auto nameStyle = fx.row;
      nameStyle.color = loaded ? fx.colors.accentSoft : has ? fx.colors.text : fx.colors.muted;
      std::vector<View> cells = {
          Box{.width = kLeading, .align = view::Alignment::center(), .child = leading}, view::Gap{6},
          view::Expanded{.child = view::Text{name, nameStyle, {.maxLines = 1, .ellipsis = true}}}};
      if (length) {
        cells.push_back(view::Gap{10});
        cells.push_back(view::Text{*length, theme::monoAt(11, fx.colors.faint)});
      }
      // A row with no clip never lights up under the pointer, as there is nothing to press. The
      // current clip's row stays lit without the pointer.
      const bool lit = (has && hovered) || loaded;
      return fx::withFocusRing(c,
                               Box{.padding = {4, 0, 10, 0},
                                   .fill = lit ? fx.colors.hover : view::Color::transparent,
                                   .radius = 8,
                                   .child = view::Row{.children = std::move(cells), .cross = view::CrossAxis::center}},
                               ring, 8);
    };
    std::string readAs = name;
    if (has) readAs = (loaded ? "Stop the preview of " : "Play a 30-second preview of ") + name;
    return view::Hover{
        .builder = [plate, toggle, readAs](view::Context& here, bool hovered) -> View {
          // A track without a clip is a line of the listing, not a button that does nothing.
          if (!toggle)
            return view::Semantics{.role = view::Role::listItem, .label = readAs, .child = plate(here, false, false)};
          return fx::FxFocusable{
              .onTap = toggle,
              .builder = [plate, hovered](view::Context& c, bool ring) { return plate(c, hovered, ring); },
              .label = readAs};
        },
        .cursor = has ? std::optional(view::Cursor::click) : std::nullopt};
  }

  // Pressing the current clip stops it, and pressing any other clip plays it. The player is looked
  // up afresh when the last build had none, and the press is dropped if there still is none.
  void toggle(playback::ApplePreview clip) {
    auto preview = preview_ ? preview_ : context().service<playback::PreviewPlayer>();
    if (!preview) return;
    // Copied out before `clip` is moved into the play task.
    const std::string key = clip.previewUrl;
    if (preview->isFor(key)) {
      base::spawn(preview->stop());
      return;
    }
    // Recorded before playback begins, so that closing the card while the clip is still loading
    // also stops it.
    started_.insert(key);
    base::spawn(play(preview, key, std::move(clip)));
  }

  // Being cancelled is a normal end and stays silent. Other failures are logged and shown in a
  // toast, provided that the card is still mounted and a toast host is there to show it.
  base::Task<> play(std::shared_ptr<playback::PreviewPlayer> preview, std::string key, playback::ApplePreview clip) {
    try {
      co_await preview->play(key, std::move(clip));
    } catch (const base::Cancelled&) {
      // Another clip took its place.
    } catch (const std::exception& error) {
      base::log("suggestions: a clip could not be played: {}", error.what());
      if (!mounted()) co_return;
      auto host = fx::toastHostOf(context()).lock();
      if (host && host->mounted())
        host->show(
            view::Text{"That preview could not be played.", theme::builtInTheme().row.withSize(13).withWeight(500)},
            kToastTime);
    }
  }

  View badgeRow(view::Context& context, const std::string& link) {
    const auto& fx = theme::fxOf(context);
    std::weak_ptr<app::AppState> appState = context.service<app::AppState>();
    const auto file = fx::dataFile("sources/apple-music-badge.svg");
    // If the badge file is not found, an empty box of the same size takes its place, so the row
    // keeps its layout and can still be pressed.
    View badge = file ? View(view::Svg{.file = file->string(), .width = kBadgeWidth, .height = kBadgeHeight})
                      : View(Box{.width = kBadgeWidth, .height = kBadgeHeight});
    View pressable =
        fx::FxTip{.text = "Open on Apple Music",
                  .child = fx::FxFocusable{
                      .onTap = [appState, link] { openPage(appState.lock(), link); },
                      .builder = [badge](view::Context& c, bool ring) { return fx::withFocusRing(c, badge, ring, 6); },
                      .label = "Listen on Apple Music"}};
    return Box{.padding = {12, 10, 12, 10},
               .child = view::Row{
                   .children = {view::MouseRegion{.cursor = view::Cursor::click, .child = pressable}, view::Gap{12},
                                view::Expanded{.child = view::Text{"30-second previews provided courtesy of iTunes",
                                                                   fx.small,
                                                                   {.maxLines = 2, .ellipsis = true}}}},
                   .cross = view::CrossAxis::center}};
  }

  // Disengaged while loading or after a failure, engaged but empty when nothing was found, and
  // otherwise the listing.
  std::optional<std::optional<AlbumListing>> listing_;
  // The text to show for a failed load. It takes precedence over `listing_` in the body and is
  // cleared by the next load.
  std::optional<std::string> failure_;
  int loads_ = 0;
  std::shared_ptr<playback::PreviewPlayer> preview_;
  // The keys of clips started from this card. Keys are not removed when a clip ends, so `dispose`
  // asks the player about each one before stopping anything.
  std::set<std::string> started_;
  // Owned by the state rather than made in `build`, so that the same controller serves the list
  // across rebuilds.
  std::shared_ptr<fx::SmoothWheelController> controller_ = std::make_shared<fx::SmoothWheelController>();
};

}  // namespace

// The key is made from the artist's id alone, so two suggestions for the same artist share one key
// even if their albums differ.
void showSuggestionPeek(view::Context& context, Suggestion suggestion) {
  const std::string key = "suggestion:" + suggestion.artistId;
  album::showPeek(
      context, [suggestion](album::PeekPages) { return View(SuggestionPeek{.suggestion = suggestion}); }, key);
}

std::shared_ptr<view::StateBase> SuggestionPeek::createState() const { return base::make<SuggestionPeekState>(); }

// One label per track, in the same order, so rows can index both lists alike. With any track on
// disc 2, track 3 of that disc becomes "2-3" and a track 5 with no disc number becomes "1-5". With
// a single disc they are "3" and "5".
std::vector<std::string> trackLabels(const std::vector<ListedTrack>& tracks) {
  const bool discs = std::any_of(tracks.begin(), tracks.end(),
                                 [](const ListedTrack& track) { return track.discNumber.value_or(1) > 1; });
  std::vector<std::string> labels;
  labels.reserve(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto& track = tracks[i];
    // The place is counted over the whole list, even with several discs: the fifth entry without a
    // number gets "5", with no disc in front.
    if (!track.trackNumber)
      labels.push_back(std::to_string(i + 1));
    else if (discs)
      labels.push_back(std::to_string(track.discNumber.value_or(1)) + "-" + std::to_string(*track.trackNumber));
    else
      labels.push_back(std::to_string(*track.trackNumber));
  }
  return labels;
}

}  // namespace ui::suggestions
