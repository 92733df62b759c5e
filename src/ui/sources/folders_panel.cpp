/*
 * Lists the local folder libraries from the backend's current state and turns the buttons into
 * tasks on the app's folder service. The panel and the total both watch the app state and wrap
 * their content in a listener on the local backend, so a notification from it rebuilds them from
 * fresh reads. For each library folderList fills a FolderRow value with its data and callbacks,
 * and the row's state object lays it out for the width it gets. The callbacks hold the library's
 * id and the app state, and spawn coroutines: removal waits for a confirmation, adding waits for
 * the desktop's folder chooser.
 */
#include "ui/sources/folders_panel.hpp"

#include <filesystem>

#include <glib.h>

#include "app/app_state.hpp"
#include "app/local_folders.hpp"
#include "backends/local/local_backend.hpp"
#include "kz_core/ids.hpp"
#include "kz_core/local/shares.hpp"
#include "state/app_settings.hpp"
#include "theme/fx_theme.hpp"
#include "ui/fx/states.hpp"
#include "ui/fx/view_helpers.hpp"
#include "ui/settings_kit/controls.hpp"
#include "ui/settings_kit/rows.hpp"
#include "ui/settings_kit/style.hpp"
#include "ui/sources/confirm.hpp"
#include "ui/sources/editable_name.hpp"
#include "ui/sources/kind_picker.hpp"
#include "ui/sources/texts.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/host.hpp"
#include "view/input.hpp"
#include "view/layout.hpp"
#include "view/provide.hpp"
#include "view/stage.hpp"
#include "view/text.hpp"

