/*
 * Builds the genre and decade chips and tests items against what they select. A chip reads the
 * selection from a shared notifier and sends a complete new set through its onChange to
 * Facets::Shared, which stores it and then calls the page's callback. passes reads the same state,
 * with genres compared in lower case through the matching set. Option lists are computed anew from
 * the page's values at each facetChips call, while the selections persist in Shared.
 */
#include "ui/browse/facets.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/marks.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/tip.hpp"
#include "ui/fx/toggles.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/paint.hpp"
#include "view/text.hpp"

namespace ui::browse {

using view::View;

namespace {

constexpr double kChipGlyph = 13;
constexpr double kValueWidth = 180;
constexpr double kPickListWidth = 180;
constexpr double kNoOptionsOpacity = 0.45;

// Returns its argument so that genres fit the same textOf function pointer as decades.
std::string genreText(const std::string& genre) { return genre; }
std::string decadeText(const int& decade) { return std::to_string(decade) + "s"; }

/// One facet chip and its pick list over the options of type T.
template <class T>
struct FacetChip {
  std::string label;
  // Read here but not set; changes go through onChange so that the lower-cased copy and the page
  // follow.
  std::shared_ptr<fx::ValueNotifier<std::set<T>>> selection;
  std::vector<T> options;
  std::string (*textOf)(const T&);
  // The tip shown when there is neither an option nor a selected value.
  std::string reason;
  // Takes the whole next selection, not a difference; an empty set clears the facet.
  std::function<void(std::set<T>)> onChange;

  /// The selected options in option order, then selected values no longer offered, in selection order.
  std::vector<T> shown() const {
    // With options Jazz and Rock and the selection Pop and Rock, the result is Rock, Pop. Keeping
    // Pop leaves a selection visible, and clearable, when its options have gone. The first entry
    // becomes the chip's label.
    std::vector<T> out;
    for (const auto& option : options)
      if (selection->value().contains(option)) out.push_back(option);
    for (const auto& value : selection->value())
      if (std::find(options.begin(), options.end(), value) == options.end()) out.push_back(value);
    return out;
  }

  void toggle(const T& option) const {
    // Starts from the selection at the time of the tap, so several taps in an open menu add up.
    // erase returns 0 for a value that was not selected, which is then inserted.
    auto next = selection->value();
    if (!next.erase(option)) next.insert(option);
    onChange(std::move(next));
  }

