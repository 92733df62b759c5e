#include "ui/genre_map/genre_map.hpp"

#include <deque>
#include <utility>

#include "base/task.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/labels.hpp"
#include "ui/genre_map/genre_map_state.hpp"
#include "ui/genre_map/genre_painter.hpp"
#include "view/animation.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/ticker.hpp"

namespace ui::genre_map {
namespace {

using view::View;

/// How far back a drag's last movements count toward its speed at release.
constexpr base::Duration kReleaseWindow{100};
constexpr base::Duration kAmbientBeat{33};

class GenreMapViewState final : public view::State<GenreMap> {
 protected:
  void init() override {
    auto& c = context();
    map_ = std::make_unique<MapState>(MapState::Hooks{.rebuild = [this] { setState(); },
                                                      .takeFocus =
                                                          [this] {
                                                            if (auto* e = focus_.element(); e && e->focusNode())
                                                              e->focusNode()->request(false);
                                                          },
                                                      .onShift =
                                                          [this] {
                                                            if (view().onShift) view().onShift();
                                                          },
                                                      .frames =
                                                          [this](bool on) {
                                                            if (!ticker_) return;
                                                            if (on)
                                                              ticker_->start();
                                                            else
                                                              ticker_->stop();
                                                          }});
    ticker_ = std::make_unique<view::Ticker>(c, [this](base::Duration t) { map_->tick(t); });
    // The idle turn's beat is a ticker too, so that it rests with the page when the page is not shown.
    ambient_ = std::make_unique<view::Ticker>(c, [this](base::Duration) { map_->ambientTick(); });
    ambient_->setInterval(kAmbientBeat);
    map_->setSurroundings(view::reduceMotion(c), true);
    map_->setData(view().data);
    base::spawn(loadSprites());
  }

  void dependenciesChanged() override {
    if (map_) map_->setSurroundings(view::reduceMotion(context()), true);
  }

  void updated(const GenreMap&) override { map_->setData(view().data); }

  void dispose() override {
    ticker_.reset();
    ambient_.reset();
    map_.reset();
  }

  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    if (!view().data || view().data->graph().nodes().empty())
      return fx::FxEmpty{.title = "No genres", .message = "Genre tags on your albums show up here as a map."};
    const auto n = static_cast<std::int64_t>(view().data->graph().nodes().size());
    auto style = fx.mono.withSize(10.5);
    style.tracking = 1.3;
    auto& m = *map_;
    const bool panelOpen = m.system() && m.selected();
    const MapPainter painter(MapPainter::Inputs{.scene = m.scene(),
                                                .sprites = m.sprites(),
                                                .camera = m.camera(),
                                                .fade = [this] { return map_ ? map_->fade() : 1.0; },
                                                .hover = m.hover(),
                                                .selected = m.selected(),
                                                .glow = &m.glow(),
                                                .labels = &m.labelCache(),
                                                .style = style,
                                                .reduceMotion = m.reduceMotion(),
                                                .topInset = view().topInset,
                                                .panelOpen = panelOpen});
    View canvas = view::CustomPaint{.painter =
                                        [this, painter](view::Canvas& canvas, view::Size size) {
                                          if (!map_) return;
                                          map_->setArea(size, view().topInset);
                                          painter.paint(canvas, size);
                                        },
                                    .repaint = m.camera()};
    View input = view::Gestures{.onTap = [this] { map_->tap(pressedAt_); },
                                .onDragStart =
                                    [this](view::Point) {
                                      samples_.clear();
                                      map_->dragStart();
                                    },
                                .onDragUpdate =
                                    [this](view::Point delta, view::Point position) {
                                      remember(position);
                                      map_->dragUpdate(delta);
                                    },
                                .onDragEnd = [this] { map_->dragEnd(releaseVelocity()); },
                                .onPress = [this](view::Point position) { pressedAt_ = local(position); },
                                .child = view::MouseRegion{.onExit = [this] { map_->leave(); },
                                                           .onHover = [this](view::Point p) { map_->hoverAt(p); },
                                                           .child = std::move(canvas)}};
    input = view::PointerListener{.onScroll =
                                      [this](const view::PointerEvent& e, view::Point) {
                                        map_->wheel(e.scrollY);
                                        return true;
                                      },
                                  .child = std::move(input)};
    return View(view::Semantics{
                    .label = "Map of " + std::to_string(n) + (n == 1 ? " genre" : " genres"),
                    .child = View(view::Focusable{.onKey =
                                                      [this](const view::KeyEvent& e) {
                                                        return e.action == view::KeyAction::down && e.key == "Escape" &&
                                                               map_->escape();
                                                      },
                                                  .builder = [input](view::Context&, bool, bool) { return input; },
                                                  .tabStop = false})
                                 .withHandle(focus_)})
        .withHandle(area_);
  }

 private:
  base::Task<> loadSprites() {
    auto self = std::static_pointer_cast<GenreMapViewState>(shared_from_this());
    auto sprites = co_await StarSprites::load();
    if (!self->mounted() || !self->map_) co_return;
    self->setState([&] { self->map_->setSprites(std::move(sprites)); });
  }

  view::Point local(view::Point window) const {
    const auto r = area_.globalRect();
    return {window.x - r.x, window.y - r.y};
  }

  void remember(view::Point position) {
    const auto now = base::now();
    samples_.push_back({now, position.x});
    while (samples_.size() > 2 && now - samples_.front().first > kReleaseWindow) samples_.pop_front();
  }

  /// The pointer's horizontal speed over its last movements, logical pixels a second; 0 after a pause.
  double releaseVelocity() const {
    if (samples_.size() < 2) return 0;
    const auto now = base::now();
    const auto& [t0, x0] = samples_.front();
    const auto& [t1, x1] = samples_.back();
    if (now - t1 > kReleaseWindow || t1 <= t0) return 0;
    return (x1 - x0) / (static_cast<double>((t1 - t0).count()) / 1000);
  }

  // The tickers outlive the state, which stops them as it goes.
  std::unique_ptr<view::Ticker> ticker_, ambient_;
  std::unique_ptr<MapState> map_;
  view::Handle<> focus_, area_;
  view::Point pressedAt_;
  std::deque<std::pair<base::TimePoint, double>> samples_;
};

}  // namespace

std::shared_ptr<view::StateBase> GenreMap::createState() const { return std::make_shared<GenreMapViewState>(); }

}  // namespace ui::genre_map
