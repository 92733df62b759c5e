/*
 * Shows a dialog in which the user searches for pictures, chooses one of the finds and downloads
 * it; the dialog's result is the downloaded bytes with their candidate, or nothing when it is
 * closed without a choice. search() starts a search and listens to it, and each notice from it
 * rebuilds the grid in results(). Tapping a tile only sets chosen_; use() then downloads that
 * candidate and close() hands it to the navigator. While downloading_ is set, the tiles and the
 * footer's buttons take no taps. Each tile asks the finder for its picture's size on its own.
 */
#include "ui/editors/artwork_picker.hpp"

#include <algorithm>

#include "artwork/artwork_finder.hpp"
#include "base/error.hpp"
#include "base/text.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/icons.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/text_input.hpp"
#include "ui/fx/tip.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/paint.hpp"
#include "view/picture.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"
#include "view/text_controller.hpp"

namespace ui::editors {

using artwork::ArtworkCandidate;
using artwork::ArtworkSearch;
using view::Box;
using view::Color;
using view::View;

namespace {

// Upper bounds of the dialog, not its fixed size: with few finds it shrinks to its content, and
// beyond the height its middle part scrolls.
constexpr double kMaxWidth = 720;
constexpr double kMaxHeight = 680;
constexpr double kTileWidth = 146;
// Only the width differs for wide tiles; both kinds share kTileHeight, so the lines of text below
// the pictures start level.
constexpr double kWideTileWidth = 260;
constexpr double kTileHeight = 146;
/// Between a find's source name and its size on one line.
constexpr double kNameGap = 6;
// The chosen tile's colours and the error text's colour are fixed here instead of coming from
// fx.colors, so they stay the same when the theme changes.
constexpr Color kChosenFrame = 0xFF7C4DFF;
constexpr Color kChosenName = 0xFFA68BFF;
constexpr Color kWarm = 0xFFFFB199;

std::string trimmed(const std::string& text) { return std::string(base::text::trim(text)); }

/// One find: its preview in a framed box, its source and size, its label and credit.
struct Tile {
  // Its fullUrl serves as the identity of a find: it decides when the size is asked for again,
  // which tile counts as chosen and which key the tile carries in the grid.
  ArtworkCandidate candidate;
  // May be null; the tile then shows no size.
  std::shared_ptr<artwork::ArtworkFinder> finder;
  bool wide = false;
  bool chosen = false;
  /// None while a download runs: the tile does not react.
  view::Action onTap;
  std::shared_ptr<view::StateBase> createState() const;
};

class TileState final : public view::State<Tile> {
 protected:
  void init() override { askSize(); }
  // The picker rebuilds its tiles on each notice from the search, on typing and on taps. Comparing
  // the URL keeps those rebuilds from asking for a size that is already known or on its way.
  void updated(const Tile& previous) override {
    if (previous.candidate.fullUrl != view().candidate.fullUrl) askSize();
  }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    const auto& c = view().candidate;
    const double width = view().wide ? kWideTileWidth : kTileWidth;
    std::string sizeText;
    // Three cases: "…" while the size is being read, "1200 × 1200" once it is known, and an empty
    // text when it could not be read, which drops the size from the tile.
    if (sizePending_) {
      sizeText = "\u2026";
    } else if (size_) {
      sizeText = std::to_string(size_->width) + " \u00D7 " + std::to_string(size_->height);
    }
    // The spoken name holds the source and the label, as in "source, label". Empty parts are left
    // out, so that no stray comma is read.
    std::vector<std::string> spoken;
    if (!c.source.empty()) spoken.push_back(c.source);
    if (!c.label.empty()) spoken.push_back(c.label);
    const bool chosen = view().chosen;
    // The hover builder runs after this method has returned, so it captures copies of the tile and
    // the picture instead of references to locals.
    const auto tile = view();
    View picture = view::Picture{
        .uri = c.previewUrl,
        .fit = view::Fit::cover,
        .radius = 7,
        .placeholder = Box{.fill = fx.colors.raised, .radius = 7},
        .failed = Box{.align = view::Alignment::center(),
                      .fill = fx.colors.raised,
                      .radius = 7,
                      .child = fx::FxIcon{.icon = fx::namedIcon("image"), .size = 22, .color = fx.colors.faint}}};
    std::vector<View> column;
    column.push_back(view::Hover{.builder = [tile, picture](view::Context& inner, bool hovered) -> View {
      const auto& f = theme::fxOf(inner);
      // Being chosen wins over hovering, and a tile without an action does not light up under the
      // pointer, so during a download the grid looks as inactive as it is.
      const Color frame = tile.chosen ? kChosenFrame : hovered && tile.onTap ? f.colors.border : f.colors.hairline;
      return view::AnimatedBox{.box = Box{.width = tile.wide ? kWideTileWidth : kTileWidth,
                                          .height = kTileHeight,
                                          .padding = view::Insets::all(2),
                                          .radius = 10,
                                          .border = view::Border{2, frame},
                                          .child = picture},
                               .duration = f.motion.hover};
    }});
    column.push_back(view::Gap{7});
    const auto nameStyle = fx.row.withSize(11.5).withWeight(600).withColor(chosen ? kChosenName : fx.colors.muted);
    const auto sizeStyle = fx.mono.withColor(fx.colors.faint);
    // A wide tile has the source's name and the size on one line; in a narrow one a long name ("Cover Art Archive")
    // beside a size would be cut, so there the size goes on the line below, in every tile alike so that their
    // lines stay level.
    const bool apart = !sizeText.empty() && !view().wide;
    // The name takes the width left over and is cut if need be, while a size beside it keeps its
    // full width.
    std::vector<View> line{view::Expanded{.child = view::Text{c.source, nameStyle, view::kSingleLineLeft}}};
    if (!sizeText.empty() && !apart) line.push_back(view::Text{sizeText, sizeStyle, view::kSingleLine});
    column.push_back(view::Row{.children = std::move(line), .gap = kNameGap, .cross = view::CrossAxis::center});
    if (apart) column.push_back(view::Text{sizeText, sizeStyle, view::kSingleLineLeft});
    if (!c.label.empty())
      column.push_back(view::Text{c.label, fx.row.withSize(11.5).withColor(fx.colors.faint), view::kSingleLineLeft});
    // The credit is held to a single line and may be cut there; the tip carries it in full.
    if (c.credit)
      column.push_back(fx::FxTip{
          .text = *c.credit,
          .side = fx::TipSide::bottom,
          .child = view::Text{*c.credit, fx.row.withSize(11).withColor(fx.colors.faint), view::kSingleLineLeft}});
    return Box{.width = width,
               .child = fx::FxFocusable{.onTap = view().onTap,
                                        .builder = [column](view::Context&, bool) -> View {
                                          return view::Column{
                                              .children = column, .cross = view::CrossAxis::stretch, .shrink = true};
                                        },
                                        .label = base::text::join(spoken, ", "),
                                        .selected = chosen}};
  }

