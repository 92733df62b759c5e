#include "start/root_view.hpp"

#include "base/product.hpp"
#include "theme/fx_theme.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/text.hpp"
#include "view/window_frame.hpp"

namespace start {

view::View RootView::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  using namespace view;
  return ResizeEdges{
      .child =
          Box{.fill = fx.colors.window,
              .child = Column{
                  .children = {
                      MoveArea{.child = Box{.height = 40}},
                      Expanded{.child = Center{
                                   .child = Column{
                                       .children = {Text{std::string(base::kProductName), fx.title},
                                                    Text{"Version " + std::string(base::productVersion()), fx.small}},
                                       .gap = 8,
                                       .shrink = true}}}}}}};
}

}  // namespace start
