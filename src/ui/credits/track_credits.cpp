/*
 * Turns a track's artists and contributors into captioned rows and shows them in a dialog whose
 * names can lead to the artist. `creditsEntry` decides whether a menu offers the dialog, and
 * `showTrackCredits` opens it. The dialog draws the track it was given at once and, when
 * `mayLackCredits` says so, reads it again from the library in the background; a fuller answer
 * replaces the track and redraws the rows. `creditRows` is run on each build, so rows and links
 * follow the track now held.
 */
#include "ui/credits/track_credits.hpp"

#include <algorithm>
#include <utility>

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "kz_core/credit.hpp"
#include "kz_core/works.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/scroll.hpp"
#include "view/text.hpp"

namespace ui::credits {

using view::Box;
using view::View;

namespace {

constexpr double kDialogWidth = 440;
constexpr double kDialogHeight = 560;
constexpr double kCaptionWidth = 96;
constexpr double kRowGap = 12;
// Counts rows, the artists' row included, and not names: 12 rows still size the dialog, 13 scroll.
constexpr std::size_t kRowsBeforeScrolling = 12;
// The order here is the order of the rows under the artists, and a role left out of this list gets
// no row.
constexpr std::array kRoles = {kz::CreditRole::composer, kz::CreditRole::conductor, kz::CreditRole::performer,
                               kz::CreditRole::lyricist, kz::CreditRole::arranger,  kz::CreditRole::producer,
                               kz::CreditRole::engineer, kz::CreditRole::mixer,     kz::CreditRole::remixer,
                               kz::CreditRole::other};

/// The row's names, each a link (unless `onTap` is empty) that receives the entry tapped.
View rowView(view::Context& context, const CreditRow& row, std::function<void(const CreditEntry&)> onTap) {
  const auto& fx = theme::fxOf(context);
  std::vector<browse::CreditName> names;
  names.reserve(row.entries.size());
  // One name per entry in the same order, because the tap below comes back as an index into
  // `row.entries`.
  for (const auto& entry : row.entries) names.push_back({entry.who.name, entry.instrument.value_or("")});
  // Stays empty when there is no `onTap`, which leaves the names as plain text.
  std::function<void(std::size_t)> tap;
  if (onTap)
    tap = [row, onTap](std::size_t index) {
      if (index < row.entries.size()) onTap(row.entries[index]);
    };
  return view::Row{.children = {Box{.width = kCaptionWidth, .child = fx::FxLabel{row.caption}},
                                view::Expanded{.child = browse::CreditLinks{.names = std::move(names),
                                                                            .onTap = tap,
                                                                            .style = fx.row,
                                                                            .noteColor = fx.colors.muted,
                                                                            .tabStop = true}}},
                   .cross = view::CrossAxis::baseline};
}

// Holds the track on display apart from the widget's own, so that a later read can replace it
// while the dialog is open.
class TrackCreditsState final : public view::State<TrackCreditsDialog> {
 protected:
  void init() override {
    shown_ = view().track;
    auto library = browse::combinedLibrary(context());
    // The read is spawned and not awaited, so the dialog does not wait for the network. Opened
    // items are left out: they are not read again, and in `build` their names get no links either.
    if (library && !core::ids::isOpenedItem(shown_->id) && mayLackCredits(shown_)) base::spawn(readAgain(library));
  }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    const auto& track = shown_;
    std::vector<View> head{view::Text{track->title, fx.heading, {.maxLines = 2, .ellipsis = true}}};
    if (auto work = kz::workLine(track)) {
      head.push_back(view::Gap{4});
      head.push_back(view::Text{*work, fx.small, {.maxLines = 2, .ellipsis = true}});
    }
    std::function<void(const CreditEntry&)> onTap;
    // `track` is a reference to `shown_`, but the capture copies it, so the track outlives the
    // dialog that the tap closes.
    if (view().onArtist && !core::ids::isOpenedItem(track->id))
      onTap = [&context, track, onArtist = view().onArtist,
               toasts = fx::toastHostOf(context)](const CreditEntry& entry) {
        // The dialog closes first; the lookup then belongs to the window, not to the dialog that is going.
        view::navigatorOf(context, true).pop();
        // The lookup is told whether to go on by the toast host: once that has expired, the
        // callback answers false.
        browse::openArtistCredit(context, [toasts] { return !toasts.expired(); }, track, entry.who, onArtist);
      };
    const auto rowsOf = creditRows(track);
    std::vector<View> rows;
    for (const auto& row : rowsOf) {
      // The gap goes before each row but the first, so none is left hanging at the end.
      if (!rows.empty()) rows.push_back(view::Gap{kRowGap});
      rows.push_back(rowView(context, row, onTap));
    }
    // A few rows size the dialog to them; a long list scrolls inside the tallest dialog.
    View list = view::Column{.children = std::move(rows), .cross = view::CrossAxis::stretch, .shrink = true};
    // This choice also sets `shrink` on the outer column. An expanded list needs a column that
    // takes the full height, while a short one needs a column that shrinks to its content.
    const bool scrolls = rowsOf.size() > kRowsBeforeScrolling;
    if (scrolls) list = view::Expanded{.child = view::Scroll{.segments = {view::Piece{.child = list}}}};
    return fx::FxDialog{
        .child = Box{.maxWidth = kDialogWidth,
                     .maxHeight = kDialogHeight,
                     .padding = view::Insets::all(24),
                     .child = view::Column{.children = {view::Column{.children = std::move(head),
                                                                     .cross = view::CrossAxis::stretch,
                                                                     .shrink = true},
                                                        view::Gap{18}, list, view::Gap{20},
                                                        view::Row{.children = {fx::FxPill{.label = "Close",
                                                                                          .onTap =
                                                                                              [&context] {
                                                                                                view::navigatorOf(
                                                                                                    context, true)
                                                                                                    .pop();
                                                                                              }}},
                                                                  .main = view::MainAxis::end}},
                                           .cross = view::CrossAxis::stretch,
                                           .shrink = !scrolls}},
        .label = "Credits"};
  }

