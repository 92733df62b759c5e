/*
 * Works out new key maps from old ones and leaves its arguments as they were. The functions that
 * move keys read a command's present keys through keysOf and write a full entry for each command
 * they change, so defaults that lose one key are stored as the list that remains. What
 * decodeCommandsFile reads passes through cleanKeymap before anyone gets it.
 */
#include "commands/keymap.hpp"

#include <algorithm>

#include "base/json.hpp"
#include "commands/key_combo.hpp"

namespace commands {

namespace {

std::vector<std::string> without(std::vector<std::string> keys, const std::vector<std::string>& drop) {
  keys.erase(std::remove_if(keys.begin(), keys.end(),
                            [&](const std::string& k) { return std::find(drop.begin(), drop.end(), k) != drop.end(); }),
             keys.end());
  return keys;
}

bool holdsAny(const std::vector<std::string>& keys, const std::vector<std::string>& combos) {
  return std::any_of(keys.begin(), keys.end(),
                     [&](const std::string& k) { return std::find(combos.begin(), combos.end(), k) != combos.end(); });
}

}  // namespace

Keymap cleanKeymap(const base::Json& value) {
  Keymap keymap;
  if (!value.is_object()) return keymap;
  for (const auto& [id, combos] : value.items()) {
    if (!isCommandId(id) || !combos.is_array()) continue;
    std::vector<std::string> kept;
    for (const auto& combo : combos) {
      if (!combo.is_string()) continue;
      auto text = combo.get<std::string>();
      if (validCombo(text) && std::find(kept.begin(), kept.end(), text) == kept.end()) kept.push_back(text);
    }
    // A list whose combinations were all refused is still stored, empty, and so means no keys
    // rather than the defaults.
    keymap.insert_or_assign(id, std::move(kept));
  }
  return keymap;
}

Keymap trimKeymap(const Keymap& keymap) {
  Keymap trimmed;
  for (const auto& [id, keys] : keymap) {
    if (!isCommandId(id)) continue;
    const auto& defaults = commandById(id).keys;
    // Order counts as a difference, because hintKey shows the first key that is no media key. The
    // sizes are compared first, since std::equal reads as many defaults as there are keys.
    const bool same = keys.size() == defaults.size() && std::equal(keys.begin(), keys.end(), defaults.begin());
    if (!same) trimmed.insert_or_assign(id, keys);
  }
  return trimmed;
}

Keymap assignCombo(const Keymap& keymap, const std::string& id, const std::string& combo) {
  Keymap copy = keymap;
  for (const auto& command : allCommands()) {
    if (command.id == id) continue;
    auto keys = keysOf(command, copy);
    if (std::find(keys.begin(), keys.end(), combo) != keys.end())
      copy.insert_or_assign(std::string(command.id), without(keys, {combo}));
  }
  const auto own = keysOf(commandById(id), copy);
  std::vector<std::string> next;
  if (isMediaCombo(combo)) {
    next = without(own, {combo});
    next.push_back(combo);
  } else {
    next.push_back(combo);
    for (const auto& key : own)
      if (isMediaCombo(key) && key != combo) next.push_back(key);
  }
  copy.insert_or_assign(id, std::move(next));
  return copy;
}

// Other commands get nothing back for what they lose: if playback.next holds "S" and
// "MediaTrackNext", resetting playback.shuffle leaves it "MediaTrackNext" alone.
Keymap resetCombos(const Keymap& keymap, const std::string& id) {
  Keymap copy = keymap;
  copy.erase(id);
  const auto& command = commandById(id);
  const std::vector<std::string> defaults(command.keys.begin(), command.keys.end());
  for (const auto& other : allCommands()) {
    if (other.id == id) continue;
    auto keys = keysOf(other, copy);
    if (holdsAny(keys, defaults)) copy.insert_or_assign(std::string(other.id), without(keys, defaults));
  }
  return copy;
}

Keymap clearCombos(const Keymap& keymap, const std::string& id) {
  Keymap copy = keymap;
  std::vector<std::string> media;
  for (const auto& key : keysOf(commandById(id), copy))
    if (isMediaCombo(key)) media.push_back(key);
  // Written even when no media key remains, as for view.queue by default, since without an entry
  // the defaults would come back.
  copy.insert_or_assign(id, std::move(media));
  return copy;
}

Keymap mergeKeymap(const Keymap& current, const Keymap& imported) {
  Keymap merged = current;
  for (const auto& [id, keys] : imported) merged.insert_or_assign(id, keys);
  for (const auto& [id, combos] : imported) {
    for (const auto& command : allCommands()) {
      if (command.id == id) continue;
      auto keys = keysOf(command, merged);
      // A command missing from the import can lose a default: importing "L" for view.queue over an
      // empty map gives playback.love an empty entry.
      if (holdsAny(keys, combos)) merged.insert_or_assign(std::string(command.id), without(keys, combos));
    }
  }
  return merged;
}

base::Json keymapJson(const Keymap& keymap) {
  base::Json out = base::Json::object();
  for (const auto& [id, keys] : keymap) out[id] = keys;
  return out;
}

std::string encodeCommandsFile(const Keymap& keymap, const std::string& app) {
  base::Json file = base::Json::object();
  file["format"] = "kestrune-commands";
  file["schema"] = 1;
  file["app"] = app;
  file["keys"] = keymapJson(keymap);
  return base::json::dump(file, 2);
}

std::optional<Keymap> decodeCommandsFile(const std::string& text) {
  auto parsed = base::json::tryParse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  if (base::json::str(*parsed, "format") != "kestrune-commands") return std::nullopt;
  const auto* keys = base::json::find(*parsed, "keys");
  // The right format without keys counts as a file with no changes, not as a failure.
  return keys ? cleanKeymap(*keys) : Keymap{};
}

}  // namespace commands
