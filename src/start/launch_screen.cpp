#include "start/launch_screen.hpp"

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/log.hpp"
#include "base/product.hpp"
#include "eq/ui/eq_shortcut.hpp"
#include "ui/fx/backdrops.hpp"
#include "ui/fx/galaxy.hpp"
#include "ui/notices/thunar_notice.hpp"
#include "ui/notices/update_toast.hpp"
#include "ui/sources/add_server.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/shader.hpp"
#include "view/stack.hpp"
#include "view/window_frame.hpp"

namespace start {

namespace {

constexpr view::Color kWindowBackground = 0xFF0B0A0E;
constexpr base::Duration kLateWarmUp = std::chrono::seconds(3);

/// Without a splash the backdrops are made ready a little later, away from the first screens; both are tried (and
/// neither where shaders would be drawn in software, as with the splash).
base::Task<> warmUpLate() {
  if (view::shadersInSoftware()) co_return;
  try {
    co_await fx::ArtBackdrop::warmUp();
  } catch (const std::exception& error) {
    base::log("warm-up failed: {}", error.what());
  }
  try {
    co_await fx::GalaxyBackdrop::warmUp();
  } catch (const std::exception& error) {
    base::log("galaxy warm-up failed: {}", error.what());
  }
}

/// The notices' column at the window's lower right: the file-manager notice above the update toast. Its place moves in
/// while the window is collapsed; the column has no background of its own and takes no room when nothing shows.
view::View noticesColumn(bool collapsed) {
  using namespace view;
  return Stack{
      .children = {Positioned{.right = collapsed ? 10.0 : 16.0,
                              .bottom = collapsed ? 62.0 : 90.0,
                              .child = Column{.children = {ui::notices::ThunarNotice{}, ui::notices::UpdateToast{}},
                                              .gap = 10,
                                              .cross = CrossAxis::end,
                                              .shrink = true}}},
      .fit = StackFit::expand};
}

view::View noticesCorner(const std::shared_ptr<windows::WindowState>& window) {
  if (!window) return noticesColumn(false);
  // The notices ask the window when it comes back on screen.
  return view::ProvideService<windows::WindowState>{
      .service = window,
      .child = view::Listen{.notifier = window->collapsedShown(), .builder = [window](view::Context&) {
                              return noticesColumn(window->collapsedShown()->value());
                            }}};
}

}  // namespace

class LaunchScreenState final : public view::State<LaunchScreen> {
 protected:
  void init() override {
    const auto& settings = *view().settings;
    splash_ = !view().filesGiven;
    intro_ = !view().filesGiven && !settings.introPlayed() && !view::reduceMotion(context());
    // Marked at once, so that a run that ends during the intro never plays it again.
    if (intro_) base::spawn(view().settings->markIntroPlayed());
    if (view().links) {
      links_ = view().links->listen([self = weak()] {
        if (auto s = self.lock()) s->openLink();
      });
    }
    if (!splash_) {
      load();
      warmUp_ = base::after(kLateWarmUp, [] { base::spawn(warmUpLate()); });
      // Nothing covers the screens: a link that came with the launch is acted on after the first frame.
      context().afterFrame([self = weak()] {
        if (auto s = self.lock(); s && s->mounted()) s->openLink();
      });
    } else if (!drawsFrames()) {
      load();
    } else if (view().onLifecycle) {
      // The load waits for the splash's lockup, which needs frames: should the window stop getting them first
      // (hidden or minimised), the load starts then.
      lifecycle_ = view().onLifecycle([self = weak()] {
        if (auto s = self.lock(); s && s->mounted() && !s->drawsFrames()) s->load();
      });
    }
  }

  void dispose() override {
    lifecycle_.reset();
    links_.reset();
  }

