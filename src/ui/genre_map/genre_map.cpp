/*
 * Shows the genre map as a page part and connects it to input, playback and navigation. The view
 * state keeps one MapState, which holds the data, selection, dive and camera; gestures go into it,
 * and it asks back through hooks for rebuilds, keyboard focus, tickers and the building of a dive.
 * A build reads it to lay the painted map, the breadcrumb and the corner panel over each other,
 * while camera changes repaint the canvas without a build. The panels' buttons come back here to
 * dive, play or open pages, and playing gathers its tracks through tracksOfAlbums().
 */
#include "ui/genre_map/genre_map.hpp"

#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/app_state.hpp"
#include "base/async.hpp"
#include "base/task.hpp"
#include "base/worker.hpp"
#include "core/combined_backend.hpp"
#include "shell/play_actions.hpp"
#include "theme/fx_theme.hpp"
#include "ui/browse/navigation.hpp"
#include "ui/fx/labels.hpp"
#include "ui/genre_map/genre_map_state.hpp"
#include "ui/genre_map/genre_painter.hpp"
#include "ui/genre_map/genre_panels.hpp"
#include "ui/info/artist_genres.hpp"
#include "ui/shell/screens.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/pinch.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/surroundings.hpp"
#include "view/ticker.hpp"
#include "view/velocity.hpp"

namespace ui::genre_map {
namespace {

using view::Box;
using view::View;

constexpr double kOverlayInset = 24, kCrumbLeft = 32, kCrumbTop = 4;

// The name shown for a genre: its first spelling, or the node's own name when it has none. `genre`
// must be a valid index into the graph's nodes; it is not checked.
const std::string& nameOf(const GenreMapData& data, int genre) {
  const auto& node = data.graph().nodes()[static_cast<std::size_t>(genre)];
  return node.spellings.empty() ? node.name : node.spellings.front();
}

constexpr base::Duration kAmbientBeat{33};

// `map_` exists from init() to dispose(). Callbacks that can arrive outside that span test it
// first, and those of the page's buttons go through later().
class GenreMapViewState final : public view::State<GenreMap> {
 protected:
  // The map is made first because the tickers call it without a test. Its hooks reach the tickers
  // through the members, and run() passes over one that is not made yet. The data goes in last,
  // when tickers, motion setting and text scale are in place.
  void init() override {
    auto& c = context();
    map_ = std::make_unique<MapState>(MapState::Hooks{.rebuild = [this] { setState(); },
                                                      .takeFocus =
                                                          [this] {
                                                            // The handle has no element until the focusable is
                                                            // built, and the empty page has none at all, so a
                                                            // request for focus may find nothing and is then
                                                            // dropped.
                                                            if (auto* e = focus_.element(); e && e->focusNode())
                                                              e->focusNode()->request(false);
                                                          },
                                                      .onShift =
                                                          [this] {
                                                            // Read from the view at the time of the call, so a
                                                            // callback brought by a later update is the one
                                                            // used.
                                                            if (view().onShift) view().onShift();
                                                          },
                                                      .frames = [this](bool on) { run(ticker_, on); },
                                                      .ambient = [this](bool on) { run(ambient_, on); },
                                                      .buildDive =
                                                          [](std::shared_ptr<const GenreMapData> data, int genre) {
                                                            // The worker's function holds its own share of the
                                                            // data and the genre by value. It touches nothing of
                                                            // this state, so the page may close or change its
                                                            // data while the dive is being built.
                                                            return base::runInWorker(
                                                                [data, genre] { return System::build(*data, genre); });
                                                          }});
    ticker_ = std::make_unique<view::Ticker>(c, [this](base::Duration t) { map_->tick(t); });
    // The idle turn's beat is a ticker too, so that it rests with the page when the page is not shown.
    ambient_ = std::make_unique<view::Ticker>(c, [this](base::Duration) { map_->ambientTick(); });
    ambient_->setInterval(kAmbientBeat);
    map_->setSurroundings(view::reduceMotion(c), true);
    // The desktop's animation setting and whether the window is in front are read again when they change.
    auto& around = view::Surroundings::of(c);
    map_->setResumed(around.resumed());
    motionChanged_ = around.onMotionChanged([this] {
      if (map_) map_->setSurroundings(view::reduceMotion(context()), true);
    });
    resumedChanged_ = around.onResumedChanged([this] {
      if (map_) map_->setResumed(view::Surroundings::of(context()).resumed());
    });
    // The painter's texts follow the desktop's text scaling; the cached layouts were made at the old one.
    textScale_ = around.textScale();
    // The new scale and the emptied cache belong to one state change: the build that follows gives
    // the painter the new scale, and no layout made at the old one is left for it to find.
    textScaleChanged_ = around.onTextScaleChanged([this] {
      if (!map_) return;
      setState([this] {
        textScale_ = view::Surroundings::of(context()).textScale();
        map_->labelCache().clear();
      });
    });
    map_->setData(view().data);
    // Runs alongside the page: the map is built without sprites at first and is built again when
    // they have loaded.
    base::spawn(loadSprites());
  }

