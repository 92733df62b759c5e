// The screens the library shell and the root view show without making them: the root page of each library
// section, a playlist's page, the sidebar's source switcher, the panel over the pages while no source answers, the
// sign-in screens and the dialog that adds a source. The program's start fills one `Screens` with the builders of
// the screens it has and provides it above the root view; an entry left empty is a screen the program does not
// have yet, and the shell then offers nothing that leads there (no section row, no command, no page).
// UI thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <typeindex>

#include "kz_core/playlist.hpp"
#include "state/setting_enums.hpp"
#include "view/core.hpp"

namespace ui::shell {

/// What the shell keeps for its pages while it lives, one object of each type, made on first use (the home page's
/// remembered rows, for instance). It goes with the shell, so a new shell starts afresh.
class PageMemory {
 public:
  template <class T>
  std::shared_ptr<T> get() {
    auto& slot = held_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> held_;
};

/// Makes a root page; called each time the page is installed (and again for Forward).
using PageBuilder = std::function<view::View(view::Context&, PageMemory&)>;

struct Screens {
  /// The root page of each section that has a screen.
  std::map<state::NavSection, PageBuilder> sections;
  /// The page of one playlist, shown as root page.
  std::function<view::View(view::Context&, kz::Playlist)> playlist;

  /// The source switcher at the top of the sidebar, told whether the sidebar is narrow.
  std::function<view::View(view::Context&, bool narrow)> sourceSwitcher;
  /// Laid over the page area; shows itself only while the library has no source to show.
  std::function<view::View(view::Context&)> noSourcePanel;
  /// True while the library waits for sources to answer (the caller rebuilds when that changes).
  std::function<bool(view::Context&)> waitingOnSources;
  /// Opens the dialog that adds a server or a folder.
  std::function<void(view::Context&)> addSource;

  /// The screen that offers the kinds of sources and signs in (no source yet, a PIN waiting for approval).
  std::function<view::View(view::Context&)> signIn;
  /// The screen that picks among the servers of an account.
  std::function<view::View(view::Context&)> serverPicker;

  bool hasSection(state::NavSection section) const { return sections.contains(section); }
};

/// The screens provided above `context`; an empty set when none are (tests of a single screen).
const Screens& screensOf(view::Context& context);

}  // namespace ui::shell
