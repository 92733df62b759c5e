// A real window under a private X display, and again under a headless Wayland compositor at scale 2: pointer,
// typing, dead keys, Tab, the clipboard, maximising, drawing at the display's scale, and the accessibility export
// as a screen reader's library sees it.
#include "view/platform/window.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "base/loop.hpp"
#include "support/display.hpp"
#include "support/session_bus.hpp"
#include "support/threads.hpp"
#include "support/window_manager.hpp"
#include "view/box.hpp"
#include "view/flex.hpp"
#include "view/input.hpp"
#include "view/keyboard.hpp"
#include "view/navigator.hpp"
#include "view/overlay.hpp"
#include "view/paint.hpp"
#include "view/platform/accessible.hpp"
#include "view/provide.hpp"
#include "view/scroll.hpp"
#include "view/semantics.hpp"
#include "view/shader.hpp"
#include "view/stack.hpp"
#include "view/testing/tester.hpp"
#include "view/text.hpp"
#include "view/text_field.hpp"
#include "view/ticker.hpp"
#include "view/window_frame.hpp"

static auto* const bus = ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus);
static auto* const display = ::testing::AddGlobalTestEnvironment(new support::PrivateDisplay);
static auto* const wm = ::testing::AddGlobalTestEnvironment(new support::PrivateWindowManager);

namespace view::platform {
namespace {

struct ChooserMenu;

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
  /// Runs the loop until `done`, in real time (a real display answers in its own time). It gives up once the loop
  /// has waited 8 s in all for something to happen: only that waiting counts, and not the time the program spends
  /// painting or the test spends looking, since on a loaded machine one frame of the unoptimised build under a
  /// blur can take longer than that. A condition that is slow itself (a screenshot) leaves the loop no time to wait
  /// in, so the wait also ends after 90 s, well before the test's own time-out, saying which limit it met.
  static ::testing::AssertionResult waitFor(const std::function<bool()>& done) {
    GMainContext* loop = g_main_context_default();
    const GPollFunc poll = g_main_context_get_poll_func(loop);
    g_main_context_set_poll_func(loop, countingPoll);
    waited_ = 0;
    // The loop turns now and then even when nothing happens, so that the waiting is counted.
    const guint turn = g_timeout_add(kTurnMs, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const auto start = std::chrono::steady_clock::now();
    bool met = false;
    base::runUntil(
        [&] {
          while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
          met = done();
          return met || waited_ > kPatienceUs;
        },
        kLimit);
    g_source_remove(turn);
    g_main_context_set_poll_func(loop, poll);
    if (met) return ::testing::AssertionSuccess();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    return ::testing::AssertionFailure() << "not met after " << seconds.count() << " s, of which the loop waited "
                                         << waited_ / 1'000'000 << " s for something to happen"
                                         << (waited_ > kPatienceUs ? "" : " (the wait's limit of 90 s ended it)");
  }
  static constexpr gint64 kPatienceUs = 8'000'000;
  static constexpr guint kTurnMs = 200;
  /// A last limit on the whole wait, against a slow condition or a program that never stops working.
  static constexpr base::Duration kLimit = std::chrono::seconds(90);
  /// Microseconds the loop spent in poll, waiting for something to happen, during the current wait.
  static inline gint64 waited_ = 0;
  static gint countingPoll(GPollFD* fds, guint count, gint timeout) {
    const gint64 start = g_get_monotonic_time();
    const gint ready = g_poll(fds, count, timeout);
    waited_ += g_get_monotonic_time() - start;
    return ready;
  }
  static int run(const std::string& command) { return std::system(command.c_str()); }
  /// Shows the window and waits until the display shows it with the keyboard focus.
  static void showFocused(Window& w) {
    w.show();
    auto* top = GTK_WINDOW(w.native());
    const Size size = w.stage().windowSize();
    ASSERT_TRUE(waitFor([&] {
      return gtk_widget_get_mapped(GTK_WIDGET(top)) &&
             support::windowShown(static_cast<int>(size.width), static_cast<int>(size.height));
    })) << "the display did not show the window";
    // Without a seat there is no keyboard for any window to have.
    if (!support::hasSeat()) return;
    // The window manager (or the compositor) gives a new window the focus; asking again costs nothing.
    gtk_window_present(top);
    ASSERT_TRUE(waitFor([&] { return gtk_window_is_active(top); })) << "the window did not get the keyboard";
  }
  /// Opens a file chooser with its file list's menu showing (`ChooserMenu`, below).
  static void openChooserMenu(ChooserMenu& up, const std::string& title, const std::string& file);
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
  /// The opening of a script that finds the node of this name and role in the applications' trees: what follows it
  /// runs in the loop over the applications, with the node as `hit`.
  static std::string findingScript(const std::string& name, const std::string& role) {
    const std::string match =
        "    if node.name == \"" + name + "\" and node.getRoleName() == \"" + role + "\": return node\n";
    return R"(
import sys, pyatspi
def find(node, depth=0):
    if node is None or depth > 40: return None
)" + match +
           R"(    for i in range(node.childCount):
        hit = find(node.getChildAtIndex(i), depth + 1)
        if hit: return hit
    return None
for app in pyatspi.Registry.getDesktop(0):
    hit = find(app)
    if not hit: continue)";
  }
  /// A left click at a point of the window.
  static void click(Window& w, Point p) {
    int x = 0, y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w.native())), &x, &y);
    support::click(x, y, p.x, p.y);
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

TEST_F(WindowTest, EveryExportedNodeAnswersItsExtents) {
  // What the toolkit and the accessibility bridge complain of goes to the log; none of it may come from asking.
  // First of the tests, so that no window an earlier one closed is still in the bridge's books.
  static std::vector<std::string> complaints;
  complaints.clear();
  const GLogFunc previous = g_log_set_default_handler(
      [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) complaints.emplace_back(message);
        g_log_default_handler(domain, level, message, nullptr);
      },
      nullptr);
  Window w(Column{.children = {button("Play", [] {}), Text{"3 albums"},
                               Box{.width = 200, .height = 30, .child = TextField{.text = "abba", .label = "Search"}},
                               Opacity{.opacity = 0, .child = button("Faded", [] {})}}},
           {.title = "extents", .size = {400, 300}});
  w.show();
  ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native())); }));
  const auto script = std::filesystem::temp_directory_path() / "extents.py";
  std::ofstream(script) << R"(
import os, sys, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
def walk(node, depth=0):
    if node is None or depth > 40: return
    yield node
    for i in range(node.get_child_count()):
        yield from walk(node.get_child_at_index(i), depth + 1)
desktop = Atspi.get_desktop(0)
asked, refused = 0, []
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is None or app.get_process_id() != os.getppid(): continue
    for node in walk(app):
        asked += 1
        try:
            screen = node.get_extents(Atspi.CoordType.SCREEN)
            node.get_extents(Atspi.CoordType.WINDOW)
        except Exception as error:
            refused.append("%s %r: %s" % (node.get_role_name(), node.get_name(), error))
            continue
        if node.get_role() == Atspi.Role.APPLICATION:
            # the application spans its showing windows
            if screen.width <= 0 or screen.height <= 0: refused.append("the application spans nothing")
            for k in range(node.get_child_count()):
                e = node.get_child_at_index(k).get_extents(Atspi.CoordType.SCREEN)
                if e.x < screen.x or e.y < screen.y or e.x + e.width > screen.x + screen.width \
                        or e.y + e.height > screen.y + screen.height:
                    refused.append("a window lies outside the application")
if refused: sys.exit("\n".join(refused))
if asked < 6: sys.exit("only %d nodes were found" % asked)
)";
  const bool ran = runPython(script);
  g_log_set_default_handler(previous, nullptr);
  EXPECT_TRUE(ran) << "the script did not walk the tree";
  EXPECT_EQ(complaints, std::vector<std::string>{});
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
  showFocused(w);

  // A click on the first button (its Focusable takes the press and focuses it; Return then presses it).
  click(w, {60, 20});
  support::keys("Return");
  ASSERT_TRUE(waitFor([&] { return plays == 1; }));
  // Tab moves to the next button.
  support::keys("Tab Return");
  ASSERT_TRUE(waitFor([&] { return stops == 1; }));
  // Typed letters reach the global handler (a space would press the focused button).
  support::typeText("hi");
  ASSERT_TRUE(waitFor([&] { return typed == "hi"; })) << typed;

  w.setClipboardText("A; B; C");
  auto pasted = w.clipboardText();
  ASSERT_TRUE(waitFor([&] { return pasted.ready(); }));
  EXPECT_EQ(base::runSync(std::move(pasted)), "A; B; C");
}

// The keypad's keys keep their own names, so that a shortcut on one stays apart from the main key of the same
// character; they still type that character.
TEST_F(WindowTest, KeypadKeysKeepTheirNamesAndTypeTheirCharacters) {
  std::vector<std::string> names;
  std::string typed;
  Window w(KeyHandler{.onKey =
                          [&](const KeyEvent& e) {
                            if (e.action != KeyAction::down) return false;
                            names.push_back(e.key);
                            typed += e.text;
                            return true;
                          },
                      .phase = KeyPhase::global,
                      .child = button("Play", [] {})},
           {.title = "test", .size = {400, 300}});
  showFocused(w);

  support::keys("KP_Add KP_Subtract minus");
  ASSERT_TRUE(waitFor([&] { return names.size() == 3; })) << names.size();
  EXPECT_EQ(names, (std::vector<std::string>{"KP_Add", "KP_Subtract", "-"}));
  EXPECT_EQ(typed, "+--");
}

