// The launcher's GTK application: hands a start to a running copy or else opens the main window, hosts the
// application library in it through the embedding, and shows the window once the application has drawn.
#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

/// Sets the program name and the allowed display back ends, then makes the application.
MyApplication* my_application_new();

G_END_DECLS
