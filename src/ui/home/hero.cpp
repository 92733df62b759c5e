/*
 * Builds Home's top card from layers: the cover wall at the back, then a shade, then the text with
 * figures, scan line and buttons. What it shows comes from HomeMemory and not from the state
 * object, so a newly created hero can draw the last record at once. A fetch starts when the
 * library, generation or selection differs from the last one asked for; its result is written to
 * the memory, whose change signal rebuilds the card. The folder scan is listened to separately and
 * rebuilds the figures alone.
 */
#include "ui/home/hero.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "app/local_folders.hpp"
#include "backends/local/local_backend.hpp"
#include "books/book_rules.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "playback/player_service.hpp"
#include "state/library_listings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/counted_text.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/home/cover_wall.hpp"
#include "ui/home/cover_wall_view.hpp"
#include "ui/home/library_view.hpp"
#include "ui/play/shuffle_everything.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/text.hpp"

namespace ui::home {

using view::Box;
using view::Color;
using view::View;

namespace {

constexpr double kMinHeight = 224;
constexpr double kRadius = 12;
constexpr double kTextWidth = 520;
constexpr double kTextShare = 0.6022222222222222;
constexpr double kPadding = 40;
/// The text's least width, and the card width below which the padding shrinks.
constexpr double kNarrowText = 400;
constexpr double kRoomyCard = 720;
/// Below this card width the padding shrinks once more, so that the title keeps its words whole.
constexpr double kSmallCard = 400;
constexpr double kSmallPadding = 20;
/// Where the shade starts and ends, as parts of the text's share (0.38 and 0.78 of a wide card).
constexpr double kShadeStart = 0.38 / kTextShare;
constexpr double kShadeEnd = 0.78 / kTextShare;
// Books are filtered out after loading, so fewer than fifteen albums may be left for the recently
// added button.
constexpr int kRecent = 15;
constexpr std::size_t kRecentPlayed = 8;
constexpr double kFiguresGap = 18;
// The no-break spaces keep "one shuffle away." together on one line.
constexpr const char* kTitle = "Everything you own, one\u00A0shuffle\u00A0away.";

/// What the figures line shows of a record.
struct Figures {
  /// A record has arrived.
  bool record = false;
  std::int64_t total = 0;
  // Music albums only; books have been taken out of this count.
  std::size_t albums = 0;
  /// "from" and the libraries' names.
  std::string from;
};

/// The title's size, and the least it shrinks to in a narrow card: below 11 times its size in width its longest
/// word would break.
constexpr double kTitleSize = 38;
constexpr double kTitleLeast = 24;
constexpr double kTitleWidths = 11;

// A width of 330 gives 330 / 11 = 30. From 418 up the size stays at 38, and from 264 down it stays
// at 24. An unbounded or zero width says nothing about the room, so it gets the full size.
double titleSize(double width) {
  if (!std::isfinite(width) || width <= 0) return kTitleSize;
  return std::clamp(width / kTitleWidths, kTitleLeast, kTitleSize);
}

/// Swallows the pointer where nothing lies above it, so that covers under the text cannot be clicked while the
/// buttons laid over it still can (a barrier around the text would keep the pointer from them too).
View noTaps(double width) {
  return view::Positioned{
      .left = 0, .top = 0, .bottom = 0, .width = width, .child = view::Barrier{.absorb = true, .child = Box{}}};
}

// A coroutine that outlives its caller's statement, so library and selection are taken by value
// and live in its frame. All three loads are requested before the first is awaited. If one of them
// throws there is no record at all, never a partly filled one.
base::Task<HeroRecord> fetchRecord(std::shared_ptr<core::CombinedBackend> library, int generation,
                                   kz::LibraryFilter selection) {
  // The list the library's screens share: a read of its own would keep a second copy of every album here.
  auto albums = state::LibraryListings::of(library, generation)->albums(selection);
  auto recent = library->recentlyAdded(selection, kRecent);
  auto total = library->trackTotal(selection);
  HeroRecord record;
  record.albums = co_await albums;
  record.recent = co_await recent;
  record.total = co_await total;
  co_return record;
}

/// The scan's line under the figures, or nothing.
struct ScanStatus {
  // Must be set: build reads it without a check, and figuresLine adds this view only when there is
  // a local backend.
  std::shared_ptr<backends::local::LocalBackend> local;
  // The collection is known to hold no tracks. During a scan this line then stands alone, so it
  // drops the 6 of padding that parts it from the figures.
  bool empty = false;
  View build(view::Context& context) const {
    const auto& fx = theme::fxOf(context);
    const auto style = fx.row.withSize(13.5).withColor(fx.colors.muted);
    // With no scan running, only the error of a scan is worth a line; without one the view is
    // empty.
    if (!local->scanning()) {
      if (!local->scanError()) return View();
      return Box{.padding = {0, 6, 0, 0},
                 .child = view::Text{*local->scanError() + ". Settings \u203A Sources has the details.",
                                     style.withColor(fx.colors.warn),
                                     {.maxLines = 2, .ellipsis = true}}};
    }
    const auto count = local->filesSeen();
    const auto& name = local->scanName();
    std::string text;
    const auto& id = local->scanLibraryId();
    // A scan may have no library id, or one that is not among the listed libraries. Only a listed
    // library that still has no tracks gets the "Scanning" text, which counts songs. Other scans
    // count files, and updating() chooses between "Updating" and "Checking".
    const bool known = id && std::any_of(local->libraries().begin(), local->libraries().end(),
                                         [&](const kz::Library& l) { return l.id == *id; });
    if (known && local->trackCountFor(*id) == 0)
      text = "Scanning " + name.value_or("your folder") + " \u00B7 " + fx::countedText(count, "song", "songs") +
             " found so far. They show up here when the scan is done.";
    else if (local->updating())
      text = "Updating " + name.value_or("your folders") + " \u00B7 " + fx::countedText(count, "file", "files");
    else
      text = "Checking " + name.value_or("your folders") + " for changes \u00B7 " +
             fx::countedText(count, "file", "files");
    return Box{
        .padding = {0, empty ? 0.0 : 6.0, 0, 0},
        .child = view::Row{
            .children = {fx::ProgressRing{.size = 12, .stroke = 1.5, .color = fx.colors.accentSoft}, view::Gap{10},
                         view::Flexible{.child = view::Text{text, style, {.maxLines = 2, .ellipsis = true}}}},
            .shrink = true}};
  }
};

class HeroState final : public view::State<Hero> {
 protected:
  void init() override {
    // Listening starts before the fetch, so that even a load that lands right away redraws the
    // card.
    listening_ = view().memory->listen([this] { setState(); });
    fetch();
  }
  // Runs for every new Hero value, but fetch returns early while the key is the same.
  void updated(const Hero&) override { fetch(); }