TEST_F(WindowTest, TextFieldsTakeTypingThroughTheInputMethodAndPaste) {
  auto text = std::make_shared<TextController>();
  Window w(Box{.padding = Insets::all(20),
               .child = TextField{.controller = text, .style = {.size = 14, .height = 20.0 / 14}, .autofocus = true}},
           {.title = "field", .size = {500, 300}});
  showFocused(w);
  support::typeText("tags: a");
  ASSERT_TRUE(waitFor([&] { return text->text() == "tags: a"; })) << text->text();
  w.setClipboardText("; B; C");
  support::keys("ctrl+v");
  ASSERT_TRUE(waitFor([&] { return text->text() == "tags: a; B; C"; })) << text->text();
  support::keys("ctrl+z");
  ASSERT_TRUE(waitFor([&] { return text->text() == "tags: a"; })) << text->text();
  // A dead key composes with the next letter through the input method: the international layout's apostrophe. The
  // Wayland compositor has that layout from the start; the X server is given it, and the key is sent once the
  // toolkit has seen the new layout.
  if (support::underWayland()) {
    support::keys("dead_acute e");
    EXPECT_TRUE(waitFor([&] { return text->text() == "tags: a\u00E9"; })) << text->text();
    return;
  }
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
  support::keys("dead_acute e");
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
  // Inside a dialog, whose title names the dialog and none of the texts in it.
  Window w(
      Semantics{
          .role = Role::dialog,
          .label = "Albums",
          .child =
              Column{.children =
                         {Semantics{.role = Role::heading, .label = "Library", .child = Text{"Library"}},
                          Text{"3 albums"},
                          Box{.width = 200, .height = 30, .child = TextField{.text = "abba \u00e9", .label = "Search"}},
                          Box{.width = 200,
                              .height = 30,
                              .child = TextField{.text = "hunter2", .obscured = true, .label = "Password"}},
                          // A hover hint around the button describes it, and is no node of its own.
                          Semantics{.tooltip = "Play (Space)", .child = button("Play", [&] { ++plays; })},
                          // One that only says the name again is not read a second time.
                          Semantics{.tooltip = "Next", .child = button("Next", [] {})}}}},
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
    if node.name == "Search" and node.getRoleName() == "entry":
        states = node.getState()
        if states.contains(pyatspi.STATE_EDITABLE) and states.contains(pyatspi.STATE_SINGLE_LINE):
            seen.append(node.queryText().getText(0, -1))
    if node.name == "Password" and node.getRoleName() == "password text":
        seen.append("password:" + node.queryText().getText(0, -1))
    for i in range(node.childCount):
        hit = find(node.getChildAtIndex(i), depth + 1)
        if hit: return hit
    return None
seen = []
desktop = pyatspi.Registry.getDesktop(0)
for app in desktop:
    hit = find(app)
    if hit:
        # the plain text, the field's text, or the password field (without its text) was not exported
        if seen != ["3 albums", "abba \u00e9", "password:"]: sys.exit(4)
        if hit.description != 'Play (Space)' or hit.parent.getRoleName() != 'dialog': sys.exit(5)
        # the window's content goes by the window's title
        surface = hit.parent.parent
        if surface.name != "a11y" or surface.getRoleName() != "panel": sys.exit(6)
        after = [hit.parent.getChildAtIndex(i) for i in range(hit.parent.childCount)]
        if [c.description for c in after if c.name == "Next"] != [""]: sys.exit(7)
        hit.queryAction().doAction(0)
        print("pressed")
        sys.exit(0)
sys.exit(3)
)";
  EXPECT_TRUE(runPython(script)) << "the script did not find the button";
  EXPECT_TRUE(waitFor([&] { return plays == 1; }));
}

/// The start of the scripts that read text fields as a reader does: `entry(name)` finds one, `until(what)` waits
/// for a condition while the bus's events come in.
constexpr const char* kFieldScripts = R"(
import sys, time, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib
def find(node, name, depth=0):
    if node is None or depth > 40: return None
    if node.get_name() == name and node.get_role() == Atspi.Role.ENTRY: return node
    for i in range(node.get_child_count()):
        hit = find(node.get_child_at_index(i), name, depth + 1)
        if hit: return hit
    return None
def entry(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        hit = find(desktop.get_child_at_index(i), name)
        if hit: return hit
def until(what, limit=10):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        while GLib.MainContext.default().iteration(False): pass
        if what(): return True
        time.sleep(0.02)
    return False
)";

TEST_F(WindowTest, AssistiveTechnologyFocusesAFieldFollowsItsCaretAndEditsIt) {
  auto search = std::make_shared<TextController>("abba \u00e9");
  std::vector<std::string> changes;
  Window w(
      Column{.children = {button("Play", [] {}),
                          Box{.width = 200,
                              .height = 30,
                              .child = TextField{.controller = search,
                                                 .label = "Search",
                                                 .onChanged = [&](const std::string& t) { changes.push_back(t); }}}}},
      {.title = "field", .size = {400, 300}});
  showFocused(w);
  const auto script = std::filesystem::temp_directory_path() / "field.py";
  std::ofstream(script) << kFieldScripts << R"(
heard = []
def hear(event):
    if event.source.get_name() == "Search": heard.append((event.type, event.detail1, event.detail2, event.any_data))
listener = Atspi.EventListener.new(hear)
listener.register("object:text-caret-moved")
listener.register("object:text-changed")
field = entry("Search")
if not field: sys.exit("no entry")
states = lambda: field.get_state_set()
if not states().contains(Atspi.StateType.FOCUSABLE): sys.exit("the field is not focusable")
if states().contains(Atspi.StateType.FOCUSED): sys.exit("the field has the focus before it was given")
if not field.grab_focus(): sys.exit("grab_focus refused")
if not until(lambda: states().contains(Atspi.StateType.FOCUSED)): sys.exit("the field did not take the focus")
if field.get_caret_offset() != 6: sys.exit("caret at %d, not at the end" % field.get_caret_offset())
# The program learns of a new listener in its own time: move the caret until it says so.
def moved():
    field.set_caret_offset(2 if field.get_caret_offset() != 2 else 3)
    return until(lambda: any(h[0] == "object:text-caret-moved" for h in heard), 0.5)
if not any(moved() for _ in range(20)): sys.exit("no caret event")
del heard[:]
if not field.set_caret_offset(2) or not until(lambda: field.get_caret_offset() == 2): sys.exit("caret not set")
Atspi.EditableText.insert_text(field, 5, "\u00e8x", 3)  # its length in bytes
if not until(lambda: ("object:text-changed:insert", 5, 2, "\u00e8x") in heard): sys.exit("heard %s" % heard)
Atspi.EditableText.delete_text(field, 0, 1)
if not until(lambda: ("object:text-changed:delete", 0, 1, "a") in heard): sys.exit("heard %s" % heard)
if field.get_text(0, -1) != "bba \u00e8x\u00e9": sys.exit("text reads %r" % field.get_text(0, -1))
if field.get_caret_offset() != 0: sys.exit("caret at %d after the deletion" % field.get_caret_offset())
Atspi.EditableText.set_text_contents(field, "new")
if not until(lambda: field.get_text(0, -1) == "new" and field.get_caret_offset() == 3): sys.exit("not replaced")
)";
  EXPECT_TRUE(runPython(script)) << "the script did not focus, follow or edit the field";
  EXPECT_EQ(search->text(), "new");
  EXPECT_EQ(changes, (std::vector<std::string>{"abba \u00e8x\u00e9", "bba \u00e8x\u00e9", "new"}));
}