  void dependenciesChanged() override {
    if (map_) map_->setSurroundings(view::reduceMotion(context()), true);
  }

  // Just the data is handed over; `onShift`, `topInset` and `genrePage` are read from view() where
  // they are needed and so follow an update by themselves.
  void updated(const GenreMap&) override { map_->setData(view().data); }

  // The order matters. First the subscriptions end, so no desktop change comes in; then the
  // tickers, whose callbacks use `map_` untested; the map goes last. Sprites still loading and
  // actions made by later() find `map_` null afterwards and do nothing.
  void dispose() override {
    motionChanged_.reset();
    resumedChanged_.reset();
    textScaleChanged_.reset();
    ticker_.reset();
    ambient_.reset();
    map_.reset();
  }

  // Without data or genres the build stops at the empty page. The helpers below rely on this:
  // areaLabel(), breadcrumb() and overlay() use the data without testing it.
  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    if (!map_->data() || map_->data()->graph().nodes().empty())
      return fx::FxEmpty{.title = "No genres", .message = "Genre tags on your albums show up here as a map."};
    // From back to front: the map fills the stack, and the breadcrumb and the corner content lie
    // over it, so they get a press before the map does.
    std::vector<View> layers{mapArea(c, fx)};
    // On the surface breadcrumb() answers an empty view, and no layer is added.
    if (auto crumb = breadcrumb(); crumb) layers.push_back(std::move(crumb));
    // The corner's content keeps its own width, so that the painter knows how far it reaches.
    layers.push_back(view::Positioned{
        .left = kOverlayInset,
        .right = kOverlayInset,
        .bottom = kOverlayInset,
        .child = Box{.align = view::Alignment::bottomLeft(),
                     .child = View(PanelSwitch{.key = overlayKey(), .child = overlay()}).withHandle(corner_)}});
    return View(view::Focusable{.onKey =
                                    [this](const view::KeyEvent& e) {
                                      // True only for an Escape press that the map made use of;
                                      // with nothing left to close or leave, the key stays free
                                      // for whatever surrounds the map.
                                      return e.action == view::KeyAction::down && e.key == "Escape" && map_->escape();
                                    },
                                .builder = [layers](view::Context&, bool, bool) -> View {
                                  return view::Stack{.children = layers, .fit = view::StackFit::expand};
                                },
                                .tabStop = false})
        .withHandle(focus_);
  }