  std::vector<fx::FxMenuEntry> entries(view::Color lamp) const {
    std::vector<fx::FxMenuEntry> out;
    out.reserve(options.size());
    // The rows' callbacks run after this chip object may be gone, so they hold a copy of it
    // instead of this.
    const auto self = *this;
    for (const auto& option : options) {
      out.push_back(fx::FxMenuEntry{
          .label = textOf(option),
          .leading = fx::LibraryLed{.color = lamp, .on = selection->value().contains(option), .size = 8},
          .onTap = [self, option] { self.toggle(option); },
          .keepOpen = true});
    }
    // Rows are made from the options alone, so a selected value no longer offered has no row of
    // its own; Clear is how this menu drops it.
    if (!selection->value().empty()) {
      out.push_back(fx::FxMenuEntry{.divider = true});
      out.push_back(
          fx::FxMenuEntry{.label = "Clear", .icon = fx::namedIcon("x"), .onTap = [self] { self.onChange({}); }});
    }
    return out;
  }

  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    const auto values = shown();
    const bool none = values.empty();
    // A chip with nothing to pick gets no tap action. One with selected values goes on below even
    // without options, so that it can still be cleared.
    if (none && options.empty()) {
      return fx::FxTip{
          .text = reason,
          .side = fx::TipSide::bottom,
          .child = view::Opacity{.opacity = kNoOptionsOpacity,
                                 .child = fx::FxChip{.label = label,
                                                     .dashed = true,
                                                     .trailing = fx::FxIcon{.icon = fx::namedIcon("chevron-down"),
                                                                            .size = kChipGlyph,
                                                                            .color = fx.colors.muted}}}};
    }
    // Attached to the returned chip by withHandle; open reads it at tap time to place the menu
    // under the chip.
    view::Handle<> anchor;
    const auto self = *this;
    const auto lamp = fx.colors.accentSoft;
    view::Action open = [anchor, self, lamp] {
      if (!anchor.element()) return;
      // The notifier goes in as the listenable, and rebuild makes the rows again from its current
      // value, so lamps and the Clear row can follow taps while the menu is open. The options stay
      // those of the build that made the chip.
      auto holder = self.selection;
      base::spawn(fx::showFxMenuBelow(
          *anchor.element(), self.entries(lamp), fx::MenuAlign::bottomLeft,
          {.minWidth = kPickListWidth,
           .listenable = holder,
           .rebuild = [self, lamp]() -> std::optional<std::vector<fx::FxMenuEntry>> { return self.entries(lamp); }}));
    };
    if (none) {
      return View(fx::FxChip{.label = label,
                             .onTap = open,
                             .dashed = true,
                             .trailing = fx::FxIcon{.icon = fx::namedIcon("chevron-down"),
                                                    .size = kChipGlyph,
                                                    .color = fx.colors.muted}})
          .withHandle(anchor);
    }
    std::string first = textOf(values.front());
    // Three selected values show the first one and "+2"; a single value leaves the count empty.
    const std::string more = values.size() > 1 ? "+" + std::to_string(values.size() - 1) : "";
    auto clear = [self] { self.onChange({}); };
    View clearButton = fx::FxTip{
        .text = "Clear",
        .side = fx::TipSide::bottom,
        .child = fx::FxFocusable{
            .onTap = clear,
            .builder =
                [muted = fx.colors.muted](view::Context& c, bool ring) {
                  return fx::withFocusRing(
                      c, fx::FxIcon{.icon = fx::namedIcon("x"), .size = kChipGlyph, .color = muted}, ring, 0, true);
                },
            .label = "Clear " + label}};
    return View(fx::FxChip{
                    .label = first,
                    .selected = true,
                    .onTap = open,
                    .count = more,
                    .leading = view::Text{label, theme::makeStyle("Geist", 400, 12.5, 16, {.color = fx.colors.muted})},
                    .trailing = clearButton,
                    .maxLabelWidth = kValueWidth})
        .withHandle(anchor);
  }
};

}  // namespace

// Integer division drops the last digit: 1987 / 10 is 198, and times 10 gives 1980.
int decadeOf(int year) { return year / 10 * 10; }

std::vector<std::string> genreOptions(const std::vector<std::string>& genres) {
  // Pairs of lower-cased form and genre sort by the first and, on a tie, by the genre's own bytes.
  // So rock, Jazz, Rock, Jazz gives Jazz, Rock, rock, with the second Jazz stopped by seen.
  std::vector<std::pair<std::string, std::string>> keyed;
  std::set<std::string> seen;
  for (const auto& genre : genres)
    if (seen.insert(genre).second) keyed.emplace_back(base::text::toLower(genre), genre);
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (auto& [key, genre] : keyed) out.push_back(std::move(genre));
  return out;
}

std::vector<int> decadeOptions(const std::vector<std::optional<int>>& years) {
  // The set both removes duplicates and orders downwards: 1995, none, 2003, 1991 gives 2000, 1990.
  std::set<int, std::greater<>> decades;
  for (const auto& year : years)
    if (year) decades.insert(decadeOf(*year));
  return {decades.begin(), decades.end()};
}

Facets::Facets(std::function<void()> onChange) : shared_(std::make_shared<Shared>()) {
  shared_->onChange = std::move(onChange);
}

bool Facets::faceted() const { return !genres().empty() || !decades().empty(); }

