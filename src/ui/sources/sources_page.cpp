/*
 * Composes the whole sources page in one pass: a header, the media servers under one heading, and
 * the folders and network shares under another. build() ignores its context and holds no data, so
 * what the page knows about servers and folders comes from the panels it places. Each heading goes
 * through groupHeading(), which can also carry a view at its far end, here the folders' total.
 */
#include "ui/sources/sources_page.hpp"

#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/style.hpp"
#include "ui/sources/folders_panel.hpp"
#include "ui/sources/server_panel.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace sources {

using view::Box;
using view::View;

namespace {

constexpr double kPageWidth = 760;

// The title sits in an Expanded, so a trailing view ends up at the far end of the line. The
// default empty View tests as false and adds no child.
View groupHeading(const std::string& title, View trailing = View()) {
  std::vector<View> line = {view::Expanded{
      .child = view::Semantics{.role = view::Role::heading,
                               .label = title,
                               .child = view::Text{title, kit::kitStyle(13, {.color = 0xFFB4B4BE, .weight = 600})}}}};
  if (trailing) line.push_back(trailing);
  return Box{.padding = {4, 0, 4, 10}, .child = view::Row{.children = line, .cross = view::CrossAxis::center}};
}

}  // namespace

View SourcesPage::build(view::Context&) const {
  View column = view::Column{
      .children = {kit::KitPageHeader{.title = "Sources",
                                      .subtitle = "Your servers and folders, brought together as one collection."},
                   view::Gap{28}, groupHeading("Media servers"), ServerPanel{}, view::Gap{32},
                   groupHeading("Folders and network shares", FoldersTotal{}),
                   kit::KitGroup{.children = {FoldersPanel{}}}},
      .cross = view::CrossAxis::stretch,
      .shrink = true};
  // The outer box paints the background, the padded box centres its child at the top, and the
  // innermost caps the column at 760, so a wider window gains side margins instead of wider rows.
  return Box{.fill = 0xFF0E0E12,
             .child = view::Scroll{
                 .segments = {view::Piece{.child = Box{.padding = {32, 32, 32, 48},
                                                       .align = view::Alignment::topCenter(),
                                                       .child = Box{.maxWidth = kPageWidth, .child = column}}}}}};
}

}  // namespace sources