 private:
  /// The stars and everything the map area takes: scroll, hover, taps and drags, with its name and cursor.
  View mapArea(view::Context&, const theme::FxTheme& fx) {
    auto style = fx.mono.withSize(10.5);
    style.tracking = 1.3;
    auto& m = *map_;
    // Set only for an artist's panel within a dive; a genre's panel on the surface does not count.
    const bool panelOpen = m.system() && m.selected();
    // The plain values are those of this build, so a new hover or selection needs another build to
    // be seen. What changes between builds, the fade and the corner's reach, is given as functions
    // that the painter can ask while it paints.
    const MapPainter painter(MapPainter::Inputs{.scene = m.scene(),
                                                .sprites = m.sprites(),
                                                .camera = m.camera(),
                                                .fade = [this] { return map_ ? map_->fade() : 1.0; },
                                                .fading = [this] { return map_ ? map_->fading() : Fading::none; },
                                                .hover = m.hover(),
                                                .selected = m.selected(),
                                                .glow = &m.glow(),
                                                .labels = &m.labelCache(),
                                                .style = style,
                                                .reduceMotion = m.reduceMotion(),
                                                .textScaler = textScale_,
                                                .topInset = view().topInset,
                                                .panelOpen = panelOpen,
                                                .cornerRight = [this] { return cornerRight(); },
                                                .onLabelsWaiting = later([](GenreMapViewState& s) {
                                                  // After the frame: the frame ticker is not started mid-paint.
                                                  s.context().afterFrame(
                                                      s.later([](GenreMapViewState& t) { t.map_->labelsWaiting(); }));
                                                })});
    // The camera is the repaint source: when it notifies, the canvas is painted again with the
    // painter of the last build.
    View canvas = view::CustomPaint{.painter =
                                        [this, painter](view::Canvas& canvas, view::Size size) {
                                          if (!map_) return;
                                          // The size is known only here, so the map learns its
                                          // area at each paint, before the painter draws for that
                                          // same size.
                                          map_->setArea(size, view().topInset);
                                          painter.paint(canvas, size);
                                        },
                                    .repaint = m.camera()};
    // A drag wins over a hovered body, so the closed hand stays while the map is dragged across
    // bodies.
    const auto cursor = m.dragging() ? view::Cursor::grabbing : m.hover() ? view::Cursor::click : view::Cursor::grab;
    // A tap brings no position of its own. onPress, which comes before it, stores the pressed
    // point in `pressedAt_`, already in the area's coordinates.
    View input = view::Gestures{.onTap = [this] { map_->tap(pressedAt_); },
                                .onDragStart =
                                    [this](view::Point position) {
                                      // Samples of the last drag would falsify the speed at
                                      // release, so the tracker starts again with this one. Of the
                                      // speed measured, dragEnd() gets the horizontal part.
                                      velocity_.reset();
                                      velocity_.add(position);
                                      map_->dragStart();
                                    },
                                .onDragUpdate =
                                    [this](view::Point delta, view::Point position) {
                                      velocity_.add(position);
                                      map_->dragUpdate(delta);
                                    },
                                .onDragEnd = [this] { map_->dragEnd(velocity_.velocity().x); },
                                .onPress = [this](view::Point position) { pressedAt_ = local(position); },
                                .child = std::move(canvas)};
    // Around the taps and drags, which take the hit for the whole area: inside them the painting would take none,
    // and neither hover nor cursor would reach the map.
    input = view::MouseRegion{.onExit = [this] { map_->leave(); },
                              .onHover = [this](view::Point p) { map_->hoverAt(p); },
                              .cursor = cursor,
                              .child = std::move(input)};
    // A pinch runs through the same calls as a drag, with no movement and a scale instead. It ends
    // with a speed of 0, so letting go of a pinch hands on no sideways motion.
    input = view::PinchListener{.onStart = [this] { map_->dragStart(); },
                                .onUpdate = [this](double scale) { map_->dragUpdate({}, scale, true); },
                                .onEnd = [this] { map_->dragEnd(0); },
                                .child = std::move(input)};
    // Each scroll over the map is reported as handled, so a scrolling page around it does not move
    // as well.
    input = view::PointerListener{.onScroll =
                                      [this](const view::PointerEvent& e, view::Point) {
                                        map_->wheel(e.scrollY);
                                        return true;
                                      },
                                  .child = std::move(input)};
    // The handle sits on the outermost view of the area. local() and cornerRight() measure from
    // its rectangle, so a wrapper that added an offset inside it would shift the taps.
    return View(view::Semantics{.label = areaLabel(), .child = std::move(input)}).withHandle(area_);
  }

