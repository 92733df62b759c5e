/*
 * Finds the screens and the page area provided above a view, with a fallback when there are none,
 * and builds the title of a track's editor.
 */
#include "ui/shell/screens.hpp"

#include "base/text.hpp"
#include "theme/page_transition.hpp"
#include "view/navigator.hpp"

namespace ui::shell {

const Screens& screensOf(view::Context& context) {
  // Static, because callers get a reference to it.
  static const Screens none;
  auto screens = context.service<Screens>();
  return screens ? *screens : none;
}

std::string editTitle(const kz::Track& track) {
  std::string title = track->artistName;
  // A blank part is skipped with its separator: "Artist", a blank album and "Song" give "Artist ·
  // Song".
  const auto join = [&](const std::string& part) {
    if (base::text::isBlank(part)) return;
    if (!title.empty()) title += " \u00B7 ";
    title += part;
  };
  join(track->albumTitle);
  join(track->title);
  return title;
}

base::Task<std::any> openPage(view::Context& context, PageView page, std::string name) {
  if (auto area = context.service<PageArea>()) return area->open(std::move(page), std::move(name));
  return view::navigatorOf(context).push(
      view::Route{.builder = std::move(page), .transition = theme::fxPageTransition(), .name = std::move(name)});
}

}  // namespace ui::shell
