/*
 * Lets the user search for the right match for an album and have its source apply it. Opening the
 * dialog first settles the artist field from the album's tracks, then searches; each further
 * search replaces the list and clears the choice. Applying ends in one of three results, which the
 * opening function turns into a toast where needed and a yes or no for its caller. The searching
 * and applying flags decide which controls react, and a search counter keeps late answers out.
 */
#include "ui/editors/fix_match.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "kz_core/album_edits.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/editors/editor_dialog.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/text_input.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/scroll.hpp"
#include "view/text.hpp"
#include "view/text_controller.hpp"

namespace ui::editors {

using view::Box;
using view::View;

namespace {

constexpr double kBodyWidth = 560;

// Blank fields are passed to the search as none rather than as an empty text.
std::optional<std::string> trimmedOrNone(const std::string& text) {
  auto trimmed = std::string(base::text::trim(text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

/// One candidate: its name (or "(untitled)"), its artist and year, and its score.
struct MatchRow {
  kz::AlbumMatch match;
  bool chosen = false;
  /// None while a match is being applied.
  view::Action onTap;

  // Artist and year share the second line: both give "Artist · 1997", one alone stands without the
  // dot, and with neither the line is left out. The score appears only when the match has one.
  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    const std::string name = match.name.empty() ? std::string("(untitled)") : match.name;
    std::vector<std::string> facts;
    if (!match.artistName.empty()) facts.push_back(match.artistName);
    if (match.year) facts.push_back(std::to_string(*match.year));
    std::vector<View> left{view::Text{name, fx.row, {.maxLines = 1, .ellipsis = true}}};
    if (!facts.empty()) {
      std::string line = facts[0];
      if (facts.size() > 1) line += " \u00B7 " + facts[1];
      left.push_back(view::Text{line, fx.small.withSize(12.5), {.maxLines = 1, .ellipsis = true}});
    }
    std::vector<View> row{view::Expanded{
        .child = view::Column{.children = std::move(left), .cross = view::CrossAxis::stretch, .shrink = true}}};
    if (match.score)
      row.push_back(
          view::Text{std::to_string(*match.score) + "% match", fx.mono.withWeight(500).withColor(fx.colors.faint)});
    return ListRow{.onTap = onTap,
                   .label = name,
                   .chosen = chosen,
                   .child = view::Row{.children = std::move(row), .gap = 12, .cross = view::CrossAxis::center}};
  }
};

// `chosen_` is an index into `matches_`, so the two must change together: a new search clears the
// choice before it replaces the list.
class FixMatchDialogState final : public view::State<FixMatchDialog> {
 protected:
  void init() override {
    title_ = std::make_shared<view::TextController>(view().album->title);
    artist_ = std::make_shared<view::TextController>(view().album->artistName);
    appState_ = context().service<app::AppState>();
    // Runs beside the dialog, which shows its loading state meanwhile because `searching_` starts
    // out true.
    base::spawn(begin());
  }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    const auto library = appState_ ? appState_->library() : nullptr;
    const auto owner = library ? core::ownerFor(library, view().album->id) : nullptr;
    const std::string source = owner ? owner->displayName() : std::string();
    // Blocks the Search pill during a search or an apply. Enter in a field still starts a new
    // search while another runs, which is why runSearch numbers them; the fields are disabled only
    // while applying.
    const bool idle = !searching_ && !applying_;
    auto search = [this] { base::spawn(runSearch()); };
    std::vector<View> body;
    body.push_back(view::Text{source + " files " + albumTitleOrUnknown(view().album->title) +
                                  " under the artist of the match you pick, and takes its title, year and cover from "
                                  "it. Plexamp and other apps show the same.",
                              fx.row.withColor(fx.colors.muted)});
    body.push_back(view::Row{
        .children = {view::Expanded{.child = fx::FxTextField{.controller = title_,
                                                             .label = "Album",
                                                             .enabled = !applying_,
                                                             .onSubmit = [search](const std::string&) { search(); }}},
                     view::Gap{12},
                     view::Expanded{.child = fx::FxTextField{.controller = artist_,
                                                             .label = "Artist",
                                                             .enabled = !applying_,
                                                             .onSubmit = [search](const std::string&) { search(); }}},
                     view::Gap{12},
                     fx::FxPill{.label = "Search",
                                .onTap = idle ? view::Action(search) : view::Action(),
                                .icon = fx::searchIcon()}},
        .cross = view::CrossAxis::center});
    // The height stays between 120 and 300, so short states such as loading don't collapse the
    // dialog and long lists scroll inside it.
    body.push_back(Box{.minHeight = 120, .maxHeight = 300, .child = results(context)});
    if (applyFailure_)
      body.push_back(view::Text{"Could not fix the match: " + *applyFailure_, fx.row.withColor(fx.colors.warn)});
    // A running search needs no check here, since starting one clears `chosen_` and the rows are
    // hidden until it ends.
    const bool canApply = chosen_ && !applying_;
    std::vector<View> actions{
        fx::FxPill{.label = "Cancel", .onTap = applying_ ? view::Action() : view::Action([&context] {
                                        view::navigatorOf(context, true).pop(MatchApplied::none);
                                      })},
        View(fx::FxPill{.label = applying_ ? "Plex is updating the album\u2026" : "Fix match",
                        .onTap = canApply ? view::Action([this] { base::spawn(apply()); }) : view::Action(),
                        .primary = true})
            .keyed("fixMatch.apply")};
    return EditorDialog{
        .title = "Fix match", .width = kBodyWidth, .body = std::move(body), .actions = std::move(actions)};
  }

 private:
  // The order of the checks matters: a running search hides the former list, which is still in
  // `matches_`, and a failure is told apart from a search that found nothing.
  View results(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    if (searching_) return fx::FxLoading{};
    if (searchFailure_) return view::Text{"Search failed: " + *searchFailure_, fx.row.withColor(fx.colors.muted)};
    if (!matches_ || matches_->empty())
      return Box{.align = view::Alignment::center(),
                 .child = view::Text{"Plex found no albums for that title and artist. Try a shorter title, or another "
                                     "artist.",
                                     fx.row.withColor(fx.colors.muted),
                                     {.align = view::TextAlign::center}}};
    std::vector<View> rows;
    for (std::size_t i = 0; i < matches_->size(); ++i) {
      if (i) rows.push_back(view::Gap{4});
      view::Action tap;
      // While a match is being applied the rows get no action, so the choice can't move away from
      // the match that was sent.
      if (!applying_)
        tap = [this, i] {
          if (mounted()) setState([&] { chosen_ = i; });
        };
      // An empty `chosen_` equals no index, so before a choice no row is marked.
      rows.push_back(MatchRow{.match = (*matches_)[i], .chosen = chosen_ == i, .onTap = tap});
    }
    return view::Scroll{
        .segments = {view::Piece{
            .child = view::Column{.children = std::move(rows), .cross = view::CrossAxis::stretch, .shrink = true}}},
        .shrink = true};
  }

  // Prepares the artist field before the first search. This step is only a help: without a
  // library, or when reading the tracks fails, the search goes ahead with the album's own artist
  // name.
  base::Task<> begin() {
    auto library = appState_ ? appState_->library() : nullptr;
    if (library) {
      try {
        std::vector<std::string> names;
        for (const auto& track : co_await library->tracksForAlbum(view().album->id)) {
          auto name = std::string(base::text::trim(track->artistName));
          // Names are compared after trimming, and blank ones are skipped, so "A", "A " and ""
          // count as one artist.
          if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
        // Only a single shared artist replaces the field. Tracks by A and B leave it as it was,
        // since neither speaks for the whole album.
        if (names.size() == 1 && mounted()) artist_->setText(names.front());
      } catch (...) {
        if (base::isCancelled(std::current_exception())) throw;
      }
    }
    // The dialog may have closed while the tracks were read, and runSearch calls setState straight
    // away.
    if (mounted()) co_await runSearch();
  }

  base::Task<> runSearch() {
    // Each search remembers its own number. If search 1 answers after search 2 has started, 1 no
    // longer equals the counter and its result is dropped.
    const auto generation = ++searches_;
    setState([&] {
      searching_ = true;
      searchFailure_.reset();
      chosen_.reset();
    });
    auto library = appState_ ? appState_->library() : nullptr;
    try {
      // Thrown inside the try so that a closed library is shown in the same place as a failed
      // search.
      if (!library) throw std::runtime_error("No library is open.");
      auto found = co_await library->albumMatches(view().album->id, trimmedOrNone(title_->text()),
                                                  trimmedOrNone(artist_->text()));
      // An older search that answers late says nothing about what the fields ask now.
      if (!mounted() || generation != searches_) co_return;
      setState([&] {
        matches_ = std::move(found);
        searching_ = false;
      });
    } catch (...) {
      if (base::isCancelled(std::current_exception())) throw;
      // The same test as on success: an outdated failure must not replace a newer search's results
      // or end its loading state.
      if (!mounted() || generation != searches_) co_return;
      const auto text = base::describe(std::current_exception());
      setState([&] {
        // Clears the former list, so rows from an earlier search can't reappear beside the failure
        // text.
        matches_.reset();
        searchFailure_ = text;
        searching_ = false;
      });
    }
  }

  base::Task<> apply() {
    // Checks again what the pill already requires, since the task could be started twice before a
    // rebuild disables the pill. The index is tested against the current list before it is used.
    if (!chosen_ || applying_ || !matches_ || *chosen_ >= matches_->size()) co_return;
    // Copied out of the list, so the call below doesn't depend on `matches_` staying as it is
    // during the wait.
    const auto match = (*matches_)[*chosen_];
    setState([&] {
      applying_ = true;
      applyFailure_.reset();
    });
    // Local copies keep the app state and library alive through the wait and let the edit be
    // announced even if the dialog has closed.
    auto appState = appState_;
    auto library = appState ? appState->library() : nullptr;
    try {
      if (!library) throw std::runtime_error("No library is open.");
      const bool moved = co_await library->fixAlbumMatch(view().album->id, match);
      // Announced before the dialog closes, so whoever waits for its answer resumes after the edit
      // is known.
      appState->tracksEdited();
      // Both results mean the source took the match; `notYet` says the album had not moved by the
      // time of the answer. `applying_` stays set because the dialog is closing.
      if (mounted()) view::navigatorOf(context(), true).pop(moved ? MatchApplied::moved : MatchApplied::notYet);
    } catch (...) {
      if (base::isCancelled(std::current_exception())) throw;
      const auto text = base::describe(std::current_exception());
      // A failure is announced as well, whether or not the dialog is still open. The dialog itself
      // stays up with the reason, and clearing `applying_` lets the user try again.
      if (appState) appState->tracksEdited();
      if (mounted())
        setState([&] {
          applyFailure_ = text;
          applying_ = false;
        });
    }
  }

  std::shared_ptr<app::AppState> appState_;
  std::shared_ptr<view::TextController> title_;
  std::shared_ptr<view::TextController> artist_;
  // None before the first answer and after a failed search; an empty list means the search worked
  // but found nothing.
  std::optional<std::vector<kz::AlbumMatch>> matches_;
  std::optional<std::size_t> chosen_;
  std::optional<std::string> searchFailure_;
  std::optional<std::string> applyFailure_;
  bool searching_ = true;
  bool applying_ = false;
  // Number of the latest search started; an answer counts only if it still carries this number.
  std::uint64_t searches_ = 0;
};

}  // namespace

std::shared_ptr<view::StateBase> FixMatchDialog::createState() const { return base::make<FixMatchDialogState>(); }

// True when the source took the match, even if the album has not moved yet; false when the dialog
// was cancelled or closed without a result. The toast host and source name are taken before the
// dialog opens, so nothing after the wait needs `context`.
base::Task<bool> showFixMatch(view::Context& context, kz::Album album) {
  auto appState = context.service<app::AppState>();
  auto toasts = fx::toastHostOf(context);
  auto library = appState ? appState->library() : nullptr;
  const std::string source = library ? core::ownerFor(library, album->id)->displayName() : std::string();
  const auto outcome = co_await fx::showFxDialog<MatchApplied>(
      context, [album](view::Context&) -> View { return FixMatchDialog{.album = album}; });
  // Only `notYet` needs words: after a full move the album itself shows the change. An empty
  // outcome compares unequal and stays silent too.
  if (outcome == MatchApplied::notYet)
    fx::showToast(toasts, source + " took the match, but " + albumTitleOrUnknown(album->title) + " is still under " +
                              album->artistName + ". It may still be reading the album: look again in a minute.");
  co_return outcome && *outcome != MatchApplied::none;
}

// The entry exists only when the album's own source can fix matches, so in a combined library it
// may appear for one album and not for another.
std::optional<fx::FxMenuEntry> fixMatchEntry(view::Context& context, kz::Album album) {
  auto library = browse::combinedLibrary(context);
  if (!library || !core::ownerFor(library, album->id)->canFixMatch()) return std::nullopt;
  return fx::FxMenuEntry{.label = "Fix match\u2026",
                         .icon = fx::namedIcon("wand-sparkles"),
                         .onTap = [own = view::ContextRef(context), album] {
                           // The context is sought at the tap, not when the menu was built, and
                           // without one nothing opens. The dialog's yes or no is not used here,
                           // as the apply step has already announced the edit.
                           if (auto* at = browse::pagesNear(own))
                             base::spawn(base::ignoringFailure(showFixMatch(*at, album)));
                         }};
}

}  // namespace ui::editors
