/*
 * Holds the shell's line icons as SVG path data and maps a library section to its icon. An icon is
 * a list of path strings; neighbouring literals with no comma between them join into one path, so
 * a lost comma would merge two paths. The icons declared extern in the header are shared by name,
 * while those in the unnamed namespace are reached through section(), which also borrows some from
 * the fx kit. Including the header matters: without its extern declarations these const objects
 * would be private here.
 */
#include "ui/shell/icons.hpp"

#include "ui/fx/icons.hpp"

namespace ui::shell::icons {

using fx::FxIconData;

// The first three literals are one long path and the last is a circle: from (9,12) an arc of
// radius 3 runs to (15,12) and a second one runs back, closing round (12,12).
const FxIconData settings{
    {"M9.671 4.136a2.34 2.34 0 0 1 4.659 0 2.34 2.34 0 0 0 3.319 1.915 2.34 2.34 0 0 1 2.33 4.033 2.34 2.34 0 0 0 0 "
     "3.831 2.34 2.34 0 0 1-2.33 4.033 2.34 2.34 0 0 0-3.319 1.915 2.34 2.34 0 0 1-4.659 0 2.34 2.34 0 0 0-3.32-1.915 "
     "2.34 2.34 0 0 1-2.33-4.033 2.34 2.34 0 0 0 0-3.831A2.34 2.34 0 0 1 6.35 6.051a2.34 2.34 0 0 0 3.319-1.915",
     "M9 12a3 3 0 1 0 6 0a3 3 0 1 0 -6 0"}};
const FxIconData hide{{"M10.733 5.076a10.744 10.744 0 0 1 11.205 6.575 1 1 0 0 1 0 .696 10.747 10.747 0 0 1-1.444 2.49",
                       "M14.084 14.158a3 3 0 0 1-4.242-4.242",
                       "M17.479 17.499a10.75 10.75 0 0 1-15.417-5.151 1 1 0 0 1 0-.696 10.75 10.75 0 0 1 4.446-5.143",
                       "m2 2 20 20"}};
const FxIconData sort{{"m21 16-4 4-4-4", "M17 20V4", "m3 8 4-4 4 4", "M7 4v16"}};
const FxIconData playlist{{"M16 5H3", "M11 12H3", "M11 19H3", "M21 16V5", "M15 16a3 3 0 1 0 6 0a3 3 0 1 0 -6 0"}};
const FxIconData sparkles{
    {"M11.017 2.814a1 1 0 0 1 1.966 0l1.051 5.558a2 2 0 0 0 1.594 1.594l5.558 1.051a1 1 0 0 1 0 1.966l-5.558 1.051a2 "
     "2 0 0 0-1.594 1.594l-1.051 5.558a1 1 0 0 1-1.966 0l-1.051-5.558a2 2 0 0 0-1.594-1.594l-5.558-1.051a1 1 0 0 1 "
     "0-1.966l5.558-1.051a2 2 0 0 0 1.594-1.594z",
     "M20 2v4", "M22 4h-4", "M2 20a2 2 0 1 0 4 0a2 2 0 1 0 -4 0"}};
const FxIconData sliders{
    {"M10 8h4", "M12 21v-9", "M12 8V3", "M17 16h4", "M19 12V3", "M19 21v-5", "M3 14h4", "M5 10V3", "M5 21v-7"}};
// Shares its frame and divider with panelCollapse; only the arrow differs. Here it runs (14,9),
// (17,12), (14,15) and points right, there (16,15), (13,12), (16,9) and points left, so a change
// to the frame belongs in both.
const FxIconData panelExpand{
    {"M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1 -2 2h-14a2 2 0 0 1 -2 -2v-14a2 2 0 0 1 2 -2z", "M9 3v18", "m14 9 3 3-3 3"}};
const FxIconData panelCollapse{
    {"M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1 -2 2h-14a2 2 0 0 1 -2 -2v-14a2 2 0 0 1 2 -2z", "M9 3v18", "m16 15-3-3 3-3"}};
const FxIconData bands{{"M2 10v3", "M6 6v11", "M10 3v18", "M14 8v7", "M18 5v13", "M22 10v3"}};
const FxIconData gauge{{"m12 14 4-4", "M3.34 19a10 10 0 1 1 17.32 0"}};
const FxIconData peak{{"M5 3h14", "m18 13-6-6-6 6", "M12 7v14"}};
const FxIconData palette{
    {"M12 22a1 1 0 0 1 0-20 10 9 0 0 1 10 9 5 5 0 0 1-5 5h-2.25a1.75 1.75 0 0 0-1.4 2.8l.3.4a1.75 1.75 0 0 1-1.4 2.8z",
     "M13 6.5a0.5 0.5 0 1 0 1 0a0.5 0.5 0 1 0 -1 0", "M17 10.5a0.5 0.5 0 1 0 1 0a0.5 0.5 0 1 0 -1 0",
     "M6 12.5a0.5 0.5 0 1 0 1 0a0.5 0.5 0 1 0 -1 0", "M8 7.5a0.5 0.5 0 1 0 1 0a0.5 0.5 0 1 0 -1 0"}};

namespace {

const FxIconData kHome{
    {"M15 21v-8a1 1 0 0 0-1-1h-4a1 1 0 0 0-1 1v8",
     "M3 10a2 2 0 0 1 .709-1.528l7-6a2 2 0 0 1 2.582 0l7 6A2 2 0 0 1 21 10v9a2 2 0 0 1-2 2H5a2 2 0 0 "
     "1-2-2z"}};
const FxIconData kNotes{
    {"M9 18V5l12-2v13", "M3 18a3 3 0 1 0 6 0a3 3 0 1 0 -6 0", "M15 16a3 3 0 1 0 6 0a3 3 0 1 0 -6 0"}};
const FxIconData kTag{
    {"M12.586 2.586A2 2 0 0 0 11.172 2H4a2 2 0 0 0-2 2v7.172a2 2 0 0 0 .586 1.414l8.704 8.704a2.426 "
     "2.426 0 0 0 3.42 0l6.58-6.58a2.426 2.426 0 0 0 0-3.42z",
     "M7 7.5a0.5 0.5 0 1 0 1 0a0.5 0.5 0 1 0 -1 0"}};
const FxIconData kRadio{{"M16.247 7.761a6 6 0 0 1 0 8.478", "M19.075 4.933a10 10 0 0 1 0 14.134",
                         "M4.925 19.067a10 10 0 0 1 0-14.134", "M7.753 16.239a6 6 0 0 1 0-8.478",
                         "M10 12a2 2 0 1 0 4 0a2 2 0 1 0 -4 0"}};
const FxIconData kBook{{"M4 19.5v-15A2.5 2.5 0 0 1 6.5 2H19a1 1 0 0 1 1 1v18a1 1 0 0 1-1 1H6.5a1 1 0 0 1 0-5H20",
                        "M8 12v-2a4 4 0 0 1 8 0v2", "M14 12a1 1 0 1 0 2 0a1 1 0 1 0 -2 0",
                        "M8 12a1 1 0 1 0 2 0a1 1 0 1 0 -2 0"}};

}  // namespace

const FxIconData& section(state::NavSection section) {
  using state::NavSection;
  // There is no default case, so a compiler that checks enum switches can warn when a section is
  // added without an icon.
  switch (section) {
    case NavSection::home:
      return kHome;
    case NavSection::albums:
      return fx::discIcon();
    case NavSection::artists:
      return fx::personIcon();
    case NavSection::composers:
      return fx::scoreIcon();
    case NavSection::tracks:
      return kNotes;
    case NavSection::genres:
      return kTag;
    case NavSection::radios:
      return kRadio;
    case NavSection::favorites:
      return fx::starIcon();
    case NavSection::books:
      return kBook;
  }
  // Reached only by a value outside the cases above, such as a number cast to NavSection; the home
  // icon keeps the returned reference valid.
  return kHome;
}

}  // namespace ui::shell::icons
