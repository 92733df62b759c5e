/*
 * Draws a playlist's artwork with a pill over its lower right corner, and offers two coroutines
 * for replacing the picture. The view itself does no file work: a tap on the pill just runs
 * onChange. The page's changeCover then awaits chooseCoverFile for a path, and its setCover step
 * awaits readCoverFile for the bytes to hand to the store.
 */
#include "ui/playlist/playlist_cover.hpp"

#include "base/files.hpp"
#include "base/worker.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/art.hpp"
#include "ui/fx/focusable.hpp"
#include "ui/fx/icon.hpp"
#include "view/animated.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/host.hpp"
#include "view/input.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"
#include "view/stack.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace ui::playlist {

using view::Box;
using view::View;

namespace {
constexpr double kPillInset = 10;
// Half of this, 15, is the radius of both the pill and its focus ring, so the ends stay round if
// the height changes.
constexpr double kPillHeight = 30;
constexpr base::Duration kPillFade{120};
}  // namespace

View PlaylistCover::build(view::Context&) const {
  // The hover builder runs after build has returned, so it holds a copy of the cover instead of
  // this.
  const PlaylistCover cover = *this;
  return view::Hover{.builder = [cover](view::Context&, bool hovered) -> View {
    View art = fx::FxArt{.uri = cover.art, .radius = 8, .icon = fx::namedIcon("list-music"), .fade = true};
    if (!cover.onChange) return art;
    const bool shown = hovered || !cover.art;
    // Shown under the pointer, and to the keyboard while it has the focus.
    View pill =
        fx::FxFocusable{.onTap = cover.onChange,
                        .builder = [shown](view::Context& c, bool ring) -> View {
                          const auto& fx = theme::fxOf(c);
                          return view::AnimatedOpacity{
                              .opacity = shown || ring ? 1.0 : 0.0,
                              .duration = kPillFade,
                              .child = fx::withFocusRing(
                                  c,
                                  Box{.height = kPillHeight,
                                      .padding = view::Insets::horizontal(12),
                                      .fill = view::Color(0xB8000000),
                                      .radius = kPillHeight / 2,
                                      .child = view::Row{.children = {fx::FxIcon{.icon = fx::namedIcon("image"),
                                                                                 .size = 14,
                                                                                 .color = fx.colors.text},
                                                                      view::Gap{7},
                                                                      view::Text{"Change cover",
                                                                                 fx.small.withColor(fx.colors.text),
                                                                                 {.wrap = false}}},
                                                         .cross = view::CrossAxis::center,
                                                         .shrink = true}},
                                  ring, kPillHeight / 2)};
                        },
                        .label = "Change cover"};
    // The barrier follows shown alone. The focus ring raises the opacity inside the pill but
    // leaves this flag as it is.
    return view::Stack{.children = {art, view::Positioned{.right = kPillInset,
                                                          .bottom = kPillInset,
                                                          .child = view::Barrier{.ignore = !shown, .child = pill}}},
                       .fit = view::StackFit::expand};
  }};
}

// The lambda captures nothing and takes the dialog's task as a parameter, so the task lives in the
// coroutine's frame. The context is used just once, to open the dialog, and is not touched after
// the wait.
base::Task<std::optional<std::string>> chooseCoverFile(view::Context& context) {
  return [](base::Task<std::vector<std::string>> chosen) -> base::Task<std::optional<std::string>> {
    const auto files = co_await std::move(chosen);
    // An empty list becomes nullopt, which the caller treats as nothing to do. Of several paths
    // the first is taken.
    if (files.empty()) co_return std::nullopt;
    co_return files.front();
  }(context.stage().host().chooseFiles({.title = "Change cover",
                                                         .patterns = {"*.jpg", "*.jpeg", "*.png", "*.webp"},
                                                         .filterName = "Images"}));
}

base::Task<kz::Bytes> readCoverFile(std::string path) {
  auto text = co_await base::runInWorker([path] { return base::readFile(path); });
  // Each char is converted to an unsigned byte by value, so one holding -1 becomes 255.
  co_return kz::Bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace ui::playlist
