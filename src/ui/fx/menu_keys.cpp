#include <array>
#include <functional>
#include <memory>
#include <string_view>

#include <glib.h>

#include "ui/fx/labels.hpp"
#include "ui/fx/menu.hpp"
#include "ui/fx/menu_session.hpp"
#include "view/core.hpp"
#include "view/focus.hpp"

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

namespace {
/// The first line that `matches`: in the list first, then among the submenus' entries.
std::optional<FxMenuEntry> firstLine(const std::vector<FxMenuEntry>& entries,
                                     const std::function<bool(const FxMenuEntry&)>& matches) {
  for (const auto& e : entries) {
    if (matches(e)) return e;
  }
  for (const auto& e : entries) {
    if (e.divider || !e.submenu) continue;
    for (const auto& inner : e.submenu()) {
      if (matches(inner)) return inner;
    }
  }
  return std::nullopt;
}
}  // namespace

std::optional<FxMenuEntry> fxMenuLineFor(const std::vector<FxMenuEntry>& entries, const view::KeyEvent& event) {
  return firstLine(entries, [&event](const FxMenuEntry& e) { return accepts(e, event); });
}

std::optional<FxMenuEntry> fxMenuLineWith(const std::vector<FxMenuEntry>& entries, const std::string& shortcut) {
  return firstLine(entries, [&shortcut](const FxMenuEntry& e) { return !e.divider && e.shortcut == shortcut; });
}

bool MenuSession::onKey(const view::KeyEvent& event) {
  if (closing_ || event.action == view::KeyAction::up) return false;
  if (onEscape(event) || onShortcut(event)) return true;
  // The media keys act on the player wherever the focus is, as they do behind a dialog.
  if (event.key.starts_with("XF86Audio")) return false;
  onTab(event);
  // An open menu holds the keyboard: a key it has no use for is spent here, so that neither the focused view behind
  // it nor the window's shortcuts act on it (a letter typed at the menu would turn shuffle on). Key releases pass,
  // as views behind may have seen the press before the menu opened.
  return true;
}

bool MenuSession::onEscape(const view::KeyEvent& event) {
  if (event.action != view::KeyAction::down || event.key != "Escape") return false;
  FxMenuHost::consumeEscape(event);
  if (flyout_) {
    closeFlyout();
  } else {
    close();
  }
  return true;
}

bool MenuSession::onShortcut(const view::KeyEvent& event) {
  if (event.key == "Escape") return false;
  const auto match = fxMenuLineFor(shown(), event);
  if (!match) return false;
  if (event.action == view::KeyAction::repeat) return true;
  if (!match->keepOpen) close();
  if (match->onTap) match->onTap();
  return true;
}

void MenuSession::onTab(const view::KeyEvent& event) {
  // The focus stays with the view that had it while the menu is open; Tab leaves the menu, as on the desktop, back
  // at that view.
  if (event.key != "Tab" && event.key != "ISO_Left_Tab") return;
  if (event.action == view::KeyAction::repeat) return;
  close();
  // Every context is an element's.
  if (auto* context = focusedBefore_.get()) {
    if (auto* node = static_cast<view::Element*>(context)->focusNode()) node->request(true);
  }
}

}  // namespace fx
