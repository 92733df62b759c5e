// The small views the search palette is built from: a result row with its highlighted title and, in add mode, its
// add button; and a key hint (key caps and a short text) of the footer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/fx/menu.hpp"
#include "ui/search/palette_model.hpp"
#include "view/core.hpp"

namespace theme {
struct FxTheme;
}  // namespace theme

namespace ui::search {

/// Where the query's first occurrence lies in `name`, as byte offsets of the name as shown, comparing in lower
/// case; none when the trimmed query is empty or absent, or when the match cannot be mapped back to whole
/// characters of the name.
std::optional<std::pair<std::size_t, std::size_t>> highlightRange(std::string_view name, std::string_view query);

/// The name with the query's first occurrence underlined in the accent colour; one line, cut with an ellipsis.
struct Highlighted {
  std::string name;
  std::string query;
  double size = 13.5;
  view::View build(view::Context& context) const;
};

/// The add state of a row in add mode.
struct RowAdd {
  bool busy = false;
  std::optional<AddOutcome> outcome;
  std::string playlist;
};

struct ResultRow {
  Hit hit;
  bool slim = false;
  std::string query;
  bool selected = false;
  std::optional<std::string> image;
  /// More than one library is searched: the row's library is part of what a reader hears as its name, since copies
  /// of one album or artist in two libraries are otherwise two rows of one name.
  bool namesLibrary = false;
  view::Action onActivate;
  /// Double click; only track rows outside add mode (it opens the track's album).
  view::Action onOpen;
  view::Action onHover;
  /// A credited artist's name in an album row's second line (outside add mode).
  std::function<void(const kz::Artist&)> onOpenArtist;
  /// The row's context menu entries and how it opens at a point (secondary click, long press); none in add mode.
  std::function<std::vector<fx::FxMenuEntry>()> menu;
  std::function<void(view::Point)> onMenu;
  std::optional<RowAdd> add;

  static constexpr double kHeight = 46;
  static constexpr double kSlimHeight = 40;
  view::View build(view::Context& context) const;
};

/// The line under a row's title (the outcome of an add is drawn apart, in the accent colour).
std::string subtitleOf(const Hit& hit);

/// Key caps, each followed by a small gap, then the text.
struct KeyHint {
  std::vector<std::string> keys;
  std::string label;
  view::View build(view::Context& context) const;
  /// The width it takes on its line.
  double width(const theme::FxTheme& fx) const;
};

}  // namespace ui::search
