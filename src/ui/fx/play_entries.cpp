/*
 * Builds menu entries whose handlers start playback tasks when tapped. Both builders take the play
 * site from the context up front and copy it into their handlers with the loader or seed, so those
 * handlers do not refer back to the context. playEntries gathers two groups of actions, joins
 * them, then appends the caller's own groups behind dividers.
 */
#include "ui/fx/play_entries.hpp"

#include <algorithm>

#include "shell/play_actions.hpp"
#include "ui/fx/icon.hpp"

namespace fx {

using shell::PlayAction;

const FxIconData& playActionIcon(PlayAction action) {
  switch (action) {
    case PlayAction::play: {
      // The play triangle is filled; the others are outlines.
      static const FxIconData filled{namedIcon("play").paths, {0}};
      // Static, because the function returns a reference; the copy of the icon's paths is made on
      // the first call.
      return filled;
    }
    case PlayAction::shuffle:
      return namedIcon("shuffle");
    case PlayAction::playNext:
      return namedIcon("list-start");
    case PlayAction::addToQueue:
      return namedIcon("list-end");
    case PlayAction::addToPlaylist:
      return namedIcon("list-plus");
  }
  return namedIcon("play");
}

FxMenuEntry radioEntry(view::Context& context, kz::RadioSeed seed, std::optional<kz::Track> first,
                       std::string shortcut) {
  auto site = shell::PlaySite::of(context);
  return FxMenuEntry{.label = "Start radio",
                     .icon = namedIcon("radio"),
                     .shortcut = std::move(shortcut),
                     .onTap = [site, seed, first] { base::spawn(shell::startRadio(site, seed, first)); }};
}

std::vector<FxMenuEntry> playEntries(view::Context& context, std::string label, shell::TrackLoader load,
                                     PlayEntryOptions options) {
  auto site = shell::PlaySite::of(context);
  const auto offered = [&](PlayAction action) {
    // Only membership counts, so the order and repeats in options.actions have no effect:
    // {addToQueue, play} still gives Play, a divider, Add to queue.
    return std::find(options.actions.begin(), options.actions.end(), action) != options.actions.end();
  };
  const auto entryFor = [&](PlayAction action) {
    // Looked up rather than defaulted, because an entry with empty text must hide the standard
    // hint, while a missing entry keeps it.
    const auto hint = options.shortcutFor.find(action);
    view::Action act;
    if (const auto replaced = options.instead.find(action); replaced != options.instead.end()) {
      act = replaced->second;
    } else {
      // The handler outlives this call, so it captures copies; the enclosing lambda's references
      // end with the function.
      act = [site, action, load, label, picked = options.picked, thumb = options.thumb] {
        base::spawn(shell::run(site, action, load, label, {.picked = picked, .thumb = thumb}));
      };
    }
    return FxMenuEntry{
        .label = std::string(shell::playActionLabel(action)),
        .icon = playActionIcon(action),
        .shortcut = hint != options.shortcutFor.end() ? hint->second : std::string(shell::playActionShortcut(action)),
        .onTap = std::move(act)};
  };
  std::vector<FxMenuEntry> first;
  for (const auto action : {PlayAction::play, PlayAction::shuffle})
    if (offered(action)) first.push_back(entryFor(action));
  if (options.radio) first.push_back(radioEntry(context, *options.radio, std::nullopt, options.radioShortcut));
  std::vector<FxMenuEntry> second;
  for (const auto action : {PlayAction::playNext, PlayAction::addToQueue, PlayAction::addToPlaylist})
    if (offered(action)) second.push_back(entryFor(action));
  std::vector<FxMenuEntry> out = std::move(first);
  // Start radio counts towards the first group, so it alone is enough to bring in the divider
  // before Play next.
  if (!out.empty() && !second.empty()) out.push_back(kMenuDivider);
  out.insert(out.end(), second.begin(), second.end());
  if (!options.extra.empty()) {
    out.push_back(kMenuDivider);
    out.insert(out.end(), options.extra.begin(), options.extra.end());
  }
  if (!options.tail.empty()) {
    out.push_back(kMenuDivider);
    out.insert(out.end(), options.tail.begin(), options.tail.end());
  }
  return out;
}

}  // namespace fx
