// How the source menu's lines look: the 32 px line with its hover fill, focus ring and Only button, a source's
// header, a library's row, the button of an offline server's notice and a footer entry, and the menu's icons. They
// show what they are given; the menu makes them keyboard stops and says what each is. UI thread only.
#pragma once

#include <string>

#include "shell/scope_model.hpp"
#include "ui/fx/icon.hpp"
#include "view/core.hpp"
#include "view/semantics.hpp"

namespace ui::scope {

/// The height of every line.
inline constexpr double kMenuLine = 32;
inline constexpr view::Color kMenuRule = 0xFF2A2A31;
inline constexpr view::Color kMenuMuted = 0xFF9C9CA6;

namespace menu_icons {
extern const fx::FxIconData checklist;
extern const fx::FxIconData refresh;
extern const fx::FxIconData sliders;
extern const fx::FxIconData copy;
}  // namespace menu_icons

/// A line's look: `content` on the hover fill, the focus ring, and with `onOnly` an Only button that shows while
/// the line is hovered or focused.
view::View menuLine(bool hovered, bool ring, view::View content, view::Action onOnly = {},
                    const std::string& onlyLabel = {});

/// A source's header line: in long mode its chevron (turned while `open`) and its count of libraries on; its kind,
/// name and offline mark.
view::View groupLine(const ::shell::GroupView& group, bool longMode, bool open, view::Action onOnly, bool hovered,
                     bool ring);
/// What assistive technology reads of a header: `label`, and while it folds, a button open or closed.
view::Semantics groupSaid(const std::string& label, bool foldable, bool open);

/// A library's row: its lamp, its name and, for a folder library, whether it is being scanned.
view::View libraryLine(const ::shell::ScopeSource& source, bool longMode, bool folders, bool offline,
                       view::Action onOnly, bool hovered, bool ring);
/// A library's row as a check box, checked while the library is on.
view::Semantics librarySaid(const ::shell::ScopeSource& source);

/// The button of an offline server's notice: Retry (a spinner while it retries) or sign in again.
view::View issueButton(bool signIn, bool busy, const std::string& tip, bool hovered, bool ring);

/// A footer entry, faded while it can do nothing.
view::View footerLine(const fx::FxIconData& icon, const std::string& label, bool enabled, bool hovered, bool ring);

}  // namespace ui::scope
