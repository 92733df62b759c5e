// Second windows beside a real main window, under X with a window manager and again under a headless Wayland
// compositor: each paints and takes keys in its own window while sharing the main tree's services, closes without
// leaving anything behind (also while its opener still waits for it), and is styled and placed as a panel.
#include "windows/second_window.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/async.hpp"
#include "base/loop.hpp"
#include "support/display.hpp"
#include "support/window_manager.hpp"
#include "theme/fx_theme.hpp"
#include "theme/window_root.hpp"
#include "view/animation.hpp"
#include "view/box.hpp"
#include "view/keyboard.hpp"
#include "view/paint.hpp"
#include "view/platform/window.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"
#include "windows/native_panel.hpp"

// X11's headers define names (None, Bool) that clash with the view layer's: only the one function is declared.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

static auto* const display = ::testing::AddGlobalTestEnvironment(new support::PrivateDisplay);
static auto* const manager = ::testing::AddGlobalTestEnvironment(new support::PrivateWindowManager);

namespace windows {
namespace {

using namespace std::chrono_literals;
using view::Context;
using view::View;

/// State the main tree provides and every window shows.
class Counter : public base::ChangeNotifier {
 public:
  int value = 0;
  void bump() {
    ++value;
    notifyListeners();
  }
};

/// What one window's content did.
struct Probe {
  int builds = 0;
  int paints = 0;
  int shownValue = -1;
  std::string keys;
};

/// A focusable pane named `name` that shows the shared counter, counts its paints and keeps the keys it gets.
View pane(const std::string& name, Probe& probe) {
  return View(view::Semantics{
      .role = view::Role::button,
      .label = name + " pane",
      .child = view::Focusable{.onKey =
                                   [&probe](const view::KeyEvent& e) {
                                     if (e.action == view::KeyAction::down) probe.keys += e.key;
                                     return true;
                                   },
                               .builder =
                                   [&probe](Context& c, bool, bool) {
                                     auto counter = c.watchService<Counter>();
                                     ++probe.builds;
                                     probe.shownValue = counter ? counter->value : -1;
                                     return View(view::CustomPaint{
                                         .painter = [&probe](view::Canvas&, view::Size) { ++probe.paints; },
                                         .child = view::Text{std::to_string(probe.shownValue)}});
                                   },
                               .autofocus = true}});
}

/// Counts the states made and disposed inside a window.
struct Lives {
  int made = 0;
  int disposed = 0;
};

struct Tracked {
  Lives* lives;
  std::shared_ptr<view::StateBase> createState() const;
};

class TrackedState final : public view::State<Tracked> {
 protected:
  void init() override { ++view().lives->made; }
  void dispose() override { ++view().lives->disposed; }
  View build(Context&) override { return view::Box{.width = 10, .height = 10}; }
};

std::shared_ptr<view::StateBase> Tracked::createState() const { return std::make_shared<TrackedState>(); }

void startToolkit() {
  static bool started = false;
  if (started) return;
  started = true;
  int argc = 0;
  char** argv = nullptr;
  const char* src = std::getenv("KESTRUNE_SOURCE_DIR");
  view::platform::start(argc, argv, src ? std::string(src) + "/data/fonts" : "");
}

class SecondWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startToolkit(); }
  void SetUp() override {
    ASSERT_TRUE(base::runSync(SecondWindows::enable()));
    main_ = std::make_unique<view::platform::Window>(
        view::ProvideService<Counter>{
            .service = counter_,
            .child = SecondWindowsHost{.child = view::CustomPaint{.painter = [this](view::Canvas&,
                                                                                    view::Size) { ++mainPaints_; }}}},
        view::platform::WindowOptions{.title = "Kestrune", .size = {640, 480}});
    main_->show();
    ASSERT_TRUE(waitFor([&] { return mainPaints_ > 0 && support::windowShown(640, 480); }));
  }
  void TearDown() override {
    for (const auto& w : std::vector(SecondWindows::open()->windows())) base::runSync(w->close());
    main_.reset();
  }

  static bool waitFor(const std::function<bool()>& done, base::Duration limit = 20s) {
    return base::runUntil(done, limit);
  }
  static std::shared_ptr<SecondWindow> open(SecondWindowOptions options) {
    return base::runSync(SecondWindow::open(std::move(options)));
  }
  static GtkWindow* gtk(const SecondWindow& w) { return GTK_WINDOW(w.platformWindow()->native()); }
  /// Gives the window the keyboard and waits until it has it.
  static bool focus(const SecondWindow& w) {
    gtk_window_present(gtk(w));
    return waitFor([&] { return gtk_window_is_active(gtk(w)); });
  }