TEST_F(WindowTest, AssistiveTechnologyReadsAFieldByUnitAndFollowsAndSetsItsSelection) {
  // "été" with each é a letter and its accent: a reader's character is both.
  auto search = std::make_shared<TextController>("e\u0301te\u0301 is here. Then more");
  auto notes = std::make_shared<TextController>("first line\nsecond");
  Window w(
      Column{.children = {Box{.width = 300, .height = 30, .child = TextField{.controller = search, .label = "Search"}},
                          Box{.width = 300,
                              .height = 60,
                              .child = TextField{.controller = notes, .multiline = true, .label = "Notes"}}}},
      {.title = "units", .size = {400, 300}});
  showFocused(w);
  const auto script = std::filesystem::temp_directory_path() / "units.py";
  std::ofstream(script) << kFieldScripts << R"(
import warnings
warnings.simplefilter("ignore", DeprecationWarning)  # the older calls by boundary, which readers still make
heard = []
def hear(event):
    if event.source.get_name() == "Search": heard.append(event.type)
listener = Atspi.EventListener.new(hear)
listener.register("object:text-selection-changed")
field, notes = entry("Search"), entry("Notes")
if not field or not notes: sys.exit("no entries")
G, B = Atspi.TextGranularity, Atspi.TextBoundaryType
def unit(node, offset, g):
    r = Atspi.Text.get_string_at_offset(node, offset, g)
    return (r.content, r.start_offset, r.end_offset)
def legacy(how, offset, b):
    r = how(field, offset, b)
    return (r.content, r.start_offset, r.end_offset)
ete = "e\u0301te\u0301"
cases = [
    (unit(field, 1, G.CHAR), ("e\u0301", 0, 2)),
    (unit(field, 2, G.CHAR), ("t", 2, 3)),
    (unit(field, 3, G.WORD), (ete + " ", 0, 6)),
    (unit(field, 7, G.WORD), ("is ", 6, 9)),
    (unit(field, 0, G.SENTENCE), (ete + " is here. ", 0, 15)),
    (unit(field, 20, G.SENTENCE), ("Then more", 15, 24)),
    (unit(field, 3, G.LINE), (ete + " is here. Then more", 0, 24)),
    (unit(notes, 12, G.LINE), ("second", 11, 17)),
    (unit(notes, 2, G.LINE), ("first line\n", 0, 11)),
    (unit(notes, 2, G.PARAGRAPH), ("first line\n", 0, 11)),
    (legacy(Atspi.Text.get_text_at_offset, 7, B.WORD_START), ("is ", 6, 9)),
    (legacy(Atspi.Text.get_text_at_offset, 7, B.WORD_END), (" is", 5, 8)),
    (legacy(Atspi.Text.get_text_before_offset, 7, B.WORD_START), (ete + " ", 0, 6)),
    (legacy(Atspi.Text.get_text_after_offset, 7, B.WORD_START), ("here. ", 9, 15)),
]
for got, want in cases:
    if got != want: sys.exit("read %r, not %r" % (got, want))
# Where the characters show: "t" right of "é", inside the field, and found again at its middle.
S = Atspi.CoordType.SCREEN
box, t, e = field.get_extents(S), Atspi.Text.get_character_extents(field, 2, S), Atspi.Text.get_character_extents(field, 0, S)
if t.width <= 0 or t.height <= 0 or not (box.x <= e.x < t.x < box.x + box.width and box.y <= t.y < box.y + box.height):
    sys.exit("characters at %d,%d %dx%d and %d,%d in %d,%d %dx%d" % (t.x, t.y, t.width, t.height, e.x, e.y, box.x, box.y, box.width, box.height))
if Atspi.Text.get_offset_at_point(field, t.x + t.width // 2, t.y + t.height // 2, S) != 2: sys.exit("no t at its middle")
if Atspi.Text.get_offset_at_point(field, box.x - 5, box.y + 5, S) != -1: sys.exit("a character outside the field")
if Atspi.Text.get_n_selections(field) != 0: sys.exit("a selection before any was made")
# The program learns of a new listener in its own time: select until it says so.
def flip(i):
    Atspi.Text.set_selection(field, 0, *((6, 8) if i % 2 == 0 else (0, 5)))
    return until(lambda: "object:text-selection-changed" in heard, 0.5)
if not any(flip(i) for i in range(20)): sys.exit("no selection event")
if not Atspi.Text.set_selection(field, 0, 6, 8): sys.exit("set_selection refused")
r = lambda: Atspi.Text.get_selection(field, 0)
if not until(lambda: (r().start_offset, r().end_offset) == (6, 8)): sys.exit("selection reads %d-%d" % (r().start_offset, r().end_offset))
if Atspi.Text.get_n_selections(field) != 1: sys.exit("not one selection")
if Atspi.Text.add_selection(field, 0, 2): sys.exit("a second selection was taken")
del heard[:]
if not Atspi.Text.remove_selection(field, 0): sys.exit("remove_selection refused")
if not until(lambda: Atspi.Text.get_n_selections(field) == 0 and "object:text-selection-changed" in heard):
    sys.exit("the selection stayed, or its end was not told")
# Selecting into the middle of a character takes the whole of it.
if not Atspi.Text.add_selection(field, 0, 4): sys.exit("add_selection refused")
if not until(lambda: (r().start_offset, r().end_offset) == (0, 3)): sys.exit("selection reads %d-%d" % (r().start_offset, r().end_offset))
)";
  EXPECT_TRUE(runPython(script)) << "the script did not read the field by its units or select in it";
  EXPECT_EQ(search->selectedText(), "e\u0301t");
}

TEST_F(WindowTest, AModalDialogKeepsWhatItCoversFromAssistiveTechnology) {
  Context* page = nullptr;
  int behind = 0;
  Window w(Navigator{.initial = {.builder =
                                     [&](Context& c) {
                                       page = &c;
                                       return View(button("Behind", [&] { ++behind; }));
                                     }},
                     .root = true},
           {.title = "modal", .size = {400, 300}});
  w.show();
  ASSERT_TRUE(waitFor([&] { return page && gtk_widget_get_mapped(GTK_WIDGET(w.native())); }));
  auto dialog = showDialog<int>(*page, [](Context&) { return View(Center{button("Inside", [] {})}); });
  const auto script = std::filesystem::temp_directory_path() / "modal.py";
  std::ofstream(script) << R"(
import sys, pyatspi
def names(node, depth=0):
    if node is None or depth > 40: return []
    out = [node.name] if node.getRoleName() == "push button" else []
    for i in range(node.childCount): out += names(node.getChildAtIndex(i), depth + 1)
    return out
for app in pyatspi.Registry.getDesktop(0):
    seen = names(app)
    if "Inside" in seen: sys.exit(0 if "Behind" not in seen else 4)
sys.exit(3)
)";
  EXPECT_TRUE(runPython(script)) << "the page under the dialog was still exported, or the dialog was not";
  EXPECT_EQ(behind, 0);
}

TEST_F(WindowTest, AssistiveTechnologyReadsWhatIsOutOfSightAndScrollsToIt) {
  auto controller = std::make_shared<ScrollController>();
  // Cards 0 to 2 fill the row; card 3 is built ahead of it; the faded button paints nothing.
  Window w(Column{.children = {Box{.width = 360,
                                   .height = 40,
                                   .child = Scroll{.segments = {Items{.count = 8,
                                                                      .extent = 120,
                                                                      .builder =
                                                                          [](Context&, std::size_t i) {
                                                                            return button("Card " + std::to_string(i),
                                                                                          [] {});
                                                                          }}},
                                                   .controller = controller,
                                                   .horizontal = true}},
                               Opacity{.opacity = 0, .child = button("Faded", [] {})}},
                  .cross = CrossAxis::start},
           {.title = "sight", .size = {360, 200}});
  w.show();
  ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native())); }));
  const auto script = std::filesystem::temp_directory_path() / "sight.py";
  std::ofstream(script) << R"(
import sys, time, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
def find(node, name, depth=0):
    if node is None or depth > 40: return None
    if node.get_name() == name and node.get_role() == Atspi.Role.PUSH_BUTTON: return node
    for i in range(node.get_child_count()):
        hit = find(node.get_child_at_index(i), name, depth + 1)
        if hit: return hit
    return None
def node(name):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        hit = find(desktop.get_child_at_index(i), name)
        if hit: return hit
def seen(n):
    states = n.get_state_set()
    return (states.contains(Atspi.StateType.VISIBLE), states.contains(Atspi.StateType.SHOWING))
first, ahead, faded = node("Card 0"), node("Card 3"), node("Faded")
if not first or not ahead or not faded: sys.exit("a node is missing")
if seen(first) != (True, True): sys.exit("the first card is not on screen: %s" % (seen(first),))
if seen(ahead) != (True, False): sys.exit("the card out of sight reads %s" % (seen(ahead),))
if seen(faded) != (False, False): sys.exit("the faded button reads %s" % (seen(faded),))
if not ahead.scroll_to(Atspi.ScrollType.ANYWHERE): sys.exit("scrolling to the card failed")
for _ in range(100):
    if seen(ahead) == (True, True): sys.exit(0)
    time.sleep(0.05)
sys.exit("the card scrolled to is still out of sight")
)";
  EXPECT_TRUE(runPython(script)) << "the script did not read the cards' sight or scroll to one";
  EXPECT_EQ(controller->offset(), 120);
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
  std::ofstream(script) << findingScript("Volume", "slider") << R"(
    value = hit.queryValue()
    if (value.currentValue, value.minimumValue, value.maximumValue) != (40, 0, 100): sys.exit(4)
    if value.minimumIncrement != 5: sys.exit(5)
    # The words a screen reader says for the number.
    from gi.repository import Atspi
    if Atspi.Value.get_text(hit) != "40 %": sys.exit(7)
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

/// The exported tree under `node` as a reader walks it: role, name, value and extents in the window of every node.
std::string readingOf(AtkObject* node, int depth = 0) {
  std::string out(static_cast<std::size_t>(depth) * 2, ' ');
  out += atk_role_get_name(atk_object_get_role(node));
  if (const char* name = atk_object_get_name(node)) out += std::string(" \"") + name + "\"";
  if (ATK_IS_VALUE(node)) {
    double value = 0;
    gchar* text = nullptr;
    atk_value_get_value_and_text(ATK_VALUE(node), &value, &text);
    out += " =" + std::to_string(value);
    g_free(text);
  }
  if (ATK_IS_COMPONENT(node)) {
    int x = 0, y = 0, width = 0, height = 0;
    atk_component_get_extents(ATK_COMPONENT(node), &x, &y, &width, &height, ATK_XY_WINDOW);
    out +=
        " @" + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
  }
  out += "\n";
  for (int i = 0; i < atk_object_get_n_accessible_children(node); ++i) {
    AtkObject* child = atk_object_ref_accessible_child(node, i);
    out += readingOf(child, depth + 1);
    g_object_unref(child);
  }
  return out;
}

/// A count that rebuilds the views listening to it.
struct Count : base::ChangeNotifier {
  int n = 0;
  void bump() {
    ++n;
    notifyListeners();
  }
};

