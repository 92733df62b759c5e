// The application's own accessible, the root of what the toolkit exports to screen readers.
#pragma once

namespace view::embed {

/// Readies the toolkit's own accessibles for screen readers: the application's answers for its extents (the bounds
/// of its showing windows together), and one that outlives its widget (a closed window's, a closed file chooser's
/// labels and buttons) says that it is gone. Before the toolkit starts (it makes the application's accessible as it
/// starts); once.
void prepareToolkitAccessibles();

}  // namespace view::embed