namespace sources {

using view::Box;
using view::View;

namespace {

// Caps the status text of a row and the progress text in the footer, so that a long problem or
// library name cannot squeeze out what stands beside it.
constexpr double kStatusWidth = 220;
// Width inside a row's padding from which the kind picker stays on the row's own line: at 520 it
// is inline, at 519 it moves below.
constexpr double kKindPickerRoom = 520;
// The tile and the gap after it also give the indent of the picker's separate line: 36 + 12 = 48
// puts it under the folder's name.
constexpr double kTileWidth = 36;
constexpr double kTileGap = 12;
constexpr double kPickerLineGap = 8;

// The settings know a folder by this tagged id, while the backend and the folder service take the
// bare one. Mixing them up would look up a library that does not exist.
std::string folderLibraryId(const std::string& libraryId) { return kz::tags::tagged("f", libraryId); }

// An empty list or a missing app state ends the task without a change. Of several paths the first
// is added and the rest are ignored. The arguments are taken by value because the coroutine stays
// suspended long after the caller's own variables are gone.
base::Task<> addChosen(base::Task<std::vector<std::string>> chosen, std::shared_ptr<app::AppState> state) {
  auto paths = co_await std::move(chosen);
  if (paths.empty() || !state) co_return;
  co_await state->folders().addFolder(paths.front());
}

// The id is a copy: the list can be rebuilt while the question is open, and the row that asked may
// no longer exist when the answer comes.
base::Task<> removeIfYes(base::Task<bool> asked, std::shared_ptr<app::AppState> state, std::string id) {
  if (co_await std::move(asked)) co_await state->folders().removeFolder(id);
}

// The row needs a state object for the handle to its name field, through which the menu starts a
// rename.
class FolderRowState final : public view::State<FolderRow> {
 protected:
  View build(view::Context& context) override {
    // The menu and the layout builder run after this method has returned, so they capture this
    // copy of the row and not the widget itself.
    const FolderRow r = view();
    const auto& fx = theme::fxOf(context);
    auto handle = handle_;
    // Built once here and passed into the layout builder, so that both the wide and the narrow
    // layout show the same field under the same handle. The hint is the folder's own name, taken
    // from its path.
    View name = View(EditableName{.name = r.name,
                                  .hint = backends::local::LocalBackend::folderName(r.path),
                                  .style = kit::kitStyle(13.5, {.weight = 500}),
                                  .onRename = r.onRename})
                    .withHandle(handle);
    // Audiobooks win over the location: a book folder on a share shows the book, and a music
    // folder on a share shows the drive.
    const std::string icon = r.books ? "book-open" : kz::local::shareRoot(r.path) ? "hard-drive" : "folder";
    std::string status;
    auto statusStyle = kit::kitStyle(12.5, {.color = kit::kDescInk, .tabular = true});
    // One status at a time, in this order: a running scan hides the problem found earlier, and a
    // problem hides the track count.
    if (r.scanning) {
      status = r.updating ? "Updating\u2026" : "Scanning\u2026";
    } else if (r.problem) {
      status = *r.problem;
      statusStyle = statusStyle.withColor(fx.colors.warn);
    } else {
      status = tracksText(r.tracks);
    }
    view::Context* self = &context;
    auto menu = [self, r, handle](view::Point at) {
      // While the folder is scanned, Rescan stays in the menu but is muted and has an empty
      // action, so the entries keep their places.
      std::vector<fx::FxMenuEntry> extra = {
          {.label = "Rescan",
           .icon = fx::namedIcon("refresh-cw"),
           .onTap = r.scanning ? view::Action() : r.onRescan,
           .muted = r.scanning},
          {.label = "Remove", .icon = fx::namedIcon("trash"), .onTap = r.onRemove, .danger = true}};
      // The handle is resolved when the entry is tapped, not when the menu is built. If the name
      // field has no state at that moment, the entry does nothing.
      openLibraryMenu(*self, at, r.books, std::move(extra), r.onKind, [handle] {
        if (auto* s = handle.state()) s->start();
      });
    };
    return view::Gestures{
        .onSecondaryTap = menu,
        .child = Box{
            .padding = {16, 12, 12, 12},
            .child = view::LayoutBuilder{.builder = [r, name, icon, status, statusStyle](
                                                        view::Context&, const view::Constraints& c) -> View {
              // The name and path are in the expanding part, so they give way first when the row
              // gets narrow, and the status and the buttons keep their size.
              std::vector<View> line = {
                  kit::KitIconTile{.icon = fx::namedIcon(icon), .size = kTileWidth, .radius = 8}, view::Gap{kTileGap},
                  view::Expanded{.child = view::Column{.children = {name, view::Gap{2},
                                                                    view::Text{r.path, theme::monoAt(11, 0xFF85858F),
                                                                               view::kSingleLine}},
                                                       .cross = view::CrossAxis::start,
                                                       .shrink = true}},
                  view::Gap{12}};
              if (r.scanning) {
                line.push_back(fx::FxSpinner{.size = 14});
                line.push_back(view::Gap{8});
              }
              line.push_back(
                  Box{.maxWidth = kStatusWidth,
                      .child = view::Text{
                          status, statusStyle, {.maxLines = 2, .ellipsis = true, .align = view::TextAlign::end}}});
              // Decided from the width this row really gets, so the same window can show the
              // picker inline or below, depending on the room left for the panel.
              const bool roomy = c.maxWidth >= kKindPickerRoom;
              View picker = KindPicker{.name = r.name, .books = r.books, .onKind = r.onKind};
              if (roomy) {
                line.push_back(view::Gap{12});
                line.push_back(picker);
              }
              line.push_back(view::Gap{8});
              // Has the same empty action during a scan as the menu entry, so neither way starts a
              // second scan of a folder that is being read.
              line.push_back(kit::KitIconButton{.icon = fx::namedIcon("refresh-cw"),
                                                .onPress = r.scanning ? view::Action() : r.onRescan,
                                                .label = "Rescan " + r.name,
                                                .tooltip = "Rescan"});
              line.push_back(kit::KitIconButton{.icon = fx::namedIcon("trash"),
                                                .onPress = r.onRemove,
                                                .label = "Remove " + r.name,
                                                .tooltip = "Remove",
                                                .danger = true});
              View row = view::Row{.children = line, .cross = view::CrossAxis::center};
              if (roomy) return row;
              // A narrow row puts the picker on a line of its own under the path, so that pointer, keyboard and
              // screen reader keep the way to the folder's kind and not only its right-click menu.
              return view::Column{.children = {row, view::Gap{kPickerLineGap},
                                               Box{.padding = view::Insets{.left = kTileWidth + kTileGap},
                                                   .align = view::Alignment::centerLeft(),
                                                   .child = picker}},
                                  .cross = view::CrossAxis::stretch,
                                  .shrink = true};
            }}}};
  }

