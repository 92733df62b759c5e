/*
 * Turns a key press into a switch of the equalizer through one handler wrapped around its child.
 * The handler tests each event in turn, and a false return leaves the key unhandled. Settings and
 * controller are looked up on every press, so nothing here keeps a copy of the keymap.
 */
#include "eq/ui/eq_shortcut.hpp"

#include <algorithm>

#include "commands/command_table.hpp"
#include "commands/key_combo.hpp"
#include "eq/eq_controller.hpp"
#include "state/app_settings.hpp"
#include "view/focus.hpp"
#include "view/keyboard.hpp"
#include "view/semantics.hpp"
#include "view/stage.hpp"

namespace eq::ui {

view::View EqShortcut::build(view::Context& context) const {
  auto place = view::ContextRef(context);
  return view::KeyHandler{.onKey =
                              [place](const view::KeyEvent& event) {
                                auto* c = place.get();
                                // The handler can outlive its place in the view tree; a null
                                // context then ends it before any service is asked for.
                                if (!c || event.action != view::KeyAction::down) return false;
                                const auto combo = commands::comboOf(event);
                                if (!combo) return false;
                                const auto settings = c->service<state::AppSettings>();
                                // Without a settings service, a default-constructed keymap is what
                                // the command's keys are resolved against.
                                const auto keymap = settings ? settings->keymap() : commands::Keymap();
                                const auto& command = commands::commandById("playback.equalizer");
                                const auto keys = commands::keysOf(command, keymap);
                                if (std::find(keys.begin(), keys.end(), *combo) == keys.end()) return false;
                                if (c->stage().focusInTextField() && !commands::runsWhileTyping(command, *combo))
                                  return false;
                                // The key counts as handled even when no controller is there to
                                // toggle.
                                if (auto eq = c->service<EqController>()) eq->toggle();
                                return true;
                              },
                          .phase = view::KeyPhase::global,
                          .child = child};
}

}  // namespace eq::ui
