/*
 * Draws one row of search results and the key hints of the footer, and works out the text they
 * show. A row's build collects cells from left to right (position, art, title over a second line,
 * duration, library, then an add or a menu button) and wraps them in one box that takes the
 * pointer and is read out. Its title goes through highlightRange, which finds the query in lower
 * case and hands back offsets into the name as shown. subtitleOf feeds both the visible second
 * line and the spoken label, so a change there alters both. The views keep no state of their own:
 * each build works from its fields and the theme.
 */
#include "ui/search/result_row.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/credit_links.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/radios/radios_screen.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::search {

using view::Box;
using view::View;

// Only the query is trimmed; the name is searched whole, so offsets fit it as it stands. For the
// name "Abbey Road" and the query " Road " the search is for "road", found at 6 with its end at
// 10, and the result is {6, 10}.
std::optional<std::pair<std::size_t, std::size_t>> highlightRange(std::string_view name, std::string_view query) {
  const auto wanted = base::text::lowerTrimmed(query);
  if (wanted.empty()) return std::nullopt;
  // Lower-case the name one character at a time, remembering where each lowered character came from, so that a
  // letter whose lower case is longer or shorter still maps back to the name as shown.
  std::string lowered;
  std::vector<std::size_t> startOf;  // for each byte of `lowered`, the byte in `name` its character began at
  std::vector<bool> first;           // whether that byte begins the lowered form of a whole character
  for (std::size_t at = 0; at < name.size();) {
    const auto begin = at;
    // Called for its effect on `at`, which it moves past one character; the loop has no other
    // step.
    base::text::decodeAt(name, at);
    const auto piece = base::text::toLower(name.substr(begin, at - begin));
    for (std::size_t i = 0; i < piece.size(); ++i) {
      startOf.push_back(begin);
      first.push_back(i == 0);
    }
    lowered += piece;
  }
  const auto found = lowered.find(wanted);
  if (found == std::string::npos) return std::nullopt;
  const auto end = found + wanted.size();
  // Both ends of the match must lie between whole characters. If one letter lowers to several
  // bytes and the match starts or stops inside them, there is no offset in the name for that
  // point, so nothing is marked. The size is tested before `first[end]` because a match at the
  // very end has no entry there.
  if (!first[found] || (end < lowered.size() && !first[end])) return std::nullopt;
  // The second offset is exclusive: it is where the character after the match begins, or the
  // name's length when the match runs to the end.
  return std::pair{startOf[found], end < lowered.size() ? startOf[end] : name.size()};
}

View Highlighted::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const auto style = fx.rowTitle.withSize(size).withColor(fx.colors.text);
  const auto range = highlightRange(name, query);
  if (!range) return view::Text{name, style, view::kSingleLine};
  // Starts as a copy of the row's style, so the marked part keeps the same size and differs only
  // in colour and underline.
  auto marked = style.withColor(fx.colors.accentSoft);
  marked.underline = true;
  std::vector<view::Span> spans;
  // Empty pieces are left out: {6, 10} in "Abbey Road" gives two spans, "Abbey " and "Road". The
  // unmarked spans carry no style of their own, and the whole name goes along as the label since
  // the spans cut it up.
  if (range->first > 0) spans.push_back({name.substr(0, range->first), std::nullopt, {}});
  spans.push_back({name.substr(range->first, range->second - range->first), marked, {}});
  if (range->second < name.size()) spans.push_back({name.substr(range->second), std::nullopt, {}});
  return view::RichText{.spans = std::move(spans), .style = style, .options = view::kSingleLine, .label = name};
}

// The tests run in a fixed order and the first field that is set decides; a hit with none of them
// gets an empty line. The composer flag counts only together with an artist.
std::string subtitleOf(const Hit& hit) {
  if (hit.artist) return hit.composer ? "Composer" : "Artist";
  if (hit.album) {
    const auto& album = **hit.album;
    return album.year ? fmt::format("{} · {}", album.artistName, *album.year) : album.artistName;
  }
  if (hit.track) {
    const auto& track = **hit.track;
    // Without this test a track with a blank album title would end in a dangling " · ".
    if (base::text::trim(track.albumTitle).empty()) return track.artistName;
    return track.artistName + " · " + track.albumTitle;
  }
  if (hit.playlist) return fmt::format("{} tracks", (*hit.playlist)->trackCount);
  if (hit.radio) return radios::radioKindLabel(*hit.radio);
  return {};
}

