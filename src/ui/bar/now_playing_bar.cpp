/*
 * Lays out the now-playing bar: cover and lines at the left, transport and seek row in the centre,
 * format tag and buttons at the right. The bar's build gathers settings and services, then a
 * layout builder turns the available width into a budget that fixes the centre's width and decides
 * which buttons fit. Pieces that show the track select their own part of the player service, so
 * the bar itself depends only on whether something plays. Actions of the left side hold its state
 * weakly and check that it is still mounted before they use its context.
 */
#include "ui/bar/now_playing_bar.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "base/text.hpp"
#include "cast/cast_controller.hpp"
#include "core/combined_backend.hpp"
#include "core/combined_ids.hpp"
#include "eq/eq_controller.hpp"
#include "eq/ui/eq_bar_button.hpp"
#include "eq/ui/eq_format_tag.hpp"
#include "eq/ui/eq_levelling_card.hpp"
#include "playback/player_service.hpp"
#include "state/app_settings.hpp"
#include "state/ratings_store.hpp"
#include "theme/fx_theme.hpp"
#include "ui/album/album_screen.hpp"
#include "ui/bar/cast_button.hpp"
#include "ui/bar/seek_row.hpp"
#include "ui/bar/track_roll.hpp"
#include "ui/bar/transport_row.hpp"
#include "ui/bar/volume_controls.hpp"
#include "ui/books/book_controls.hpp"
#include "ui/books/book_now.hpp"
#include "ui/browse/credit_links.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/command_hint.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/format_badge.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/item_rating.hpp"
#include "ui/fx/labels.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/scrolling.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/tip.hpp"
#include "ui/play/shuffle_everything.hpp"
#include "ui/shell/screens.hpp"
#include "ui/tracks/item_menus.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace ui::bar {

using state::PlaybarButton;
using view::View;

namespace {

constexpr double kBarHeight = 62;
constexpr double kInset = 12;
constexpr double kCentreGap = 28;
constexpr double kCoverRadius = 6;
constexpr double kCoverGap = 14;
constexpr double kLineGap = 3;
constexpr double kStarsGap = 10;
// Least width of the left side that still has room for the stars. The budget and the left side
// both test against it inclusively: 254 shows them, 253 does not.
constexpr double kStarsRoom = 254;
constexpr double kButtonGap = 12;
constexpr double kBarButton = 32;
constexpr double kReach = 8;
constexpr double kTagShift = 4.5;
constexpr base::Duration kTagResize{700};

/// What the left side shows of the player service; it rebuilds only when this changes, never on a position report.
/// The rest of the bar reads only what it shows itself, so that a track change rebuilds the pieces that change.
struct Playing {
  std::optional<playback::QueueEntry> entry;
  std::optional<books::Book> book;
  std::optional<int> chapter;
  friend bool operator==(const Playing&, const Playing&) = default;
};

// The chapter counts only while a book plays, so a chapter index reported beside a plain track
// cannot cause a rebuild.
Playing playingOf(const playback::PlayerService& p) {
  return {.entry = p.currentEntry(), .book = p.book(), .chapter = p.book() ? p.chapterIndex() : std::nullopt};
}

std::optional<kz::Track> trackOf(const playback::PlayerService& p) {
  if (auto entry = p.currentEntry()) return entry->track;
  return std::nullopt;
}

/// The settings the bar reads; a change of any other setting rebuilds nothing.
struct BarSettings {
  // These defaults are what the bar uses when there is no settings service: stars and format
  // shown, no button hidden.
  bool stars = true;
  bool format = true;
  std::vector<PlaybarButton> hidden;
  friend bool operator==(const BarSettings&, const BarSettings&) = default;
  // The list holds exceptions, so a button that is not named in it is shown.
  bool shows(PlaybarButton button) const { return std::find(hidden.begin(), hidden.end(), button) == hidden.end(); }
};

BarSettings settingsOf(view::Context& context) {
  if (!context.service<state::AppSettings>()) return {};
  return context.selectService<state::AppSettings>([](state::AppSettings& s) {
    BarSettings out{.stars = s.playbarStars(), .format = s.playbarFormat()};
    for (const auto& button : s.playbarHidden()) out.hidden.push_back(button);
    return out;
  });
}

/// The chapter changes with the position, not with the service's notices: the book's second line follows the
/// position, and changes its text only when the chapter does.
struct BookLineText {
  std::shared_ptr<playback::PlayerService> service;
  view::TextStyle style;
  View build(view::Context&) const {
    const auto player = service;
    const auto shown = style;
    // The builder ignores the two time values and asks the player for the line itself; progress
    // serves only as a clock here, with a step of one second.
    return PlaybackProgress{.service = service,
                            .builder = [player, shown](view::Context&, Micros, Micros) -> View {
                              // The player may have left the book before this view is replaced, so
                              // each build checks again and shows nothing in that case.
                              if (!player->book()) return View();
                              return view::Text{audiobooks::BookNow::nowBookLine(*player).value_or(""), shown,
                                                view::kSingleLine};
                            },
                            .step = [](Micros) { return Micros(std::chrono::seconds(1)); }};
  }
};

/// Its child's width glides to each new width over 700 ms, anchored at the left, without clipping.
struct GlidingWidth {
  View child;
  std::shared_ptr<view::StateBase> createState() const;
};

// Learns the child's width during layout and glides the width it reports to its parent, while the
// child itself is laid out at full size. Neighbours therefore move smoothly, and the child may
// reach beyond the reported box during a glide.
class GlidingWidthState final : public view::State<GlidingWidth> {
 protected:
  void init() override {
    run_ = std::make_shared<view::Animation>(context(), kTagResize, 1);
    listening_ = run_->listen([this] {
      if (mounted()) setState();
    });
  }