TEST_F(WindowTest, WhatARebuildChangesReadsAsTheWholeTreeWouldRead) {
  // A rebuild inside a group changes a slider's number, a text and whether a button is there, and nothing moves:
  // only the group is read again, and the tree must read as a reading of the whole of it would.
  auto count = std::make_shared<Count>();
  Window w(Column{.children = {button("Still", [] {}),
                               Semantics{.role = Role::group,
                                         .child = Listen{.notifier = count,
                                                         .builder = [count](Context&) -> View {
                                                           const double n = count->n;
                                                           return Column{
                                                               .children = {
                                                                   Semantics{.role = Role::slider,
                                                                             .label = "Progress",
                                                                             .range = SemanticsRange{.current = n,
                                                                                                     .min = 0,
                                                                                                     .max = 100,
                                                                                                     .step = 1},
                                                                             .child = Box{.width = 200, .height = 10}},
                                                                   Box{.width = 200,
                                                                       .height = 20,
                                                                       .child = Text{fmt::format("Played {}",
                                                                                                 count->n % 10)}},
                                                                   Semantics{.role = Role::button,
                                                                             .label = "Odd",
                                                                             .hidden = count->n % 2 == 0,
                                                                             .child = Box{.width = 60, .height = 20}}}};
                                                         }}},
                               Text{"Below"}}},
           {.title = "parts", .size = {400, 300}});
  int readings = 0;
  const auto read = w.stage().treeChanged().listen([&] { ++readings; });
  w.show();
  ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native())); }));
  AtkObject* top = gtk_widget_get_accessible(GTK_WIDGET(w.native()));
  for (int i = 1; i <= 3; ++i) {
    count->bump();
    const std::string played = "Played " + std::to_string(i);
    ASSERT_TRUE(waitFor([&] { return readingOf(top).find(played) != std::string::npos; })) << readingOf(top);
    const std::string inParts = readingOf(top);
    EXPECT_NE(inParts.find("=" + std::to_string(static_cast<double>(i))), std::string::npos) << inParts;
    EXPECT_EQ(inParts.find("\"Odd\"") != std::string::npos, i % 2 == 1) << inParts;
    // Damage over the whole window has the whole tree read again.
    const int before = readings;
    w.stage().damageAll();
    ASSERT_TRUE(waitFor([&] { return readings > before; }));
    EXPECT_EQ(readingOf(top), inParts);
  }
}

/// The exported node under `node` named `name`, held for the caller; none when there is none.
AtkObject* heldNodeNamed(AtkObject* node, const std::string& name) {
  if (const char* said = atk_object_get_name(node); said && name == said) return ATK_OBJECT(g_object_ref(node));
  for (int i = 0; i < atk_object_get_n_accessible_children(node); ++i) {
    AtkObject* child = atk_object_ref_accessible_child(node, i);
    AtkObject* found = heldNodeNamed(child, name);
    g_object_unref(child);
    if (found) return found;
  }
  return nullptr;
}

TEST_F(WindowTest, AReaderPressingRightAfterAFrameRemovedAButtonPressesNothing) {
  // The tree is read in a dispatch of its own after the frame; a reader acting on a node before that reading acts
  // on what the frame left, never on the element that the frame took away.
  auto count = std::make_shared<Count>();
  int presses = 0;
  Window w(Listen{.notifier = count,
                  .builder = [count, &presses](Context&) -> View {
                    if (count->n > 0) return Text{"Gone"};
                    return button("Remove me", [&presses] { ++presses; });
                  }},
           {.title = "acting", .size = {300, 100}});
  w.show();
  ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native())); }));
  AtkObject* top = gtk_widget_get_accessible(GTK_WIDGET(w.native()));
  ASSERT_TRUE(waitFor([&] { return readingOf(top).find("Remove me") != std::string::npos; })) << readingOf(top);
  AtkObject* held = heldNodeNamed(top, "Remove me");
  ASSERT_NE(held, nullptr);
  std::optional<bool> pressed;
  // Heard at the end of the frame, after the window has asked for its reading.
  const auto acting = w.stage().treeChanged().listen([&] {
    if (!pressed) pressed = atk_action_do_action(ATK_ACTION(held), 0);
  });
  count->bump();
  ASSERT_TRUE(waitFor([&] { return pressed.has_value(); }));
  EXPECT_FALSE(*pressed);
  EXPECT_TRUE(waitFor([&] { return readingOf(top).find("Gone") != std::string::npos; })) << readingOf(top);
  EXPECT_EQ(presses, 0);
  g_object_unref(held);
}

/// The nodes below `nodes` as a reader would list them: role, name, value, place and whether they show.
std::string listing(const std::vector<AccessibleNode*>& nodes, int depth = 0) {
  std::string out;
  for (const AccessibleNode* n : nodes) {
    out += fmt::format("{:{}}{} \"{}\" {} @{},{} {}x{}{}\n", "", depth * 2, static_cast<int>(n->role), n->label,
                       n->range ? n->range->current : 0.0, n->rect.x, n->rect.y, n->rect.width, n->rect.height,
                       n->showing ? "" : " hidden");
    out += listing(n->children, depth + 1);
  }
  return out;
}

AccessibleNode* findNode(const std::vector<AccessibleNode*>& nodes, const std::string& label) {
  for (AccessibleNode* n : nodes) {
    if (n->label == label) return n;
    if (AccessibleNode* below = findNode(n->children, label)) return below;
  }
  return nullptr;
}

TEST_F(WindowTest, TheAccessibleTreeReadsOnlyWhatAFrameChanged) {
  // Many rows that never change, and below them a slider whose number and width follow a count and a group whose
  // text follows it and whose button comes and goes (and with it the group's height).
  auto count = std::make_shared<Count>();
  std::vector<View> rows;
  for (int i = 0; i < 200; ++i) rows.push_back(button("Row " + std::to_string(i), [] {}));
  Tester t(
      Column{.children = {Column{.children = std::move(rows)},
                          Listen{.notifier = count,
                                 .builder = [count](Context&) -> View {
                                   return Semantics{
                                       .role = Role::slider,
                                       .label = "Progress",
                                       .range =
                                           SemanticsRange{.current = double(count->n), .min = 0, .max = 100, .step = 1},
                                       .child = Box{.width = 100.0 + count->n, .height = 10}};
                                 }},
                          Semantics{.role = Role::group,
                                    .child = Listen{.notifier = count,
                                                    .builder = [count](Context&) -> View {
                                                      std::vector<View> inside{
                                                          Text{fmt::format("Played {}", count->n)}};
                                                      if (count->n % 2 == 1) inside.push_back(button("Odd", [] {}));
                                                      return Column{.children = std::move(inside)};
                                                    }}}}},
      {.size = {400, 9000}});
  GtkWidget* surface = g_object_ref_sink(AccessibleTree::makeSurface());
  {
    AccessibleTree tree(surface, t.stage());
    const auto read = t.stage().treeChanged().listen([&] { tree.refresh(); });
    int told = 0;
    const gulong heard = g_signal_connect_swapped(gtk_widget_get_accessible(surface), "visible-data-changed",
                                                  G_CALLBACK(+[](int* n) { ++*n; }), &told);
    // The first reading is of the whole tree.
    tree.refresh();
    const std::size_t whole = tree.visited();
    ASSERT_GT(whole, 600u);
    ASSERT_NE(findNode(tree.roots(), "Row 199"), nullptr);

    // A frame that only repaints reads nothing.
    t.stage().repaint(Rect{0, 0, 50, 50});
    t.pump();
    EXPECT_EQ(tree.visited(), whole);

    for (int i = 1; i <= 4; ++i) {
      SCOPED_TRACE(i);
      AccessibleNode* slider = findNode(tree.roots(), "Progress");
      ASSERT_NE(slider, nullptr);
      int valueTold = 0;
      const gulong value =
          g_signal_connect_swapped(slider->atk, "value-changed", G_CALLBACK(+[](int* n) { ++*n; }), &valueTold);
      const int toldBefore = told;
      const std::size_t before = tree.visited();
      // A rebuild that resizes the slider and changes the words, and a button that comes (odd) or goes (even).
      count->bump();
      t.pump();
      // Only the two rebuilt parts, and where they moved: a small part of what a whole reading visits.
      EXPECT_LT(tree.visited() - before, whole / 20) << "a frame read " << tree.visited() - before << " elements";
      EXPECT_EQ(valueTold, 1);
      EXPECT_EQ(slider->rect.width, 100 + i);
      EXPECT_GT(told, toldBefore) << "a node came or went unheard";
      EXPECT_EQ(findNode(tree.roots(), "Odd") != nullptr, i % 2 == 1);
      g_signal_handler_disconnect(slider->atk, value);
      const std::string inParts = listing(tree.roots());
      EXPECT_NE(inParts.find(fmt::format("\"Played {}\"", i)), std::string::npos) << inParts;
      // What the parts read is what a reading of the whole tree reads.
      t.stage().damageAll();
      t.pump();
      EXPECT_EQ(listing(tree.roots()), inParts);
    }
    g_signal_handler_disconnect(gtk_widget_get_accessible(surface), heard);
  }
  gtk_widget_destroy(surface);
  g_object_unref(surface);
}

/// The attributes a node gives readers, as "name:value".
std::set<std::string> attributesOf(AtkObject* atk) {
  std::set<std::string> out;
  AtkAttributeSet* set = atk_object_get_attributes(atk);
  for (GSList* i = set; i; i = i->next) {
    const auto* a = static_cast<AtkAttribute*>(i->data);
    out.insert(fmt::format("{}:{}", a->name, a->value));
  }
  atk_attribute_set_free(set);
  return out;
}