  /// How far the hint or panel in the bottom-left corner reaches into the map area, after the last layout.
  double cornerRight() const {
    // Both rectangles are in window coordinates: a corner ending at 384 over an area starting at
    // 60 reaches 324 into it. Before both are mounted, or while the corner has no width, the
    // answer is 0.
    if (!corner_.mounted() || !area_.mounted()) return 0;
    const auto r = corner_.globalRect();
    return r.width > 0 ? r.right() - area_.globalRect().x : 0;
  }

  std::string areaLabel() const {
    const auto& data = *map_->data();
    // In a dive the label names the genre; on the surface it counts the genres, as in "Map of 1
    // genre" or "Map of 12 genres".
    if (const auto& system = map_->system()) return "Artists in " + nameOf(data, system->genre);
    const auto n = static_cast<std::int64_t>(data.graph().nodes().size());
    return "Map of " + std::to_string(n) + (n == 1 ? " genre" : " genres");
  }

  View breadcrumb() {
    const auto& system = map_->system();
    if (!system) return View();
    const auto& data = *map_->data();
    return view::Positioned{
        .left = kCrumbLeft,
        .top = view().topInset + kCrumbTop,
        .right = kCrumbLeft,
        .child = Breadcrumb{.name = nameOf(data, system->genre),
                            .color = genreColor(data.graph().nodes()[static_cast<std::size_t>(system->genre)]),
                            .onBack = later([](GenreMapViewState& s) { s.map_->surface(); })}};
  }

  // One key for each content the corner can show: "hint", "genre 5", "hint 5" within the dive into
  // genre 5, "artist 5 2" for body 2 there. A rebuild that changes neither dive nor selection
  // keeps the key, so the panel is not taken for a new one.
  std::string overlayKey() const {
    const auto& system = map_->system();
    const auto selected = map_->selected();
    if (!system) return selected ? "genre " + std::to_string(*selected) : "hint";
    if (!selected) return "hint " + std::to_string(system->genre);
    return "artist " + std::to_string(system->genre) + " " + std::to_string(*selected);
  }

  // The four cases are those of overlayKey(): surface or dive, each with or without a selection. A
  // new kind of content needs its case in both, or it would share a key with another.
  View overlay() {
    const auto& data = map_->data();
    const auto& system = map_->system();
    const auto selected = map_->selected();
    if (!system && !selected)
      return Box{.maxWidth = kPanelWidth, .child = Hint{.lines = surfaceHint(data->graph().uncharted())}};
    // On the surface the selection is an index into the graph's nodes, so it can be used as the
    // genre directly.
    if (!system) {
      const int g = *selected;
      return Box{.maxWidth = kPanelWidth,
                 .child = GenrePanel{.data = data,
                                     .genre = g,
                                     .onSelect = [this](int genre) { map_->select(genre); },
                                     .onClose = later([](GenreMapViewState& s) { s.map_->select(std::nullopt); }),
                                     .onPlay = later([g](GenreMapViewState& s) { s.playCluster(g); }),
                                     .onOpen = later([g](GenreMapViewState& s) { s.openGenre(g); }),
                                     .onDive = later([g](GenreMapViewState& s) { s.diveInto(g); })}};
    }
    if (!selected) return Box{.maxWidth = kPanelWidth, .child = Hint{.lines = diveHint(system->hidden)}};
    const int g = system->genre;
    // In a dive the selection counts bodies, and body 0 is not an artist: selection 3 means
    // artists[2], while the scene's colours go by body and are read at 3. A selection here must be
    // at least 1.
    const auto& artist = system->artists[static_cast<std::size_t>(*selected - 1)];
    view::Action open;
    // An artist without an id has no page, so the panel gets an empty action. The artist is copied
    // into the actions, since the system it belongs to may be replaced before a button is pressed.
    if (artist.id) open = later([artist](GenreMapViewState& s) { s.openArtist(artist); });
    return ArtistReadout{
        .panel = ArtistPanel{.data = data,
                             .artist = artist,
                             .genre = g,
                             .color = map_->scene()->colors()[static_cast<std::size_t>(*selected)],
                             .onClose = later([](GenreMapViewState& s) { s.map_->select(std::nullopt); }),
                             .onPlay = later([artist, g](GenreMapViewState& s) { s.playArtist(artist, g); }),
                             .onOpenArtist = open,
                             .onJump = [this](int genre) { jumpTo(genre); },
                             .onEditGenres = later([artist](GenreMapViewState& s) { s.editGenres(artist); })},
        .albums = data->albumsNewestFirst(artist)};
  }

