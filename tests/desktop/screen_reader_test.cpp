// What a screen reader hears of typing in the real program: the search field's text, caret and selection as the
// accessibility bus gives them, and the events of each key, from which a reader says what was typed or deleted.

#include <gtest/gtest.h>

#include "desktop/desktop_suite.hpp"
#include "desktop/program.hpp"

namespace desktop {
namespace {

// Bounds the wait for the first window only; the wait for the exit at the end has a limit of its
// own.
constexpr std::chrono::seconds kLimit{30};
// Looked up as the exact title both to find the window and to close it, so the window has to carry
// just this title at both moments.
constexpr const char* kTitle = "Kestrune";

/// Opens the search with its key, types into it with real keys, and checks what the bus tells of each step. Prints
/// "ok", or what went wrong.
constexpr const char* kScript = R"(
import os, subprocess, sys, time, traceback, gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib

def fail(why):
    print(why)
    sys.exit(0)
# An error of the script's own is printed where the test shows it.
def raised(kind, value, trace):
    print("".join(traceback.format_exception(kind, value, trace)), flush=True)
    os._exit(0)
sys.excepthook = raised
def until(what, limit=15):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        while GLib.MainContext.default().iteration(False): pass
        if what(): return True
        time.sleep(0.05)
    return False
# The tree changes while it is walked, as it does under a reader: a node gone between two questions ends that branch.
def find(node, depth=0):
    if node is None or depth > 60: return None
    try:
        if node.get_role() == Atspi.Role.ENTRY and node.get_name() == "Search": return node
        children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except GLib.Error:
        return None
    for child in children:
        hit = find(child, depth + 1)
        if hit: return hit
    return None
def entry():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        hit = find(desktop.get_child_at_index(i))
        try:
            if hit and hit.get_state_set().contains(Atspi.StateType.FOCUSED): return hit
        except GLib.Error:
            pass
def keys(*names): subprocess.run(["xdotool", "key", "--delay", "80", *names], check=True)

heard = []
def hear(event):
    if event.source.get_name() == "Search":
        heard.append((event.type, event.detail1, event.detail2, event.any_data))
listener = Atspi.EventListener.new(hear)
for kind in ("object:text-changed", "object:text-caret-moved", "object:text-selection-changed"):
    listener.register(kind)

# The search opens with its key, its field holding the keyboard.
field = None
for _ in range(10):
    keys("ctrl+k")
    if until(lambda: entry() is not None, 3):
        field = entry()
        break
if field is None: fail("the search field did not open with the keyboard")
text = lambda: field.get_text(0, -1)

# The program learns of each new listener in its own time, and until then leaves its kind of event unsent: type and
# take back until it tells of a key both as an insert and as the caret's move.
def told():
    keys("x")
    kinds = lambda: {h[0] for h in heard}
    if until(lambda: {"object:text-changed:insert", "object:text-caret-moved"} <= kinds(), 1): return True
    keys("BackSpace")
    return False
if not any(told() for _ in range(20)): fail("no text event came")
keys("BackSpace")
if not until(lambda: text() == ""): fail("the field holds %r" % text())
if not until(lambda: any(h[0] == "object:text-changed:delete" for h in heard), 5): fail("no delete event")
del heard[:]

# What the events tell, applied in turn, makes the text the field holds.
def replayed():
    s = ""
    for kind, at, length, what in heard:
        if kind == "object:text-changed:insert":
            if at > len(s) or len(what) != length: return None
            s = s[:at] + what + s[at:]
        elif kind == "object:text-changed:delete":
            if s[at:at + length] != what: return None
            s = s[:at] + s[at + length:]
    return s
def caret_told():
    moves = [h[1] for h in heard if h[0] == "object:text-caret-moved"]
    return moves[-1] if moves else None

subprocess.run(["xdotool", "type", "--delay", "80", "abba"], check=True)
if not until(lambda: text() == "abba" and field.get_caret_offset() == 4): fail("typed: %r, caret %d" % (text(), field.get_caret_offset()))
if not until(lambda: replayed() == "abba" and caret_told() == 4): fail("the events of typing: %s" % heard)
keys("BackSpace")
if not until(lambda: text() == "abb" and replayed() == "abb"): fail("after Backspace %r; events %s" % (text(), heard))
if ("object:text-changed:delete", 3, 1, "a") not in heard: fail("the deletion was told as %s" % heard)
keys("Left")
if not until(lambda: field.get_caret_offset() == 2 and caret_told() == 2): fail("Left: caret %d; events %s" % (field.get_caret_offset(), heard))
r = Atspi.Text.get_string_at_offset(field, 1, Atspi.TextGranularity.WORD)
if (r.content, r.start_offset, r.end_offset) != ("abb", 0, 3): fail("the word reads %r" % r.content)

# A selection made with the keys is read as one.
del heard[:]
keys("shift+Home")
sel = lambda: Atspi.Text.get_selection(field, 0)
if not until(lambda: Atspi.Text.get_n_selections(field) == 1 and (sel().start_offset, sel().end_offset) == (0, 2)):
    fail("the selection reads %d-%d" % (sel().start_offset, sel().end_offset))
if not until(lambda: any(h[0] == "object:text-selection-changed" for h in heard)): fail("no selection event")
keys("Escape")
print("ok")
)";

// The library is filled in SetUp because that runs before the test's body, and so before the
// program is started and opens the library.
class ScreenReaderTest : public DesktopSuite {
 protected:
  /// A folder of music, so that the program opens on its library, where the search is.
  void SetUp() override { addMusicFolder(oneTrackMusic().string()); }
};

// The script's numbers follow from one another. Typing "abba" leaves the caret at 4. Backspace
// removes the "a" at offset 3, told as a delete with position 3 and length 1, which leaves "abb"
// and the caret at 3. Left moves it to 2, so Shift+Home selects from 0 to 2. Changing the typed
// word means changing all of these.
TEST_F(ScreenReaderTest, HearsWhatIsTypedIntoTheSearchAndFollowsItsCaretAndSelection) {
  // Lives on the test's stack, so an ASSERT that returns early still ends the program through its
  // destructor.
  Program program({});
  ASSERT_TRUE(waitForWindow(kTitle, kLimit)) << program.output();
  // There is a first id to take because waitForWindow has just seen the window; xdotool then
  // addresses it by id, not by title.
  const auto id = visibleWindows(kTitle).front();
  commandOutput({"xdotool", "windowactivate", "--sync", id});
  // The script sends its keys without naming a window, beginning with Ctrl+K, so this one has to
  // be active before it starts. xdotool ends the id with a newline, hence the one added here.
  ASSERT_TRUE(eventually([&] { return commandOutput({"xdotool", "getactivewindow"}) == id + "\n"; }));
  // The script exits with 0 even when a check fails or Python raises an error, because
  // commandOutput drops the output of a command that fails. The verdict is therefore the printed
  // text, "ok" with print's newline, and a mismatch shows the reason. The fallback text stands for
  // an interpreter that could not be run or ended with an error status. As an EXPECT it lets the
  // test go on to close the program.
  EXPECT_EQ(commandOutput({"/usr/bin/python3", "-c", kScript}).value_or("the script did not run"), "ok\n")
      << program.output();
  closeWindow(kTitle);
  // A program still running after 30 seconds gives none and one killed by a signal gives 128 or
  // more, so both fail the comparison with 0.
  EXPECT_EQ(program.waitForExit(std::chrono::seconds(30)), 0) << program.output();
}

}  // namespace
}  // namespace desktop