namespace {

// Composer is tested before artist, since a composer hit can have its artist set too and would
// otherwise get the person icon. Albums, tracks and whatever else is left fall through to the
// disc.
const fx::FxIconData& placeholderOf(const Hit& hit) {
  if (hit.playlist) return fx::namedIcon("list-music");
  if (hit.composer) return fx::namedIcon("file-music");
  if (hit.artist) return fx::namedIcon("user-round");
  if (hit.book) return fx::namedIcon("book");
  return fx::discIcon();
}

}  // namespace

View ResultRow::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // Also the width of the position cell, so numbers and art take equal columns.
  const double art = slim ? 28 : 34;
  std::vector<View> cells;
  // Positions count from zero and are shown from one: 0 is drawn as "1".
  if (hit.position) {
    cells.push_back(Box{.width = art,
                        .align = view::Alignment{1, 0},
                        .child = view::Text{std::to_string(*hit.position + 1), fx.mono.withColor(fx.colors.faint)}});
    cells.push_back(view::Gap{10});
  }
  // A radio draws its own art and ignores `image`; the decode width of 68 is twice the art size of
  // a full row.
  if (hit.radio) {
    cells.push_back(Box{
        .width = art, .height = art, .child = radios::RadioArt{.radio = *hit.radio, .radius = 4, .decodeWidth = 68}});
  } else {
    cells.push_back(
        Box{.width = art,
            .height = art,
            .child = fx::FxArt{
                .uri = image, .radius = 4, .icon = placeholderOf(hit), .oval = hit.artist.has_value(), .fade = true}});
  }
  cells.push_back(view::Gap{12});
  // True once an add has ended either way, in spite of the name; `outcome->added` tells success
  // from failure. The outcome's message then replaces the usual second line, in the accent colour
  // or in the danger colour.
  const bool added = add && add->outcome;
  View subtitle = view::Text{added ? add->outcome->message : subtitleOf(hit),
                             added && add->outcome->added ? fx.rowSub.withColor(fx.colors.accentSoft)
                             : added                      ? fx.rowSub.withColor(fx.colors.danger)
                                                          : fx.rowSub,
                             view::kSingleLine};
  // An album's credited artists are links to their pages.
  if (!add && hit.album && !(*hit.album)->artists.empty() && onOpenArtist) {
    const auto& album = *hit.album;
    // Takes the place of the plain text built above and keeps its "artist · year" form, with the
    // year passed as a suffix.
    subtitle = browse::AlbumArtistCredits{.album = album,
                                          .style = fx.rowSub,
                                          .onArtist = onOpenArtist,
                                          .suffix = album->year ? fmt::format(" · {}", *album->year) : "",
                                          .maxLines = 1};
  }
  cells.push_back(view::Expanded{
      .child = view::Column{.children = {Highlighted{.name = hit.name(), .query = query, .size = slim ? 13 : 13.5},
                                         view::Gap{2}, subtitle},
                            .main = view::MainAxis::center,
                            .cross = view::CrossAxis::stretch}});
  // A zero duration is left out rather than shown as a time.
  if (hit.track && (*hit.track)->duration.count() > 0) {
    cells.push_back(view::Gap{10});
    cells.push_back(view::Text{fx::formatDuration((*hit.track)->duration), fx.mono.withColor(fx.colors.faint)});
  }
  // An empty id counts as no known library; `known` below repeats this test for the spoken text,
  // so the two should change together.
  if (const auto library = hit.library(); library && !library->id.empty()) {
    cells.push_back(view::Gap{10});
    cells.push_back(Box{.width = 6, .height = 6, .fill = fx::libraryColor(context, *library), .circle = true});
    if (!slim) {
      cells.push_back(view::Gap{6});
      cells.push_back(
          Box{.maxWidth = 110, .child = view::Text{library->name, fx.small.withSize(11.5), view::kSingleLine}});
    }
  }
  // Add mode wins over the menu: with `add` set, `menu` is not looked at. The spinner has the
  // button's width of 28, so the other cells stay put while an add runs.
  if (add) {
    cells.push_back(view::Gap{8});
    if (add->busy) {
      cells.push_back(Box{.width = 28, .height = 28, .align = view::Alignment::center(), .child = fx::FxSpinner{}});
    } else {
      // Only a successful add earns the check mark; a failure keeps the plus so the row can be tried again.
      const bool done = add->outcome && add->outcome->added;
      cells.push_back(fx::FxIconButton{.icon = fx::namedIcon(done ? "check" : "plus"),
                                       .onTap = onActivate,
                                       .tooltip = "Add to " + add->playlist,
                                       .box = 28,
                                       .iconSize = 16,
                                       .color = done ? fx.colors.accentSoft : fx.colors.faint});
    }
  } else if (menu) {
    cells.push_back(fx::FxMenuButton{.entries = menu});
  }
  // The row Enter acts on is drawn as plainly as a hovered list row, with an accent outline that stands out from the
  // palette's panel as the focus ring does, so two rows of one title never leave a doubt which one is meant.
  View row = Box{.height = slim ? kSlimHeight : kHeight,
                 .padding = view::Insets::horizontal(10),
                 .fill = selected ? fx.colors.hover : view::Color::transparent,
                 .radius = 9,
                 .border = {1, selected ? fx.colors.accent : view::Color::transparent},
                 .child = view::Row{.children = std::move(cells), .cross = view::CrossAxis::center}};
  // An empty function in add mode, so that long press and secondary tap open nothing there.
  const auto openMenu = add ? std::function<void(view::Point)>() : onMenu;
  // The library shown at the row's end is read too: in the name where several libraries are searched, else as the
  // row's description.
  const auto library = hit.library();
  const bool known = library && !library->id.empty();
  // Built from subtitleOf, not from the outcome shown on screen. A composer X from the library
  // Home is read as "X, Composer, in Home" when `namesLibrary` is set; otherwise the label is "X,
  // Composer" and the tooltip "In Home".
  auto said = hit.name() + ", " + subtitleOf(hit);
  if (known && namesLibrary) said += ", in " + library->name;
  return view::Semantics{.role = view::Role::listItem,
                         .label = std::move(said),
                         .tooltip = known && !namesLibrary ? "In " + library->name : std::string(),
                         .selected = selected,
                         .onPress = onActivate,
                         .child = view::MouseRegion{.onEnter = onHover,
                                                    .cursor = view::Cursor::click,
                                                    .child = view::Gestures{.onTap = onActivate,
                                                                            .onDoubleTap = onOpen,
                                                                            .onLongPress = openMenu,
                                                                            .onSecondaryTap = openMenu,
                                                                            .cursor = view::Cursor::click,
                                                                            .child = std::move(row)}}};
}

namespace {

constexpr double kKeyGap = 5;

// Shared by KeyHint's build and width, so that the text is measured in the style it is drawn in.
view::TextStyle hintStyle(const theme::FxTheme& fx) { return fx.small.withSize(11.5); }

}  // namespace

View KeyHint::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> children;
  for (const auto& key : keys) {
    children.push_back(fx::FxKbd{.keys = key});
    children.push_back(view::Gap{kKeyGap});
  }
  children.push_back(view::Text{label, hintStyle(fx), {.maxLines = 1, .wrap = false}});
  return view::Row{.children = std::move(children), .cross = view::CrossAxis::center};
}

// Must add up just what build lays out, because the footer decides from it which hints fit. One
// key cap 20 wide and a text 30 wide give 20 + 5 + 30 = 55.
double KeyHint::width(const theme::FxTheme& fx) const {
  double total = view::measureText(label, hintStyle(fx)).width;
  for (const auto& key : keys) total += fx::FxKbd{.keys = key}.width(fx) + kKeyGap;
  return total;
}

}  // namespace ui::search
