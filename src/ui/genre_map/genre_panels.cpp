/*
 * Builds the views laid over the map, with the caption strings and strip arithmetic they rest on.
 * The panels are plain builders: each looks its genre up by index in the shared map data, stacks
 * rows of captions, chips and pills, and passes the callbacks it was given on to them.
 * ArtistReadout measures its width and, where there is room, sets the cover strip beside the
 * panel; the strip then picks between wrapped rows and a scrolling grid by stripLayout. State
 * objects stand behind the strip, its covers and the panel switch, and their late callbacks reach
 * them through weak pointers or subscriptions they hold.
 */
#include "ui/genre_map/genre_panels.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include <cairo.h>

#include "app/app_state.hpp"
#include "base/task.hpp"
#include "base/text.hpp"
#include "core/combined_backend.hpp"
#include "state/turned_off.hpp"
#include "theme/fx_theme.hpp"
#include "ui/album/album_peek.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/tip.hpp"
#include "ui/fx/toggles.hpp"
#include "ui/genre_map/genre_sprites.hpp"
#include "ui/shell/screens.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/scroll.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::genre_map {

using view::Box;
using view::View;

namespace {

constexpr const char* kJoin = "  \u00B7  ";
// Entries past these counts are dropped: the chip loops stop at the cap and take the entries in
// the order the data holds them.
constexpr std::size_t kNearbyChips = 8, kElsewhereChips = 6;
// The pitch is a cover plus its gap, so the strip aims at covers of about 80. The fade depth
// serves twice: as the length of the ramp at each end, and as the scroll distance over which that
// ramp reaches full strength.
constexpr double kCoverGap = 8, kCoverPitch = 88, kFadeDepth = 28;
constexpr double kPortrait = 52;
constexpr int kPortraitRequest = 160, kCoverRequest = 200;
// Compared with "at least", so an artist whose share is exactly 0.6 is still called a core artist.
constexpr double kCoreShare = 0.6;
constexpr double kTurnedOffOpacity = 0.4;
constexpr view::Color kPanelFill = 0xD116151A;  // the card colour at 82 %
constexpr view::Color kPanelBorder = 0xFF24222A;
constexpr view::Color kTicks = 0xFF8C8995;

// Kept apart from caption() so that the breadcrumb's name can take the same face, size and
// tracking and change the weight.
view::TextStyle captionStyle(const theme::FxTheme& fx, view::Color color) {
  auto style = fx.mono.withSize(10.5).withColor(color);
  style.tracking = 1.3;
  return style;
}

// Draws the text as it is passed: upper case is the caller's job. One line, cut with an ellipsis,
// so a long name never adds to a panel's height.
View caption(const theme::FxTheme& fx, std::string text, view::Color color) {
  return view::Text{std::move(text), captionStyle(fx, color), {.maxLines = 1, .ellipsis = true}};
}

View nameLine(const theme::FxTheme& fx, std::string text) {
  return view::Text{std::move(text), fx.heading.withColor(fx.colors.text), {.maxLines = 1, .ellipsis = true}};
}

View dot(view::Color color) { return Box{.width = 6, .height = 6, .fill = color, .circle = true}; }

// The first spelling when there is one, else the node's plain name. `genre` must be the index of a
// node, and the reference points into the graph, so the data has to outlive it.
const std::string& nameOf(const GenreMapData& data, int genre) {
  const auto& node = data.graph().nodes()[static_cast<std::size_t>(genre)];
  return node.spellings.empty() ? node.name : node.spellings.front();
}

View closeButton(view::Action onClose) {
  return fx::FxIconButton{
      .icon = fx::crossIcon(), .onTap = std::move(onClose), .tooltip = "Close", .box = 28, .iconSize = 16};
}

// The caption is expanded: it takes the width left over, which holds the close button at the right
// edge and makes a long cluster name end in an ellipsis instead of pushing the button out.
View headerRow(const theme::FxTheme& fx, view::Color color, std::string text, view::Action onClose) {
  return view::Row{.children = {dot(color), view::Gap{8},
                                view::Expanded{.child = caption(fx, std::move(text), fx.colors.faint)},
                                closeButton(std::move(onClose))}};
}

/// A chip leading to a genre: its dot, its name and an optional figure.
View genreChip(const GenreMapData& data, int genre, std::string count, std::function<void(int)> onPick) {
  // Left empty when there is no callback. Wrapping an empty function would give an action that
  // looks set and throws once tapped.
  view::Action tap;
  if (onPick) tap = [onPick, genre] { onPick(genre); };
  return fx::FxChip{.label = nameOf(data, genre),
                    .selected = true,
                    .onTap = std::move(tap),
                    .count = std::move(count),
                    .leading = dot(genreColor(data.graph().nodes()[static_cast<std::size_t>(genre)])),
                    .maxLabelWidth = 240};
}

// The gap above belongs to the section, so a panel that leaves the section out has no hole in its
// place.
View section(const theme::FxTheme& fx, std::string title, std::vector<View> chips) {
  return view::Column{.children = {view::Gap{16}, caption(fx, std::move(title), fx.colors.faint), view::Gap{8},
                                   view::Wrap{.children = std::move(chips), .spacing = 6, .runSpacing = 6}},
                      .cross = view::CrossAxis::start,
                      .shrink = true};
}

// Brings its own gap above, as a section does, and wraps the pills onto further lines when the
// panel is too narrow for one.
View pills(std::vector<View> children) {
  return view::Column{
      .children = {view::Gap{16}, view::Wrap{.children = std::move(children), .spacing = 8, .runSpacing = 8}},
      .cross = view::CrossAxis::start,
      .shrink = true};
}

}  // namespace