 private:
  // Clears the old size first, so that a tile given another candidate shows "…" and not the size
  // of the previous picture. It sets the fields without setState and is called only from init and
  // updated.
  void askSize() {
    size_.reset();
    sizePending_ = true;
    base::spawn(readSize(view().finder, view().candidate));
  }

  // Takes its arguments by value, because the view may hold another candidate by the time the
  // answer comes. A missing finder and a failed read both end with no size, which still clears the
  // pending mark; without that the "…" would stay for good.
  base::Task<> readSize(std::shared_ptr<artwork::ArtworkFinder> finder, ArtworkCandidate candidate) {
    std::optional<artwork::PictureSize> size;
    if (finder) {
      try {
        size = co_await finder->sizeOf(candidate);
      } catch (...) {
        if (base::isCancelled(std::current_exception())) throw;
      }
    }
    // A late answer for a picture the tile no longer shows is dropped. Otherwise a slow read of
    // the first candidate could overwrite the size of the second.
    if (!mounted() || view().candidate.fullUrl != candidate.fullUrl) co_return;
    setState([&] {
      size_ = size;
      sizePending_ = false;
    });
  }

  std::optional<artwork::PictureSize> size_;
  bool sizePending_ = true;
};

std::shared_ptr<view::StateBase> Tile::createState() const { return base::make<TileState>(); }

/// The place-holder tile of the services still searching.
View searchingTile(view::Context& context, bool wide, const std::vector<std::string>& services) {
  const auto& fx = theme::fxOf(context);
  return Box{
      .width = wide ? kWideTileWidth : kTileWidth,
      .child = view::Column{
          .children = {Box{.height = kTileHeight,
                           .align = view::Alignment::center(),
                           .radius = 10,
                           .border = view::Border{2, fx.colors.hairline},
                           .child = fx::FxSpinner{.size = 18}},
                       view::Gap{7},
                       view::Text{"Searching\u2026", fx.row.withSize(11.5).withWeight(600), view::kSingleLineLeft},
                       view::Text{base::text::join(services, " \u00B7 "),
                                  fx.row.withSize(11.5).withColor(fx.colors.faint),
                                  {.maxLines = 2, .ellipsis = true, .align = view::TextAlign::left}}},
          .cross = view::CrossAxis::stretch,
          .shrink = true}};
}

class ArtworkPickerState final : public view::State<ArtworkPicker> {
 protected:
  void init() override {
    finder_ = context().service<artwork::ArtworkFinder>();
    settings_ = context().service<state::AppSettings>();
    artist_ = std::make_shared<view::TextController>(view().artist);
    album_ = std::make_shared<view::TextController>(view().album.value_or(""));
    // A change of the settings rebuilds the dialog, so turning the online search on or off swaps
    // the notice and the search fields. It does not start a search by itself; turnOn() does that.
    if (settings_) settingsChanged_ = settings_->listen([this] { setState(); });
    // Searches at once with the names handed in, but only when the settings are there and allow
    // it. With no settings service the fields are shown and the user has to start the search.
    if (settings_ && settings_->findArtworkOnline()) search();
  }

