/*
 * Shows the tag sheet in a second window or a dialog and hands its result back to whoever opened
 * it. One shared record holds the open sheet, and opening is refused while that record is taken.
 * In a window, the opener waits on a completer stored in the record, and the close button, a
 * finished save, a vanished window and program exit all lead to the same ending step. That step
 * empties the record before it waits for anything, so a second ending finds nothing left to do. A
 * dialog returns its result through the navigator instead and stores no window or completer.
 */
#include "ui/tag_sheet/sheet_window.hpp"

#include <exception>

#include "base/completer.hpp"
#include "base/log.hpp"
#include "state/app_settings.hpp"
#include "theme/window_root.hpp"
#include "ui/fx/dialog.hpp"
#include "ui/tag_sheet/tag_sheet.hpp"
#include "view/box.hpp"
#include "view/context_ref.hpp"
#include "view/layout.hpp"
#include "view/navigator.hpp"
#include "view/platform/window.hpp"
#include "view/stage.hpp"
#include "windows/native_panel.hpp"
#include "windows/second_window.hpp"

namespace ui::tag_sheet {

namespace {

using view::View;
using windows::Edges;
using windows::NativePanel;
using windows::Placement;
using Result = std::optional<kz::MetadataChanges>;

constexpr const char* kWindowTitle = "Edit tracks";
constexpr double kDialogMargin = 24;
constexpr double kDialogRadius = 14;

/// The one open sheet of the program.
struct Open {
  // Covers a dialog as well as a window, and is set before the window exists, so a second opening
  // is turned away even while the first is still being made.
  bool any = false;
  std::shared_ptr<windows::SecondWindow> window;
  std::shared_ptr<SheetCloser> closer;
  // Set for a window only; completing it is what lets `inWindow` return.
  std::optional<base::Completer<Result>> done;
  std::weak_ptr<state::AppSettings> settings;
};

Open& sheet() {
  static Open statics;
  return statics;
}

Edges rectAt(view::Point topLeft, view::Size size) {
  return {topLeft.x, topLeft.y, topLeft.x + size.width, topLeft.y + size.height};
}

// A 1180 by 720 window in an area from (0, 0) to (1920, 1040) gets its left edge at 370 and its
// top at 160. A window larger than the area gets negative offsets, which `place` corrects
// afterwards.
Edges centredIn(const Edges& area, view::Size size) {
  return rectAt({area.left + (area.width() - size.width) / 2, area.top + (area.height() - size.height) / 2}, size);
}

/// The window's frame position and content size, as the next opening takes them.
void keepBounds(const windows::SecondWindow& window, const std::shared_ptr<state::AppSettings>& settings) {
  if (!settings || window.gone()) return;
  const auto frame = NativePanel::bounds(window);
  auto* platform = window.platformWindow();
  auto* root = platform ? platform->stage().root() : nullptr;
  if (!frame || !root) return;
  const auto size = root->size();
  // `inWindow` ignores stored bounds without a positive size, so saving such a size would only
  // lose the last good one.
  if (size.width <= 0 || size.height <= 0) return;
  base::spawn(settings->setTagSheetBounds({frame->left, frame->top, size.width, size.height}));
}

/// Ends the open sheet: its bounds kept, its window closed, its opener answered.
base::Task<> finish(Result result) {
  // Everything is taken out of the record before the first wait. An `onGone` that arrives while
  // the window closes starts another `finish`, which then finds no window and no completer and
  // does nothing.
  auto& o = sheet();
  auto window = std::exchange(o.window, nullptr);
  auto done = std::exchange(o.done, std::nullopt);
  o.closer.reset();
  o.any = false;
  if (window) {
    // The bounds have to be read before the close, because `keepBounds` gives up on a window that
    // is gone.
    keepBounds(*window, o.settings.lock());
    co_await window->close();
  }
  if (done) done->complete(std::move(result));
}

base::Task<Result> inDialog(view::Context& context, std::string title, std::vector<EditTarget> tracks) {
  auto result = co_await fx::showFxDialog<kz::MetadataChanges>(
      context,
      [title, tracks](view::Context& c) -> View {
        return view::LayoutBuilder{.builder = [title, tracks, at = view::ContextRef(c)](
                                                  view::Context&, const view::Constraints& constraints) -> View {
          // The margin is taken off on both sides: 1000 available leaves 952. The floor of zero
          // keeps a very small main window from giving a negative size.
          return view::Box{.width = std::max(0.0, constraints.maxWidth - 2 * kDialogMargin),
                           .height = std::max(0.0, constraints.maxHeight - 2 * kDialogMargin),
                           .radius = kDialogRadius,
                           .clip = true,
                           .child = TagSheet{.title = title, .tracks = tracks, .onClose = [at](Result saved) {
                                               auto* here = at.nearest();
                                               if (!here) return;
                                               // A pop without a value reaches the opener as no
                                               // result, the same answer a window gives when
                                               // nothing was saved.
                                               if (saved)
                                                 view::navigatorOf(*here, true).pop(std::any(std::move(*saved)));
                                               else
                                                 view::navigatorOf(*here, true).pop();
                                             }}};
        }};
      },
      false);
  co_return result;
}

base::Task<Result> inWindow(std::shared_ptr<state::AppSettings> settings, std::string title,
                            std::vector<EditTarget> tracks) {
  auto& o = sheet();
  std::optional<Edges> stored;
  if (const auto& b = settings->tagSheetBounds(); b && b->width > 0 && b->height > 0)
    stored = rectAt({b->left, b->top}, {b->width, b->height});
  const view::Size size = stored ? view::Size{stored->width(), stored->height()} : kSheetWindowSize;
  // The sheet fills in `request` when it is built and clears it when it goes. While it is set, the
  // window's close button asks the sheet, which can question the user about unsaved changes;
  // otherwise the window ends at once.
  auto closer = std::make_shared<SheetCloser>();
  auto window = co_await windows::SecondWindow::open(
      {.title = kWindowTitle,
       .size = size,
       .builder = [title, tracks, closer](view::Context&) -> View {
         return theme::TagSheetWindowRoot{
             .title = kWindowTitle,
             .child = TagSheet{.title = title,
                               .tracks = tracks,
                               .onClose = [](Result saved) { base::spawn(finish(std::move(saved))); },
                               .closer = closer}};
       },
       .focusable = true,
       .resizable = true,
       .onCloseRequested =
           [closer] {
             if (closer->request)
               closer->request();
             else
               base::spawn(finish(std::nullopt));
           },
       .onGone = [] { base::spawn(finish(std::nullopt)); }});
  // The record still has no window and no completer here, which is how `open` recognises that it
  // should fall back to the dialog.
  if (!window) co_return std::nullopt;
  // Recorded before the wait for the first showing, so that a close during that wait can already
  // reach the window and answer the opener.
  o.window = window;
  o.closer = closer;
  base::Completer<Result> done;
  o.done = done;
  // The window may go away while its first showing is awaited; the lifetime then yields null and
  // the placing is skipped.
  auto alive = window->lifetime();
  NativePanel::park(*window);
  co_await window->firstShown();
  if (auto shown = alive.shown()) {
    // The sheet keeps the desktop's decorations: it is taken back into the taskbar and the focus only.
    NativePanel::activate(*shown);
    const auto main = NativePanel::mainWindow();
    const auto where = TagSheetWindow::place(stored, size, main ? main->bounds : std::nullopt, NativePanel::displays());
    NativePanel::resize(*shown, size);
    NativePanel::moveTo(*shown, {where.left, where.top});
    NativePanel::unpark(*shown);
    NativePanel::bringToFront(*shown);
    shown->redraw();
  }
  co_return co_await done.task();
}

}  // namespace

Edges TagSheetWindow::place(const std::optional<Edges>& stored, view::Size size, const std::optional<Edges>& mainWindow,
                            const std::vector<windows::DisplayInfo>& displays) {
  // Only the position comes from the stored bounds; the extent is always `size`.
  if (stored) return Placement::clampOnto(rectAt({stored->left, stored->top}, size), displays);
  if (mainWindow) return Placement::clampOnto(centredIn(*mainWindow, size), displays);
  if (const auto display = Placement::pick(displays, ""))
    return Placement::fitInto(centredIn(display->workArea, size), display->workArea);
  return rectAt({80, 80}, size);
}

bool TagSheetWindow::isOpen() { return sheet().any; }

std::shared_ptr<windows::SecondWindow> TagSheetWindow::window() {
  auto& o = sheet();
  return o.window && !o.window->gone() ? o.window : nullptr;
}

base::Task<Result> TagSheetWindow::open(view::Context& context, std::string title, std::vector<EditTarget> tracks) {
  auto& o = sheet();
  if (o.any) {
    if (auto window = TagSheetWindow::window()) NativePanel::bringToFront(*window);
    co_return std::nullopt;
  }
  auto settings = context.service<state::AppSettings>();
  // Must come before the first wait, or two openings could both get past the check above.
  o.any = true;
  o.settings = settings;
  Result result;
  std::exception_ptr failed;
  try {
    if (settings && settings->tagSheetWindowed() && windows::SecondWindows::on()) {
      // A sheet that was closed in its window also gives no result, but `finish` has cleared `any`
      // by then, so the dialog does not follow it.
      result = co_await inWindow(settings, title, tracks);
      // No window could be made: the sheet shows as a dialog after all.
      if (!result && !o.window && o.any && !o.done) result = co_await inDialog(context, title, tracks);
    } else {
      result = co_await inDialog(context, title, tracks);
    }
  } catch (...) {
    failed = std::current_exception();
  }
  // A dialog, or a window that could not be made, never passes through `finish`, so the flag is
  // cleared here, also after an exception. While a window is held, clearing it is left to
  // `finish`.
  if (!o.window) o.any = false;
  if (failed) std::rethrow_exception(failed);
  co_return result;
}

base::Task<> TagSheetWindow::closeAll() {
  // A dialog leaves `window` null and is not touched.
  if (!sheet().window) co_return;
  co_await finish(std::nullopt);
}

}  // namespace ui::tag_sheet