TEST_F(WindowTest, ALiveRegionIsSaidWhenItComesAndWhenItsTextChanges) {
  // A live line that changes at every second count, a quiet line that changes at every count, and a live line that
  // comes at the third.
  auto count = std::make_shared<Count>();
  const auto line = [](std::string text, bool live) -> View {
    return Semantics{.role = Role::text, .label = text, .live = live, .child = Text{text}};
  };
  Tester t(Listen{.notifier = count,
                  .builder = [&](Context&) -> View {
                    std::vector<View> lines{line(fmt::format("Played {}", count->n / 2), true),
                                            line(fmt::format("Quiet {}", count->n), false)};
                    if (count->n >= 3) lines.push_back(line("Came", true));
                    return Column{.children = std::move(lines)};
                  }},
           {.size = {400, 200}});
  // Names told as changed, by any node: a node that comes is new to the listener too.
  std::vector<std::string> heard;
  const guint signal = g_signal_lookup("property-change", ATK_TYPE_OBJECT);
  const gulong hook = g_signal_add_emission_hook(
      signal, g_quark_from_static_string("accessible-name"),
      +[](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
        static_cast<std::vector<std::string>*>(data)->push_back(
            atk_object_get_name(ATK_OBJECT(g_value_get_object(&values[0]))));
        return TRUE;
      },
      &heard, nullptr);
  GtkWidget* surface = g_object_ref_sink(AccessibleTree::makeSurface());
  {
    AccessibleTree tree(surface, t.stage());
    const auto read = t.stage().treeChanged().listen([&] { tree.refresh(); });
    tree.refresh();
    EXPECT_EQ(heard, (std::vector<std::string>{"Played 0"}));
    AccessibleNode* played = findNode(tree.roots(), "Played 0");
    ASSERT_NE(played, nullptr);
    EXPECT_EQ(attributesOf(played->atk),
              (std::set<std::string>{"atomic:true", "container-live:polite", "live:polite"}));
    EXPECT_TRUE(attributesOf(findNode(tree.roots(), "Quiet 0")->atk).empty());
    const std::vector<std::vector<std::string>> expected{{}, {"Played 1"}, {"Came"}};
    for (const auto& told : expected) {
      heard.clear();
      count->bump();
      t.pump();
      EXPECT_EQ(heard, told) << "at " << count->n;
    }
  }
  g_signal_remove_emission_hook(signal, hook);
  gtk_widget_destroy(surface);
  g_object_unref(surface);
}

TEST_F(WindowTest, KeysTypedBetweenTwoFramesAreHeardAsOneEditAndItsCaret) {
  auto search = std::make_shared<TextController>();
  Tester t(
      Box{.width = 200, .height = 30, .child = TextField{.controller = search, .autofocus = true, .label = "Search"}},
      {.size = {400, 100}});
  GtkWidget* surface = g_object_ref_sink(AccessibleTree::makeSurface());
  {
    AccessibleTree tree(surface, t.stage());
    const auto read = t.stage().treeChanged().listen([&] { tree.refresh(); });
    tree.refresh();
    AccessibleNode* field = findNode(tree.roots(), "Search");
    ASSERT_NE(field, nullptr);
    std::vector<std::string> heard;
    const gulong inserted =
        g_signal_connect(field->atk, "text-insert",
                         G_CALLBACK(+[](AtkObject*, gint at, gint length, gchar* text, std::vector<std::string>* out) {
                           out->push_back(fmt::format("insert {} {} {}", at, length, text));
                         }),
                         &heard);
    const gulong removed =
        g_signal_connect(field->atk, "text-remove",
                         G_CALLBACK(+[](AtkObject*, gint at, gint length, gchar* text, std::vector<std::string>* out) {
                           out->push_back(fmt::format("remove {} {} {}", at, length, text));
                         }),
                         &heard);
    const gulong moved = g_signal_connect(field->atk, "text-caret-moved",
                                          G_CALLBACK(+[](AtkObject*, gint at, std::vector<std::string>* out) {
                                            out->push_back(fmt::format("caret {}", at));
                                          }),
                                          &heard);
    // Each batch of keys reaches the field before one frame, as a busy program takes them.
    t.type("abba");
    EXPECT_EQ(heard, (std::vector<std::string>{"insert 0 4 abba", "caret 4"}));
    heard.clear();
    for (const char* key : {"Left", "Left", "BackSpace"})
      t.stage().dispatchKey({.action = KeyAction::down, .key = key});
    t.type("c");
    EXPECT_EQ(search->text(), "acba");
    EXPECT_EQ(heard, (std::vector<std::string>{"remove 1 1 b", "insert 1 1 c", "caret 2"}));
    g_signal_handler_disconnect(field->atk, inserted);
    g_signal_handler_disconnect(field->atk, removed);
    g_signal_handler_disconnect(field->atk, moved);
  }
  gtk_widget_destroy(surface);
  g_object_unref(surface);
}

TEST_F(WindowTest, AssistiveTechnologyListsAndRunsARowsNamedActions) {
  std::vector<std::string> ran;
  Window w(Semantics{.role = Role::listItem,
                     .label = "Home",
                     .onPress = [&] { ran.push_back("click"); },
                     .actions = {{.name = "Move up", .run = [&] { ran.push_back("up"); }},
                                 {.name = "Move down", .run = [&] { ran.push_back("down"); }}},
                     .child = Box{.width = 200, .height = 40, .fill = 0xFF808080}},
           {.title = "named", .size = {400, 300}});
  w.show();
  ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native())); }));
  const auto script = std::filesystem::temp_directory_path() / "named.py";
  std::ofstream(script) << findingScript("Home", "list item") << R"(
    action = hit.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if names != ["click", "Move up", "Move down"]: sys.exit("actions: %r" % names)
    action.doAction(2)
    action.doAction(0)
    sys.exit(0)
sys.exit(3)
)";
  EXPECT_TRUE(runPython(script)) << "the script did not find the row or its actions";
  EXPECT_TRUE(waitFor([&] { return ran.size() == 2; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"down", "click"}));
}

TEST_F(WindowTest, AssistiveTechnologyReadsColumnHeadersAndTheirSort) {
  const auto header = [](std::string name, SortOrder order) -> View {
    return Semantics{.role = Role::columnHeader,
                     .label = std::move(name),
                     .sort = order,
                     .onPress = [] {},
                     .child = Box{.width = 100, .height = 30, .fill = 0xFF808080}};
  };
  Window w(Row{.children = {header("Title", SortOrder::descending), header("Year", SortOrder::none)}},
           {.title = "headers", .size = {400, 300}});
  w.show();
  ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native())); }));
  const auto script = std::filesystem::temp_directory_path() / "headers.py";
  std::ofstream(script) << R"(
import sys, pyatspi
found = {}
def walk(node, depth=0):
    if node is None or depth > 40: return
    if node.getRoleName() == "column header": found[node.name] = [a for a in node.getAttributes() if a.startswith("sort:")]
    for i in range(node.childCount): walk(node.getChildAtIndex(i), depth + 1)
for app in pyatspi.Registry.getDesktop(0):
    walk(app)
    if found: break
if found != {"Title": ["sort:descending"], "Year": []}: sys.exit("headers: %r" % found)
)";
  EXPECT_TRUE(runPython(script)) << "the script did not read both headers and their sort";
}

TEST_F(WindowTest, AWindowsAccessibleThatOutlivesItsWindowSaysItIsGone) {
  // The bridge holds what it handed to a screen reader for a while after the window closed, and lists it to the
  // next reader that asks for everything.
  AtkObject* held = nullptr;
  {
    Window w(button("Play", [] {}), {.title = "closing", .size = {200, 100}});
    w.show();
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native())); }));
    held = ATK_OBJECT(g_object_ref(gtk_widget_get_accessible(GTK_WIDGET(w.native()))));
  }
  static std::vector<std::string> complaints;
  complaints.clear();
  const GLogFunc previous = g_log_set_default_handler(
      [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) complaints.emplace_back(message);
        g_log_default_handler(domain, level, message, nullptr);
      },
      nullptr);
  AtkStateSet* states = atk_object_ref_state_set(held);
  const bool defunct = states && atk_state_set_contains_state(states, ATK_STATE_DEFUNCT);
  const gint children = atk_object_get_n_accessible_children(held);
  AtkObject* child = atk_object_ref_accessible_child(held, 0);
  g_log_set_default_handler(previous, nullptr);
  if (states) g_object_unref(states);
  if (child) g_object_unref(child);
  g_object_unref(held);
  EXPECT_TRUE(defunct);
  EXPECT_EQ(children, 0);
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(complaints, std::vector<std::string>{});
}

TEST_F(WindowTest, AFileChooserClosedAfterAReaderWalkedItLeavesTheLogClean) {
  // A reader walking the chooser makes the bridge hold its labels, buttons and entries; once the chooser is gone
  // the next walk lists them again.
  static std::vector<std::string> complaints;
  complaints.clear();
  const GLogFunc previous = g_log_set_default_handler(
      [](const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
        if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) complaints.emplace_back(message);
        g_log_default_handler(domain, level, message, nullptr);
      },
      nullptr);
  Window w(button("Add folder", [] {}), {.title = "sources", .size = {300, 200}});
  w.show();
  ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native())); }));
  auto chosen = w.chooseFiles({.title = "Choose a music folder", .folder = true});
  GtkWidget* chooser = nullptr;
  ASSERT_TRUE(waitFor([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* l = windows; l; l = l->next)
      if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
        chooser = GTK_WIDGET(l->data);
    g_list_free(windows);
    return chooser != nullptr;
  })) << "the chooser did not show";
  const auto script = std::filesystem::temp_directory_path() / "walk_everything.py";
  std::ofstream(script) << R"(
import os, sys, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
def walk(node, depth=0):
    if node is None or depth > 40: return 0
    node.get_state_set(); node.get_name(); node.get_role()
    return 1 + sum(walk(node.get_child_at_index(i), depth + 1) for i in range(node.get_child_count()))