  /// An action that runs on this state while it is still mounted.
  view::Action later(std::function<void(GenreMapViewState&)> fn) {
    // The weak pointer does not keep a closed page alive; once the state is gone, unmounted or
    // disposed, the action does nothing. shared_from_this() needs a state already held by a shared
    // pointer, so this cannot be called from a constructor.
    return [weak = std::weak_ptr(std::static_pointer_cast<GenreMapViewState>(shared_from_this())), fn] {
      if (auto state = weak.lock(); state && state->mounted() && state->map_) fn(*state);
    };
  }

  // The dive starts from the genre's own place on the surface map, whose coordinate arrays go by
  // the same index as the graph's nodes.
  void diveInto(int genre) {
    const auto& genres = *map_->genres();
    const auto i = static_cast<std::size_t>(genre);
    map_->dive(genre, genres.xs()[i], genres.ys()[i], genres.zs()[i]);
  }

  /// Dives toward the first rim marker leading to the genre, else toward the centre.
  void jumpTo(int genre) {
    // The scene is still that of the dive being left, so the marker's position is in the
    // coordinates the camera is using now.
    const auto& markers = map_->scene()->markers();
    const auto it = std::ranges::find(markers, genre, &Marker::genre);
    if (it != markers.end())
      map_->dive(genre, it->x, it->y, it->z);
    else
      map_->dive(genre, 0, 0, 0);
  }

  void openGenre(int genre) {
    const auto& page = view().genrePage;
    // Without a page builder from the view, the button does nothing.
    if (!page) return;
    const auto& data = *map_->data();
    kz::Genre g{.name = nameOf(data, genre), .libraries = data.librariesOf(genre)};
    // The genre carries one display name, so its spellings travel beside it. They and the builder
    // are captured by value, as the page may be built after this function has returned.
    auto spellings = data.graph().nodes()[static_cast<std::size_t>(genre)].spellings;
    base::spawn(
        shell::openPage(context(), [page, g, spellings](view::Context& c) { return page(c, g, spellings); }, "genre"));
  }

  void playCluster(int genre) {
    auto data = map_->data();
    const auto members = data->clusterOf(genre);
    // A cluster of one is called by its genre, as in "Dub"; a larger one by the cluster's name, as
    // in "Dub cluster".
    const auto label = members.size() <= 1 ? nameOf(*data, genre) : data->clusterName(genre) + " cluster";
    // The library is looked up now, while the context is at hand. The function given to runFrom()
    // keeps shares of it and of the data, so it needs nothing from this page when it runs.
    auto library = browse::combinedLibrary(context());
    ::shell::runFrom(
        context(), ::shell::PlayAction::shuffle,
        [data, genre, library] { return tracksOfAlbums(library, data->clusterAlbums(genre)); }, label);
  }

  void playArtist(const GenreArtist& artist, int genre) {
    auto data = map_->data();
    std::vector<kz::Album> albums;
    albums.reserve(artist.albums.size());
    // The artist lists albums as indexes into the data. They are copied out here, so the request
    // for tracks does not depend on the data staying in use.
    for (const int i : artist.albums) albums.push_back(data->albums()[static_cast<std::size_t>(i)]);
    std::set<std::string> picked;
    // An artist without an id leaves the set empty; playback still starts, from the albums alone.
    if (artist.id) picked.insert(*artist.id);
    auto library = browse::combinedLibrary(context());
    ::shell::runFrom(context(), ::shell::PlayAction::play,
                     [library, albums] { return tracksOfAlbums(library, albums); },
                     artist.name + " \u00B7 " + nameOf(*data, genre), {.picked = std::move(picked)});
  }