  View build(view::Context&) override {
    const double t = run_->curved(view::curves::bezier(0.4, 0.0, 0.2, 1.0));
    // Halfway along the curve, a glide from 100 to 160 shows 130. If the child then turns out 120
    // wide, the next glide sets off from 130, the width on show, and not from 160, so nothing
    // jumps.
    const double shownWidth = from_ + (to_ - from_) * t;
    return view::PlaceAll{.children = {view().child},
                          .layout = [this, shownWidth](view::Placer& placer, const view::Constraints& limits) {
                            // Loosened limits let the child report the width it wants instead of a
                            // minimum imposed by the parent.
                            const auto size = placer.layoutChild(0, limits.loosened());
                            placer.positionChild(0, {0, 0});
                            // The target is renewed before the run is asked for its state, so that
                            // a glide begun in this layout already counts for the width reported
                            // here.
                            if (size.width != to_) retarget(size.width, shownWidth);
                            const double width = run_->running() ? shownWidth : size.width;
                            return limits.constrain({width, size.height});
                          }};
  }

 private:
  void retarget(double width, double shownWidth) {
    // The first width is taken over at once, as there is nothing to glide from. With reduced
    // motion each later width is taken over in the same way.
    if (!seen_ || view::reduceMotion(context())) {
      seen_ = true;
      from_ = to_ = width;
      return;
    }
    from_ = shownWidth;
    to_ = width;
    // The run goes back to its start because from_ and to_ now describe a new glide; otherwise it
    // would go on from wherever the last one stood.
    run_->setValue(0);
    run_->forward();
  }

  std::shared_ptr<view::Animation> run_;
  base::Subscription listening_;
  // Both ends of the glide are written during layout and read by the next build.
  double from_ = 0;
  double to_ = 0;
  bool seen_ = false;
};

std::shared_ptr<view::StateBase> GlidingWidth::createState() const { return std::make_shared<GlidingWidthState>(); }

/// The last button: the window takes the whole screen, or gives it back; it follows the window however it got there.
struct FullScreenButton {
  std::shared_ptr<view::StateBase> createState() const;
};

// Keeps no full-screen flag of its own: a press only asks the host to toggle, and the host's
// notice then redraws the button from what the host reports.
class FullScreenButtonState final : public view::State<FullScreenButton> {
 protected:
  void init() override {
    listening_ = context().stage().host().windowStateChanged().listen([this] {
      if (mounted()) setState();
    });
  }

