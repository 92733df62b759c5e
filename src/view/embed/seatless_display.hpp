// A display without a seat (a headless compositor, a kiosk with no input devices) is legal, and the program runs on
// it. The toolkit itself still asks such a display for its keyboard: as it starts, for the modifiers its key
// bindings use, and whenever an application's window gathers its shortcuts. Each time it asserts, in the log, that
// the display has a seat, although it goes on without one.
#pragma once

namespace view::embed {

/// Keeps the toolkit's assertion that a display has a keyboard out of the log while the display has no seat; every
/// other message, and this one on a display with a seat, is written as before. It is the program's writer of log
/// messages (a process has one), so handlers set later still see every message first. Before the toolkit starts.
void quietSeatlessDisplays();

}  // namespace view::embed