  void openArtist(const GenreArtist& artist) {
    if (!artist.id) return;
    // Built from what the map knows of the artist. There is no separate sort name here, so the
    // plain name fills that place too.
    kz::Artist a(kz::ArtistData{.id = *artist.id,
                                .name = artist.name,
                                .sortName = artist.name,
                                .library = artist.library,
                                .thumb = artist.thumb});
    base::spawn(browse::openArtist(context(), std::move(a)));
  }

  void editGenres(const GenreArtist& artist) {
    const auto& data = *map_->data();
    std::vector<std::string> names;
    // The names offered are those the map shows for its genres, by the same rule as nameOf() and
    // in the order of the nodes.
    for (const auto& node : data.graph().nodes())
      names.push_back(node.spellings.empty() ? node.name : node.spellings.front());
    // The answer is not needed: a save comes back as new data through the page.
    base::spawn(info::showArtistGenres(context(), data.albumsBy(artist), artist.name, std::move(names)));
  }

  base::Task<> loadSprites() {
    // This share keeps the state in memory across the wait. It does not keep the page open, so
    // afterwards both the mounting and `map_` are tested before the sprites are set.
    auto self = std::static_pointer_cast<GenreMapViewState>(shared_from_this());
    auto sprites = co_await StarSprites::load();
    if (!self->mounted() || !self->map_) co_return;
    self->setState([&] { self->map_->setSprites(std::move(sprites)); });
  }

  static void run(const std::unique_ptr<view::Ticker>& ticker, bool on) {
    if (!ticker) return;
    if (on)
      ticker->start();
    else
      ticker->stop();
  }

  // From window to area coordinates: a press at (300, 200) with the area starting at (60, 80)
  // becomes (240, 120).
  view::Point local(view::Point window) const {
    const auto r = area_.globalRect();
    return {window.x - r.x, window.y - r.y};
  }

  // The tickers outlive the state, which stops them as it goes.
  std::unique_ptr<view::Ticker> ticker_, ambient_;
  std::unique_ptr<MapState> map_;
  view::Handle<> focus_, area_, corner_;
  view::Point pressedAt_;
  view::VelocityTracker velocity_;
  base::Subscription motionChanged_, resumedChanged_, textScaleChanged_;
  double textScale_ = 1;
};

}  // namespace

// Both parameters are taken by value, so the coroutine owns them across its wait; references could
// outlive what the caller passed.
base::Task<kz::TrackList> tracksOfAlbums(std::shared_ptr<core::CombinedBackend> library,
                                         std::vector<kz::Album> albums) {
  // A missing library ends the task with an error, which reaches whoever awaits it, instead of an
  // empty list that would look like albums without tracks.
  if (!library) throw std::runtime_error("No library is open.");
  std::vector<base::Task<kz::TrackList>> requests;
  requests.reserve(albums.size());
  // The requests are gathered first and awaited together, not one album after another. An album
  // listed twice is asked for twice, and its tracks appear twice in the result.
  for (const auto& album : albums) requests.push_back(library->tracksForAlbum(album->id));
  std::vector<kz::Track> joined;
  for (const auto& tracks : co_await base::allOf(std::move(requests)))
    joined.insert(joined.end(), tracks.begin(), tracks.end());
  co_return kz::TrackList(std::move(joined));
}

// The state must be owned by a shared pointer from the start, because later() and loadSprites()
// call shared_from_this().
std::shared_ptr<view::StateBase> GenreMap::createState() const { return std::make_shared<GenreMapViewState>(); }

}  // namespace ui::genre_map
