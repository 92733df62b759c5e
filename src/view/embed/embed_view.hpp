// The embedding's view: the widget the launcher puts in its window and the hosted application draws into. It paints
// its background colour until the application's surface covers it, loads the application library when it is
// realized, and carries two things the launcher reads: the "first-frame" signal (the application drew its first
// frame) and the "keep-hidden" property (the application wants its window away, at login or for the mini player).
// UI thread only.
#pragma once

#include <string>

#include "view/embed/project.hpp"

typedef struct _GtkWidget GtkWidget;

namespace view::embed {

/// A new view for the project (a floating reference, as GTK widgets are made).
GtkWidget* newView(const Project& project);

/// Sets the colour painted under the application ("#0B0A0E"); false when the text is no colour.
bool setBackground(GtkWidget* view, const std::string& colour);

/// Whether the application asked its window to stay hidden.
bool keepsHidden(GtkWidget* view);

}  // namespace view::embed