  View build(view::Context& context) override {
    const auto& fx = theme::fxOf(context);
    auto& hero = view().memory->hero;
    // A failed fetch hides the last record without erasing it. While a fetch for a new key is
    // still running, failed is false, so the previous record stays on the card until the new one
    // lands.
    const auto record = hero.failed ? std::optional<HeroRecord>() : hero.last;
    auto appState = context.service<app::AppState>();
    std::shared_ptr<backends::local::LocalBackend> local;
    // Without a local backend this stays null, and the card has neither a scan line nor a listener
    // for it.
    if (appState && appState->combined() && appState->combined()->local()) local = appState->folders().localFolders();

    books::LibraryIds bookLibraries = libraryView(context, false).bookLibraries;
    std::vector<kz::Album> counted, recentMusic;
    if (record) {
      // The album count and the recently added button leave books out, while the track total is
      // shown as the backend gave it.
      counted = books::musicAlbums(record->albums.vector(), bookLibraries);
      recentMusic = books::musicAlbums(record->recent.vector(), bookLibraries);
      // The pool is made again only when the record brings another album list. Other rebuilds,
      // such as those after a change signal, hand the wall the pool it already has.
      if (!hero.poolSource || !hero.poolSource->sameAs(record->albums)) {
        hero.poolSource = record->albums;
        hero.pool = poolFor(record->albums);
      }
    }
    // No record means an empty pool and so no wall layer; the pool in the memory is left as it is.
    const auto pool = record ? hero.pool : kz::AlbumList();

    std::vector<std::string> names;
    for (const auto& library : view().library->libraries())
      if (!view().selection || view().selection->contains(library.id)) names.push_back(library.name);

    const auto library = view().library;
    const auto selection = view().selection;
    // A collection that holds nothing yet promises no shuffle: the card says so and leads to where music is added.
    const Figures shown{.record = record.has_value(),
                        .total = record ? record->total : 0,
                        .albums = counted.size(),
                        .from = fromNames(names)};
    // A total of 0 counts as empty only once a record has arrived; before that it just means not
    // known yet, and the usual title and buttons stay.
    const bool empty = shown.record && shown.total == 0;

    // The figures follow the folder scan without rebuilding the card.
    View figures = figuresLine(context, shown, nullptr);
    if (local)
      figures = view::Listen{.notifier = local,
                             .builder = [shown, local](view::Context& c) { return figuresLine(c, shown, local); }};

    const std::string title = empty ? fx::kEmptyCollectionTitle : kTitle;
    // The title is measured in a layout builder because its size follows the width left inside the
    // text's padding, which is known only during layout.
    View text = view::Column{
        .children = {fx::FxLabel{.text = "Your whole collection"},
                     view::LayoutBuilder{.builder =
                                             [title, style = fx.display.withHeight(1.05)](
                                                 view::Context&, const view::Constraints& room) {
                                               return View(view::Text{title, style.withSize(titleSize(room.maxWidth))});
                                             }},
                     figures,
                     view::Wrap{
                         .children = empty ? emptyButtons(context) : playButtons(library, selection, recentMusic),
                         .spacing = 10,
                         .runSpacing = 10}},
        .gap = 16,
        .cross = view::CrossAxis::start,
        .shrink = true};

    // Later layers lie above earlier ones, so the wall has to go in first. It is inset by 1 to
    // leave the card's border visible, and its corners are rounded by 12 - 2 = 10 to sit within
    // the card's own.
    std::vector<View> layers;
    if (!pool.empty())
      layers.push_back(view::Positioned{
          .left = 1,
          .top = 1,
          .right = 1,
          .bottom = 1,
          .child = view::Clip{
              .radii = view::Radii::all(kRadius - 2),
              .child = CoverWall{
                  .library = library, .scope = selectedText(selection, "*"), .pool = pool, .memory = view().memory}}});
    const Color card = fx.colors.raised;
    // On a narrow card the text takes more of it, and the shade that keeps it readable moves along.
    layers.push_back(view::LayoutBuilder{.builder = [text, card](view::Context&, const view::Constraints& constraints) {
      // A card 1000 wide keeps the share of about 0.602, so the text gets 602 with padding 40. At
      // 500 the share is 400 / 500 = 0.8, which gives 400 with padding 28. At 360 the quotient
      // exceeds 1 and is capped, so the text takes the full 360 with padding 20.
      const double width = constraints.maxWidth;
      const double share =
          std::isfinite(width) && width > 0 ? std::min(1.0, std::max(kTextShare, kNarrowText / width)) : kTextShare;
      const double padding = width < kSmallCard ? kSmallPadding : width < kRoomyCard ? kPadding * 0.7 : kPadding;
      // The order matters for the pointer: the shade lets it through, noTaps above it stops it
      // over the text's share, and the row on top still gets it for its buttons. Covers to the
      // right of that share can be clicked. At a share of 0.8 the shade starts to fade at about
      // 0.50 of the card, and its end, about 1.04, is capped at 1.
      return View(view::Stack{
          .children = {view::Positioned::fill(view::Barrier{
                           .ignore = true,
                           .child = Box{.gradient = view::Gradient{.from = view::Alignment::centerLeft(),
                                                                   .to = view::Alignment::centerRight(),
                                                                   .stops = {{std::min(0.9, share * kShadeStart), card},
                                                                             {std::min(1.0, share * kShadeEnd),
                                                                              card.withOpacity(0.1)}}}}}),
                       noTaps(width * share),
                       view::Row{.children = {Box{.width = width * share,
                                                  .minHeight = kMinHeight,
                                                  .padding = view::Insets::all(padding),
                                                  .align = view::Alignment::centerLeft(),
                                                  .child = Box{.maxWidth = kTextWidth, .child = text}}},
                                 .cross = view::CrossAxis::stretch}}});
    }});
    return view::Semantics{.label = "Your whole collection",
                           .child = Box{.minHeight = kMinHeight,
                                        .fill = card,
                                        .radius = kRadius,
                                        .border = {1, fx.colors.border},
                                        .clip = true,
                                        .child = view::Stack{.children = std::move(layers)}}};
  }

