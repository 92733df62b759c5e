/*
 * Turns a server's music libraries into rows with a name, a kind picker and a switch, and sends
 * each edit to the application state or the settings as a spawned task. `Libraries::build` merges
 * what the backend reports with what is saved for the source, then fills in each row's callbacks.
 * An empty callback is how a row learns that an action isn't on offer, so the conditions for
 * renaming and switching live there and not in the row. The row itself keeps only a handle to its
 * name editor.
 */
#include "ui/sources/libraries.hpp"

#include "app/app_state.hpp"
#include "kz_core/ids.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/style.hpp"
#include "ui/sources/editable_name.hpp"
#include "ui/sources/kind_picker.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/paint.hpp"
#include "view/text.hpp"

namespace sources {

using view::Box;
using view::View;

namespace {

// Compared with the width inside the row's padding: with 14 on each side, the picker appears once
// the row is 348 wide. In a narrower row the kind can still be changed through the menu, which
// gets the same `onKind`.
constexpr double kKindPickerRoom = 320;

class LibraryRowState final : public view::State<LibraryRow> {
 protected:
  View build(view::Context& context) override {
    const auto& row = view();
    auto name = handle_;
    // A copy, because the menu and the layout builder run after this build has returned.
    const LibraryRow r = row;
    View title =
        View(EditableName{
                 .name = r.name, .hint = r.hint, .style = kit::kitStyle(13, {.weight = 500}), .onRename = r.onRename})
            .withHandle(name);
    view::Context* self = &context;
    auto menu = [self, r, name](view::Point at) {
      std::vector<fx::FxMenuEntry> extra;
      if (r.onOnOff) {
        auto onOff = r.onOnOff;
        // Fixed at build time, so label, icon and action agree: a row built as on offers "Leave
        // out" and sends false.
        const bool on = r.on;
        extra.push_back({.label = on ? "Leave out of your collection" : "Put back in your collection",
                         .icon = fx::namedIcon(on ? "eye-off" : "eye"),
                         .onTap = [onOff, on] { onOff(!on); }});
      }
      view::Action rename;
      if (r.onRename) {
        rename = [name] {
          // The handle has no state while the name editor isn't mounted; the entry then does
          // nothing.
          if (auto* s = name.state()) s->start();
        };
      }
      openLibraryMenu(*self, at, r.books, std::move(extra), r.onKind, rename);
    };
    return view::Gestures{
        .onSecondaryTap = menu,
        .child = Box{
            .padding = r.roomy ? view::Insets{14, 12, 14, 12} : view::Insets{14, 8, 14, 8},
            .child = view::LayoutBuilder{.builder = [r, title](view::Context&, const view::Constraints& c) -> View {
              std::vector<View> line = {
                  kit::KitIconTile{.icon = fx::namedIcon(r.books ? "book-open" : "library"), .size = 28, .radius = 7},
                  view::Gap{12}, view::Expanded{.child = view::Opacity{.opacity = r.on ? 1 : 0.5, .child = title}}};
              if (c.maxWidth >= kKindPickerRoom) {
                line.push_back(view::Gap{12});
                line.push_back(KindPicker{.name = r.name, .books = r.books, .onKind = r.onKind});
              }
              line.push_back(view::Gap{12});
              line.push_back(
                  kit::KitSwitch{.value = r.on, .onChange = r.onOnOff, .label = r.name + " in your collection"});
              return view::Row{.children = line, .cross = view::CrossAxis::center};
            }}}};
  }

 private:
  view::Handle<EditableNameState> handle_;
};

}  // namespace

std::shared_ptr<view::StateBase> LibraryRow::createState() const { return std::make_shared<LibraryRowState>(); }

// Prefixing the source's tag keeps libraries with the same id on two servers apart in the
// settings.
std::string combinedLibraryId(const std::string& tag, const std::string& libraryId) {
  return kz::tags::tagged(tag, libraryId);
}

View Libraries::build(view::Context& context) const {
  auto state = context.watchService<app::AppState>();
  auto settings = context.watchService<state::AppSettings>();
  const auto& backend = source->backend();
  if (!state || !backend) return View();
  const auto& fx = theme::fxOf(context);
  const auto libraries = backend->libraries();
  std::vector<View> rows;
  // The callbacks capture this copy instead of `this`, as they can run after this view is gone.
  auto src = source;
  for (const auto& library : libraries) {
    const auto combined = combinedLibraryId(source->saved.tag, library.id);
    const auto named = source->saved.libraryNames.find(library.id);
    // Only switched-off libraries are saved, so one newly added on the server starts out on.
    const bool on = !source->saved.librariesOff.contains(library.id);
    LibraryRow row{.name = named != source->saved.libraryNames.end() ? named->second : library.name,
                   .hint = library.name,
                   .books = settings && settings->bookLibraries().contains(combined),
                   .on = on,
                   .roomy = well};
    // Unlike renaming and switching, changing the kind stays possible while `busy`.
    if (settings) {
      row.onKind = [settings, combined](bool books) { base::spawn(settings->setBookLibrary(combined, books)); };
    }
    if (!busy) {
      row.onRename = [state, src, library](std::string name) { base::spawn(state->renameLibrary(src, library, name)); };
      // Switching back on is always offered; only switching off has to pass `canTurnOffLibrary`.
      if (!on || state->canTurnOffLibrary(*source, library)) {
        row.onOnOff = [state, src, library](bool value) { base::spawn(state->setLibraryOn(src, library, value)); };
      }
    }
    // Keyed by library, so a half-typed name stays with its own row when the list changes order.
    rows.push_back(View(row).keyed(view::Key(library.id)));
  }
  const auto kind = source->saved.kind;
  if (!libraries.empty() && (kind == "plex" || kind == "jellyfin" || kind == "emby")) {
    rows.push_back(FileTagsRow{.source = source, .busy = busy});
  }
  if (libraries.empty()) {
    rows.push_back(
        Box{.padding = {14, 12, 14, 12}, .child = view::Text{"No music libraries on this server.", fx.small}});
  }
  if (well) return kit::KitWell{.children = rows};
  return view::Column{.children = kit::kitSplit(rows), .cross = view::CrossAxis::stretch, .shrink = true};
}

View FileTagsRow::build(view::Context& context) const {
  auto state = context.watchService<app::AppState>();
  if (!state) return View();
  auto src = source;
  std::function<void(bool)> change;
  // Left empty while busy, so the switch still shows the current value but has nothing to call.
  if (!busy) change = [state, src](bool value) { base::spawn(state->setReadsFileTags(src, value)); };
  return kit::KitRow{
      .title = "Read tags from the files",
      .description =
          "Reads composers, conductors, BPM and other tags the server doesn\u2019t pass on, straight from "
          "your files. Each file is read once; after that, only new or changed tracks.",
      .control = kit::KitSwitch{.value = state->readsFileTags(*source),
                                .onChange = change,
                                .label = "Read tags from the files of " + source->name()},
      .controlWidth = 36,
      .density = kit::KitDensity::well};
}

}  // namespace sources