 private:
  // A member and not a local of build, so that each rebuild attaches the name field to the same
  // handle.
  view::Handle<EditableNameState> handle_;
};

// Runs again on each notification from the backend, so it reads everything anew and keeps nothing
// between calls. The order is the folders or the empty note, then the watcher's note, then the
// footer.
View folderList(view::Context& context, const std::shared_ptr<app::AppState>& state,
                const std::shared_ptr<backends::local::LocalBackend>& local,
                const std::shared_ptr<state::AppSettings>& settings) {
  const auto& fx = theme::fxOf(context);
  std::vector<View> rows;
  const auto libraries = local->libraries();
  if (libraries.empty()) {
    rows.push_back(Box{.padding = {16, 14, 16, 14}, .child = view::Text{"No folders yet.", fx.small}});
  }
  // The callbacks outlive this call and need a context for their dialogs, so they capture its
  // address.
  view::Context* here = &context;
  for (const auto& library : libraries) {
    const auto id = library.id;
    const auto combined = folderLibraryId(id);
    std::optional<std::string> problem;
    if (auto found = local->folderErrors().find(id); found != local->folderErrors().end()) problem = found->second;
    // The backend names the one library it is scanning, so the spinner appears on that row alone
    // while the other rows keep their count or problem.
    const bool scanned = local->scanning() && local->scanLibraryId() == id;
    const auto name = library.name;
    FolderRow row{.name = name,
                  .path = local->pathForLibrary(id).value_or(""),
                  .tracks = local->trackCountFor(id),
                  .problem = problem,
                  .scanning = scanned,
                  .updating = scanned && local->updating(),
                  .books = settings && settings->bookLibraries().contains(combined),
                  .onRescan = [state, id] { base::spawn(state->folders().rescanFolder(id)); },
                  .onRemove =
                      [here, state, id, name] {
                        // Nothing is removed when the button is pressed: the confirmation is a
                        // task, and removeIfYes goes on to the folder service if it yields true.
                        base::spawn(removeIfYes(confirm(*here, "Remove",
                                                        "Its tracks leave your collection, with their ratings, play "
                                                        "counts and places in playlists here. The files themselves "
                                                        "stay where they are.",
                                                        "Stop indexing " + name + "?"),
                                                state, id));
                      },
                  .onRename = [state, id](std::string text) { state->folders().renameFolder(id, text); }};
    // Without settings there is nowhere to store the kind, so onKind stays empty. The picker and
    // the menu both test it before calling, and a choice then has no effect.
    if (settings) {
      row.onKind = [settings, combined](bool books) { base::spawn(settings->setBookLibrary(combined, books)); };
    }
    // Keyed by library id, so that a row's state, such as a name being edited, stays with its
    // folder when another one is added or removed.
    rows.push_back(View(row).keyed(view::Key(id)));
  }
  if (const auto& note = local->watchNote()) {
    rows.push_back(
        Box{.padding = {16, 10, 16, 10},
            .child = view::Text{*note, fx.small.withColor(fx.colors.warn), {.maxLines = 2, .ellipsis = true}}});
  }
  // The expanding gap after the button pushes what follows, the progress and "Rescan all", to the
  // far end of the footer.
  std::vector<View> footer = {kit::KitButton{.label = "Add folder",
                                             .onPress = [here] { base::spawn(pickAndAddFolder(*here)); },
                                             .icon = fx::namedIcon("plus"),
                                             .kind = kit::KitButtonKind::primary},
                              view::Expanded{.child = view::Gap{}}};
  if (local->scanning()) {
    // For a library named Jazz this gives "Scanning Jazz", a middle dot and the number of files
    // seen so far. A missing scan name leaves its place empty.
    const std::string line = std::string(local->updating() ? "Updating " : "Scanning ") +
                             local->scanName().value_or("") + " \u00b7 " + filesText(local->filesSeen());
    footer.push_back(fx::FxSpinner{.size = 14});
    footer.push_back(view::Gap{8});
    footer.push_back(Box{
        .maxWidth = kStatusWidth,
        .child = view::Text{line, kit::kitStyle(12.5, {.color = kit::kDescInk, .tabular = true}), view::kSingleLine}});
    footer.push_back(view::Gap{12});
  }
  // Disabled both during a scan and with no folders, when there is nothing to read.
  footer.push_back(
      kit::KitButton{.label = "Rescan all",
                     .onPress = local->scanning() || libraries.empty() ? view::Action() : view::Action([state] {
                       base::spawn(state->folders().rescanFolders());
                     }),
                     .icon = fx::namedIcon("refresh-cw")});
  rows.push_back(
      Box{.padding = {16, 12, 16, 12}, .child = view::Row{.children = footer, .cross = view::CrossAxis::center}});
  return view::Column{.children = kit::kitSplit(rows), .cross = view::CrossAxis::stretch, .shrink = true};
}

}  // namespace

std::shared_ptr<view::StateBase> FolderRow::createState() const { return std::make_shared<FolderRowState>(); }

View FoldersPanel::build(view::Context& context) const {
  auto state = context.watchService<app::AppState>();
  auto settings = context.watchService<state::AppSettings>();
  const auto& fx = theme::fxOf(context);
  // A missing app state and a local library that could not be opened both end in a null pointer
  // here and share the message below.
  auto local = state ? state->folders().localFolders() : nullptr;
  if (!local) {
    return Box{.padding = {16, 14, 16, 14},
               .child = view::Text{"The folder library could not be opened.", fx.row.withColor(fx.colors.warn)}};
  }
  // The listener holds the backend and rebuilds its own content on a notification, so scan
  // progress does not need the whole page to be built again. The captured pointers keep the
  // services alive for the callbacks.
  return view::Listen{.notifier = local, .builder = [state, local, settings](view::Context& c) -> View {
                        return folderList(c, state, local, settings);
                      }};
}

View FoldersTotal::build(view::Context& context) const {
  auto state = context.watchService<app::AppState>();
  auto local = state ? state->folders().localFolders() : nullptr;
  // An empty view, here and for an empty list, leaves the heading without a number instead of
  // showing zero tracks.
  if (!local) return View();
  return view::Listen{.notifier = local, .builder = [local](view::Context&) -> View {
                        const auto libraries = local->libraries();
                        if (libraries.empty()) return View();
                        // Folders with 120 and 30 tracks give 150, which tracksText turns into
                        // words.
                        std::int64_t total = 0;
                        for (const auto& library : libraries) total += local->trackCountFor(library.id);
                        return view::Text{tracksText(total),
                                          kit::kitStyle(12, {.color = 0xFF85858F, .tabular = true}),
                                          {.wrap = false}};
                      }};
}

// Not a coroutine itself: the context is read before this returns, and addChosen gets just the
// chooser's task and the app state. The context may therefore go away while the chooser is open.
base::Task<> pickAndAddFolder(view::Context& context) {
  auto state = context.service<app::AppState>();
  // In the user's music folder, else the home folder. The toolkit's own choice on a first run is its list of
  // recent files, which holds no folders, and whose location field, opened by typing "/", takes the key before it
  // is realized.
  const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
  // The overload with an error code returns false where the other would throw, so an unreadable
  // music folder falls back to home.
  std::error_code error;
  // GLib returns null when no music folder is configured, so the pointer is tested before the path
  // is built from it.
  const std::string start = music && std::filesystem::is_directory(music, error) ? music : g_get_home_dir();
  return addChosen(
      context.stage().host().chooseFiles({.title = "Choose a music folder", .folder = true, .startFolder = start}),
      state);
}

}  // namespace sources