  std::shared_ptr<Counter> counter_ = std::make_shared<Counter>();
  std::unique_ptr<view::platform::Window> main_;
  int mainPaints_ = 0;
};

/// Whether the window's frame on the desktop has this size; under Wayland, where no frame is known, whether the
/// compositor shows the window at it.
bool frameIs(const SecondWindow& window, double width, double height) {
  if (support::underWayland()) return support::windowShown(static_cast<int>(width), static_cast<int>(height));
  const auto frame = NativePanel::bounds(window);
  return frame && frame->width() == width && frame->height() == height;
}

/// A property of the window on the X server, as xprop prints it.
std::string xProperty(const SecondWindow& window, const char* name) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window.platformWindow()->native()));
  if (!gdk) return {};
  const std::string id = std::to_string(gdk_x11_window_get_xid(gdk));
  const gchar* argv[] = {"xprop", "-id", id.c_str(), name, nullptr};
  gchar* out = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &out,
                    nullptr, nullptr, nullptr))
    return {};
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

/// The accessible frame named `title` among the program's top-level accessibles, or null.
AtkObject* frameNamed(const std::string& title) {
  AtkObject* root = atk_get_root();
  for (int i = 0; root && i < atk_object_get_n_accessible_children(root); ++i) {
    AtkObject* child = atk_object_ref_accessible_child(root, i);
    if (!child) continue;
    const char* name = atk_object_get_name(child);
    const bool found = name && title == name && atk_object_get_role(child) == ATK_ROLE_FRAME;
    g_object_unref(child);
    if (found) return child;
  }
  return nullptr;
}

bool holdsNamed(AtkObject* node, const std::string& name, int depth = 0) {
  if (!node || depth > 20) return false;
  if (const char* n = atk_object_get_name(node); n && name == n) return true;
  for (int i = 0; i < atk_object_get_n_accessible_children(node); ++i) {
    AtkObject* child = atk_object_ref_accessible_child(node, i);
    const bool found = holdsNamed(child, name, depth + 1);
    if (child) g_object_unref(child);
    if (found) return true;
  }
  return false;
}

TEST(SecondWindowsSwitch, OnlyExactlyOffKeepsThemOff) {
  startToolkit();
  ::setenv("KESTRUNE_SECOND_WINDOWS", "off", 1);
  EXPECT_FALSE(base::runSync(SecondWindows::enable()));
  EXPECT_FALSE(SecondWindows::on());
  EXPECT_EQ(base::runSync(SecondWindow::open({.title = "Equalizer", .size = {300, 200}})), nullptr);
  // The comparison is exact: a blank before it turns nothing off.
  ::setenv("KESTRUNE_SECOND_WINDOWS", " off", 1);
  EXPECT_TRUE(base::runSync(SecondWindows::enable()));
  // Once on, they stay on.
  ::setenv("KESTRUNE_SECOND_WINDOWS", "off", 1);
  EXPECT_TRUE(base::runSync(SecondWindows::enable()));
  ::unsetenv("KESTRUNE_SECOND_WINDOWS");
}

