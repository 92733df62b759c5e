/*
 * Starts saved radios, recognises the one that plays, and sends pin, rename, delete and undo to
 * the store of saved radios. The entry points that change a radio first gather the store, the
 * toast host and a copy of the radio into one value, which menu entries, tasks and the undo then
 * copy. Writes run as spawned tasks, so the interface does not wait for the disk, and a failed one
 * ends as a toast.
 */
#include "ui/play/radio_actions.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/task.hpp"
#include "playback/player_service.hpp"
#include "playback/radio_mix.hpp"
#include "shell/play_actions.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/toast_hosts.hpp"
#include "ui/play/undo_toast.hpp"

namespace ui::play {

namespace {

// How long a deleted radio can be brought back, counted from the press on "Delete".
constexpr base::Duration kUndoFor = std::chrono::seconds(5);

std::string inQuotes(const std::string& name) { return "\"" + name + "\""; }

/// Waits for a change of the saved radios to reach the disk; when it cannot, the toast says what was lost and why
/// (the change holds for this run but would be gone at the next start).
base::Task<> tellIfUnsaved(base::Task<> written, std::weak_ptr<view::ToastsState> toasts, std::string what) {
  // The await sits inside the try because a failed write throws here, when the task is resumed,
  // and not where the write was started.
  try {
    co_await std::move(written);
  } catch (...) {
    const auto error = std::current_exception();
    // A cancelled write ends without a word, since nothing went wrong that the listener could act
    // on.
    if (base::isCancelled(error)) co_return;
    fx::showToast(toasts, what + ": " + base::describe(error));
  }
}

/// What the menu's entries act on, taken when the menu is made: they run after the menu has gone.
struct Radio {
  // Null when the context offers no store; the methods below then do nothing.
  std::shared_ptr<state::SavedRadios> saved;
  std::weak_ptr<view::ToastsState> toasts;
  state::SavedRadio radio;

  // Needs the context only during this call. The result keeps no reference to it, so it can be
  // held by closures that run later.
  static Radio of(view::Context& context, const state::SavedRadio& radio) {
    return {.saved = context.service<state::SavedRadios>(), .toasts = fx::toastHostOf(context), .radio = radio};
  }

  void togglePin() const {
    if (!saved) return;
    // The new state is the opposite of the copy's, not of the store's at this moment: an entry
    // labelled "Pin to sidebar" asks for pinned even if the radio was pinned elsewhere while the
    // menu was open.
    const bool pin = !radio.pinned;
    base::spawn(tellIfUnsaved(saved->setPinned(radio.id, pin), toasts,
                              pin ? "Could not pin " + inQuotes(radio.name) + " to the sidebar"
                                  : "Could not unpin " + inQuotes(radio.name) + " from the sidebar"));
  }

  void rename(const ::shell::PlayPrompts& prompts) const;

  void remove() const {
    if (!saved) return;
    base::spawn(tellIfUnsaved(saved->remove(radio.id), toasts, "Could not delete " + inQuotes(radio.name)));
    // The toast takes a wall time in milliseconds, so 5 s become 5000: a press at 1,000,000 gives
    // a deadline of 1,005,000.
    const auto until = base::wallMs() + std::chrono::duration_cast<std::chrono::milliseconds>(kUndoFor).count();
    // The undo keeps a whole copy of this value, because the value itself may be a temporary that
    // ends with the statement that called remove(). The copied radio is also what restore() puts
    // back.
    showUndoToastOn(toasts, until, "Deleted " + inQuotes(radio.name), [held = *this] {
      base::spawn(tellIfUnsaved(held.saved->restore(held.radio), held.toasts,
                                "Could not bring back " + inQuotes(held.radio.name)));
    });
  }
};

// Waits for the answer and then writes it. `held` is taken by value so that it lives in the
// coroutine while the prompt is open; its store must not be null, which Radio::rename checks
// first.
base::Task<> renamed(Radio held, base::Task<std::optional<std::string>> asked) {
  // The store trims the name and keeps the old one for a blank answer.
  auto name = co_await std::move(asked);
  // No answer leaves the radio untouched and shows no toast.
  if (!name) co_return;
  co_await tellIfUnsaved(held.saved->rename(held.radio.id, *name), held.toasts,
                         "Could not rename " + inQuotes(held.radio.name));
}

void Radio::rename(const ::shell::PlayPrompts& prompts) const {
  if (!saved || !prompts.promptForName) return;
  base::spawn(renamed(*this, prompts.promptForName("Rename radio", radio.name, "Name")));
}

}  // namespace

void RadioActions::play(view::Context& context, const state::SavedRadio& radio) {
  ::shell::startRadioFrom(context, radio.seed, std::nullopt, radio.name);
}

bool RadioActions::live(const playback::PlayerService& player, const state::SavedRadio& radio) {
  if (player.playsBook()) return false;
  const auto& mix = player.radioMix();
  // The mix is tested before its label is read, as there may be none.
  if (!player.endless() || !mix || player.contextLabel() != mix->label()) return false;
  // The saved radio's own id and name play no part, so two saved radios with the same seed both
  // count as live while its mix plays.
  return mix->seed().kind == radio.seed.kind && mix->seed().id == radio.seed.id;
}

std::vector<fx::FxMenuEntry> RadioActions::menu(view::Context& context, const state::SavedRadio& radio) {
  // Both values are copied into the entries, so a tap does not reach back to the context the menu
  // was built in.
  const auto held = Radio::of(context, radio);
  const auto prompts = ::shell::PlaySite::of(context).prompts;
  return {fx::FxMenuEntry{.label = radio.pinned ? "Unpin from sidebar" : "Pin to sidebar",
                          .icon = fx::namedIcon(radio.pinned ? "pin" : "pin-off"),
                          .onTap = [held] { held.togglePin(); }},
          fx::kMenuDivider,
          fx::FxMenuEntry{
              .label = "Rename", .icon = fx::namedIcon("pencil"), .onTap = [held, prompts] { held.rename(prompts); }},
          fx::FxMenuEntry{
              .label = "Delete", .icon = fx::namedIcon("trash"), .onTap = [held] { held.remove(); }, .danger = true}};
}

void RadioActions::togglePin(view::Context& context, const state::SavedRadio& radio) {
  Radio::of(context, radio).togglePin();
}

void RadioActions::rename(view::Context& context, const state::SavedRadio& radio) {
  Radio::of(context, radio).rename(::shell::PlaySite::of(context).prompts);
}

void RadioActions::remove(view::Context& context, const state::SavedRadio& radio) {
  Radio::of(context, radio).remove();
}

}  // namespace ui::play