  view::View build(view::Context&) override {
    using namespace view;
    // Each layer is keyed, so that it keeps its state when a layer below it goes.
    std::vector<View> layers = {
        View(Positioned{.left = 0, .top = 0, .right = 0, .bottom = 0, .child = view().router}).keyed("router"),
        View(Positioned{.left = 0,
                        .top = 0,
                        .right = 0,
                        .bottom = 0,
                        .child = noticesCorner(view().windowState ? view().windowState() : nullptr)})
            .keyed("notices")};
    if (splash_) {
      std::optional<base::Task<>> introDone;
      if (intro_) introDone = introDone_.task();
      layers.push_back(View(Positioned{.left = 0,
                                       .top = 0,
                                       .right = 0,
                                       .bottom = 0,
                                       .child = View(Splash{.steps = view().steps,
                                                            .bundleFolder = view().bundleFolder,
                                                            .version = std::string(base::productVersion()),
                                                            .introDone = introDone,
                                                            .onLoad =
                                                                [self = weak()] {
                                                                  if (auto s = self.lock()) s->load();
                                                                },
                                                            .onDone =
                                                                [self = weak()] {
                                                                  if (auto s = self.lock())
                                                                    s->settled([&] { s->splash_ = false; });
                                                                }})})
                           .keyed("splash"));
    }
    if (intro_) {
      layers.push_back(
          View(Positioned{.left = 0,
                          .top = 0,
                          .right = 0,
                          .bottom = 0,
                          .child = View(IntroReveal{.framesFolder = view().bundleFolder + "/data/assets/intro/frames",
                                                    .makeSound = view().makeSound,
                                                    .onFade =
                                                        [self = weak()] {
                                                          if (auto s = self.lock()) s->introDone_.complete();
                                                        },
                                                    .onDone =
                                                        [self = weak()] {
                                                          if (auto s = self.lock())
                                                            s->settled([&] { s->intro_ = false; });
                                                        }})})
              .keyed("intro"));
    }
    return Stack{.children = std::move(layers), .fit = StackFit::expand};
  }

 private:
  std::weak_ptr<LaunchScreenState> weak() { return std::static_pointer_cast<LaunchScreenState>(shared_from_this()); }

  bool drawsFrames() const { return !view().drawsFrames || view().drawsFrames(); }

  void load() {
    if (loaded_) return;
    loaded_ = true;
    lifecycle_.reset();
    if (view().onLoad) view().onLoad();
  }

  void settled(const std::function<void()>& change) {
    setState(change);
    context().afterFrame([self = weak()] {
      if (auto s = self.lock(); s && s->mounted()) s->openLink();
    });
  }

  /// Acts on a pending link once neither the splash nor the intro covers the screens, one dialog at a time: a
  /// pairing link opens the add-server dialog for the own server with the link filled in; others are dropped (an
  /// open link has brought the window forward already).
  void openLink() {
    if (splash_ || intro_ || linkOpen_ || !mounted() || !view().links) return;
    const auto link = view().links->take();
    if (!link || link->kind != links::AppLink::Kind::pair || !link->pairing) return;
    linkOpen_ = true;
    base::spawn(pairFrom(*link->pairing));
  }

  base::Task<> pairFrom(std::string pairing) {
    auto self = weak();
    co_await sources::showAddServerDialog(context(),
                                          {.kinds = std::set<std::string>{"kzserver"}, .pairLink = std::move(pairing)});
    if (auto s = self.lock(); s && s->mounted()) {
      s->linkOpen_ = false;
      s->openLink();
    }
  }

  bool splash_ = true;
  bool intro_ = false;
  bool loaded_ = false;
  bool linkOpen_ = false;
  base::Completer<> introDone_;
  base::Subscription links_;
  base::Subscription lifecycle_;
  base::Timer warmUp_;
};

std::shared_ptr<view::StateBase> LaunchScreen::createState() const { return std::make_shared<LaunchScreenState>(); }

view::View LiveResizeBox::build(view::Context&) const { return view::Box{.fill = kWindowBackground, .child = child}; }

view::View KestruneApp::build(view::Context&) const {
  // The equalizer's shortcut sees every key the window's views leave, so it works from anywhere in the program.
  return eq::ui::EqShortcut{.child = LiveResizeBox{.child = view::ResizeEdges{.child = launch}}};
}

}  // namespace start