TEST_F(SecondWindowTest, TwoWindowsOpenBesideTheMainWindowEachPaintingAndTakingKeys) {
  // Each opens, paints in its own window beside the main one, and takes the keys while it has the keyboard, which
  // a focusable window gets when it first shows.
  Probe eqProbe, sheetProbe;
  auto eq = open({.title = "Equalizer",
                  .size = {300, 200},
                  .builder = [&](Context&) { return pane("Equalizer", eqProbe); },
                  .focusable = true});
  ASSERT_TRUE(eq);
  NativePanel::showAt(*eq, {660, 0});
  NativePanel::unpark(*eq);
  ASSERT_TRUE(waitFor([&] { return eqProbe.paints > 0; }));
  EXPECT_EQ(eqProbe.shownValue, 0);
  ASSERT_TRUE(focus(*eq));
  support::keys("a");
  ASSERT_TRUE(waitFor([&] { return eqProbe.keys == "a"; }));

  auto sheet = open(
      {.title = "Edit tracks",
       .size = {420, 300},
       .builder =
           [&](Context&) {
             return View(theme::TagSheetWindowRoot{.title = "Edit tracks", .child = pane("Edit tracks", sheetProbe)});
           },
       .focusable = true,
       .resizable = true});
  ASSERT_TRUE(sheet);
  EXPECT_EQ(SecondWindows::open()->windows(), (std::vector{eq, sheet}));
  NativePanel::showAt(*sheet, {660, 260});
  NativePanel::unpark(*sheet);
  ASSERT_TRUE(waitFor([&] { return sheetProbe.paints > 0; }));
  ASSERT_TRUE(focus(*sheet));
  support::keys("b");
  ASSERT_TRUE(waitFor([&] { return sheetProbe.keys == "b"; }));
  EXPECT_EQ(eqProbe.keys, "a");

  // They read the main tree's services directly, and redraw while the main window goes on painting.
  const int mainBefore = mainPaints_, eqBefore = eqProbe.paints;
  counter_->bump();
  main_->stage().damageAll();
  main_->requestFrame();
  EXPECT_TRUE(waitFor([&] { return eqProbe.shownValue == 1 && sheetProbe.shownValue == 1; }));
  EXPECT_TRUE(waitFor([&] { return mainPaints_ > mainBefore && eqProbe.paints > eqBefore; }));
  const int beforeRedraw = eqProbe.paints;
  EXPECT_EQ(eq->redraw(), 0);
  EXPECT_EQ(eq->redraw(), 1);
  EXPECT_TRUE(waitFor([&] { return eqProbe.paints > beforeRedraw; }));

  // A screen reader finds each window as a frame of its own, named by its title, with the window's controls in it.
  AtkObject* eqFrame = frameNamed("Equalizer");
  AtkObject* sheetFrame = frameNamed("Edit tracks");
  ASSERT_TRUE(eqFrame && sheetFrame);
  EXPECT_TRUE(waitFor([&] { return holdsNamed(eqFrame, "Equalizer pane"); }));
  EXPECT_TRUE(holdsNamed(sheetFrame, "Edit tracks pane"));
  EXPECT_FALSE(holdsNamed(eqFrame, "Edit tracks pane"));
  EXPECT_NE(frameNamed("Kestrune"), nullptr);

  base::runSync(eq->close());
  base::runSync(sheet->close());
  EXPECT_TRUE(SecondWindows::open()->windows().empty());
  EXPECT_EQ(frameNamed("Equalizer"), nullptr);
}

/// The opener's pattern: park the window, wait until it first shows, and only then style, place and show it.
base::Task<bool> showAsPanel(SecondWindow::Lifetime alive) {
  auto window = alive.shown();
  if (!window) co_return false;
  NativePanel::park(*window);
  auto shown = window->firstShown();
  window.reset();
  co_await std::move(shown);
  window = alive.shown();
  if (!window) co_return false;
  NativePanel::style(*window, {360, 68});
  NativePanel::showAt(*window, {100, 100});
  NativePanel::unpark(*window);
  window->redraw();
  co_return true;
}

