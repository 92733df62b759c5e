/*
 * Builds a modal question whose two buttons pop the route with false or true, and turns that
 * result into the single bool the caller awaits.
 */
#include "ui/sources/confirm.hpp"

#include "theme/fx_theme.hpp"
#include "ui/fx/dialog.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace sources {

namespace {

/// The width of the question's text.
constexpr double kTextWidth = 420;

}  // namespace

// The texts are taken by value and copied into the builder, which can run after this call has
// returned. A route closed without a button carries no answer of its own; answeredYes reduces the
// result to a plain bool.
base::Task<bool> confirm(view::Context& context, std::string confirmLabel, std::string text, std::string title) {
  return fx::
      answeredYes(fx::showFxDialog<
                  bool>(context,
                        [confirmLabel, text, title](view::Context& c) -> view::View {
                          const auto& fx = theme::fxOf(c);
                          // Both buttons answer through the navigator, so the dialog keeps no
                          // state; the action being confirmed is left to the caller, after the
                          // await.
                          std::vector<view::View> pills = {
                              fx::FxPill{.label = "Cancel", .onTap = [&c] { view::navigatorOf(c, true).pop(false); }},
                              fx::FxPill{.label = confirmLabel,
                                         .onTap = [&c] { view::navigatorOf(c, true).pop(true); },
                                         .primary = true}};
                          // The text and the button row share one width, so the buttons, pushed to
                          // the end, line up with the text's right edge.
                          return fx::FxDialog{
        .child = view::Box{
            .padding = view::Insets::all(24),
            .child = view::Column{
                .children = {view::Semantics{.role = view::Role::heading,
                                             .label = title,
                                             .child = view::Text{title, fx.heading}},
                             view::Gap{12},
                             view::Box{.width = kTextWidth,
                                       .child = view::Text{text, fx.row.withSize(13.5).withColor(fx.colors.muted)}},
                             view::Gap{24},
                             view::Box{.width = kTextWidth,
                                       .child = view::Row{.children = pills, .gap = 8, .main = view::MainAxis::end}}},
                .cross = view::CrossAxis::start,
                .shrink = true}},
        .role = view::Role::alertDialog,
        .label = title};
                        }));
}

}  // namespace sources