  View build(view::Context& c) override {
    // The tap action keeps this plain pointer, so the stage has to outlive the button.
    view::Stage* stage = &c.stage();
    const bool on = stage->host().fullscreen();
    const std::string label = on ? "Leave full screen" : "Full screen";
    return fx::FxIconButton{.icon = fx::namedIcon(on ? "shrink" : "expand"),
                            .onTap = [stage] { stage->host().toggleFullscreen(); },
                            .tooltip = label,
                            .pressed = on,
                            .box = kBarButton};
  }

 private:
  base::Subscription listening_;
};

std::shared_ptr<view::StateBase> FullScreenButton::createState() const {
  return std::make_shared<FullScreenButtonState>();
}

/// The format tag of the playing track, each part rolling over with the track.
struct BarFormatTag {
  std::shared_ptr<playback::PlayerService> service;
  bool equalizer = false;

  View build(view::Context& context) const {
    const auto track =
        context.selectService<playback::PlayerService>([](playback::PlayerService& p) { return trackOf(p); });
    if (!track) return View(view::Box{.width = 0});
    auto roll = [service = service](const std::string& key, View piece) -> View {
      return TrackRoll{.service = service, .value = key, .child = std::move(piece)};
    };
    View shown;
    // Where there is an equalizer its own tag takes the badge's place; both get the same roll, so
    // their parts change in the same manner.
    if (equalizer) {
      shown = eq::ui::EqFormatTag{.track = *track, .roll = roll};
    } else {
      auto badge = fx::FormatBadge::track(*track, 10.5, true);
      badge.roll = roll;
      shown = badge;
    }
    return view::Transform::translate(-kTagShift, 0, GlidingWidth{.child = shown});
  }
};

/// The bar's lime count pill on the queue button.
View countBadge(view::Context& context, std::size_t count) {
  const auto& fx = theme::fxOf(context);
  // Height and least width are both 12 and the radius is 6, so a narrow count sits in a circle,
  // while a wider one, with 3 px on each side, stretches it into a pill.
  return view::Box{
      .height = 12,
      .minWidth = 12,
      .padding = view::Insets::horizontal(3),
      .align = view::Alignment::center(),
      .fill = fx.colors.limeFill,
      .radius = 6,
      .child = view::Text{std::to_string(count), theme::monoAt(9, fx.colors.limeInk, 500), {.wrap = false}}};
}

/// The queue button, with the count of what comes next.
struct QueueButton {
  view::Action onTap;
  bool shown = false;

  View build(view::Context& context) const {
    // Selects only the number, so reordering what comes next without changing its length leaves
    // the button as it is.
    const auto queued =
        context.selectService<playback::PlayerService>([](playback::PlayerService& p) { return p.nextUp().size(); });
    return fx::FxIconButton{.icon = fx::namedIcon("list-music"),
                            .onTap = onTap,
                            .tooltip = fx::commandTip(context, "Queue", "view.queue"),
                            .label = "Queue",
                            .pressed = shown,
                            .box = kBarButton,
                            .active = queued > 0,
                            .badge = queued > 0 ? countBadge(context, queued) : View()};
  }
};

/// The left side: cover, title, second line and stars, each in a roll of its own, and the item's menu.
struct BarLeft {
  std::shared_ptr<playback::PlayerService> service;
  // Width the budget grants this side; it is used only to decide whether the stars fit.
  double side = 0;
  bool stars = true;
  std::shared_ptr<view::StateBase> createState() const;
};

class BarLeftState final : public view::State<BarLeft> {
 protected:
  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    const auto& left = view();
    const auto service = left.service;
    const auto app = c.service<app::AppState>();
    const auto library = app ? app->library() : nullptr;
    const auto playing =
        c.selectService<playback::PlayerService>([](playback::PlayerService& p) { return playingOf(p); });
    const std::optional<kz::Track> track = playing.entry ? std::optional(playing.entry->track) : std::nullopt;
    const auto& book = playing.book;
    const auto art = artFor(library.get(), track ? &*track : nullptr);
    const bool opened = track && core::ids::isOpenedItem((*track)->id);