  void dispose() override {
    // Closing stops the running search; a download still running goes on, and its outcome is dropped.
    listening_.reset();
    // The subscription is dropped before the stop, so that a notice caused by stopping cannot call
    // setState on a state that is going away.
    if (search_) search_->stop();
    settingsChanged_.reset();
  }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    std::vector<View> body;
    if (settings_ && !settings_->findArtworkOnline()) {
      body.push_back(offNotice(context));
    } else {
      body.push_back(onlineSection(context));
    }
    const View header =
        Box{.padding = {24, 20, 16, 16},
            .child =
                view::Row{.children = {view::Expanded{
                                           .child = view::Column{.children = {view::Semantics{.role =
                                                                                                  view::Role::heading,
                                                                                              .label = title(),
                                                                                              .child = view::Text{title(),
                                                                                                                  theme::displayStyle(20, 26)}},
                                                                              view::Gap{2},
                                                                              view::Text{subtitle(), fx.small,
                                                                                         view::kSingleLineLeft}},
                                                                 .cross = view::CrossAxis::stretch,
                                                                 .shrink = true}},
                                       fx::FxIconButton{.icon = fx::crossIcon(),
                                                        .onTap = [this] { close(std::nullopt); },
                                                        .tooltip = "Close"}},
                          .gap = 12,
                          .cross = view::CrossAxis::start}};
    // Only this part scrolls; the header, the dividers and the footer stay in place. Being
    // flexible and shrinking, it takes no more height than its content needs, up to what the
    // dialog has left.
    const View scrolling = view::Flexible{
        .child =
            view::Scroll{.segments = {view::Piece{.child = Box{.padding = {24, 20, 24, 20},
                                                               .child = view::Column{.children = std::move(body),
                                                                                     .cross = view::CrossAxis::stretch,
                                                                                     .shrink = true}}}},
                         .shrink = true}};
    const View divider = Box{.height = 1, .fill = fx.colors.hairline};
    return fx::FxDialog{
        .child = Box{.maxWidth = kMaxWidth,
                     .maxHeight = kMaxHeight,
                     .child = view::Column{.children = {header, divider, scrolling, divider, footer(context)},
                                           .cross = view::CrossAxis::stretch,
                                           .shrink = true}},
        .label = title()};
  }

 private:
  bool isAlbum() const { return view().kind == kz::ItemKind::album; }

  std::string title() const { return view().background ? "Find a background" : "Find artwork"; }

  std::string subtitle() const {
    if (view().background) return "Wide photos of " + view().artist;
    if (isAlbum()) return "Album covers for " + view().album.value_or("");
    return "Photos of " + view().artist;
  }

  // Reads the fields as they stand now, not the names the dialog was opened with. Blanks alone do
  // not count as a name, and the album is required only when the picker is for an album.
  bool canSearch() const {
    if (trimmed(artist_->text()).empty()) return false;
    return !isAlbum() || !trimmed(album_->text()).empty();
  }

  std::optional<std::string> noBackgroundSource() const {
    if (!view().background) return std::nullopt;
    if (!finder_ || !finder_->browserAvailable())
      return "Backgrounds are searched for on Spotify, which needs Chrome, Edge, Brave or Chromium installed.";
    return "Backgrounds are searched for on Spotify, and Search Spotify too is off. Turn it on in Settings, Library, "
           "Artwork to look for one.";
  }