desktop = Atspi.get_desktop(0)
apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
asked = sum(walk(app) for app in apps if app is not None and app.get_process_id() == os.getppid())
if asked < int(sys.argv[1]): sys.exit("only %d nodes were found" % asked)
)";
  const auto walk = [&](int atLeast) {
    GPid pid = 0;
    const std::string least = std::to_string(atLeast);
    const gchar* argv[] = {"/usr/bin/python3", script.c_str(), least.c_str(), nullptr};
    int status = -1;
    if (!g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                       nullptr))
      return false;
    g_child_watch_add(pid, [](GPid, gint s, gpointer data) { *static_cast<int*>(data) = s; }, &status);
    return waitFor([&] { return status != -1; }) && g_spawn_check_wait_status(status, nullptr);
  };
  // The chooser alone has dozens of nodes.
  EXPECT_TRUE(walk(30)) << "the walk through the open chooser failed";
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(waitFor([&] { return chosen.ready(); }));
  EXPECT_EQ(base::runSync(std::move(chosen)), std::vector<std::string>{});
  EXPECT_TRUE(walk(1)) << "the walk after the chooser closed failed";
  g_log_set_default_handler(previous, nullptr);
  EXPECT_EQ(complaints, std::vector<std::string>{});
}

/// The toolkit's chooser dialogs showing now.
std::vector<GtkWidget*> shownChoosers() {
  std::vector<GtkWidget*> shown;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
      shown.push_back(GTK_WIDGET(l->data));
  g_list_free(windows);
  return shown;
}

TEST_F(WindowTest, AFileChooserIsOneAtATimeAndGoesWithItsWindow) {
  const auto folder = std::filesystem::temp_directory_path() / "chooser-music";
  for (int i = 0; i < 50; ++i) std::filesystem::create_directories(folder / ("album " + std::to_string(i)));
  auto w = std::make_unique<Window>(button("Add folder", [] {}), WindowOptions{.title = "sources", .size = {300, 200}});
  w->show();
  ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w->native())); }));
  const FileChoice choice{.title = "Choose a music folder", .folder = true};

  // Asked again while it is open (a second press of the button), the open chooser stays the only one and the
  // second ask chooses nothing; the first still gets the folder chosen.
  auto first = w->chooseFiles(choice);
  ASSERT_TRUE(waitFor([] { return shownChoosers().size() == 1; })) << "the chooser did not show";
  GtkWidget* chooser = shownChoosers().front();
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  auto second = w->chooseFiles(choice);
  ASSERT_TRUE(second.ready());
  EXPECT_EQ(base::runSync(std::move(second)), std::vector<std::string>{});
  ASSERT_TRUE(waitFor([&] {
    gchar* shown = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    const bool there = shown && folder == shown;
    g_free(shown);
    return there;
  })) << "the chooser did not go to the folder";
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(waitFor([&] { return first.ready(); }));
  EXPECT_EQ(base::runSync(std::move(first)), std::vector<std::string>{folder.string()});
  EXPECT_TRUE(waitFor([] { return shownChoosers().empty(); }));

  // Once one has answered, the next ask shows the same chooser again, kept hidden meanwhile (a chooser destroyed
  // after its answer may still be loading a folder), set up afresh for what is asked now.
  struct Ask {
    FileChoice choice;
    GtkFileChooserAction action;
    bool multiple;
    std::vector<std::string> filters;
    std::string name;
  };
  const Ask asks[] = {
      {{.title = "Add files", .multiple = true, .patterns = {"*.flac"}, .filterName = "Music", .startFolder = folder},
       GTK_FILE_CHOOSER_ACTION_OPEN,
       true,
       {"Music"},
       ""},
      {{.title = "Export", .save = true, .suggestedName = "list.m3u", .startFolder = folder},
       GTK_FILE_CHOOSER_ACTION_SAVE,
       false,
       {},
       "list.m3u"},
      {choice, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, false, {}, ""},
  };
  for (const auto& ask : asks) {
    SCOPED_TRACE(ask.choice.title);
    auto chosen = w->chooseFiles(ask.choice);
    ASSERT_TRUE(waitFor([] { return shownChoosers().size() == 1; })) << "no chooser showed after the last closed";
    EXPECT_EQ(shownChoosers().front(), chooser) << "a second chooser was made";
    auto* shown = GTK_FILE_CHOOSER(chooser);
    EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(chooser)), ask.choice.title);
    EXPECT_EQ(gtk_file_chooser_get_action(shown), ask.action);
    EXPECT_EQ(bool(gtk_file_chooser_get_select_multiple(shown)), ask.multiple);
    std::vector<std::string> filters;
    GSList* listed = gtk_file_chooser_list_filters(shown);
    for (GSList* f = listed; f; f = f->next) filters.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
    g_slist_free(listed);
    EXPECT_EQ(filters, ask.filters);
    if (ask.choice.save) {
      gchar* name = gtk_file_chooser_get_current_name(shown);
      EXPECT_EQ(std::string(name ? name : ""), ask.name);
      g_free(name);
    }
    // Closed as the window manager closes it, the chooser chooses nothing.
    gtk_window_close(GTK_WINDOW(chooser));
    ASSERT_TRUE(waitFor([&] { return chosen.ready(); }));
    EXPECT_EQ(base::runSync(std::move(chosen)), std::vector<std::string>{});
    EXPECT_TRUE(waitFor([] { return shownChoosers().empty(); }));
  }

  // A window that goes takes its chooser with it, and an open one chooses nothing.
  auto last = w->chooseFiles(choice);
  ASSERT_TRUE(waitFor([] { return shownChoosers().size() == 1; }));
  w.reset();
  ASSERT_TRUE(last.ready());
  EXPECT_EQ(base::runSync(std::move(last)), std::vector<std::string>{});
  GList* windows = gtk_window_list_toplevels();
  int choosers = 0;
  for (GList* l = windows; l; l = l->next) choosers += GTK_IS_FILE_CHOOSER_DIALOG(l->data) ? 1 : 0;
  g_list_free(windows);
  EXPECT_EQ(choosers, 0) << "the chooser outlived its window";
  std::filesystem::remove_all(folder);
}

/// Whether a press at `p` would start a resize of the window.
bool offersResize(Window& w, Point p) {
  for (const auto& entry : w.stage().hitTest(p)) {
    const auto* gestures = entry.element->view().as<Gestures>();
    if (gestures && gestures->cursor && *gestures->cursor == Cursor::resizeRight) return true;
  }
  return false;
}

TEST_F(WindowTest, AMaximisedWindowOffersNoEdgesToResize) {
  Window w(ResizeEdges{.child = Box{.fill = 0xFF202020}}, {.title = "edges", .size = {400, 300}});
  showFocused(w);
  const auto rightEdge = [&] { return Point{w.stage().windowSize().width - 2, w.stage().windowSize().height / 2}; };
  ASSERT_TRUE(offersResize(w, rightEdge()));
  w.toggleMaximize();
  ASSERT_TRUE(waitFor([&] { return w.maximized() && w.stage().windowSize().width > 400; }));
  EXPECT_TRUE(waitFor([&] { return !offersResize(w, rightEdge()); }));
  w.toggleMaximize();
  ASSERT_TRUE(waitFor([&] { return !w.maximized(); }));
  EXPECT_TRUE(waitFor([&] { return offersResize(w, rightEdge()); }));
}

TEST_F(WindowTest, DoubleClicksTakeTheDesktopsTime) {
  Window w(Box{.fill = 0xFF202020}, {.title = "double clicks", .size = {200, 100}});
  GtkSettings* settings = gtk_settings_get_default();
  gint before = 0;
  g_object_get(settings, "gtk-double-click-time", &before, nullptr);
  g_object_set(settings, "gtk-double-click-time", 250, nullptr);
  EXPECT_EQ(w.doubleClickTime(), base::Duration(250));
  g_object_set(settings, "gtk-double-click-time", before, nullptr);
}

TEST_F(WindowTest, EveryCursorComesFromTheDesktopsTheme) {
  Window w(Box{.fill = 0xFF202020}, {.title = "cursors", .size = {200, 100}});
  showFocused(w);
  GdkWindow* surface = nullptr;
  for (GList* l = gtk_container_get_children(GTK_CONTAINER(w.native())); l; l = g_list_delete_link(l, l))
    surface = gtk_widget_get_window(GTK_WIDGET(l->data));
  ASSERT_NE(surface, nullptr);
  for (Cursor c : {Cursor::click, Cursor::text, Cursor::grab, Cursor::grabbing, Cursor::resizeColumn, Cursor::move,
                   Cursor::forbidden, Cursor::wait, Cursor::none, Cursor::resizeTopLeft, Cursor::resizeBottomRight}) {
    w.setCursor(c);
    EXPECT_NE(gdk_window_get_cursor(surface), nullptr) << static_cast<int>(c);
  }
}