    // The album that cover and title lead to. A book yields one only if it has files, and a track
    // only if it has an album id and is not an opened item. Otherwise it stays empty and neither
    // of them can be pressed.
    std::optional<kz::Album> album;
    if (book) {
      if (!book->files.empty()) album = book->asAlbum();
    } else if (track && (*track)->albumId && !opened) {
      album = kz::Album::ofTrack(*track);
    }
    // The actions below outlive this build, so they hold the state weakly and ask it for its
    // context only when they run.
    auto weak = std::weak_ptr<BarLeftState>(std::static_pointer_cast<BarLeftState>(shared_from_this()));
    // Gives a null action when there is no album; the code below tests for that to decide whether
    // the cover and title react at all.
    auto openAlbum = [weak, album](std::optional<std::string> select) -> view::Action {
      if (!album) return nullptr;
      return [weak, album, select] {
        if (auto held = weak.lock(); held && held->mounted()) album::goToAlbum(held->context(), *album, select);
      };
    };
    const auto onCover = openAlbum(std::nullopt);
    // A track's title passes the track's id along to the album page; the cover and a book's title
    // pass none.
    const auto onTitle = openAlbum(book || !track ? std::nullopt : std::optional((*track)->id));

    View cover =
        view::Box{.width = kBarHeight,
                  .height = kBarHeight,
                  .child = fx::FxArt{.uri = art, .radius = kCoverRadius, .icon = fx::namedIcon("eighth-note")}};
    if (onCover) {
      // The title opens the same page, so the cover alone is its Tab stop.
      cover = fx::FxFocusable{
          .onTap = onCover,
          .builder = [cover](view::Context& c, bool ring) { return fx::withFocusRing(c, cover, ring, kCoverRadius); },
          .label = "Open " + (*album)->title};
    } else {
      // With nothing to open, the cover is presented as a plain image and is no Tab stop.
      cover = view::Semantics{.role = view::Role::image, .label = "Cover", .child = cover};
    }

    const std::string title = audiobooks::BookNow::nowTitle(*service).value_or("Nothing playing");
    View titleView =
        view::Text{title, fx.body.withWeight(600).withColor(track || book ? fx.colors.text : fx.colors.faint),
                   view::kSingleLineLeft};
    if (onTitle) titleView = view::Tap{.onTap = onTitle, .child = titleView};

    const auto lineStyle = fx.cardSub.withColor(fx.colors.muted);
    View second;
    std::string secondKey;
    if (book) {
      second = BookLineText{.service = service, .style = lineStyle};
      // The key holds the book's line as of this build. A chapter reached by mere playing is drawn
      // by BookLineText without a new key.
      secondKey = "book " + audiobooks::BookNow::nowBookLine(*service).value_or("");
    } else if (track) {
      // A title made up of blanks counts as none after trimming, so it adds no empty extra to the
      // credits.
      const std::string albumTitle(base::text::trim((*track)->albumTitle));
      // The bar's line is no part of a row or card, so the keyboard reaches its names itself.
      browse::ArtistCredits credits{.track = *track,
                                    .style = lineStyle,
                                    .onArtist =
                                        [weak](const kz::Artist& artist) {
                                          if (auto held = weak.lock(); held && held->mounted())
                                            base::spawn(browse::openArtist(held->context(), artist));
                                        },
                                    .tabStop = true};
      if (!albumTitle.empty()) {
        credits.extra = (*track)->albumTitle;
        // Shares the cover's action, which is null when the track names an album that cannot be
        // opened; the title is then shown without an action.
        credits.onExtra = onCover;
      }
      second = credits;
      // Two tracks with the same artist and album get the same key. The line break keeps the two
      // names apart, so "AB" with "C" differs from "A" with "BC".
      secondKey = (*track)->artistName + "\n" + albumTitle;
    } else {
      second = play::IdleLine{.style = lineStyle};
      secondKey = "nothing";
    }