  // False both before the first search and after the last one has ended, since search_ is kept
  // when it is done.
  bool searching() const { return search_ && !search_->done(); }

  // Entry point for the first search, the Search pill, Enter in a field, "Try again" and turnOn().
  // It checks its own conditions and returns without a word when they do not hold, because Enter
  // can be pressed while the pill is inactive.
  void search() {
    if (!canSearch() || noBackgroundSource() || !finder_) return;
    const std::string artist = trimmed(artist_->text());
    const std::optional<std::string> album = isAlbum() ? std::optional(trimmed(album_->text())) : std::nullopt;
    // The old search loses its listener and is stopped before the new one takes its place. Two
    // searches would otherwise report to the same dialog.
    listening_.reset();
    if (search_) search_->stop();
    // The query is kept as text for the messages in results(), so that they name what was searched
    // even after the fields have been edited. The choice goes as well, since it belongs to the
    // finds being replaced.
    setState([&] {
      query_ = album ? artist + " \u00B7 " + *album : artist;
      search_ = view().background ? finder_->searchBackgrounds(artist) : finder_->search(album, artist);
      listening_ = search_->listen([this] { setState(); });
      chosen_.reset();
      error_.reset();
    });
  }

  base::Task<> turnOn() {
    // Keeps this state alive through the wait, so that mounted() can still be asked if the dialog
    // closes while the setting is being stored.
    auto held = std::static_pointer_cast<ArtworkPickerState>(shared_from_this());
    if (settings_) co_await settings_->setFindArtworkOnline(true);
    // Waits for the setting first and searches only if the dialog is still open.
    if (mounted()) search();
  }

  base::Task<> use() {
    // Allows one download at a time: a second call while downloading_ is set ends here, as does
    // one with nothing chosen.
    if (!chosen_ || downloading_ || !finder_) co_return;
    auto held = std::static_pointer_cast<ArtworkPickerState>(shared_from_this());
    // A copy, since a new search started from a text field during the download clears chosen_. The
    // bytes are then still returned with the candidate they belong to.
    const ArtworkCandidate candidate = *chosen_;
    setState([&] {
      downloading_ = true;
      error_.reset();
    });
    std::optional<std::string> failure;
    try {
      kz::Bytes bytes = co_await finder_->download(candidate);
      // On success downloading_ stays set on purpose of the flow: the dialog is closing, and its
      // buttons take no further taps. If it was closed meanwhile, the bytes are dropped.
      if (mounted()) close(PickedArtwork{.bytes = std::move(bytes), .candidate = candidate});
      co_return;
    } catch (const artwork::ArtworkSearchError& error) {
      // The finder's own errors are shown as worded; other errors get a sentence in front that
      // says what failed.
      failure = error.what();
    } catch (...) {
      if (base::isCancelled(std::current_exception())) throw;
      failure = "The image could not be downloaded: " + base::describe(std::current_exception());
    }
    if (!mounted()) co_return;
    // Clearing downloading_ makes the tiles and buttons work again, and chosen_ is untouched, so
    // the same picture can be tried once more.
    setState([&] {
      error_ = failure;
      downloading_ = false;
    });
  }

  void close(std::optional<PickedArtwork> picked) {
    // Guards against a second pop, which would close whatever lies beneath this dialog.
    if (!mounted()) return;
    if (picked) {
      // The popped value must have the type showArtworkPicker names in showFxDialog, PickedArtwork
      // itself and not the optional around it. The pop without a value stands for closing without
      // a choice.
      view::navigatorOf(context(), true).pop(std::move(*picked));
    } else {
      view::navigatorOf(context(), true).pop();
    }
  }

  View offNotice(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    return Box{
        .padding = view::Insets::all(18),
        .radius = 12,
        .border = view::Border{1, fx.colors.border},
        .child = view::Column{
            .children = {view::Row{
                             .children = {fx::FxIcon{
                                              .icon = fx::namedIcon("cloud"), .size = 18, .color = fx.colors.muted},
                                          view::Text{"Online search is off", fx.rowTitle}},
                             .gap = 10,
                             .cross = view::CrossAxis::center},
                         view::Gap{10}, view::Text{artwork::findArtworkOnlineHelp(), fx.row.withColor(fx.colors.muted)},
                         view::Gap{6},
                         view::Text{"You can turn it off again in Settings, Library, Artwork.",
                                    fx.row.withColor(fx.colors.muted)},
                         view::Gap{14},
                         view::Row{.children = {fx::FxPill{.label = "Turn on and search",
                                                           .onTap = [this] { base::spawn(turnOn()); },
                                                           .primary = true,
                                                           .height = 34}}}},
            .cross = view::CrossAxis::stretch,
            .shrink = true}};
  }