/// The left button pressed at a point of the top-most window (whose corner on the screen is `x`, `y`) and held
/// until this goes, so that a step that fails leaves no button down for the tests after it.
class HeldButton {
 public:
  HeldButton(int x, int y, Point at) { support::pointerDown(x, y, at.x, at.y); }
  HeldButton(const HeldButton&) = delete;
  HeldButton& operator=(const HeldButton&) = delete;
  ~HeldButton() {
    try {
      support::pointerUp();
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
  }
};

TEST_F(WindowTest, TheTitleBarMovesTheWindow) {
  Window w(Column{.children = {MoveArea{.child = Box{.height = 40, .fill = 0xFF303030}},
                               Expanded{.child = Box{.fill = 0xFF202020}}},
                  .cross = CrossAxis::stretch},
           {.title = "move", .size = {400, 300}});
  showFocused(w);
  int left = 0, top = 0;
  // Under load the compositor can still answer for a moment that it shows no window once it has shown this one.
  ASSERT_TRUE(waitFor([&] { return support::windowPlace(left, top); }));
  int x = 0, y = 0;
  // The window's corner on the screen: the toolkit knows it under X; under Wayland only the compositor does.
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w.native())), &x, &y);
  if (support::underWayland()) x = left, y = top;
  const HeldButton held(x, y, {100, 20});
  ASSERT_TRUE(waitFor([&] { return w.stage().lastPointer() == Point{100, 20}; }));
  // The first step goes past the drag slop, and the title bar asks the desktop to move the window: the pointer moves
  // on only once the desktop holds it, since a motion that comes before is lost to the move under Wayland.
  support::pointerToScreen(x + 110, y + 30);
  ASSERT_TRUE(waitFor([&] { return w.stage().lastPointer() == Point{110, 30} && support::desktopHoldsPointer(); }));
  // Each further step goes on only once the desktop has handled it: the window moved, or (under X, while the window
  // manager has not begun the move) the window saw the pointer arrive.
  int nowLeft = left, nowTop = top;
  for (int step = 2; step <= 12 && nowLeft < left + 40; ++step) {
    const Point seen = w.stage().lastPointer();
    const int before = nowLeft;
    support::pointerToScreen(x + 100 + step * 10, y + 20 + step * 10);
    ASSERT_TRUE(waitFor([&] {
      support::windowPlace(nowLeft, nowTop);
      return nowLeft != before || w.stage().lastPointer() != seen;
    }));
  }
  EXPECT_GE(nowLeft, left + 40);
  EXPECT_GE(nowTop, top + 40);
}

TEST_F(WindowTest, AnEdgeResizesTheWindow) {
  Window w(ResizeEdges{.child = Box{.fill = 0xFF202020}}, {.title = "resize", .size = {500, 400}});
  showFocused(w);
  int x = 0, y = 0, left = 0, top = 0;
  ASSERT_TRUE(waitFor([&] { return support::windowPlace(left, top); }));
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w.native())), &x, &y);
  if (support::underWayland()) x = left, y = top;
  // The edge asks the desktop for the resize as it is pressed; as for a move, the pointer moves once the desktop
  // holds it, and each step then waits for the window to grow, or (under X) to see the pointer while the resize has
  // not begun.
  const HeldButton held(x, y, {498, 150});
  ASSERT_TRUE(waitFor([&] { return w.stage().lastPointer() == Point{498, 150} && support::desktopHoldsPointer(); }));
  for (int step = 1; step <= 12 && w.stage().windowSize().width < 540; ++step) {
    const Point seen = w.stage().lastPointer();
    const double before = w.stage().windowSize().width;
    support::pointerToScreen(x + 498 + step * 10, y + 150);
    ASSERT_TRUE(waitFor([&] { return w.stage().windowSize().width != before || w.stage().lastPointer() != seen; }));
  }
  EXPECT_GE(w.stage().windowSize().width, 540);
  EXPECT_EQ(w.stage().windowSize().height, 400);
}

/// How many pixels of the screen, or of the window under X, have exactly this colour.
std::size_t pixelsOf(Window& w, std::uint32_t rgb) {
  GdkPixbuf* shot = nullptr;
  const auto path = std::filesystem::temp_directory_path() / "screen.png";
  if (support::screenshot(path)) {
    shot = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  } else {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w.native()));
    shot = gdk_pixbuf_get_from_window(native, 0, 0, gdk_window_get_width(native), gdk_window_get_height(native));
  }
  if (!shot) return 0;
  std::size_t count = 0;
  const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if ((std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2]) == rgb) ++count;
    }
  }
  g_object_unref(shot);
  return count;
}

TEST_F(WindowTest, DrawsSharplyAtTheDisplaysScale) {
  // A light 100 x 50 card on a dark window: at scale 2 it covers exactly 200 x 100 device pixels, with no blended
  // edge.
  Window w(Box{.fill = 0xFF102040, .child = Center{.child = Box{.width = 100, .height = 50, .fill = 0xFFE0C080}}},
           {.title = "scale", .size = {300, 200}});
  showFocused(w);
  const int scale = support::displayScale();
  EXPECT_EQ(w.stage().scale(), scale);
  const std::size_t card = 100u * 50u * static_cast<std::size_t>(scale * scale);
  EXPECT_TRUE(waitFor([&] { return pixelsOf(w, 0xE0C080) == card; })) << pixelsOf(w, 0xE0C080);
}

TEST_F(WindowTest, AScrolledListShowsEachRowOnceUnderItsPinnedHeader) {
  // Rows of colours of their own under a pinned header, scrolled by a touchpad's steps and a wheel's glides: the
  // window moves the rows already drawn and paints what comes into view. Each row shows as much of itself as is in
  // view, once: a strip left behind or painted twice would count differently.
  constexpr double kRow = 30, kHeader = 30, kMargin = 20;
  const auto colour = [](std::size_t i) {
    return 0xFF000000u | (0x10u + static_cast<std::uint32_t>(i)) << 16 | 0x4080u;
  };
  // Clear of the scroll bar, at the right.
  const auto row = [colour](Context&, std::size_t i) {
    return View(Box{.padding = Insets{0, 0, kMargin, 0}, .child = Box{.fill = colour(i)}});
  };
  const auto header = [](Context&, double) {
    return View(Box{.padding = Insets{0, 0, kMargin, 0}, .child = Box{.fill = 0xFFE0C080}});
  };
  auto controller = std::make_shared<ScrollController>();
  Window w(
      Box{.fill = 0xFF102040,
          .child =
              Scroll{.segments = {Header{.minExtent = kHeader, .maxExtent = kHeader, .pinned = true, .builder = header},
                                  Items{.count = 100, .extent = kRow, .builder = row}},
                     .controller = controller}},
      {.title = "scrolled", .size = {300, 200}});
  showFocused(w);
  const auto scale = static_cast<std::size_t>(support::displayScale());
  const auto idle = [&] { return !w.stage().wantsFrame(); };
  ASSERT_TRUE(waitFor([&] { return pixelsOf(w, 0xE0C080) > 0 && idle(); }));
  support::pointerToScreen(0, 0);
  // The window manager may give the window another size than asked for.
  const Size size = w.stage().windowSize();
  const double across = size.width - kMargin;
  const auto pixels = [&](double height) { return static_cast<std::size_t>(across * height) * scale * scale; };
  struct Step {
    double dy = 0;
    bool precise = false;
  };
  for (const Step& step : {Step{45, true}, Step{7, true}, Step{60, false}, Step{-23, true}, Step{90, false}}) {
    w.stage().dispatchPointer(
        {.kind = PointerKind::scroll, .position = {100, 100}, .scrollY = step.dy, .precise = step.precise});
    ASSERT_TRUE(waitFor(idle));
    const double offset = controller->offset();
    for (std::size_t i = 0; i < 14; ++i) {
      const double top = kHeader + kRow * static_cast<double>(i) - offset;
      const double shown = std::max(0.0, std::min(size.height, top + kRow) - std::max(kHeader, top));
      EXPECT_TRUE(waitFor([&] { return pixelsOf(w, colour(i) & 0xFFFFFF) == pixels(shown); }))
          << "row " << i << " at offset " << offset << ": " << pixelsOf(w, colour(i) & 0xFFFFFF) << " pixels, not "
          << pixels(shown);
    }
    EXPECT_EQ(pixelsOf(w, 0xE0C080), pixels(kHeader)) << "the header at offset " << offset;
  }
}

/// Keeps the context of the view it wraps, so that a test can open layers from inside the tree.
struct GrabContext {
  Context** out;
  View child;
  View build(Context& c) const {
    *out = &c;
    return child;
  }
};

/// A card of one colour, 100 x 50.
View card(Color color) { return Box{.width = 100, .height = 50, .fill = color}; }

TEST_F(WindowTest, AReaderCannotPressWhatAnOverlayHasRemovedBeforeTheNextReading) {
  Context* inside = nullptr;
  int presses = 0;
  Tester t(Overlay{.child = GrabContext{&inside, Box{}}}, {.size = {400, 100}});
  auto entry = overlayOf(*inside).insert([&](Context&) { return button("Add", [&] { ++presses; }); });
  t.pump();
  GtkWidget* surface = g_object_ref_sink(AccessibleTree::makeSurface());
  {
    AccessibleTree tree(surface, t.stage());
    tree.refresh();
    AccessibleNode* add = findNode(tree.roots(), "Add");
    ASSERT_NE(add, nullptr);
    tree.press(*add);
    ASSERT_EQ(presses, 1);
    // Removed, its views stay until the overlay builds again, and the reader's copy until it reads again.
    entry->remove();
    tree.press(*add);
    EXPECT_FALSE(tree.focus(*add));
    EXPECT_EQ(presses, 1);
  }
  gtk_widget_destroy(surface);
  g_object_unref(surface);
}