TEST_F(SecondWindowTest, ClosingAWindowWhileItIsStillOpeningLeavesNothingBehind) {
  Lives lives;
  int gone = 0;
  auto window = open({.title = "Kestrune mini player",
                      .size = {360, 68},
                      .builder = [&](Context&) { return View(Tracked{&lives}); },
                      .onGone = [&] { ++gone; }});
  ASSERT_TRUE(window);
  bool destroyed = false;
  g_signal_connect(gtk(*window), "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }), &destroyed);
  ASSERT_TRUE(waitFor([&] { return lives.made == 1; }));

  // Not shown yet when the opener starts to wait for it.
  gtk_widget_hide(GTK_WIDGET(gtk(*window)));
  auto showing = showAsPanel(window->lifetime());
  ASSERT_FALSE(showing.ready()) << "the window showed before the test could close it";
  auto closing = window->close();
  auto again = window->close();
  EXPECT_TRUE(window->gone());
  EXPECT_FALSE(window->lifetime().shown());
  EXPECT_TRUE(SecondWindows::open()->windows().empty());

  // The opener's wait ends without touching the window; the window goes once its view has been dropped.
  EXPECT_FALSE(base::runSync(std::move(showing)));
  base::runSync(std::move(closing));
  EXPECT_TRUE(again.ready());
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(lives.disposed, 1);
  EXPECT_EQ(window->platformWindow(), nullptr);
  EXPECT_EQ(gone, 0);
  // A close after the close has ended ends at once.
  EXPECT_TRUE(window->close().ready());

  // Nothing holds the window any more, and the main window draws on.
  std::weak_ptr<SecondWindow> left = window;
  window.reset();
  EXPECT_TRUE(left.expired());
  const int before = mainPaints_;
  main_->stage().damageAll();
  main_->requestFrame();
  EXPECT_TRUE(waitFor([&] { return mainPaints_ > before; }));
}

TEST_F(SecondWindowTest, TheDesktopsCloseAsksTheOpenerAndItsDestructionIsToldOnce) {
  int asked = 0, gone = 0;
  bool listedWhenGone = true;
  auto window = open({.title = "Kestrune tray",
                      .size = {300, 220},
                      .builder = [](Context&) { return View(view::Box{}); },
                      .onCloseRequested = [&] { ++asked; },
                      .onGone =
                          [&] {
                            ++gone;
                            listedWhenGone = !SecondWindows::open()->windows().empty();
                          }});
  ASSERT_TRUE(window);
  base::runSync(window->firstShown(), 10s);
  // The close button asks; the window stays until its opener decides.
  gtk_window_close(gtk(*window));
  ASSERT_TRUE(waitFor([&] { return asked == 1; }));
  EXPECT_FALSE(window->gone());
  EXPECT_EQ(SecondWindows::open()->windows().size(), 1u);

  // Destroyed from outside: gone at once, told once, and a close then has nothing to do.
  gtk_widget_destroy(GTK_WIDGET(gtk(*window)));
  EXPECT_TRUE(window->gone());
  EXPECT_EQ(gone, 1);
  EXPECT_FALSE(listedWhenGone) << "the opener was told while the window was still listed";
  EXPECT_TRUE(SecondWindows::open()->windows().empty());
  EXPECT_TRUE(window->close().ready());
  EXPECT_TRUE(waitFor([&] { return window->platformWindow() == nullptr; }));
  EXPECT_EQ(gone, 1);
}

TEST_F(SecondWindowTest, TheWaitForAFirstShowingEndsAfterItsLooksOrWithTheWindow) {
  auto window = open({.title = "Kestrune tray", .size = {300, 220}});
  ASSERT_TRUE(window);
  gtk_widget_hide(GTK_WIDGET(gtk(*window)));
  const auto start = std::chrono::steady_clock::now();
  base::runSync(window->firstShown(), 20s);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 3s);

  // Closed during the wait: it ends at its next look.
  auto waiting = window->firstShown();
  base::runSync(base::sleepFor(100ms));
  auto closing = window->close();
  const auto closedAt = std::chrono::steady_clock::now();
  base::runSync(std::move(waiting));
  EXPECT_LT(std::chrono::steady_clock::now() - closedAt, 1s);
  base::runSync(std::move(closing));
}

TEST_F(SecondWindowTest, ClosingTheFirstOfTwoKeepsTheSecondsState) {
  Lives first, second;
  auto a = open({.title = "Equalizer", .size = {300, 200}, .builder = [&](Context&) { return View(Tracked{&first}); }});
  auto b =
      open({.title = "Edit tracks", .size = {300, 200}, .builder = [&](Context&) { return View(Tracked{&second}); }});
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(waitFor([&] { return first.made == 1 && second.made == 1; }));
  base::runSync(a->close());
  EXPECT_EQ(SecondWindows::open()->windows(), (std::vector{b}));
  EXPECT_EQ(first.disposed, 1);
  // The host rebuilt without the first window: the second kept its view and its state.
  counter_->bump();
  EXPECT_TRUE(waitFor([&] { return mainPaints_ > 0; }));
  EXPECT_EQ(second.made, 1);
  EXPECT_EQ(second.disposed, 0);
  base::runSync(b->close());
  EXPECT_EQ(second.disposed, 1);
}