std::vector<std::string> surfaceHint(int uncharted) {
  std::vector<std::string> lines{"DRAG TO TURN  \u00B7  SCROLL TO ZOOM",
                                 "CLICK A GENRE  \u00B7  DOUBLE-CLICK TO DIVE IN"};
  // With 0 the two usage lines stand alone; 1 gives "1 SMALLER GENRE NOT CHARTED" and 5 gives "5
  // SMALLER GENRES NOT CHARTED".
  if (uncharted > 0)
    lines.push_back(std::to_string(uncharted) + " SMALLER " + (uncharted == 1 ? "GENRE" : "GENRES") + " NOT CHARTED");
  return lines;
}

std::vector<std::string> diveHint(int hidden) {
  std::vector<std::string> lines{"CLICK AN ARTIST  \u00B7  CLICK A GENRE ON THE RIM TO JUMP", "ESC TO SURFACE"};
  // The same rule as on the whole map: no third line for 0, the singular for 1.
  if (hidden > 0)
    lines.push_back(std::to_string(hidden) + " SMALLER " + (hidden == 1 ? "ARTIST" : "ARTISTS") + " NOT CHARTED");
  return lines;
}

std::string clusterCaption(const GenreMapData& data, int genre) {
  const auto members = data.clusterOf(genre);
  // An empty list and a list holding one genre are treated alike, so the cluster's name is asked
  // for only when there are two members or more.
  if (members.size() < 2) return "NO CLUSTER";
  return fx::upperCase(data.clusterName(genre)) + " CLUSTER" + kJoin + countText(std::ssize(members), "GENRE");
}

std::string genreCounts(const GenreMapData& data, int genre) {
  const auto& node = data.graph().nodes()[static_cast<std::size_t>(genre)];
  // The length of the same list the NEARBY chips are taken from, so this figure can be larger than
  // the eight chips shown.
  const auto links = std::ssize(data.graph().neighbours(genre));
  return countText(node.albumCount, "ALBUM") + kJoin + countText(node.artistCount, "ARTIST") + kJoin +
         countText(links, "LINK");
}

// The first figure counts the albums listed for this artist here, the second is the artist's own
// total; the total carries no noun and so needs no singular form.
std::string artistCounts(const GenreMapData& data, const GenreArtist& artist, int genre) {
  return countText(std::ssize(artist.albums), "ALBUM") + " IN " + fx::upperCase(nameOf(data, genre)) + kJoin +
         std::to_string(artist.total) + " IN ALL";
}

// For 7 covers in 300 × 200: 308 / 88 = 3.5 rounds to 4 columns, the side is (300 - 24) / 4 = 69,
// and two rows need 2 × 69 + 8 = 146, which fits. At a height of 140 the same covers scroll.
StripLayout stripLayout(double width, double height, std::size_t count) {
  StripLayout out;
  // Rounding lets the covers shrink or grow around their aimed size so that a full row fills the
  // width exactly. The floor of one column matters in a very narrow strip: a width of 20 would
  // round to 0 and the next step divides by the count.
  out.columns = static_cast<std::size_t>(std::max(1.0, std::round((width + kCoverGap) / kCoverPitch)));
  const auto c = static_cast<double>(out.columns);
  out.side = (width - (c - 1) * kCoverGap) / c;
  // Whole rows: the last may be part full.
  const std::size_t whole = (count + out.columns - 1) / out.columns;
  const auto rows = static_cast<double>(whole);
  // With no covers there are no rows, and the max keeps the gap term at 0 instead of -8.
  const double needed = rows * out.side + std::max(rows - 1, 0.0) * kCoverGap;
  // Strictly greater: rows that fill the height exactly stay still.
  out.scrolls = needed > height;
  return out;
}