    // Each piece passes a value of its own: the cover its URI, the title its text, the second line
    // its key, the stars their number. Moving on within an album can thus change the title's value
    // and leave the cover's as it was.
    auto roll = [service](std::string value, View child) -> View {
      return TrackRoll{.service = service, .value = std::move(value), .child = std::move(child)};
    };
    std::vector<View> row = {
        roll(art.value_or(""), cover), view::Gap{kCoverGap},
        view::Flexible{
            .child = view::Column{.children = {roll(title, titleView), view::Gap{kLineGap}, roll(secondKey, second)},
                                  .cross = view::CrossAxis::start,
                                  .shrink = true}}};
    // Books never show stars, even when the setting is on and the side is wide enough.
    if (left.stars && track && !book && left.side >= kStarsRoom) {
      const auto ratings = c.service<state::RatingsStore>();
      const std::string id = (*track)->id;
      const auto fallback = (*track)->rating;
      // The store is asked by id, with the track's own rating as the fallback. Without a store
      // that rating is used directly, or 0 if the track has none.
      const double rating = ratings ? c.selectService<state::RatingsStore>([id, fallback](state::RatingsStore& store) {
        return store.ratingOf(id, fallback);
      })
                                    : fallback.value_or(0);
      row.push_back(view::Gap{kStarsGap});
      // The number only serves as the roll's value; ItemRating gets the id and the fallback, not
      // this number.
      row.push_back(
          roll(fmt::format("{}", rating), fx::ItemRating{.id = id, .fallback = fallback, .size = 14, .gap = 2}));
    }
    View content = view::Row{.children = std::move(row), .cross = view::CrossAxis::center};
    // With nothing playing there is no item to offer a menu for, so the row goes out without the
    // gestures.
    if (!track && !book) return content;
    auto menu = [weak](view::Point at) {
      auto held = weak.lock();
      if (!held || !held->mounted()) return;
      held->openMenu(at);
    };
    return view::Gestures{.onLongPress = menu, .onSecondaryTap = menu, .child = content};
  }

 private:
  // Asks the service again what is playing, since that may have changed after the build that
  // attached the gesture.
  void openMenu(view::Point at) {
    const auto service = view().service;
    if (!service) return;
    auto weak = std::weak_ptr<BarLeftState>(std::static_pointer_cast<BarLeftState>(shared_from_this()));
    // Looks the bar's context up at the moment it is called, because the menu can still be open
    // when the bar has gone.
    tracks::NavigatorFor navigator = [bar = view::ContextRef(context())] { return bar.get(); };
    if (service->book()) {
      // The book's menu listens to the service and can be made anew while it is open; the track's
      // menu further down is made once, for the track current at the press.
      fx::MenuOptions options{.listenable = service};
      options.rebuild = [weak, service, navigator]() -> std::optional<std::vector<fx::FxMenuEntry>> {
        auto held = weak.lock();
        // Once the bar is gone there is no context to build entries from, so the list comes back
        // empty.
        if (!held || !held->mounted()) return std::vector<fx::FxMenuEntry>{};
        return audiobooks::bookMenu(held->context(), service, navigator);
      };
      base::spawn(fx::showFxMenu(context(), at, audiobooks::bookMenu(context(), service, navigator), options));
      return;
    }
    const auto track = service->current();
    if (!track) return;
    base::spawn(fx::showFxMenu(context(), at, tracks::nowPlayingMenu(context(), *track, navigator)));
  }
};

std::shared_ptr<view::StateBase> BarLeft::createState() const { return std::make_shared<BarLeftState>(); }

}  // namespace

// Asks for the same size whoever calls, so the bar and NowPlayingArt arrive at the same URI for a
// track of the same backend. Without a backend, a track or a thumb there is no cover.
std::optional<std::string> artFor(const core::CombinedBackend* backend, const kz::Track* track) {
  if (!backend || !track || !(*track)->thumb) return std::nullopt;
  return backend->imageUri(*(*track)->thumb, kNowPlayingArtSize);
}

// Only a URI that starts with "file:" or "/" gets a decode width of its own. For any other the
// result is none, and HeldArt then falls back to kNowPlayingArtSize.
std::optional<int> artDecodeWidth(const std::optional<std::string>& uri) {
  if (uri && (uri->starts_with("file:") || uri->starts_with("/"))) return kNowPlayingDecodeWidth;
  return std::nullopt;
}

