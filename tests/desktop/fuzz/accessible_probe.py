# Reads the accessibility tree of one running program for the random-event driver, which starts it with the
# program's process id and talks to it one line at a time on stdin and stdout:
#   ping      answers "ok" once the program itself has answered a call, "gone" when it exports no tree
#   controls  answers one line per control on screen, "role<TAB>x<TAB>y<TAB>width<TAB>height<TAB>name", then "."
# Every call waits as long as the driver's hang limit allows: the driver, not this script, decides what a hang is.
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Controls a person would press, drag or type into.
PRESSABLE = {
    Atspi.Role.PUSH_BUTTON,
    Atspi.Role.TOGGLE_BUTTON,
    Atspi.Role.CHECK_BOX,
    Atspi.Role.RADIO_BUTTON,
    Atspi.Role.MENU_ITEM,
    Atspi.Role.CHECK_MENU_ITEM,
    Atspi.Role.RADIO_MENU_ITEM,
    Atspi.Role.LIST_ITEM,
    Atspi.Role.TABLE_ROW,
    Atspi.Role.TABLE_CELL,
    Atspi.Role.PAGE_TAB,
    Atspi.Role.LINK,
    Atspi.Role.SLIDER,
    Atspi.Role.SPIN_BUTTON,
    Atspi.Role.COMBO_BOX,
    Atspi.Role.ENTRY,
    Atspi.Role.PASSWORD_TEXT,
    Atspi.Role.TEXT,
    Atspi.Role.SCROLL_BAR,
}
MAX_DEPTH = 60
MAX_NODES = 4000


def application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except gi.repository.GLib.Error:
            continue
    return None


def ping(pid):
    app = application(pid)
    if app is None:
        return "gone"
    # The children and extents are asked of the program itself, so the answer shows that its loop runs.
    app.clear_cache()
    count = app.get_child_count()
    for i in range(count):
        window = app.get_child_at_index(i)
        if window is not None:
            window.get_extents(Atspi.CoordType.SCREEN)
    return "ok"


def controls(pid, out):
    app = application(pid)
    if app is None:
        return
    app.clear_cache()
    stack = [(app, 0)]
    seen = 0
    while stack and seen < MAX_NODES:
        node, depth = stack.pop()
        seen += 1
        try:
            role = node.get_role()
            if role in PRESSABLE:
                box = node.get_extents(Atspi.CoordType.SCREEN)
                if box.width > 0 and box.height > 0:
                    name = (node.get_name() or "").replace("\t", " ").replace("\n", " ")
                    out.write(f"{node.get_role_name()}\t{box.x}\t{box.y}\t{box.width}\t{box.height}\t{name}\n")
            if depth < MAX_DEPTH:
                for i in range(node.get_child_count() - 1, -1, -1):
                    child = node.get_child_at_index(i)
                    if child is not None:
                        stack.append((child, depth + 1))
        except gi.repository.GLib.Error:
            continue


def main():
    pid = int(sys.argv[1])
    limit_ms = int(sys.argv[2])
    Atspi.set_timeout(limit_ms, limit_ms)
    for line in sys.stdin:
        command = line.strip()
        try:
            if command == "ping":
                sys.stdout.write(ping(pid) + "\n")
            elif command == "controls":
                controls(pid, sys.stdout)
                sys.stdout.write(".\n")
            else:
                sys.stdout.write("unknown\n")
        except gi.repository.GLib.Error as failure:
            sys.stdout.write("error " + str(failure).replace("\n", " ") + ("\n" if command == "ping" else "\n.\n"))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