// Each fade grows in step with the distance from its own end. At offset 7 in a range of 0 to 100
// the top is 7 / 28 = 0.25 and the bottom, 93 away, is clamped to 1. Resting at an end gives that
// end 0, and the clamp also holds for an offset beyond the range. Without extents the offset has
// nothing to be measured against, so neither end fades.
std::pair<double, double> stripFades(double offset, double minOffset, double maxOffset, bool hasExtents) {
  if (!hasExtents) return {0, 0};
  return {std::clamp((offset - minOffset) / kFadeDepth, 0.0, 1.0),
          std::clamp((maxOffset - offset) / kFadeDepth, 0.0, 1.0)};
}

// The chevron and "ALL GENRES" form the one control; the slash, dot and name after it are plain.
// The name alone is flexible, so in a narrow area it is the part that gives way.
View Breadcrumb::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  auto back = onBack;
  View control = fx::FxFocusable{
      .onTap = back,
      .builder =
          [back](view::Context& c, bool ring) {
            View inner = view::Hover{
                .builder = [](view::Context& h, bool hovered) -> View {
                  // Read from the builder's own context, since the builder can run after this
                  // method has returned and should not hold on to its theme reference.
                  const auto& t = theme::fxOf(h);
                  const auto color = hovered ? t.colors.text : t.colors.muted;
                  return view::Row{.children = {fx::FxIcon{.icon = fx::chevronLeftIcon(), .size = 14, .color = color},
                                                view::Gap{4}, caption(t, "ALL GENRES", color)},
                                   .shrink = true};
                },
                .cursor = view::Cursor::click};
            return fx::withFocusRing(c, inner, ring, 4, false, 3);
          },
      .label = "All genres"};
  auto nameStyle = captionStyle(fx, fx.colors.text).withWeight(700);
  return view::Row{
      .children = {control, caption(fx, "   /   ", fx.colors.faint), dot(color), view::Gap{8},
                   view::Flexible{.child =
                                      view::Text{fx::upperCase(name), nameStyle, {.maxLines = 1, .ellipsis = true}}}},
      .shrink = true};
}

View Hint::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> rows;
  rows.reserve(lines.size());
  // One caption for each line, so a narrow area cuts every line by itself and the hint keeps its
  // number of lines.
  for (const auto& line : lines) rows.push_back(caption(fx, line, fx.colors.faint));
  return view::Column{.children = std::move(rows), .gap = 4, .cross = view::CrossAxis::start, .shrink = true};
}

View Panel::build(view::Context&) const {
  // The corner marks are a foreground, painted after the card, whose fill and border would
  // otherwise cover them.
  return view::CustomPaint{
      .foreground = [](view::Canvas& canvas, view::Size size) { paintCornerTicks(canvas, size, kTicks); },
      .child = Box{
          .padding = {18, 12, 10, 16}, .fill = kPanelFill, .radius = 4, .border = {1, kPanelBorder}, .child = child}};
}

