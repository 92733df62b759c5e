#include "ui/bar/volume_controls.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "playback/player_service.hpp"
#include "theme/fx_theme.hpp"
#include "ui/bar/seek_bar.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/elastic.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/scrolling.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"

namespace ui::bar {

using view::View;

namespace {

constexpr double kMuteBox = 28;
constexpr double kControlHeight = 28;
constexpr double kSliderStart = 32;
constexpr double kReach = 8;
constexpr double kPopBox = 36;
constexpr double kPopIcon = 17;
constexpr double kPanelWidth = 44;
constexpr double kSliderArea = kVolumeTrack + 2 * kVolumeInset;
constexpr double kPanelAbove = 6;
constexpr double kWheelScale = 1000;
constexpr double kKeyStep = 0.05;

const fx::FxIconData& speakerIcon(double volume) { return fx::namedIcon(volume > 0 ? "volume-2" : "volume-x"); }

/// The volume in effect; a view that shows it rebuilds when it changes.
double watchVolume(view::Context& context, const std::shared_ptr<playback::PlayerService>& service) {
  if (context.service<playback::PlayerService>() == service)
    return context.selectService<playback::PlayerService>([](playback::PlayerService& p) { return p.volume(); });
  return service->volume();
}

/// Up and Right raise the volume a step, Down and Left lower it, Home silences it and End sets it full.
bool stepByKey(playback::PlayerService& service, const view::KeyEvent& event) {
  if (event.action == view::KeyAction::up) return false;
  if (event.key == "Right" || event.key == "Up") {
    service.setVolume(std::min(1.0, service.volume() + kKeyStep));
  } else if (event.key == "Left" || event.key == "Down") {
    service.setVolume(std::max(0.0, service.volume() - kKeyStep));
  } else if (event.key == "Home") {
    service.setVolume(0);
  } else if (event.key == "End") {
    service.setVolume(1);
  } else {
    return false;
  }
  return true;
}

/// The vertical slider with the mute button under it.
struct VolumePanel {
  std::shared_ptr<playback::PlayerService> service;
  std::shared_ptr<view::StateBase> createState() const;
};

class VolumePanelState final : public view::State<VolumePanel> {
 protected:
  void init() override { elastic_ = std::make_shared<fx::Elastic>(context(), kVolumeStretch); }

  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    const auto service = view().service;
    const double volume = service->volume();
    elastic_->reduceMotion = view::reduceMotion(c);
    View track = view::Box{.padding = view::Insets::vertical(kVolumeInset),
                           .child = fx::ElasticTrack{.motion = elastic_,
                                                     .look = {.value = volume,
                                                              .fill = fx.colors.muted,
                                                              .thumb = fx.colors.text,
                                                              .track = fx.colors.hairline,
                                                              .thumbAlways = true,
                                                              .vertical = true}}};
    View slider = view::Box{
        .width = kPanelWidth,
        .height = kSliderArea,
        .child = view::MouseRegion{.onEnter = [this] { elastic_->hover(true); },
                                   .onExit = [this] { elastic_->hover(focused_); },
                                   .cursor = view::Cursor::click,
                                   .child = view::Gestures{.onTap = [this] { lift(); },
                                                           .onDragStart =
                                                               [this](view::Point) {
                                                                 dragging_ = true;
                                                                 elastic_->press(true);
                                                               },
                                                           .onDragUpdate =
                                                               [this](view::Point, view::Point at) {
                                                                 const double y = at.y - area_.globalRect().y;
                                                                 elastic_->drag(kVolumeTrack + kVolumeInset - y,
                                                                                kVolumeTrack);
                                                                 set(y);
                                                               },
                                                           .onDragEnd =
                                                               [this] {
                                                                 dragging_ = false;
                                                                 lift();
                                                               },
                                                           .onPress =
                                                               [this](view::Point at) {
                                                                 elastic_->press(true);
                                                                 set(at.y - area_.globalRect().y);
                                                               },
                                                           .cursor = view::Cursor::click,
                                                           .child = track}}};
    slider = slider.withHandle(area_);
    // The slider takes the focus as the pop-up opens, so the arrow keys change the volume at once.
    slider = view::Focusable{
        .onKey = [service](const view::KeyEvent& event) { return stepByKey(*service, event); },
        .builder = [slider](view::Context& c, bool, bool ring) { return fx::withFocusRing(c, slider, ring, 10); },
        .onFocusChange =
            [this](bool focused) {
              focused_ = focused;
              elastic_->hover(focused);
            },
        .autofocus = true};
    slider =
        view::Semantics{.role = view::Role::slider,
                        .label = "Volume",
                        .value = fmt::format("{}%", std::lround(volume * 100)),
                        .range = view::SemanticsRange{.current = volume, .min = 0, .max = 1, .step = kKeyStep},
                        .onIncrease = [service] { service->setVolume(std::min(1.0, service->volume() + kKeyStep)); },
                        .onDecrease = [service] { service->setVolume(std::max(0.0, service->volume() - kKeyStep)); },
                        .onSetValue = [service](double v) { service->setVolume(v); },
                        .child = slider};
    const bool muted = volume <= 0;
    View mute = fx::FxIconButton{.icon = speakerIcon(volume),
                                 .onTap = [service] { service->toggleMute(); },
                                 .tooltip = muted ? "Unmute" : "Mute",
                                 .box = 32,
                                 .iconSize = kPopIcon,
                                 .color = muted ? fx.colors.faint : fx.colors.muted};
    return view::Box{.width = kPanelWidth,
                     .padding = {0, 18, 0, 6},
                     .fill = fx.colors.raised,
                     .radius = 12,
                     .border = {1, fx.colors.hairline},
                     .shadows = {view::Shadow{.color = 0x59000000, .offset = {0, 6}, .blur = 18}},
                     .child = view::Column{.children = {slider, view::Gap{6}, mute}, .shrink = true}};
  }