 private:
  /// "Shuffle everything" (enabled until a record says there is nothing to shuffle) and "Play recently added".
  std::vector<View> playButtons(const std::shared_ptr<core::CombinedBackend>& library,
                                const kz::LibraryFilter& selection, const std::vector<kz::Album>& recentMusic) {
    // The player and the toast host are looked up when the button is pressed, not when the card is
    // built; without a player the press does nothing.
    view::Action shuffle = [this, library, selection] {
      if (auto player = this->context().service<playback::PlayerService>())
        base::spawn(play::shuffleEverything(player, library, selection, fx::toastHostOf(this->context())));
    };
    // Stays empty when there is no recent music, and the pill is then built without an action.
    view::Action playRecent;
    if (!recentMusic.empty())
      playRecent = [this, library, recentMusic] {
        runPlay(this->context(), fx::PlayAction::play, albumTracks(library, recentMusic, kRecentPlayed),
                "Recently added");
      };
    return {
        fx::FxPill{.label = "Shuffle everything",
                   .onTap = shuffle,
                   .icon = fx::namedIcon("shuffle"),
                   .prominent = true,
                   .height = 42},
        fx::FxPill{.label = "Play recently added", .onTap = playRecent, .icon = fx::namedIcon("play"), .height = 42}};
  }