View GenrePanel::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  // `data` must be set and `genre` must be a node's index; the panel has no empty form.
  const auto& d = *data;
  const auto& node = d.graph().nodes()[static_cast<std::size_t>(genre)];
  std::vector<View> rows{headerRow(fx, genreColor(node), clusterCaption(d, genre), onClose),
                         nameLine(fx, nameOf(d, genre)), view::Gap{6},
                         caption(fx, genreCounts(d, genre), fx.colors.muted)};
  const auto& neighbours = d.graph().neighbours(genre);
  // A genre without links gets no NEARBY heading at all, rather than a heading over nothing.
  if (!neighbours.empty()) {
    std::vector<View> chips;
    for (std::size_t i = 0; i < neighbours.size() && i < kNearbyChips; ++i)
      chips.push_back(genreChip(d, neighbours[i].first, "", onSelect));
    rows.push_back(section(fx, "NEARBY", std::move(chips)));
  }
  // The same threshold of two as in clusterCaption, so the button and the header agree. It changes
  // the label alone: the callback is one and the same, so whoever supplies onPlay has to apply the
  // same rule for the label to be true.
  const bool cluster = d.clusterOf(genre).size() >= 2;
  rows.push_back(pills(
      {fx::FxPill{.label = cluster ? "Play cluster" : "Play genre",
                  .onTap = onPlay,
                  .icon = fx::namedIcon("shuffle"),
                  .primary = true,
                  .height = 34,
                  .compact = true},
       fx::FxPill{.label = "Dive in", .onTap = onDive, .icon = fx::namedIcon("orbit"), .height = 34, .compact = true},
       fx::FxPill{.label = "Open genre", .onTap = onOpen, .height = 34, .compact = true}}));
  return Panel{.child = view::Column{.children = std::move(rows), .cross = view::CrossAxis::stretch, .shrink = true}};
}

View ArtistPanel::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  const auto& d = *data;
  std::vector<View> rows{
      headerRow(fx, color, artist.share() >= kCoreShare ? "CORE ARTIST" : "CROSSOVER ARTIST", onClose)};
  View block = view::Column{.children = {nameLine(fx, artist.name), view::Gap{6},
                                         caption(fx, artistCounts(d, artist, genre), fx.colors.muted)},
                            .cross = view::CrossAxis::stretch,
                            .shrink = true};
  // Stays empty without a library or a thumb. The name and counts then take the full width, with
  // no space kept for a picture.
  std::optional<std::string> portrait;
  if (auto library = browse::combinedLibrary(context); library && artist.thumb)
    portrait = library->imageUri(*artist.thumb, kPortraitRequest);
  // Wraps the block built above: the right side is made complete, with the old block as its
  // expanded child, before it is assigned back. The text gets what the portrait and its gap leave,
  // 66 less than the full width.
  if (portrait)
    block = Box{
        .padding = {0, 4, 0, 0},
        .child = view::Row{
            .children = {Box{.width = kPortrait,
                             .height = kPortrait,
                             .child = fx::FxArt{.uri = portrait, .icon = fx::personIcon(), .oval = true, .fade = true}},
                         view::Gap{14}, view::Expanded{.child = block}}}};
  rows.push_back(block);
  if (!artist.elsewhere.empty()) {
    std::vector<View> chips;
    for (std::size_t i = 0; i < artist.elsewhere.size() && i < kElsewhereChips; ++i) {
      // A pair of a genre's index and the number of albums there. The number becomes the chip's
      // figure, and the index is what a tap hands to onJump.
      const auto [other, albums] = artist.elsewhere[i];
      chips.push_back(genreChip(d, other, std::to_string(albums), onJump));
    }
    rows.push_back(section(fx, "ALSO IN", std::move(chips)));
  }
  View open = fx::FxPill{.label = "Open artist", .onTap = onOpenArtist, .height = 34, .compact = true};
  // Dimmed in place rather than left out, so the row of pills is laid out alike with and without
  // an artist to open.
  if (!onOpenArtist) open = view::Opacity{.opacity = 0.4, .child = open};
  rows.push_back(pills(
      {fx::FxPill{.label = "Play",
                  .onTap = onPlay,
                  .icon = fx::namedIcon("play"),
                  .primary = true,
                  .height = 34,
                  .compact = true},
       fx::FxPill{
           .label = "Edit genres", .onTap = onEditGenres, .icon = fx::pencilIcon(), .height = 34, .compact = true},
       open}));
  return Panel{.child = view::Column{.children = std::move(rows), .cross = view::CrossAxis::stretch, .shrink = true}};
}

