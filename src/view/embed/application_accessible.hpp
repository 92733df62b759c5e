// The application's own accessible, the root of what the toolkit exports to screen readers.
#pragma once

namespace view::embed {

/// Lets the application's accessible answer a screen reader's question for its extents: the bounds of its showing
/// windows together. Before the toolkit starts (it makes the application's accessible as it starts); once.
void exportApplicationExtents();

}  // namespace view::embed