  View onlineSection(view::Context& context) {
    if (auto why = noBackgroundSource()) return message(context, *why, false);
    auto submit = [this](const std::string&) { search(); };
    // Typing changes no field of the state, but the rebuild asks canSearch() again, which turns
    // the Search pill on or off as names are entered or cleared.
    auto changed = [this](const std::string&) { setState(); };
    std::vector<View> row{view::Expanded{
        .child = fx::FxTextField{.controller = artist_, .label = "Artist", .onChanged = changed, .onSubmit = submit}}};
    if (isAlbum())
      row.push_back(view::Expanded{
          .child = fx::FxTextField{.controller = album_, .label = "Album", .onChanged = changed, .onSubmit = submit}});
    // Both pills hold the place; only the one that applies shows and takes the focus, so the row never jumps.
    const bool running = searching();
    // An opacity of 0 hides a pill but keeps its space; leaving it out of the semantics as well
    // keeps a screen reader from announcing it. The hidden pill has no action in either case:
    // Search gets one only when nothing runs, Stop only when something does.
    auto pill = [](fx::FxPill pill, bool shown) -> View {
      return view::ExcludeSemantics{.exclude = !shown,
                                    .child = view::Opacity{.opacity = shown ? 1.0 : 0.0, .child = pill}};
    };
    fx::FxPill searchPill{.label = "Search", .icon = fx::searchIcon(), .height = 38};
    if (!running && canSearch()) searchPill.onTap = [this] { search(); };
    fx::FxPill stopPill{.label = "Stop", .icon = fx::namedIcon("square"), .height = 38};
    if (running)
      stopPill.onTap = [this] {
        if (search_) search_->stop();
      };
    // The shown one lies on top, so that it takes the pointer.
    std::vector<View> pills{pill(searchPill, !running).keyed("search"), pill(stopPill, running).keyed("stop")};
    // Later children lie on top. The list starts as search, stop, which suits a running search;
    // otherwise the two change places. The keys let each pill keep its identity when its position
    // changes.
    if (!running) std::swap(pills[0], pills[1]);
    row.push_back(view::Stack{.children = std::move(pills), .align = view::Alignment::center()});
    return view::Column{.children = {view::Row{.children = std::move(row), .gap = 12, .cross = view::CrossAxis::end},
                                     view::Gap{16}, results(context)},
                        .cross = view::CrossAxis::stretch,
                        .shrink = true};
  }

  View results(view::Context& context) {
    // Nothing has been searched yet, so there is neither a grid nor a message.
    if (!search_) return View();
    const auto found = search_->found();
    // A message replaces the grid only when the search has ended with no finds. If it found
    // something and was then stopped or failed, the finds stay and can be used.
    if (search_->done() && found.empty()) {
      std::string text;
      bool retry = true;
      // The order matters: an error of the search as a whole comes before a stop by the user, and
      // both come before the plain "Nothing found".
      if (search_->error()) {
        text = search_->error()->what();
      } else if (search_->stopped()) {
        text = "Stopped before anything was found for \u201C" + query_ + "\u201D.";
      } else if (search_->failed().empty()) {
        text = "Nothing found for \u201C" + query_ + "\u201D. Check the spelling, or try a shorter name.";
        // Every service answered, so repeating the same query is not offered. In the other cases
        // another try may bring something, and "Try again" stays.
        retry = false;
      } else {
        text = "Nothing found for \u201C" + query_ + "\u201D. " + listOfNames(search_->failed()) +
               " could not be searched.";
      }
      return message(context, text, retry);
    }
    std::vector<View> tiles;
    for (const auto& candidate : found) {
      // Compared by URL, because the list is fetched anew on each build and chosen_ is a copy of
      // an earlier entry.
      const bool chosen = chosen_ && chosen_->fullUrl == candidate.fullUrl;
      view::Action tap;
      // Left empty during a download, so that the choice shown stays the one being fetched.
      if (!downloading_) tap = [this, candidate] { setState([&] { chosen_ = candidate; }); };
      // Keyed by URL, so that a tile's state, with the size it has read, stays with its find when
      // the list grows or changes order.
      tiles.push_back(
          View(
              Tile{
                  .candidate = candidate, .finder = finder_, .wide = view().background, .chosen = chosen, .onTap = tap})
              .keyed(candidate.fullUrl));
    }
    // Stays last in the grid until the search is done, and names the services that have not
    // answered yet.
    if (!search_->done()) tiles.push_back(searchingTile(context, view().background, search_->searching()));
    return view::Wrap{.children = std::move(tiles), .spacing = 14, .runSpacing = 16};
  }

