// A real window under a private X display: pointer, typing, dead keys, Tab, the clipboard, and the accessibility
// export as a screen reader's library sees it.
#include "view/platform/window.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/loop.hpp"
#include "support/display.hpp"
#include "support/session_bus.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/provide.hpp"
#include "view/semantics.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"

static auto* const bus = ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus);
static auto* const display = ::testing::AddGlobalTestEnvironment(new support::PrivateDisplay);

namespace view::platform {
namespace {

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool started = false;
    if (started) return;
    started = true;
    int argc = 0;
    char** argv = nullptr;
    const char* src = std::getenv("KESTRUNE_SOURCE_DIR");
    start(argc, argv, src ? std::string(src) + "/data/fonts" : "");
  }
  /// Runs the loop until `done` (real time: a real display answers in its own time).
  static bool waitFor(const std::function<bool()>& done) {
    return base::runUntil(
        [&] {
          while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
          return done();
        },
        base::Duration(8000));
  }
  static int run(const std::string& command) { return std::system(command.c_str()); }
  /// Runs a script under Debian's own interpreter (which has the accessibility bindings) while the loop runs.
  static bool runPython(const std::filesystem::path& script) {
    GPid pid = 0;
    const gchar* argv[] = {"/usr/bin/python3", script.c_str(), nullptr};
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                       static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                       &pid, nullptr)) {
      return false;
    }
    int status = -1;
    g_child_watch_add(pid, [](GPid, gint s, gpointer data) { *static_cast<int*>(data) = s; }, &status);
    if (!waitFor([&] { return status != -1; })) return false;
    return g_spawn_check_wait_status(status, nullptr);
  }
  static Point origin(Window& w) {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w.native())), &x, &y);
    return {static_cast<double>(x), static_cast<double>(y)};
  }
};

View button(std::string label, Action onTap, std::vector<std::string>* focusLog = nullptr) {
  return Semantics{.role = Role::button,
                   .label = label,
                   .onPress = onTap,
                   .child = Focusable{.onKey =
                                          [onTap](const KeyEvent& e) {
                                            if (!isActivation(e)) return false;
                                            if (e.action == KeyAction::down) onTap();
                                            return true;
                                          },
                                      .builder =
                                          [label](Context&, bool focused, bool) {
                                            return View(Tap{.child = Box{.width = 120,
                                                                         .height = 40,
                                                                         .fill = focused ? 0xFF404040 : 0xFF202020,
                                                                         .child = Text{label}}});
                                          }}};
}

TEST_F(WindowTest, PointerTypingTabAndClipboard) {
  int plays = 0, stops = 0;
  std::string typed;
  Window w(KeyHandler{.onKey =
                          [&](const KeyEvent& e) {
                            if (e.action == KeyAction::down) typed += e.text;
                            return !e.text.empty();
                          },
                      .phase = KeyPhase::global,
                      .child = Column{.children = {button("Play", [&] { ++plays; }), button("Stop", [&] { ++stops; })},
                                      .cross = CrossAxis::start}},
           {.title = "test", .size = {400, 300}});
  w.show();
  ASSERT_TRUE(
      waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native())) && w.stage().windowSize().width > 0; }));
  const Point o = origin(w);

  // A click on the first button (its Focusable takes the press and focuses it; Return then presses it).
  run("xdotool mousemove " + std::to_string(int(o.x + 60)) + " " + std::to_string(int(o.y + 20)) + " click 1");
  run("xdotool key Return");
  ASSERT_TRUE(waitFor([&] { return plays == 1; }));
  // Tab moves to the next button.
  run("xdotool key Tab Return");
  ASSERT_TRUE(waitFor([&] { return stops == 1; }));
  // Typed letters reach the global handler (a space would press the focused button).
  run("xdotool type 'hi'");
  ASSERT_TRUE(waitFor([&] { return typed == "hi"; })) << typed;

  w.setClipboardText("A; B; C");
  auto pasted = w.clipboardText();
  ASSERT_TRUE(waitFor([&] { return pasted.ready(); }));
  EXPECT_EQ(base::runSync(std::move(pasted)), "A; B; C");
}

TEST_F(WindowTest, TextFieldsTakeTypingThroughTheInputMethodAndPaste) {
  auto text = std::make_shared<TextController>();
  Window w(Box{.padding = Insets::all(20),
               .child = TextField{.controller = text, .style = {.size = 14, .height = 20.0 / 14}, .autofocus = true}},
           {.title = "field", .size = {500, 300}});
  w.show();
  ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native())); }));
  run("xdotool type 'tags: a'");
  ASSERT_TRUE(waitFor([&] { return text->text() == "tags: a"; })) << text->text();
  w.setClipboardText("; B; C");
  run("xdotool key ctrl+v");
  ASSERT_TRUE(waitFor([&] { return text->text() == "tags: a; B; C"; })) << text->text();
  run("xdotool key ctrl+z");
  ASSERT_TRUE(waitFor([&] { return text->text() == "tags: a"; })) << text->text();
  // A dead key composes with the next letter through the input method (the international layout's apostrophe,
  // sent once the toolkit has seen the new layout).
  const auto layoutHasDeadKeys = [] {
    GdkKeymapKey* keys = nullptr;
    int n = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), GDK_KEY_dead_acute, &keys,
                                      &n);
    g_free(keys);
    return n > 0;
  };
  ASSERT_EQ(run("setxkbmap -layout us -variant intl"), 0);
  ASSERT_TRUE(waitFor(layoutHasDeadKeys));
  run("xdotool key dead_acute e");
  const bool composed = waitFor([&] { return text->text() == "tags: a\u00E9"; });
  run("setxkbmap -layout us");
  EXPECT_TRUE(waitFor([&] { return !layoutHasDeadKeys(); }));
  EXPECT_TRUE(composed) << text->text();
}