TEST_F(SecondWindowTest, TheTagSheetRootGivesTheThemeAndTheTitle) {
  theme::FxTheme dark = theme::builtInTheme();
  dark.colors.window = 0xFF102030;
  view::Color seen;
  main_ = std::make_unique<view::platform::Window>(
      view::Provide<theme::FxTheme>{
          .value = dark,
          .child =
              view::ProvideService<Counter>{.service = counter_, .child = SecondWindowsHost{.child = view::Box{}}}},
      view::platform::WindowOptions{.title = "Kestrune", .size = {640, 480}});
  main_->show();
  auto sheet = open({.title = "Edit tracks",
                     .size = {420, 300},
                     .builder =
                         [&](Context& c) {
                           const int count = c.watchService<Counter>()->value;
                           struct Reads {
                             view::Color* seen;
                             View build(Context& c) const {
                               *seen = theme::fxOf(c).colors.window;
                               return view::Box{};
                             }
                           };
                           return View(theme::TagSheetWindowRoot{
                               .title = count ? "Edit " + std::to_string(count + 1) + " tracks" : "Edit tracks",
                               .child = Reads{&seen}});
                         },
                     .focusable = true,
                     .resizable = true});
  ASSERT_TRUE(sheet);
  ASSERT_TRUE(waitFor([&] { return seen == dark.colors.window; }));
  EXPECT_STREQ(gtk_window_get_title(gtk(*sheet)), "Edit tracks");
  EXPECT_TRUE(gtk_window_get_decorated(gtk(*sheet)));
  EXPECT_TRUE(gtk_window_get_accept_focus(gtk(*sheet)));
  counter_->bump();
  EXPECT_TRUE(waitFor([&] { return std::string(gtk_window_get_title(gtk(*sheet))) == "Edit 2 tracks"; }));
  base::runSync(sheet->close());
}

TEST_F(SecondWindowTest, EachWindowReadsTheDesktopsReducedMotion) {
  // The window's views ask their own window, which follows the desktop's setting as the main window does.
  GtkSettings* settings = gtk_settings_get_default();
  gboolean before = TRUE;
  g_object_get(settings, "gtk-enable-animations", &before, nullptr);
  std::optional<bool> reduced;
  auto window = open({.title = "Equalizer",
                      .size = {300, 200},
                      .builder =
                          [&](Context& c) {
                            c.watchService<Counter>();
                            reduced = view::reduceMotion(c);
                            return View(view::Box{});
                          },
                      .focusable = true});
  ASSERT_TRUE(window);
  ASSERT_TRUE(waitFor([&] { return reduced.has_value(); }));
  for (const bool animations : {false, true}) {
    g_object_set(settings, "gtk-enable-animations", animations, nullptr);
    reduced.reset();
    counter_->bump();
    ASSERT_TRUE(waitFor([&] { return reduced.has_value(); }));
    EXPECT_EQ(*reduced, !animations);
  }
  g_object_set(settings, "gtk-enable-animations", before, nullptr);
  base::runSync(window->close());
}