  View message(view::Context& context, const std::string& text, bool retry) {
    const auto& fx = theme::fxOf(context);
    std::vector<View> column{view::Text{text, fx.row, {.align = view::TextAlign::center}}};
    if (retry) {
      column.push_back(view::Gap{12});
      column.push_back(view::Center{.child = fx::FxPill{.label = "Try again",
                                                        .onTap = [this] { search(); },
                                                        .icon = fx::namedIcon("refresh-cw"),
                                                        .height = 32,
                                                        .compact = true}});
    }
    return Box{.padding = {0, 18, 0, 18},
               .child = view::Column{.children = std::move(column), .cross = view::CrossAxis::center, .shrink = true}};
  }

  View footer(view::Context& context) {
    const auto& fx = theme::fxOf(context);
    View note;
    // The note has one place: an error takes it first, then the credit of the chosen picture, and
    // otherwise it is empty. use() and search() clear the error, which lets the credit show again.
    if (error_) {
      note = view::Text{*error_, fx.row.withSize(12).withColor(kWarm), {.maxLines = 2, .ellipsis = true}};
    } else if (chosen_ && chosen_->credit) {
      note = view::Text{*chosen_->credit + ". Credit the author if you share it.",
                        fx.row.withSize(12).withColor(fx.colors.faint),
                        {.maxLines = 2, .ellipsis = true}};
    }
    fx::FxPill cancel{.label = "Cancel"};
    // Cancel rests during a download, but the cross in the header still closes the dialog; the
    // download's outcome is then ignored.
    if (!downloading_) cancel.onTap = [this] { close(std::nullopt); };
    fx::FxPill confirm{.label = downloading_ ? "Downloading\u2026" : "Use this image", .primary = true};
    if (chosen_ && !downloading_) confirm.onTap = [this] { base::spawn(use()); };
    // The footer has its own fill, so its lower corners are rounded like the dialog's; square ones
    // would stick out.
    return Box{
        .padding = {24, 14, 24, 14},
        .fill = fx.colors.base,
        .corners = view::Radii{0, 0, fx.radii.dialog, fx.radii.dialog},
        .child = view::Row{.children = {view::Expanded{.child = note}, cancel, View(confirm).keyed("picker.use")},
                           .gap = 8,
                           .cross = view::CrossAxis::center}};
  }

  std::shared_ptr<artwork::ArtworkFinder> finder_;
  std::shared_ptr<state::AppSettings> settings_;
  std::shared_ptr<view::TextController> artist_;
  std::shared_ptr<view::TextController> album_;
  // Null until the first search starts, then the latest one, running or ended.
  std::shared_ptr<ArtworkSearch> search_;
  // Belongs to the search in search_ and is replaced along with it.
  base::Subscription listening_;
  base::Subscription settingsChanged_;
  std::string query_;
  std::optional<ArtworkCandidate> chosen_;
  bool downloading_ = false;
  std::optional<std::string> error_;
};

}  // namespace

// No names give an empty text, one gives itself, and three give "A, B and C". Unlike andList, it
// names them all however many there are.
std::string listOfNames(const std::vector<std::string>& names) {
  if (names.size() < 2) return names.empty() ? std::string() : names.front();
  std::vector<std::string> head(names.begin(), names.end() - 1);
  return base::text::join(head, ", ") + " and " + names.back();
}

std::shared_ptr<view::StateBase> ArtworkPicker::createState() const { return base::make<ArtworkPickerState>(); }

// Ends when the dialog has closed, with no value if nothing was picked. The builder holds its own
// copies of the arguments, so it does not rely on the caller's strings.
base::Task<std::optional<PickedArtwork>> showArtworkPicker(view::Context& context, std::string artist,
                                                           kz::ItemKind kind, std::optional<std::string> album,
                                                           bool background) {
  co_return co_await fx::showFxDialog<PickedArtwork>(
      context, [artist, kind, album, background](view::Context&) -> View {
        return ArtworkPicker{.kind = kind, .artist = artist, .album = album, .background = background};
      });
}

}  // namespace ui::editors
