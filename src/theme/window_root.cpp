/*
 * Wraps a window's content in the theme, the window colour, an overlay and a root navigator, and
 * keeps the window's title in step with the description. The content travels around the navigator
 * instead of through it: build provides it as RootContent, and the navigator's first page watches
 * that value and returns the child.
 */
#include "theme/window_root.hpp"

#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/provide.hpp"
#include "view/stage.hpp"

namespace theme {

namespace {

/// The root's content, given past the navigator, whose first page is made once: so the page follows each new
/// description of the root.
struct RootContent {
  view::View child;
};

struct CurrentContent {
  view::View build(view::Context& context) const { return context.watch<RootContent>().child; }
};

class WindowRootState final : public view::State<TagSheetWindowRoot> {
 protected:
  void init() override { context().stage().host().setTitle(view().title); }
  // Only a changed title goes to the host, so an update that brings new content alone leaves the
  // title bar untouched.
  void updated(const TagSheetWindowRoot& previous) override {
    if (previous.title != view().title) context().stage().host().setTitle(view().title);
  }
  view::View build(view::Context& context) override {
    const FxTheme& fx = fxOf(context);
    return view::Provide<FxTheme>{
        .value = fx,
        .child = view::Provide<RootContent>{
            .value = {view().child},
            .child =
                view::Box{.fill = fx.colors.window,
                          .child = view::Overlay{
                              .child = view::Navigator{
                                  .initial = {.builder = [](view::Context&) { return view::View(CurrentContent{}); },
                                              .duration = base::Duration(0)},
                                  .root = true}}}}};
  }
};

}  // namespace

std::shared_ptr<view::StateBase> TagSheetWindowRoot::createState() const { return std::make_shared<WindowRootState>(); }

}  // namespace theme