TEST_F(SecondWindowTest, APanelIsStyledParkedAndPlaced) {
  auto panel = open({.title = "Kestrune mini player", .size = {360, 68}, .builder = [](Context&) {
                       return View(view::Box{.fill = 0xFF3050A0});
                     }});
  ASSERT_TRUE(panel);
  const auto displays = NativePanel::displays();
  ASSERT_FALSE(displays.empty());
  EXPECT_EQ(displays.front().scaleFactor, support::displayScale());
  base::runSync(panel->firstShown());
  // The frame's size is answered at once as it will be, before the desktop has taken the decorations away; a panel
  // styled again takes its new size.
  EXPECT_EQ(NativePanel::style(*panel, {360, 68}), (view::Size{360, 68}));
  EXPECT_TRUE(waitFor([&] { return frameIs(*panel, 360, 68); }));
  EXPECT_EQ(NativePanel::style(*panel, {200, 50}), (view::Size{200, 50}));
  EXPECT_TRUE(waitFor([&] { return frameIs(*panel, 200, 50); }));
  EXPECT_EQ(NativePanel::style(*panel, {360, 68}), (view::Size{360, 68}));
  EXPECT_TRUE(waitFor([&] { return frameIs(*panel, 360, 68); }));
  EXPECT_FALSE(gtk_window_get_decorated(gtk(*panel)));
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(gtk(*panel)));
  EXPECT_FALSE(gtk_window_get_accept_focus(gtk(*panel)));
  EXPECT_FALSE(gtk_window_get_focus_on_map(gtk(*panel)));
  // Neither maximisable nor minimisable, also once the window is made anew (as styling does under Wayland): a
  // compositor sees a fixed size, a window manager offers neither.
  if (support::underWayland()) {
    EXPECT_TRUE(waitFor([] { return support::windowSizeLimits() == "360 68 360 68"; })) << support::windowSizeLimits();
  } else {
    for (const bool remade : {false, true}) {
      if (remade) {
        gtk_widget_hide(GTK_WIDGET(gtk(*panel)));
        gtk_widget_unrealize(GTK_WIDGET(gtk(*panel)));
        panel->platformWindow()->show();
      }
      // The functions asked of the window manager (the second field): moving and closing alone. This one ignores
      // the lack of minimising, but takes that of maximising.
      std::string hints, actions;
      EXPECT_TRUE(waitFor([&] {
        hints = xProperty(*panel, "_MOTIF_WM_HINTS");
        actions = xProperty(*panel, "_NET_WM_ALLOWED_ACTIONS");
        return hints.find("= 0x3, 0x24, ") != std::string::npos &&
               actions.find("_NET_WM_ACTION_MOVE") != std::string::npos &&
               actions.find("MAXIMIZE") == std::string::npos;
      })) << (remade ? "made anew: " : "")
          << hints << actions;
    }
  }

  if (support::underWayland()) {
    // The compositor places windows: nothing about places is known, and asking for one fails nothing.
    NativePanel::park(*panel);
    NativePanel::showAt(*panel, {200, 150});
    EXPECT_FALSE(NativePanel::bounds(*panel).has_value());
    EXPECT_EQ(NativePanel::contentInset(*panel), (view::Point{0, 0}));
    EXPECT_FALSE(NativePanel::cursor().has_value());
    EXPECT_FALSE(NativePanel::mainWindow().has_value());
    // Shown at its content's size, without the decorations the toolkit drew there.
    EXPECT_TRUE(waitFor([&] { return support::windowShown(360, 68); }));
    return;
  }
  double right = 0, bottom = 0;
  for (const auto& d : displays) {
    right = std::max(right, d.frame.right);
    bottom = std::max(bottom, d.frame.bottom);
  }
  // Parked beyond the displays; a window manager may keep a sliver of a window on screen (this one does).
  NativePanel::park(*panel);
  EXPECT_TRUE(waitFor([&] {
    const auto b = NativePanel::bounds(*panel);
    return b && std::max(0.0, right - b->left) * std::max(0.0, bottom - b->top) < 360 * 68 / 10.0;
  }));
  NativePanel::showAt(*panel, {200, 150});
  EXPECT_TRUE(waitFor([&] { return NativePanel::bounds(*panel) == Edges{200, 150, 560, 218}; }));
  EXPECT_EQ(NativePanel::contentInset(*panel), (view::Point{0, 0}));
  std::system("xdotool mousemove 321 123");
  EXPECT_TRUE(waitFor([&] { return NativePanel::cursor() == view::Point{321, 123}; }));

  // The main window is the one titled "Kestrune" that is no second window; minimised, it has no frame.
  const auto main = NativePanel::mainWindow();
  ASSERT_TRUE(main && main->bounds);
  EXPECT_GE(main->bounds->width(), 640);
  gtk_window_iconify(GTK_WINDOW(main_->native()));
  EXPECT_TRUE(waitFor([&] {
    const auto minimised = NativePanel::mainWindow();
    return minimised && !minimised->bounds;
  }));
  // Only the program's own windows count, the first made first: destroyed by the desktop while its owner still
  // holds it, the main window is gone, and a window of the toolkit's titled alike (a library's dialog) made before
  // the next main window is not taken for it.
  gtk_widget_destroy(GTK_WIDGET(main_->native()));
  EXPECT_FALSE(NativePanel::mainWindow().has_value());
  GtkWidget* stray = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(stray), "Kestrune");
  gtk_window_set_default_size(GTK_WINDOW(stray), 300, 200);
  gtk_widget_show(stray);
  auto later = std::make_unique<view::platform::Window>(
      View(), view::platform::WindowOptions{.title = "Kestrune", .size = {500, 300}, .frameless = false});
  later->show();
  EXPECT_TRUE(waitFor([&] {
    const auto found = NativePanel::mainWindow();
    return found && found->bounds && found->bounds->width() >= 500 && found->bounds->width() < 640;
  }));
  gtk_widget_destroy(stray);
  later.reset();
  main_.reset();
  auto namesake = open({.title = "Kestrune", .size = {200, 100}});
  ASSERT_TRUE(namesake);
  EXPECT_FALSE(NativePanel::mainWindow().has_value());

  // A window that is closing is left alone.
  auto closing = panel->close();
  NativePanel::showAt(*panel, {10, 10});
  EXPECT_FALSE(NativePanel::bounds(*panel).has_value());
  EXPECT_EQ(NativePanel::style(*panel, {100, 50}), (view::Size{100, 50}));
  base::runSync(std::move(closing));
}

}  // namespace
}  // namespace windows