TEST_F(WindowTest, NewLayersShowWithoutTheWholeWindowRepainting) {
  // A dialog opened by a click, an overlay entry put in while the window draws no frames, and one put in at the end
  // of a frame: each shows its card pixel for pixel, with nothing else (a resize) repainting the window.
  Context* page = nullptr;
  std::optional<base::Task<std::any>> dialog;
  const Action open = [&] {
    dialog = navigatorOf(*page, true).push(dialogRoute([](Context&) {
      // As the program's dialogs are: over a blur of the page, with a field that takes the focus.
      const View frost = Barrier{.ignore = true, .child = BackdropBlur{.sigma = 6, .child = Box{.fill = 0x330F0E12}}};
      const View field = Box{.width = 100, .height = 24, .child = TextField{.text = "x", .autofocus = true}};
      return View(Stack{.children = {Positioned::fill(frost),
                                     Column{.children = {card(0xFFE0C080), field}, .main = MainAxis::center}},
                        .fit = StackFit::expand});
    }));
  };
  View content = GrabContext{
      &page,
      Stack{.children = {Box{.fill = 0xFF102040},
                         Center{Tap{.onTap = open, .child = Box{.width = 120, .height = 40, .fill = 0xFF304050}}}},
            .fit = StackFit::expand}};
  Window w(Overlay{Navigator{.initial = {.builder = [content](Context&) { return content; }}, .root = true}},
           {.title = "layers", .size = {400, 300}});
  showFocused(w);
  const Size size = w.stage().windowSize();
  const int scale = support::displayScale();
  const std::size_t cardPixels = 100u * 50u * static_cast<std::size_t>(scale * scale);
  const auto idle = [&] { return !w.stage().wantsFrame(); };
  ASSERT_TRUE(waitFor([&] { return pixelsOf(w, 0x304050) > 0 && idle(); }));

  // The window manager may give the window another size than asked for: the button is at its centre.
  click(w, {size.width / 2, size.height / 2});
  // The compositor's screenshot shows the pointer: it goes out of the way.
  support::pointerToScreen(0, 0);
  EXPECT_TRUE(waitFor([&] { return pixelsOf(w, 0xE0C080) == cardPixels; })) << pixelsOf(w, 0xE0C080);
  navigatorOf(*page, true).pop();
  EXPECT_TRUE(waitFor([&] { return pixelsOf(w, 0xE0C080) == 0 && dialog && dialog->ready(); }));

  ASSERT_TRUE(waitFor(idle));
  std::shared_ptr<OverlayEntry> idleEntry;
  base::Timer later = base::after(base::Duration(20), [&] {
    idleEntry = overlayOf(*page).insert([](Context&) { return View(Center{card(0xFFC080E0)}); });
  });
  EXPECT_TRUE(waitFor([&] { return pixelsOf(w, 0xC080E0) == cardPixels; })) << pixelsOf(w, 0xC080E0);
  idleEntry.reset();
  EXPECT_TRUE(waitFor([&] { return pixelsOf(w, 0xC080E0) == 0; }));

  ASSERT_TRUE(waitFor(idle));
  std::shared_ptr<OverlayEntry> lateEntry;
  page->afterFrame(
      [&] { lateEntry = overlayOf(*page).insert([](Context&) { return View(Center{card(0xFF80E0C0)}); }); });
  EXPECT_TRUE(waitFor([&] { return pixelsOf(w, 0x80E0C0) == cardPixels; })) << pixelsOf(w, 0x80E0C0);
  EXPECT_EQ(w.stage().windowSize(), size);
}

TEST_F(WindowTest, AFrameAskedForAtTheEndOfAnEmptyFrameIsNotLost) {
  // At the end of a frame that painted nothing, an after-frame callback starts a ticker under an off-stage subtree:
  // that asks for a frame while leaving nothing to do in it. The window must still draw what changes next.
  Context* page = nullptr;
  Context* hidden = nullptr;
  Window w(Overlay{GrabContext{
               &page, Stack{.children = {Box{.fill = 0xFF102040}, Offstage{.child = GrabContext{&hidden, Box{}}}},
                            .fit = StackFit::expand}}},
           {.title = "asked", .size = {400, 300}});
  showFocused(w);
  const std::size_t cardPixels =
      100u * 50u * static_cast<std::size_t>(support::displayScale() * support::displayScale());
  ASSERT_TRUE(waitFor([&] { return pixelsOf(w, 0x102040) > 0 && !w.stage().wantsFrame(); }));
  Ticker resting(*hidden, [](base::Duration) {});
  bool started = false;
  page->afterFrame([&] {
    resting.start();
    started = true;
  });
  ASSERT_TRUE(waitFor([&] { return started; }));
  std::shared_ptr<OverlayEntry> entry;
  base::Timer later = base::after(base::Duration(20), [&] {
    entry = overlayOf(*page).insert([](Context&) { return View(Center{card(0xFFC0E080)}); });
  });
  EXPECT_TRUE(waitFor([&] { return pixelsOf(w, 0xC0E080) == cardPixels; })) << pixelsOf(w, 0xC0E080);
}

/// The program's threads named "shader" (the threads the driver starts from one take its name as well).
std::set<std::string> shaderThreads() { return support::threadsNamed("shader"); }

TEST_F(WindowTest, ShaderThreadsEndWithTheLastWindow) {
  const auto before = shaderThreads();
  // Still rendering, and held by a render nobody waits for (as a warm-up is when the program quits at once).
  auto renderer = base::make<ShaderRenderer>("void main() { gl_FragColor = vec4(uv, params[0], 1.0); }");
  std::set<std::string> ours;
  ASSERT_TRUE(waitFor([&] {
    ours.clear();
    std::ranges::set_difference(shaderThreads(), before, std::inserter(ours, ours.end()));
    return ours.size() == 1;
  }));
  auto pending = renderer->render(64, 64, 0, {1});
  {
    Window w(Shader{.renderer = renderer}, {.title = "shader", .size = {200, 100}});
    w.show();
    ASSERT_TRUE(waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native())); }));
  }
  // The window's end waited for the renderer's thread.
  EXPECT_FALSE(std::filesystem::exists("/proc/self/task/" + *ours.begin()));
  // What was already given was drawn, or ends; nothing more is drawn.
  ASSERT_TRUE(waitFor([&] { return pending.ready(); }));
  auto after = renderer->render(8, 8, 0, {});
  ASSERT_TRUE(waitFor([&] { return after.ready(); }));
  EXPECT_FALSE(base::runSync(std::move(after)));
}

/// The grab that holds for the window's group.
GtkWidget* grabOf(GtkWidget* window) {
  return gtk_window_group_get_current_grab(gtk_window_get_group(GTK_WINDOW(window)));
}

/// A window whose file chooser, opened over a folder that holds one file, shows its file list's menu: the menu key
/// opens it, a popover that takes the toolkit's grab for the chooser's window group. Without a seat there is no
/// keyboard to open the menu with, and `chooser` stays null.
struct ChooserMenu {
  explicit ChooserMenu(std::filesystem::path folder) : folder(std::move(folder)) {}
  ~ChooserMenu() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder;
  std::unique_ptr<Window> window;
  std::optional<base::Task<std::vector<std::string>>> ask;
  GtkWidget* chooser = nullptr;
};

void WindowTest::openChooserMenu(ChooserMenu& up, const std::string& title, const std::string& file) {
  std::filesystem::create_directories(up.folder);
  std::ofstream(up.folder / file) << "x";
  up.window = std::make_unique<Window>(button(title, [] {}), WindowOptions{.title = title, .size = {300, 200}});
  showFocused(*up.window);
  if (!support::hasSeat()) return;
  up.ask.emplace(up.window->chooseFiles({.title = title, .startFolder = up.folder}));
  ASSERT_TRUE(waitFor([] { return shownChoosers().size() == 1; }));
  GtkWidget* chooser = shownChoosers().front();
  gtk_window_present(GTK_WINDOW(chooser));
  ASSERT_TRUE(waitFor([&] { return gtk_window_is_active(GTK_WINDOW(chooser)); }));
  support::keys("Menu");
  ASSERT_TRUE(waitFor([&] { return grabOf(chooser) != nullptr; })) << "the file list's menu did not open";
  up.chooser = chooser;
}

TEST_F(WindowTest, AChooserClosedWithItsMenuUpLeavesItsWindowTakingACloseAgain) {
  // The chooser, answered, hides and is kept, and while the menu's popover kept the grab its window dropped every
  // close the desktop asked.
  ChooserMenu up(std::filesystem::temp_directory_path() / "chooser-menu");
  ASSERT_NO_FATAL_FAILURE(openChooserMenu(up, "Add files", "track.flac"));
  if (up.chooser == nullptr) GTEST_SKIP() << "no keyboard to open the menu with";
  gtk_dialog_response(GTK_DIALOG(up.chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(waitFor([&] { return up.ask->ready(); }));
  EXPECT_EQ(grabOf(up.chooser), nullptr) << "the hidden chooser's menu kept the grab";
  EXPECT_EQ(gtk_grab_get_current(), nullptr);
  bool closed = false;
  const auto listening = up.window->closed().listen([&] { closed = true; });
  gtk_window_close(GTK_WINDOW(up.window->native()));
  EXPECT_TRUE(waitFor([&] { return closed; })) << "the window took no close";
  up.window.reset();
}

TEST_F(WindowTest, AWindowTakesACloseWhileItsChooserShowsItsMenu) {
  // The menu's grab held for the window's group, and the toolkit dropped every close the desktop asked of the window
  // while it lasted.
  ChooserMenu up(std::filesystem::temp_directory_path() / "chooser-menu-up");
  ASSERT_NO_FATAL_FAILURE(openChooserMenu(up, "Choose a cover", "cover.png"));
  if (up.chooser == nullptr) GTEST_SKIP() << "no keyboard to open the menu with";
  bool closed = false;
  const auto listening = up.window->closed().listen([&] { closed = true; });
  gtk_window_close(GTK_WINDOW(up.window->native()));  // the desktop's close, through the toolkit's event handling
  EXPECT_TRUE(waitFor([&] { return closed; })) << "the window took no close";
  // Gone with its window, the chooser answers nothing and leaves no grab.
  up.window.reset();
  ASSERT_TRUE(waitFor([&] { return up.ask->ready(); }));
  EXPECT_EQ(base::runSync(std::move(*up.ask)), std::vector<std::string>{});
  EXPECT_TRUE(shownChoosers().empty());
  EXPECT_EQ(gtk_grab_get_current(), nullptr);
}

}  // namespace
}  // namespace view::platform
