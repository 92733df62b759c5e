// Which library sections the program offers, in the user's order: the sidebar lists them, and so do the other
// places that lead to sections. A section is offered when the program has its screen, the user has not hidden it
// and it has something to show (home needs a shown home section; books and composers need content unless they
// are the page shown now).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/signal.hpp"
#include "state/setting_enums.hpp"
#include "ui/fx/menu.hpp"
#include "view/core.hpp"

namespace ui::shell {

using state::NavSection;

/// The section's label in the sidebar ("Starred" for favorites).
std::string sectionLabel(NavSection section);

/// The audiobook genre names (compared trimmed and in lower case).
bool isBookGenre(const std::string& name);

/// Whether the section has something to show while `current` is the page shown.
bool navHasPage(view::Context& context, NavSection section, std::optional<NavSection> current, bool listen = true);
/// The sections to list, in the user's order.
std::vector<NavSection> navSections(view::Context& context, std::optional<NavSection> current, bool listen = true);
/// Whether a source of the library shown lists composers.
bool hasComposers(view::Context& context, bool listen = true);
/// Whether audiobooks are in view: a library marked by the user or tagged with an audiobook genre, or a book on
/// the shelf that shows for the selection.
bool hasBooks(view::Context& context, bool listen = true);
/// Notifies when the genres of the library name audiobook libraries: lists of sections then look again.
std::shared_ptr<const base::ChangeNotifier> bookTagsAnswered();

/// The menu of a section's row: move up or down, hide, every section as a lamp, reset, and the settings of the
/// sections when `openNavSettings` is given.
std::vector<fx::FxMenuEntry> navMenu(view::Context& context, NavSection section, std::optional<NavSection> current,
                                     view::Action openNavSettings = {});

}  // namespace ui::shell