// Shares out the width. `full` is what a side needs with every button, `least` what it needs with
// the fewest, and `a` is what remains after the insets and the two centre gaps. The centre gives
// way first, from 620 down to 400, then the wide buttons go, and only after that does the centre
// shrink on towards 320.
BarBudget barBudget(double width, bool equalizer, bool eqButton, bool cast) {
  const double c = (equalizer ? 30 : 0) + (eqButton ? 48 : 0);
  const double b = cast ? 44 : 0;
  const double full = 352 + c + b;
  const double least = 168 + c;
  const double a = width - 2 * kInset - 2 * kCentreGap;
  // With equalizer, its button and cast at a width of 1440: c is 78, b is 44, full is 474 and a is
  // 1360. The centre gets 1360 - 948 = 412 and each side exactly 474, so the bar is still wide.
  double centre = std::clamp(a - 2 * full, 400.0, 620.0);
  // At 900 with the same options, a is 820 and a centre of 400 would leave sides of 210, below the
  // least of 246. The centre becomes 820 - 492 = 328, and each side gets its 246. The upper bound
  // is at least 400 here, so it cannot fall below the lower bound of 320.
  if ((a - centre) / 2 < least) centre = std::clamp(a - 2 * least, 320.0, centre);
  BarBudget out;
  out.centre = centre;
  out.side = (a - centre) / 2;
  out.wide = full <= out.side;
  // At 880 with all options the centre stops at 320 and the sides get 240, less than the 246
  // needed, so the equalizer's button is dropped.
  out.equalizer = eqButton && least <= out.side;
  out.starsRoom = out.side >= kStarsRoom;
  // The slider takes what the side has left beyond its least content. In a wide bar it always
  // reaches 92, because full exceeds least by 4 + 88 + 92 plus the cast button's 44.
  out.slider = std::clamp(out.side - least - 4 - (out.wide ? b + 88 : 0), 0.0, 92.0);
  // Below 48 the slider goes altogether: with all options a width of 1000 leaves 10 and gives 0,
  // while 1100 leaves 60 and keeps it.
  if (out.slider < 48) out.slider = 0;
  out.gap = TransportRow::gapFor(centre);
  return out;
}