View ArtistReadout::build(view::Context&) const {
  View card = Box{.maxWidth = kPanelWidth, .child = panel};
  // Card and albums go into the layout callback by value, because it runs during layout, when this
  // view value may be gone.
  auto albums = this->albums;
  return view::LayoutBuilder{.builder = [card, albums](view::Context&, const view::Constraints& c) -> View {
    const double width = c.maxWidth;
    // An unbounded width would pass the fit test and then give an infinite strip, so it is ruled
    // out first. The strip appears from 400 + 16 + 168 = 584 upwards; at 583 the card stands
    // alone.
    if (!std::isfinite(width) || !stripFits(width) || albums.empty()) return card;
    // The panel sets the row's height; the strip takes exactly that height beside it.
    return view::PlaceAll{.children = {card, ArtistAlbums{.albums = albums}},
                          .layout = [width](view::Placer& placer, const view::Constraints& constraints) {
                            // The panel has to be laid out before the strip, whose height is read
                            // from the result.
                            const auto panel =
                                placer.layoutChild(0, view::Constraints::loose({kPanelWidth, constraints.maxHeight}));
                            const double strip = width - kPanelWidth - kStripGap;
                            // Tight, so the strip can take its maximum constraints as its exact
                            // size. A width of 700 leaves 284, which makes three columns.
                            placer.layoutChild(1, view::Constraints::tight({strip, panel.height}));
                            placer.positionChild(0, {0, 0});
                            // Placed from the panel's greatest width, not its actual one: the
                            // strip keeps its place even beside a narrower panel.
                            placer.positionChild(1, {kPanelWidth + kStripGap, 0});
                            return view::Size{width, panel.height};
                          }};
  }};
}

namespace {

// Keeps the scroll controller and the repaint handle across rebuilds, so that new constraints or a
// new album list do not start the scroll afresh.
class ArtistAlbumsState final : public view::State<ArtistAlbums> {
 protected:
  View build(view::Context&) override {
    auto albums = view().albums;
    // The layout callback holds the state weakly: a strong pointer would let a view that the state
    // built keep the state alive. Once the state is gone the callback yields an empty view.
    auto self = std::static_pointer_cast<ArtistAlbumsState>(shared_from_this());
    return view::LayoutBuilder{
        .builder = [albums, weak = std::weak_ptr(self)](view::Context&, const view::Constraints& c) -> View {
          auto state = weak.lock();
          if (!state) return View();
          return state->strip(albums, c.maxWidth, c.maxHeight);
        }};
  }

 private:
  View strip(const std::vector<kz::Album>& albums, double width, double height) {
    const auto layout = stripLayout(width, height, albums.size());
    // Rows that fit are aligned to the bottom left, so spare height is left above them. Each cover
    // is keyed by its album's id, not by its place in the list.
    if (!layout.scrolls) {
      std::vector<View> covers;
      covers.reserve(albums.size());
      for (const auto& album : albums)
        covers.push_back(View(Box{.width = layout.side, .height = layout.side, .child = AlbumCover{.album = album}})
                             .keyed(album->id));
      return Box{.align = view::Alignment::bottomLeft(),
                 .child = view::Wrap{.children = std::move(covers), .spacing = kCoverGap, .runSpacing = kCoverGap}};
    }
    // Made the first time the covers overflow and kept from then on, even if a later layout fits.
    // Scrolling calls fadesMoved, which asks for a repaint and not for a rebuild: the covers stay
    // as they are and the mask alone changes.
    if (!controller_) {
      controller_ = std::make_shared<fx::SmoothWheelController>();
      listening_ = controller_->listen([this] { fadesMoved(); });
    }
    const auto columns = layout.columns;
    const double side = layout.side;
    View grid = view::Scroll{.segments = {view::Grid{.count = albums.size(),
                                                     .metrics =
                                                         [columns, side](double) {
                                                           // The argument is ignored in favour of the columns
                                                           // and side worked out above, so the grid is laid out
                                                           // by the same numbers that decided it must scroll.
                                                           return view::GridMetrics{.columns = columns,
                                                                                    .cellWidth = side,
                                                                                    .cellHeight = side,
                                                                                    .columnGap = kCoverGap,
                                                                                    .rowGap = kCoverGap};
                                                         },
                                                     .builder = [albums](view::Context&, std::size_t i) -> View {
                                                       return View(AlbumCover{.album = albums[i]}).keyed(albums[i]->id);
                                                     }}},
                             .controller = controller_,
                             .scrollbar = false};
    // The grid paints into a group that the fades then mask: full opacity but for ramps at the ends scrolled from.
    return view::CustomPaint{
        .painter = [](view::Canvas& canvas, view::Size) { cairo_push_group(canvas.native()); },
        .foreground =
            [this, alive = std::weak_ptr(shared_from_this())](view::Canvas& canvas, view::Size size) {
              auto* cr = canvas.native();
              // Ends the group the painter pushed before the covers were drawn. It comes ahead of
              // every early return, because a group left open would swallow whatever is painted
              // next.
              cairo_pop_group_to_source(cr);
              double top = 0, bottom = 0;
              // The state is touched only after the weak pointer has shown it is still there.
              // Otherwise both fades stay 0 and the covers are drawn whole.
              if (alive.lock() && controller_)
                std::tie(top, bottom) =
                    stripFades(controller_->offset(), 0, controller_->maxOffset(), controller_->attached());
              // At most half the height, so the two ramps meet in the middle and never cross: a
              // strip 40 high gets 20 for each.
              const double depth = std::min(kFadeDepth, size.height / 2);
              // Without height the stops below would divide by zero, so the group is painted
              // unmasked.
              if (size.height <= 0 || depth <= 0) {
                cairo_paint(cr);
                return;
              }
              auto* mask = cairo_pattern_create_linear(0, 0, 0, size.height);
              // Only alpha counts in a mask. With a height of 200 and a top fade of 0.25, the
              // alpha starts at 0.75, reaches 1 at 28 / 200 = 0.14 and holds until 0.86; a full
              // bottom fade then takes it down to 0 at the edge.
              cairo_pattern_add_color_stop_rgba(mask, 0, 0, 0, 0, 1 - top);
              cairo_pattern_add_color_stop_rgba(mask, depth / size.height, 0, 0, 0, 1);
              cairo_pattern_add_color_stop_rgba(mask, 1 - depth / size.height, 0, 0, 0, 1);
              cairo_pattern_add_color_stop_rgba(mask, 1, 0, 0, 0, 1 - bottom);
              cairo_mask(cr, mask);
              // The pattern was created for this paint and is owned here, so it has to be released
              // on each one.
              cairo_pattern_destroy(mask);
            },
        .repaint = repaint_,
        .child = grid};
  }