 private:
  base::Task<> readAgain(std::shared_ptr<core::CombinedBackend> library) {
    // A copy to compare with after the wait, taken from what is on screen now.
    const auto given = shown_;
    std::optional<kz::Track> fuller;
    try {
      for (const auto& again : co_await library->tracksById({given->id}))
        if (again->id == given->id) {
          // An equal count is accepted, a smaller one is not. For a given track with one composer,
          // an answer with a composer, a conductor and a work counts 3 and replaces it; an answer
          // with no credits counts 0 and is dropped.
          if (creditCount(again) >= creditCount(given)) fuller = again;
          break;
        }
    } catch (const std::exception&) {
      // A failed read is silent: the dialog goes on showing the track it has.
      co_return;
    }
    // The dialog may have been closed during the wait, and `setState` is only for a mounted state.
    if (!fuller || !mounted()) co_return;
    setState([&] { shown_ = *fuller; });
  }

  kz::Track shown_;
};

}  // namespace

// Artists come first, then one row per role in the order of `kRoles`. Rows without names are left
// out, so a track without credits gives an empty list.
std::vector<CreditRow> creditRows(const kz::Track& track) {
  std::vector<CreditRow> rows;
  std::vector<CreditEntry> artists;
  // Names made only of spaces are skipped before the caption is chosen: two artists of which one
  // is blank give "Artist", not "Artists".
  for (const auto& ref : track->artists)
    if (!base::text::trim(ref.name).empty()) artists.push_back({ref, std::nullopt});
  if (!artists.empty()) rows.push_back({artists.size() == 1 ? "Artist" : "Artists", std::move(artists)});
  for (const auto role : kRoles) {
    // Starts empty for each role, so a repeated credit is dropped within its row, yet someone who
    // both composed and conducted stands in both rows. The linear search also keeps the first
    // occurrence in its place.
    std::vector<kz::Credit> seen;
    std::vector<CreditEntry> entries;
    for (const auto& credit : track.contributorsAs(role)) {
      if (std::find(seen.begin(), seen.end(), credit) != seen.end()) continue;
      seen.push_back(credit);
      entries.push_back({kz::ArtistRef{credit.name, credit.id}, credit.instrument});
    }
    if (!entries.empty()) rows.push_back({std::string(kz::labelOf(role)), std::move(entries)});
  }
  return rows;
}

// A work counts as one more credit, whatever it contains.
std::size_t creditCount(const kz::Track& track) { return track->contributors.size() + (track->work ? 1 : 0); }

// True when there is no work and no contributor other than composers. That includes a track
// without contributors, as `all_of` holds for an empty list; a single conductor or a work makes it
// false.
bool mayLackCredits(const kz::Track& track) {
  return !track->work && std::all_of(track->contributors.begin(), track->contributors.end(),
                                     [](const kz::Credit& c) { return c.role == kz::CreditRole::composer; });
}

std::shared_ptr<view::StateBase> TrackCreditsDialog::createState() const { return base::make<TrackCreditsState>(); }

base::Task<> showTrackCredits(view::Context& context, kz::Track track, ArtistAction onArtist) {
  // The builder lambda keeps its own copy of this dialog, so the page can be built again after
  // this function has returned.
  TrackCreditsDialog dialog{.track = std::move(track), .onArtist = std::move(onArtist)};
  return fx::untilClosed(fx::showFxDialog<bool>(context, [dialog](view::Context&) -> View { return dialog; }));
}

std::optional<fx::FxMenuEntry> creditsEntry(view::Context& context, kz::Track track, ArtistAction onArtist) {
  // Artists alone are not enough for an entry, although `creditRows` would give them a row: there
  // must be a contributor or a work.
  if (track->contributors.empty() && !track->work) return std::nullopt;
  // Without the settings service the set stays empty, and `isBookTrack` then decides from the
  // track alone.
  books::LibraryIds bookLibraries;
  if (auto settings = context.service<state::AppSettings>())
    for (const auto& id : settings->bookLibraries()) bookLibraries.insert(id);
  if (books::isBookTrack(track, bookLibraries)) return std::nullopt;
  // The pages to open the dialog over are looked up at the tap, not when the menu is built; if
  // there are none by then, nothing opens.
  return fx::FxMenuEntry{.label = "Credits\u2026",
                         .icon = fx::namedIcon("scroll-text"),
                         .onTap = [own = view::ContextRef(context), track, onArtist] {
                           if (auto* at = browse::pagesNear(own)) base::spawn(showTrackCredits(*at, track, onArtist));
                         }};
}

}  // namespace ui::credits