View NowPlayingBar::build(view::Context& context) const {
  const auto service = context.service<playback::PlayerService>();
  if (!service) return View();
  // Whether a track plays, and not which: the pieces that show the track read it themselves.
  const bool hasTrack = context.selectService<playback::PlayerService>(
      [](playback::PlayerService& p) { return p.currentEntry().has_value(); });
  const auto settings = settingsOf(context);
  // The selected value is dropped on purpose; selecting it makes the bar rebuild when another
  // library takes over.
  if (auto app = context.service<app::AppState>())
    context.selectService<app::AppState>([](app::AppState& a) { return a.library().get(); });
  const auto& screens = shell::screensOf(context);
  // An unset callback counts as not waiting, so the bar is then fully usable.
  const bool waiting = screens.waitingOnSources && screens.waitingOnSources(context);
  // Members are copied into locals because the layout builder captures by value and may run when
  // this view object no longer exists.
  const auto onQueueTap = onQueue;
  const auto onLyricsTap = onLyrics;
  const bool lyricsOn = lyricsShown;
  const bool queueOn = queueShown;
  // A hidden visualizer button reaches the transport row as an empty action.
  const auto visualizerTap = settings.shows(PlaybarButton::visualizer) ? onVisualizer : view::Action();
  const bool visualizerOn = visualizerShown;
  // The controller's presence alone selects the equalizer's tag; its button also needs the
  // controller's own setting.
  const bool equalizer = context.service<eq::EqController>() != nullptr;
  const bool eqButton =
      equalizer && context.selectService<eq::EqController>([](eq::EqController& e) { return e.playerBarButton(); });
  // A hidden or unavailable cast button claims no room in the budget, which leaves the 44 px to
  // the others.
  const bool castAllowed =
      context.service<cast::CastController>() != nullptr && settings.shows(PlaybarButton::speakers);

  return view::LayoutBuilder{.builder = [=](view::Context& c, const view::Constraints& limits) -> View {
    // An unbounded width cannot be shared out, so a fixed one stands in for it.
    const double width = std::isfinite(limits.maxWidth) ? limits.maxWidth : 1440;
    const auto budget = barBudget(width, equalizer, eqButton, castAllowed);

    View left = fx::Unavailable{.off = waiting,
                                .child = BarLeft{.service = service, .side = budget.side, .stars = settings.stars}};

    View centre = fx::Unavailable{
        .off = waiting,
        .child = view::Column{
            .children = {view::Center{.child = TransportRow{.service = service,
                                                            .gap = budget.gap,
                                                            .showShuffle = settings.shows(PlaybarButton::shuffle),
                                                            .showRepeat = settings.shows(PlaybarButton::repeat),
                                                            .onVisualizer = visualizerTap,
                                                            .visualizerShown = visualizerOn}},
                         view::Gap{6}, SeekRow{.service = service}},
            .cross = view::CrossAxis::stretch,
            .shrink = true}};

    std::vector<View> right;
    View tag = hasTrack && settings.format ? View(BarFormatTag{.service = service, .equalizer = equalizer})
                                           : View(view::Box{.width = 0});
    // The tag is centred in whatever the buttons leave over. This stretch stays even when the tag
    // is empty, which keeps the buttons at the right end.
    right.push_back(view::Expanded{.child = view::Center{.child = tag}});
    right.push_back(view::Gap{kButtonGap});
    // The equalizer's button is greyed while a speaker plays, and works while the library waits on a source.
    if (budget.equalizer) {
      right.push_back(eq::ui::NotOnSpeaker{.child = eq::ui::EqBarButton{}});
      right.push_back(view::Gap{kButtonGap});
    }
    // Collects the buttons that are greyed together while the library waits on a source. Cast and
    // volume are added outside this group and keep working.
    std::vector<View> inert;
    if (budget.wide && onLyricsTap && settings.shows(PlaybarButton::lyrics)) {
      inert.push_back(fx::FxIconButton{.icon = fx::namedIcon("mic-vocal"),
                                       .onTap = onLyricsTap,
                                       .tooltip = fx::commandTip(c, "Lyrics", "view.lyrics"),
                                       .label = "Lyrics",
                                       .pressed = lyricsOn,
                                       .box = kBarButton,
                                       .active = lyricsOn});
    }
    // The queue button depends on neither the width nor the settings, so this group is never
    // empty.
    inert.push_back(QueueButton{.onTap = onQueueTap, .shown = queueOn});
    // Stays empty when the setting hides it, and the test further down then leaves out its gap as
    // well.
    View volume;
    if (settings.shows(PlaybarButton::volume))
      volume = eq::ui::LevellingHover{.service = service,
                                      .control = [service, slider = budget.slider](view::Context&, bool) -> View {
                                        return VolumeControl{.service = service, .sliderWidth = slider};
                                      }};
    View fullScreen;
    if (budget.wide && settings.shows(PlaybarButton::fullscreen)) fullScreen = FullScreenButton{};

    std::vector<View> waitingPart;
    // A gap goes before each button but the first, so the row has no stray gap when the lyrics
    // button is missing.
    for (std::size_t i = 0; i < inert.size(); ++i) {
      if (i > 0) waitingPart.push_back(view::Gap{kButtonGap});
      waitingPart.push_back(inert[i]);
    }
    right.push_back(fx::Unavailable{.off = waiting, .child = view::Row{.children = waitingPart, .shrink = true}});
    if (budget.wide && castAllowed) {
      right.push_back(view::Gap{kButtonGap});
      right.push_back(CastButton{});
    }
    if (volume) {
      right.push_back(view::Gap{kButtonGap});
      right.push_back(volume);
    }
    if (fullScreen) {
      right.push_back(view::Gap{kButtonGap});
      right.push_back(fx::Unavailable{.off = waiting, .child = fullScreen});
    }

    // The two expanded sides share what the centre and gaps leave. The budget reckons with 12 px
    // of padding at each end, whereas a wide bar has 5 at the right, so its sides come out
    // slightly wider than budgeted, never narrower.
    View row = view::Row{.children = {view::Expanded{.child = left}, view::Gap{kCentreGap},
                                      view::Box{.width = budget.centre, .child = centre}, view::Gap{kCentreGap},
                                      view::Expanded{.child = view::Row{.children = std::move(right),
                                                                        .cross = view::CrossAxis::center}}},
                         .cross = view::CrossAxis::center};
    // 62 + 4 + 12 = 78: the padding of 4 above and 12 below leaves the row exactly the cover's
    // height.
    return view::Box{.height = kBarHeight + 4 + kInset,
                     .padding = {kInset, 4, budget.wide ? 5.0 : kInset, kInset},
                     .fill = theme::fxOf(c).colors.window,
                     .child = fx::HitReach{.reach = {0, 0, kReach, 0}, .child = row}};
  }};
}

}  // namespace ui::bar