/// A service two windows share.
class Counter : public base::ChangeNotifier {
 public:
  int value = 0;
  void bump() {
    ++value;
    notifyListeners();
  }
};

TEST_F(WindowTest, SeveralWindowsShareOneService) {
  auto counter = std::make_shared<Counter>();
  auto shown = [&](int* builds) {
    return ProvideService<Counter>{.service = counter,
                                   .child = Listen{.notifier = counter, .builder = [builds](Context& c) {
                                                     ++*builds;
                                                     return View(Text{std::to_string(c.service<Counter>()->value)});
                                                   }}};
  };
  int a = 0, b = 0;
  Window main(shown(&a), {.title = "main", .size = {500, 400}});
  Window mini(shown(&b), {.title = "mini", .size = {500, 400}, .frameless = true});
  main.show();
  mini.show();
  ASSERT_TRUE(waitFor([&] { return a > 0 && b > 0; }));
  counter->bump();
  EXPECT_TRUE(waitFor([&] { return a > 1 && b > 1; }));
  // The frameless window's own controls ask the desktop to act; without a window manager nothing breaks.
  mini.toggleMaximize();
  mini.minimize();
  mini.setTitle("mini player");
  counter->bump();
  EXPECT_TRUE(waitFor([&] { return a > 2; }));
  EXPECT_GT(mini.stage().windowSize().width, 0);
}

TEST_F(WindowTest, AssistiveTechnologyFindsAndPressesAButton) {
  int plays = 0;
  Window w(
      Column{.children = {Semantics{.role = Role::heading, .label = "Library", .child = Text{"Library"}},
                          Text{"3 albums"},
                          Box{.width = 200, .height = 30, .child = TextField{.text = "abba \u00e9", .label = "Search"}},
                          button("Play", [&] { ++plays; })}},
      {.title = "a11y", .size = {400, 300}});
  w.show();
  ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native())); }));
  const auto script = std::filesystem::temp_directory_path() / "press.py";
  std::ofstream(script) << R"(
import sys, pyatspi
def find(node, depth=0):
    if node is None or depth > 40: return None
    if node.name == "Play" and node.getRoleName() == "push button": return node
    if node.name == "3 albums" and node.getRoleName() == "label": seen.append(node.name)
    if node.name == "Search" and node.getRoleName() == "entry": seen.append(node.queryText().getText(0, -1))
    for i in range(node.childCount):
        hit = find(node.getChildAtIndex(i), depth + 1)
        if hit: return hit
    return None
seen = []
desktop = pyatspi.Registry.getDesktop(0)
for app in desktop:
    hit = find(app)
    if hit:
        if seen != ["3 albums", "abba \u00e9"]: sys.exit(4)  # the plain text or the field's text was not exported
        hit.queryAction().doAction(0)
        print("pressed")
        sys.exit(0)
sys.exit(3)
)";
  EXPECT_TRUE(runPython(script)) << "the script did not find the button";
  EXPECT_TRUE(waitFor([&] { return plays == 1; }));
}

TEST_F(WindowTest, AssistiveTechnologyReadsStepsAndSetsASlider) {
  std::vector<double> set;
  int ups = 0, downs = 0;
  Window w(Semantics{.role = Role::slider,
                     .label = "Volume",
                     .value = "40 %",
                     .range = SemanticsRange{.current = 40, .min = 0, .max = 100, .step = 5},
                     .onIncrease = [&] { ++ups; },
                     .onDecrease = [&] { ++downs; },
                     .onSetValue = [&](double v) { set.push_back(v); },
                     .child = Box{.width = 200, .height = 20, .fill = 0xFF808080}},
           {.title = "slider", .size = {400, 300}});
  w.show();
  ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native())); }));
  const auto script = std::filesystem::temp_directory_path() / "slider.py";
  std::ofstream(script) << R"(
import sys, pyatspi
def find(node, depth=0):
    if node is None or depth > 40: return None
    if node.name == "Volume" and node.getRoleName() == "slider": return node
    for i in range(node.childCount):
        hit = find(node.getChildAtIndex(i), depth + 1)
        if hit: return hit
    return None
for app in pyatspi.Registry.getDesktop(0):
    hit = find(app)
    if not hit: continue
    value = hit.queryValue()
    if (value.currentValue, value.minimumValue, value.maximumValue) != (40, 0, 100): sys.exit(4)
    if value.minimumIncrement != 5: sys.exit(5)
    value.currentValue = 130
    action = hit.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if names != ["increase", "decrease"]: sys.exit(6)
    action.doAction(0)
    action.doAction(1)
    action.doAction(1)
    sys.exit(0)
sys.exit(3)
)";
  EXPECT_TRUE(runPython(script)) << "the script did not find, read or operate the slider";
  EXPECT_TRUE(waitFor([&] { return ups == 1 && downs == 2 && set.size() == 1; }));
  EXPECT_EQ(set, (std::vector<double>{100}));
}

}  // namespace
}  // namespace view::platform
