/*
 * Builds what the About page shows: a card with the program's name, version and source of music,
 * and a backdrop that fills the page behind it. The views keep no state of their own. The card
 * works out its texts again on each build from the app state it watches, while the two marks go
 * through one helper that turns a height and an aspect into a sized picture. The library sentence
 * is a plain function of its arguments, so it can be called without any view.
 */
#include "ui/settings_pages/about.hpp"

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/telemetry.hpp"
#include "core/combined_backend.hpp"
#include "ui/fx/backdrops.hpp"
#include "ui/fx/data_files.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/layout.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/svg.hpp"
#include "view/text.hpp"

namespace settings_pages {

namespace {

// The tile is a fixed square. The mark inside it is 22 high and 22 * 64 / 74, about 19, wide, so
// it sits centred with room on all sides.
constexpr double kTile = 48;
constexpr double kMarkHeight = 22;
/// The program's mark is 64 by 74 units.
constexpr double kMarkAspect = 64.0 / 74.0;
// Width follows from the aspect: 20 * 96 / 18 is about 106.7.
constexpr double kMakerHeight = 20;
/// The maker's mark is 96 by 18 units.
constexpr double kMakerAspect = 96.0 / 18.0;
constexpr double kMakerBottom = 28;

// Gives back a view of the same size whether or not the file is found: a missing file becomes an
// empty box, so the layout around it does not move.
view::View brandImage(const std::string& relative, double height, double aspect) {
  const auto file = fx::dataFile(relative);
  if (!file) return view::Box{.width = height * aspect, .height = height};
  return view::Svg{.file = file->string(), .width = height * aspect, .height = height};
}

}  // namespace

std::string libraryLine(const std::string& displayName, std::size_t libraries, bool connected) {
  // Checked first, so the name and the count are ignored without a connection and callers may pass
  // empty values.
  if (!connected) return "Not connected to a library";
  // Only a count of exactly 1 takes the singular; 0 reads "0 libraries".
  return fmt::format("Plays from {} · {} {}", displayName, libraries, libraries == 1 ? "library" : "libraries");
}

view::View AppMarkTile::build(view::Context&) const {
  return view::Box{.width = kTile,
                   .height = kTile,
                   .align = view::Alignment::center(),
                   .fill = 0xFF1B1B22,
                   .radius = 12,
                   .border = {1, 0xFF2C2C35},
                   .child = brandImage("assets/brand/mark-dark.svg", kMarkHeight, kMarkAspect)};
}

view::View AboutCard::build(view::Context& c) const {
  auto appState = c.watchService<app::AppState>();
  // No app state and an app state without a library both end as null here, and so in the same "Not
  // connected" line.
  auto library = appState ? appState->library() : nullptr;
  const std::string line =
      library ? libraryLine(library->displayName(), library->libraries().size(), true) : libraryLine({}, 0, false);
  // There are two fallbacks: an empty field takes the running program's version, and if that is
  // empty as well the pill says "Version unknown".
  const std::string shown = version.empty() ? app::AppInfo::load().versionText() : version;
  const std::string pill = shown.empty() ? "Version unknown" : "Version " + shown;
  // The text column takes the width left beside the tile. Name and pill sit in a wrap, so on a
  // narrow card the pill drops below the name, 4 units down.
  return view::Box{
      .padding = view::Insets{16, 18, 16, 18},
      .child =
          view::Row{.children = {AppMarkTile{}, view::Gap{14},
                                 view::Expanded{
                                     .child = view::Column{.children = {view::Wrap{.children = {view::Text{"Kestrune", kit::kitStyle(15, {.weight = 600})}, kit::KitStatus{.text =
                                                                                                                                                                               pill}},
                                                                                   .spacing = 8,
                                                                                   .runSpacing = 4,
                                                                                   .crossAlign = 0},
                                                                        view::Gap{4}, view::Text{line, kit::kitDesc()}},
                                                           .cross = view::CrossAxis::start,
                                                           .shrink =
                                                               true}}},
                    .cross = view::CrossAxis::center}};
}

view::View AboutBackdrop::build(view::Context&) const {
  // Order matters: the prism comes first and is drawn beneath the mark. It is pinned to all four
  // sides and hidden from assistive technology as decoration, while the mark carries a label. The
  // mark has no top, so it takes its own height and rests 28 units above the bottom edge.
  return view::Stack{
      .children = {view::Positioned{.left = 0,
                                    .top = 0,
                                    .right = 0,
                                    .bottom = 0,
                                    .child = view::Semantics{.hidden = true, .child = fx::PrismBackdrop{}}},
                   view::Positioned{.left = 0,
                                    .right = 0,
                                    .bottom = kMakerBottom,
                                    .child = view::Box{.align = view::Alignment::center(),
                                                       .child = view::Semantics{
                                                           .role = view::Role::image,
                                                           .label = "Tolvaren",
                                                           .child = brandImage("assets/brand/tolvaren-compact-red.svg",
                                                                               kMakerHeight, kMakerAspect)}}}}};
}

}  // namespace settings_pages