  /// Over an empty collection, the way to where music is added (and libraries are switched on).
  static std::vector<View> emptyButtons(view::Context& context) {
    // The opener can be empty, and then the card shows no button at all.
    auto open = browse::sourcesOpener(context);
    if (!open) return {};
    return {fx::AddMusicButton{.onTap = std::move(open), .prominent = true, .height = 42}};
  }

  // Picks one of four states. Empty and not scanning gives the message; no record and no scan
  // gives a gap that holds the line's place; a scan with no tracks known leaves the room to the
  // scan line; otherwise the numbers are shown, as in "1 track · 1 album · from Music". It is
  // static, so the scan listener can call it with copies and needs no pointer to the state.
  static View figuresLine(view::Context& context, const Figures& shown,
                          const std::shared_ptr<backends::local::LocalBackend>& local) {
    const auto& fx = theme::fxOf(context);
    const bool scanning = local && local->scanning();
    const auto& [record, total, albums, from] = shown;
    std::vector<View> lines;
    if (record && total == 0 && !scanning) {
      lines.push_back(view::Text{fx::kEmptyCollectionMessage,
                                 fx.row.withSize(13.5).withColor(fx.colors.muted),
                                 {.maxLines = 3, .ellipsis = true}});
    } else if (!record || (scanning && total == 0)) {
      if (!scanning) lines.push_back(view::Gap{kFiguresGap});
    } else {
      const auto style = fx.row.withSize(13.5).withColor(fx.colors.muted);
      const auto figure = theme::monoAt(13, fx.colors.text, 500);
      std::vector<view::Span> spans = {{fx::groupedNumber(total), figure},
                                       {total == 1 ? " track \u00B7 " : " tracks \u00B7 "},
                                       {fx::groupedNumber(static_cast<std::int64_t>(albums)), figure},
                                       {albums == 1 ? " album" : " albums"}};
      if (!from.empty()) spans.push_back({" \u00B7 " + from});
      lines.push_back(view::RichText{.spans = std::move(spans), .style = style, .options = view::kSingleLine});
    }
    if (local) lines.push_back(ScanStatus{.local = local, .empty = record && total == 0});
    return view::Column{.children = std::move(lines), .cross = view::CrossAxis::start, .shrink = true};
  }

  void fetch() {
    auto& hero = view().memory->hero;
    const auto key = heroKey(view().library.get(), view().generation, view().selection);
    // The key is stored before the load ends and also stays after a failure, so rebuilds neither
    // start a second load nor retry a failed one.
    if (hero.key == key) return;
    hero.key = key;
    hero.loading = true;
    hero.failed = false;
    // The number tells apart fetches that share a key: going from selection A to B and back to A
    // starts three, and only the third may land, though the first has the same key.
    const auto generation = ++hero.fetch;
    base::spawn(land(fetchRecord(view().library, view().generation, view().selection), view().memory, generation));
  }

  // Lands in the memory even when the hero has gone; a newer fetch wins.
  static base::Task<> land(base::Task<HeroRecord> load, std::shared_ptr<HomeMemory> memory, std::uint64_t fetch) {
    std::optional<HeroRecord> record;
    try {
      // An exception leaves record empty, which is how the failure is told from a result below.
      record = co_await load;
    } catch (const std::exception&) {
    }
    // Checked after the wait, since a newer fetch may have begun meanwhile. An outdated load
    // leaves before touching loading, which by then speaks for the newer one.
    if (memory->hero.fetch != fetch) co_return;
    memory->hero.loading = false;
    if (record)
      memory->hero.last = std::move(record);
    else
      memory->hero.failed = true;
    // Comes last, so that listeners find the flags and the record already settled.
    memory->changed();
  }

  // Kept for as long as the state lives, as the callback it stands for uses this.
  base::Subscription listening_;
};

}  // namespace

std::shared_ptr<view::StateBase> Hero::createState() const { return std::make_shared<HeroState>(); }

std::string fromNames(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  return "from " + core::ids::andList(names);
}

// The library counts by its address, not by its content, so another library object always makes
// another key. With no selection and generation 3 the key ends in ":3:*".
std::string heroKey(const core::CombinedBackend* library, int generation, const kz::LibraryFilter& selection) {
  return fmt::format("{}:{}:{}", static_cast<const void*>(library), generation, selectedText(selection, "*"));
}

}  // namespace ui::home
