#include <array>
#include <memory>
#include <string_view>

#include <glib.h>

#include "ui/fx/labels.hpp"
#include "ui/fx/menu.hpp"

namespace fx {

namespace {

struct Symbol {
  std::string_view glyph;
  std::string_view word;
};
constexpr std::array<Symbol, 4> kSymbols = {{{"⇧", "Shift"}, {"⌘", "Cmd"}, {"⌥", "Alt"}, {"⌃", "Ctrl"}}};

long characters(const std::string& s) { return g_utf8_strlen(s.c_str(), static_cast<gssize>(s.size())); }

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  for (std::string piece : shortcutKeys(text)) {
    for (bool more = true; more && characters(piece) > 1;) {
      more = false;
      for (const auto& s : kSymbols) {
        if (piece.starts_with(s.glyph)) {
          out.emplace_back(s.word);
          piece.erase(0, s.glyph.size());
          more = true;
          break;
        }
      }
    }
    if (piece.empty()) continue;
    bool symbol = false;
    for (const auto& s : kSymbols) {
      if (piece == s.glyph) {
        out.emplace_back(s.word);
        symbol = true;
      }
    }
    if (!symbol) out.push_back(piece);
  }
  return out;
}

/// The names of the keys a key word stands for, as key events name them.
std::vector<std::string> keysOf(const std::string& word) {
  if (word == "↵" || word == "Enter" || word == "Return") return {"Return", "KP_Enter"};
  if (word == "Esc") return {"Escape"};
  if (word == "Del" || word == "Delete") return {"Delete"};
  if (word == "Space") return {"space"};
  if (characters(word) != 1 || g_utf8_get_char(word.c_str()) > 0xFFFF) return {};
  const std::unique_ptr<char, decltype(&g_free)> lower(g_utf8_strdown(word.c_str(), -1), &g_free);
  return {std::string(lower.get())};
}

}  // namespace

bool KeyActivator::accepts(const view::KeyEvent& event) const {
  return event.action != view::KeyAction::up && event.key == key && event.modifiers == modifiers;
}

std::vector<KeyActivator> fxShortcutKeys(const std::string& text) {
  const auto all = words(text);
  if (all.empty()) return {};
  view::Modifiers mods;
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    const auto& w = all[i];
    if (w == "Ctrl") {
      mods.control = true;
    } else if (w == "Shift") {
      mods.shift = true;
    } else if (w == "Alt" || w == "Option") {
      mods.alt = true;
    } else if (w == "Cmd") {
      mods.super = true;
    } else {
      return {};
    }
  }
  std::vector<KeyActivator> out;
  for (auto& key : keysOf(all.back())) out.push_back({std::move(key), mods});
  return out;
}

namespace {
bool accepts(const FxMenuEntry& entry, const view::KeyEvent& event) {
  if (entry.divider || entry.header || entry.shortcut.empty()) return false;
  for (const auto& a : fxShortcutKeys(entry.shortcut)) {
    if (a.accepts(event)) return true;
  }
  return false;
}
}  // namespace

std::optional<FxMenuEntry> fxMenuLineFor(const std::vector<FxMenuEntry>& entries, const view::KeyEvent& event) {
  for (const auto& e : entries) {
    if (accepts(e, event)) return e;
  }
  for (const auto& e : entries) {
    if (e.divider || !e.submenu) continue;
    for (const auto& inner : e.submenu()) {
      if (accepts(inner, event)) return inner;
    }
  }
  return std::nullopt;
}

std::optional<FxMenuEntry> fxMenuLineWith(const std::vector<FxMenuEntry>& entries, const std::string& shortcut) {
  for (const auto& e : entries) {
    if (!e.divider && e.shortcut == shortcut) return e;
  }
  return std::nullopt;
}

}  // namespace fx