bool Facets::passes(const std::vector<std::string>& genres, const std::vector<std::optional<int>>& years) const {
  const auto& matching = shared_->matching;
  // none_of is true for an empty list, so an item without genres fails once a genre is selected.
  // Both sides are lower-cased: selecting Rock also passes items tagged rock.
  if (!matching.empty() && std::none_of(genres.begin(), genres.end(), [&](const std::string& genre) {
        return matching.contains(base::text::toLower(genre));
      }))
    return false;
  const auto& decades = this->decades();
  // A missing year matches no decade. With 1990 selected, the years none and 1995 pass, while 2003
  // alone fails.
  if (!decades.empty() && std::none_of(years.begin(), years.end(), [&](const std::optional<int>& year) {
        return year && decades.contains(decadeOf(*year));
      }))
    return false;
  return true;
}

void Facets::Shared::setGenres(std::set<std::string> next) {
  // Filled before next is moved away, and before set, so that a listener run by set would already
  // filter by the new genres. onChange comes last, when both copies agree, and runs even if the
  // selection is the same as before.
  matching.clear();
  for (const auto& genre : next) matching.insert(base::text::toLower(genre));
  genres->set(std::move(next));
  if (onChange) onChange();
}

void Facets::Shared::setDecades(std::set<int> next) {
  decades->set(std::move(next));
  if (onChange) onChange();
}

void Facets::setGenres(std::set<std::string> genres) { shared_->setGenres(std::move(genres)); }
void Facets::setDecades(std::set<int> decades) { shared_->setDecades(std::move(decades)); }

std::vector<View> Facets::facetChips(const std::vector<std::string>& genres,
                                     const std::vector<std::optional<int>>& years,
                                     std::optional<std::string> unavailable) {
  std::vector<std::string> genreList;
  std::vector<int> decadeList;
  // With a reason given the lists stay empty, but the selections are untouched and return with
  // their options later.
  if (!unavailable) {
    genreList = genreOptions(genres);
    decadeList = decadeOptions(years);
  }
  return {FacetChip<std::string>{.label = "Genre",
                                 .selection = shared_->genres,
                                 .options = std::move(genreList),
                                 .textOf = genreText,
                                 .reason = unavailable.value_or("Nothing here has a genre"),
                                 .onChange =
                                     [weak = std::weak_ptr(shared_)](std::set<std::string> next) {
                                       // The chip keeps the notifier alive but holds Shared
                                       // weakly, so a tap after the Facets object is gone changes
                                       // nothing.
                                       if (auto shared = weak.lock()) shared->setGenres(std::move(next));
                                     }},
          FacetChip<int>{.label = "Decade",
                         .selection = shared_->decades,
                         .options = std::move(decadeList),
                         .textOf = decadeText,
                         .reason = unavailable.value_or("Nothing here has a year"),
                         .onChange = [weak = std::weak_ptr(shared_)](std::set<int> next) {
                           if (auto shared = weak.lock()) shared->setDecades(std::move(next));
                         }}};
}

std::vector<View> Facets::albumFacetChips(bool indexReady, std::exception_ptr indexError,
                                          const std::vector<std::string>& genres,
                                          const std::vector<std::optional<int>>& years, bool gathering) {
  std::optional<std::string> reason;
  // The order decides which reason wins: a failure, then an unread index, then tracks still being
  // gathered. With none of them the chips get their options.
  if (indexError)
    reason = "Could not read the albums";
  else if (!indexReady)
    reason = "Reading the albums\u2026";
  else if (gathering)
    reason = "Reading the tracks\u2026";
  return facetChips(genres, years, reason);
}

View Facets::facetWait(bool indexReady, std::exception_ptr indexError, view::Action retry) const {
  // An index that is ready yields the empty view even when an error is also passed.
  if (!faceted() || indexReady) return {};
  if (indexError) return fx::FxError{.error = indexError, .onRetry = std::move(retry)};
  return fx::FxLoading{};
}

}  // namespace ui::browse
