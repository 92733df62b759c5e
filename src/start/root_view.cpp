#include "start/root_view.hpp"

#include <fmt/format.h>

#include "base/product.hpp"
#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/provide.hpp"
#include "view/text.hpp"
#include "view/window_frame.hpp"

namespace start {

namespace {

/// Above the content: the strip that moves the frameless window.
constexpr double kTitleBarHeight = 40;

std::string nowPlayingLine(const playback::PlayerService& player) {
  auto track = player.current();
  if (!track) return "Nothing is playing";
  std::string line = (*track)->title;
  if (!(*track)->artistName.empty()) line += " · " + (*track)->artistName;
  return (player.playing() ? "Playing " : "Paused ") + line;
}

std::string queueLine(const playback::PlayerService& player) {
  const auto count = player.entries().size();
  if (count == 0) return "The queue is empty";
  return count == 1 ? "1 track queued" : fmt::format("{} tracks queued", count);
}

}  // namespace

view::View RootView::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  using namespace view;
  std::vector<View> lines = {Text{std::string(base::kProductName), fx.title},
                             Text{"Version " + std::string(base::productVersion()), fx.small}};
  if (player) {
    lines.push_back(Gap{16});
    lines.push_back(Listen{
        .notifier = player, .builder = [player = player](Context& inner) {
          const auto& fx = theme::fxOf(inner);
          return View(Column{.children = {Text{nowPlayingLine(*player), fx.body}, Text{queueLine(*player), fx.small}},
                             .gap = 6,
                             .shrink = true});
        }});
  }
  return ResizeEdges{
      .child = Box{.fill = fx.colors.window,
                   .child = Column{.children = {MoveArea{.child = Box{.height = kTitleBarHeight}},
                                                Expanded{.child = Center{.child = Column{.children = std::move(lines),
                                                                                         .gap = 8,
                                                                                         .shrink = true}}}}}}};
}

}  // namespace start
