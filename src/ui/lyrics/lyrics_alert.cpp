/*
 * Draws the alert from plain data and turns the way it closes into a bool: each pill pops the
 * dialog with its own answer, and askLyricsAlert passes that result through answeredYes.
 */
#include "ui/lyrics/lyrics_alert.hpp"

#include "theme/fx_theme.hpp"
#include "ui/fx/buttons.hpp"
#include "ui/fx/dialog.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/navigator.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::lyrics {

using view::Box;
using view::View;

View LyricsAlert::build(view::Context& context) const {
  const auto& fx = theme::fxOf(context);
  std::vector<View> pills;
  for (const auto& button : buttons) {
    // Copied so that the tap handler holds the value and not a reference to the loop's button.
    const bool answer = button.answer;
    View pill = fx::FxPill{.label = button.label,
                           .onTap = [&context, answer] { view::navigatorOf(context, true).pop(answer); },
                           .primary = button.primary};
    // Buttons without a key go in unkeyed, so several of them don't share one empty key.
    pills.push_back(button.key.empty() ? pill : pill.keyed(button.key));
  }
  View said = Box{.width = kAlertText, .child = view::Text{text, fx.row.withSize(13.5).withColor(fx.colors.muted)}};
  if (!textKey.empty()) said = said.keyed(textKey);
  return fx::FxDialog{
      .child =
          Box{.padding = view::Insets::all(24),
              .child =
                  view::Column{
                      .children = {view::Semantics{.role = view::Role::heading,
                                                   .label = title,
                                                   .child = view::Text{title, fx.heading}},
                                   view::Gap{12}, said, view::Gap{24},
                                   Box{.width = kAlertText,
                                       .child = view::Row{.children = pills, .gap = 8, .main = view::MainAxis::end}}},
                      .cross = view::CrossAxis::start,
                      .shrink = true}},
      .role = view::Role::alertDialog,
      .label = title};
}

// The builder owns a copy of the alert, because the dialog can be built from it after this
// function has returned its task.
base::Task<bool> askLyricsAlert(view::Context& context, LyricsAlert alert) {
  return fx::answeredYes(fx::showFxDialog<bool>(context, [alert](view::Context&) -> View { return alert; }));
}

}  // namespace ui::lyrics