  void fadesMoved() { repaint_->notify(); }

  // The handle through which the strip's painting is told to run again. It is shared as a pointer
  // to const, which is why notify is const.
  class Repaint final : public base::ChangeNotifier {
   public:
    void notify() const { notifyListeners(); }
  };

  std::shared_ptr<fx::SmoothWheelController> controller_;
  base::Subscription listening_;
  std::shared_ptr<const Repaint> repaint_ = std::make_shared<const Repaint>();
};

std::string coverTip(const kz::Album& album) {
  // Trimmed for the test alone: a title of nothing but spaces becomes "Unknown album", while a
  // real title is shown exactly as stored. With the year 1999 the first reads "Unknown album ·
  // 1999".
  const auto title = base::text::trimmed(album->title);
  std::string text = title.empty() ? "Unknown album" : album->title;
  if (album->year) text += " \u00B7 " + std::to_string(*album->year);
  return text;
}

// Has no fields of its own. It gives the callbacks something to hold weakly, through which they
// find the current context and album when they fire.
class AlbumCoverState final : public view::State<AlbumCover> {
 protected:
  View build(view::Context& context) override {
    const auto album = view().album;
    auto library = browse::combinedLibrary(context);
    std::optional<std::string> uri;
    if (library && album->thumb) uri = library->imageUri(*album->thumb, kCoverRequest);
    // The service is looked for first, so a tree without it shows the cover at full strength and
    // selectService is not called.
    const bool off =
        context.service<state::TurnedOff>() &&
        context.selectService<state::TurnedOff>([album](state::TurnedOff& t) { return t.albumOff(album); });
    auto self = std::static_pointer_cast<AlbumCoverState>(shared_from_this());
    const auto weak = std::weak_ptr(self);
    // A press can arrive after the cover has left the tree, hence the check that the state both
    // lives and is mounted before its context is used. The album is read from the view at that
    // moment, not from the one captured at build.
    const auto menuAt = [weak](view::Point at) {
      auto state = weak.lock();
      if (!state || !state->mounted()) return;
      auto& c = state->context();
      const auto& menu = shell::screensOf(c).albumMenu;
      // Where no album menu has been supplied, the press does nothing.
      if (menu) base::spawn(fx::showFxMenu(c, at, menu(c, state->view().album)));
    };
    View art = fx::FxArt{.uri = uri, .radius = 6, .icon = fx::discIcon(), .fade = true};
    if (off) art = view::Opacity{.opacity = kTurnedOffOpacity, .child = art};
    View face = view::Hover{
        .builder = [art](view::Context& c, bool hovered) -> View {
          if (!hovered) return art;
          const auto& fx = theme::fxOf(c);
          // The frame lies over the art in the same square, so hovering does not resize the
          // picture. An alpha of 179 out of 255 is about 70 %.
          return view::Stack{.children = {art, view::Positioned::fill(
                                                   Box{.radius = 6, .border = {1.5, fx.colors.text.withAlpha(179)}})},
                             .fit = view::StackFit::expand};
        },
        .cursor = view::Cursor::click};
    return fx::FxTip{.text = coverTip(album),
                     .side = fx::TipSide::right,
                     .child = fx::FxFocusable{.onTap =
                                                  [weak] {
                                                    auto state = weak.lock();
                                                    if (state && state->mounted())
                                                      album::showAlbumPeek(state->context(), state->view().album);
                                                  },
                                              .builder = [face, menuAt](view::Context& c, bool ring) -> View {
                                                // The focusable outside takes the plain tap; these
                                                // gestures add the long press and the secondary tap,
                                                // both opening the menu where the pointer is.
                                                View inner = view::Gestures{
                                                    .onLongPress = menuAt, .onSecondaryTap = menuAt, .child = face};
                                                return fx::withFocusRing(c, inner, ring, 6);
                                              },
                                              .label = coverTip(album)}};
  }
};

constexpr base::Duration kPanelChange{220};
/// How far below its place a panel coming in starts, as a share of its height.
constexpr double kPanelRise = 0.06;

/// The child shifted down by a share of its own height; painted and hit there, laid out as it is.
View lowered(double share, View child) {
  return view::PlaceAll{.children = {std::move(child)},
                        .layout = [share](view::Placer& placer, const view::Constraints& c) {
                          // Laid out before it is placed, since the shift is a share of the
                          // resulting height: a panel 300 high at 0.06 sits 18 lower. The size
                          // returned is the child's own, so its surroundings do not move.
                          const auto size = placer.layoutChild(0, c.loosened());
                          placer.positionChild(0, {0, size.height * share});
                          return size;
                        }};
}

// Drives both panels from one value, t, running from 0 to 1. While it runs, the old panel and the
// new one are layered; once it stops, the new one is left alone.
class PanelSwitchState final : public view::State<PanelSwitch> {
 protected:
  void init() override {
    // Starts at its end value, so the first content stands in place at once instead of rising in.
    change_ = std::make_unique<view::Animation>(context(), kPanelChange, 1.0);
    // Each notice rebuilds the layers. The one that finds the animation stopped also lets go of
    // the old panel, which would otherwise be held until the next switch.
    listening_ = change_->listen([this] {
      if (!change_->running()) outgoing_ = View();
      setState();
    });
  }
  void updated(const PanelSwitch& old) override {
    // With an equal key there is nothing to animate, and build reads the new child from the view.
    // With another key the transition starts over even in mid-run: the panel that was coming in
    // becomes the outgoing one, and the one before it is dropped.
    if (old.key == view().key) return;
    change_->setValue(0);
    // Set after the restart above, whose notice would drop it; an animation that ends at once drops it again.
    outgoing_ = old.child;
    outgoingKey_ = old.key;
    change_->forward();
  }
  View build(view::Context&) override {
    std::vector<View> layers;
    const double t = change_->value();
    // Added first, so it is painted beneath the incoming panel. It carries the key it had while
    // current, within the same nesting of opacity and shift, so it can be matched with its former
    // self.
    if (outgoing_ && change_->running())
      layers.push_back(
          View(view::Opacity{.opacity = 1 - t, .child = lowered(kPanelRise * t, outgoing_)}).keyed(outgoingKey_));
    // The incoming panel is eased while the outgoing one moves evenly: halfway, the old is at half
    // opacity and 3 % of its height down.
    const double in = view::curves::easeOut(t);
    layers.push_back(
        View(view::Opacity{.opacity = in, .child = lowered(kPanelRise * (1 - in), view().child)}).keyed(view().key));
    // Panels of different heights share their lower left corner during the change.
    return view::Stack{.children = std::move(layers), .align = view::Alignment::bottomLeft()};
  }

 private:
  std::unique_ptr<view::Animation> change_;
  base::Subscription listening_;
  View outgoing_;
  std::string outgoingKey_;
};

}  // namespace

std::shared_ptr<view::StateBase> PanelSwitch::createState() const { return base::make<PanelSwitchState>(); }
std::shared_ptr<view::StateBase> ArtistAlbums::createState() const { return base::make<ArtistAlbumsState>(); }
std::shared_ptr<view::StateBase> AlbumCover::createState() const { return base::make<AlbumCoverState>(); }

}  // namespace ui::genre_map
