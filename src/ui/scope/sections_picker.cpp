/*
 * Draws one section's row and the reorderable box that holds the rows. A row reads its switch from
 * the watched settings and writes changes back as a spawned task, so it shows a new value when the
 * settings report it. A section can be moved by dragging the grip, by the row's named actions or
 * by Alt and an arrow; the first goes through the list's `onReorder`, the others through the row's
 * `moveUp` and `moveDown`. After a move by key the focus is looked up again by the switch's label,
 * so labels must differ between rows.
 */
#include "ui/scope/sections_picker.hpp"

#include "theme/text_styles.hpp"
#include "ui/fx/icon.hpp"
#include "ui/fx/shadow.hpp"
#include "ui/fx/tip.hpp"
#include "ui/settings_kit/controls.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/flex.hpp"
#include "view/focus.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/reorderable.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"

namespace ui::scope {

using view::Box;
using view::View;

namespace {

/// Every row is this tall: the list hands rows one extent.
constexpr double kRowHeight = 60;

/// Focuses the Tab stop named `name` nearest to where the row of `row` was.
void focusSwitch(const view::ContextRef& row, const std::string& name) {
  // The closest labelled ancestor decides. A switch inside a row is matched by its own label, not
  // by the row's, and a stop with another label is refused even if something further out bears the
  // wanted name.
  const auto named = [&name](const view::FocusNode& stop) {
    for (const view::Element* e = stop.element(); e; e = e->parent()) {
      if (const auto* s = e->semantics(); s && !s->label.empty()) return s->label == name;
    }
    return false;
  };
  // The search widens one ancestor at a time from the row's old place, because the moved row is no
  // longer found under it. The first scope that holds a match wins; if none does, the focus stays
  // as it is.
  auto* place = row.nearest();
  for (auto* scope = place ? &static_cast<view::Element&>(*place) : nullptr; scope; scope = scope->parent()) {
    for (auto* stop : view::tabStopsIn(*scope)) {
      if (named(*stop)) {
        stop->request(true);
        return;
      }
    }
  }
}

}  // namespace

View SectionRow::build(view::Context& context) const {
  auto settings = context.watchService<state::AppSettings>();
  // Without settings or a reader the switch shows off; without settings or a writer `change` stays
  // empty.
  const bool on = settings && row.read ? row.read(*settings) : false;
  const auto write = row.write;
  std::function<void(bool)> change;
  if (settings && write) change = [settings, write](bool value) { base::spawn(write(*settings, value)); };
  std::vector<View> text = {
      view::Text{label, theme::makeStyle("Geist", 500, 13.5, 13.5 * 1.35, {.color = 0xFFEDEDF2}), view::kSingleLine}};
  if (!description.empty()) {
    text.push_back(view::Gap{2});
    text.push_back(view::Text{description, theme::makeStyle("Geist", 400, 12.5, 12.5 * 1.45, {.color = 0xFFA1A1AC}),
                              view::kSingleLine});
  }
  // Only the grip starts a drag, so that the rest of the row (its switch above all) takes plain clicks.
  View grip =
      fx::FxTip{.text = "Drag to move",
                .child = view::ReorderHandle{
                    .child = view::MouseRegion{.cursor = view::Cursor::grab,
                                               .child = Box{.width = 28,
                                                            .height = 32,
                                                            .align = view::Alignment::center(),
                                                            .child = fx::FxIcon{.icon = fx::namedIcon("grip-vertical"),
                                                                                .size = 16,
                                                                                .color = view::Color(0xFF85858F)}}}}};
  View body =
      Box{.height = kRowHeight,
          .padding = {6, 10, 14, 10},
          .child = view::Row{.children = {grip, view::Gap{6},
                                          view::Expanded{.child = view::Column{.children = std::move(text),
                                                                               .main = view::MainAxis::center,
                                                                               .cross = view::CrossAxis::start}},
                                          view::Gap{12},
                                          kit::KitSwitch{.value = on, .onChange = change, .label = switchLabel}}}};
  // The dividing line lies inside the row's extent, so it adds nothing to the height that
  // sectionList works out.
  if (!first) body = view::Column{.children = {Box{.height = 1, .fill = 0xFF1F1F26}, view::Expanded{.child = body}}};
  // Assistive technology moves the row by the row's own actions, and the keyboard by Alt and an arrow from its
  // switch, where the pointer drags it.
  std::vector<view::SemanticsAction> moves;
  // The first row gets no move up and the last none down, so only moves that can happen are
  // offered.
  if (moveUp) moves.push_back({.name = "Move up", .run = moveUp});
  if (moveDown) moves.push_back({.name = "Move down", .run = moveDown});
  const view::ContextRef self(context);
  const auto keys = [up = moveUp, down = moveDown, self, name = switchLabel](const view::KeyEvent& e) {
    // The modifiers must be Alt alone: Ctrl+Alt+Up is left to other handlers. At the end of the
    // list the missing move leaves the key unhandled too.
    if (e.modifiers != view::Modifiers{.alt = true} || (e.key != "Up" && e.key != "Down")) return false;
    const auto& move = e.key == "Up" ? up : down;
    if (!move) return false;
    // Only the press itself moves the row. Other events of a held key are taken without a second
    // move, and the release is passed on.
    if (e.action == view::KeyAction::down) {
      move();
      // The row of this section is built anew in its new place; its switch takes the focus again there.
      if (auto* held = self.get()) held->afterFrame([self, name] { focusSwitch(self, name); });
    }
    return e.action != view::KeyAction::up;
  };
  return view::Semantics{.role = view::Role::listItem,
                         .label = label,
                         .actions = std::move(moves),
                         .child = view::KeyHandler{.onKey = keys, .child = body}};
}

View sectionList(std::vector<View> rows, std::function<void(std::size_t, std::size_t)> onReorder) {
  const auto count = rows.size();
  // The 2 is the border's one pixel at the top and at the bottom: four rows make 4 * 60 + 2 = 242.
  return Box{.height = static_cast<double>(count) * kRowHeight + 2,
             .fill = 0xFF101015,
             .radius = 10,
             .border = {1, 0xFF1F1F26},
             .clip = true,
             .child = view::Reorderable{.count = count,
                                        .extent = kRowHeight,
                                        .builder = [rows](view::Context&, std::size_t i) { return rows[i]; },
                                        .onReorder = std::move(onReorder),
                                        .handlesOnly = true,
                                        .proxy = [](view::Context&, View row, double) -> View {
                                          return Box{.fill = 0xFF1B1B22,
                                                     .radius = 8,
                                                     .border = {1, 0xFF2C2C35},
                                                     .shadows = {fx::boxShadow(0x80000000, {0, 6}, 18)},
                                                     .child = row};
                                        }}};
}

}  // namespace ui::scope