 private:
  void set(double y) { view().service->setVolume(volumeAtY(y)); }
  void lift() {
    if (!dragging_) elastic_->press(false);
  }

  std::shared_ptr<fx::Elastic> elastic_;
  bool dragging_ = false;
  bool focused_ = false;
  /// The slider's area, which pointer positions are measured from.
  view::Handle<> area_;
};

std::shared_ptr<view::StateBase> VolumePanel::createState() const { return std::make_shared<VolumePanelState>(); }

class VolumePopButtonState final : public view::State<VolumePopButton> {
 protected:
  void dispose() override { close(); }

  View build(view::Context& c) override {
    const auto& fx = theme::fxOf(c);
    const auto service = view().service;
    if (!service) return View();
    const double volume = watchVolume(c, service);
    const bool open = entry_ && entry_->inserted();
    const bool muted = volume <= 0;
    View button = fx::FxIconButton{.icon = speakerIcon(volume),
                                   .onTap = [this] { toggle(); },
                                   .tooltip = open ? "" : "Volume",
                                   .box = kPopBox,
                                   .iconSize = kPopIcon,
                                   .color = open    ? fx.colors.accentSoft
                                            : muted ? fx.colors.faint
                                                    : fx.colors.muted};
    return View(view::PointerListener{.onScroll =
                                          [service](const view::PointerEvent& event, view::Point) {
                                            if (event.scrollY == 0) return false;
                                            service->setVolume(volumeAfterWheel(service->volume(), event.scrollY));
                                            return true;
                                          },
                                      .child = button})
        .withHandle(anchor_);
  }

 private:
  void toggle() {
    if (entry_ && entry_->inserted()) {
      close();
      return;
    }
    auto weak = std::weak_ptr<VolumePopButtonState>(std::static_pointer_cast<VolumePopButtonState>(shared_from_this()));
    const auto anchor = anchor_;
    const auto service = view().service;
    entry_ = view::overlayOf(context(), true).insert([weak, anchor, service](view::Context&) -> View {
      auto closer = [weak] {
        if (auto held = weak.lock()) held->close();
      };
      return view::Stack{.children = {view::Positioned::fill(view::Barrier{.onPress = closer, .child = view::Box{}}),
                                      view::Positioned::fill(view::Follower{
                                          .target = [anchor] { return anchor.globalRect(); },
                                          .place =
                                              [](view::Size, view::Size child, view::Rect target) {
                                                return view::Point{target.x + target.width / 2 - child.width / 2,
                                                                   target.y - kPanelAbove - child.height};
                                              },
                                          .child = view::Listen{.notifier = service,
                                                                .builder = [service](view::Context&) -> View {
                                                                  return VolumePanel{.service = service};
                                                                }}})},
                         .fit = view::StackFit::expand};
    });
    setState();
  }

  void close() {
    if (!entry_) return;
    auto entry = std::move(entry_);
    entry->remove();
    if (mounted()) setState();
  }

  view::Handle<> anchor_;
  std::shared_ptr<view::OverlayEntry> entry_;
};

}  // namespace

double volumeAtY(double y) { return std::clamp((kVolumeTrack + kVolumeInset - y) / kVolumeTrack, 0.0, 1.0); }

double volumeAfterWheel(double volume, double deltaY) { return std::clamp(volume - deltaY / kWheelScale, 0.0, 1.0); }

View VolumeControl::build(view::Context& context) const {
  if (!service) return View();
  const auto& fx = theme::fxOf(context);
  const double volume = watchVolume(context, service);
  const auto player = service;
  const bool muted = volume <= 0;
  const bool withSlider = sliderWidth > 0;
  // The mute button comes first, as it stands left of the slider, so that Tab reaches them in that order; the
  // slider's reach ends where the button does.
  std::vector<View> layers;
  layers.push_back(view::Box{.width = withSlider ? kSliderStart + sliderWidth : kMuteBox, .height = kControlHeight});
  layers.push_back(view::Positioned{
      .left = 0,
      .top = 0,
      .child = fx::FxIconButton{.icon = speakerIcon(volume),
                                .onTap = [player] { player->toggleMute(); },
                                .tooltip = muted ? "Unmute" : "Mute",
                                .box = kMuteBox,
                                .iconSize = 18,
                                .color = muted ? std::optional<view::Color>(fx.colors.faint) : std::nullopt}});
  if (withSlider) {
    layers.push_back(view::Positioned{
        .left = kSliderStart,
        .top = 0,
        .bottom = 0,
        .width = sliderWidth,
        .child =
            fx::HitReach{.reach = {kSliderStart - kMuteBox, 0, kReach, 0},
                         .child = view::Box{.align = view::Alignment::center(),
                                            .child = SeekBar{.value = volume,
                                                             .onChanged = [player](double v) { player->setVolume(v); },
                                                             .color = fx.colors.muted,
                                                             .stretch = kVolumeStretch,
                                                             .dragLimit = 1,
                                                             .label = "Volume"}}}});
  }
  View control = view::Stack{.children = std::move(layers)};
  if (!withSlider) return control;
  return fx::HitReach{.reach = {0, 0, kReach, 0}, .child = control};
}

std::shared_ptr<view::StateBase> VolumePopButton::createState() const {
  return std::make_shared<VolumePopButtonState>();
}

}  // namespace ui::bar
