#include "launcher/my_application.hpp"

#include <clocale>
#include <dlfcn.h>
#include <string>
#include <vector>

#include "launcher/hand_over.hpp"
#include "view/embed/application_accessible.hpp"
#include "view/embed/embed_view.hpp"
#include "view/embed/project.hpp"
#include "view/embed/seatless_display.hpp"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace {

constexpr int kDefaultWidth = 1440;
constexpr int kDefaultHeight = 900;
constexpr const char* kTitle = "Kestrune";
constexpr const char* kBackground = "#0B0A0E";
/// The window shows at the latest this long after activation, drawn or not.
constexpr guint kLatestShowSeconds = 15;

}  // namespace

struct _MyApplication {
  GtkApplication parent_instance;
  /// Every argument after the program name, kept for the application library; NULL before a local start.
  gchar** arguments;
  /// Whether GDK_GL was set here, for the toolkit's start only.
  gboolean toolkitGlOff;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

namespace {

/// The application's main window and the timer that shows it late, reached from both show handlers.
struct Showing {
  GtkWidget* view;
  guint lateTimer;
};

void showUnlessHidden(GtkWidget* window, GtkWidget* view) {
  if (gtk_widget_get_visible(window) || gtk_widget_in_destruction(window)) return;
  // The application hid it on purpose (a start at login, files played in the mini player): it stays away.
  if (view::embed::keepsHidden(view)) return;
  gtk_widget_show(window);
}

void first_frame_cb(Showing* showing) {
  if (showing->lateTimer) {
    g_source_remove(showing->lateTimer);
    showing->lateTimer = 0;
  }
  GtkWidget* window = gtk_widget_get_toplevel(showing->view);
  if (GTK_IS_WINDOW(window)) showUnlessHidden(window, showing->view);
}

gboolean show_late_cb(gpointer data) {
  auto* showing = static_cast<Showing*>(data);
  showing->lateTimer = 0;
  GtkWidget* window = gtk_widget_get_toplevel(showing->view);
  if (GTK_IS_WINDOW(window)) showUnlessHidden(window, showing->view);
  return G_SOURCE_REMOVE;
}

// The three EGL calls, resolved once libEGL is loaded by someone else; written and read on the UI thread only.
using EglGetCurrentContext = void* (*)();
using EglGetCurrentDisplay = void* (*)();
using EglMakeCurrent = unsigned (*)(void*, void*, void*, void*);
EglGetCurrentContext eglGetCurrentContextFn = nullptr;
EglGetCurrentDisplay eglGetCurrentDisplayFn = nullptr;
EglMakeCurrent eglMakeCurrentFn = nullptr;

/// Before each paint, releases an EGL context left current on the UI thread (by a render plug-in), so that GTK
/// paints with its own.
gboolean release_egl_before_paint(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  if (!eglMakeCurrentFn) {
    void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!egl) return TRUE;
    auto context = reinterpret_cast<EglGetCurrentContext>(dlsym(egl, "eglGetCurrentContext"));
    auto display = reinterpret_cast<EglGetCurrentDisplay>(dlsym(egl, "eglGetCurrentDisplay"));
    auto make = reinterpret_cast<EglMakeCurrent>(dlsym(egl, "eglMakeCurrent"));
    dlclose(egl);
    if (!context || !display || !make) return TRUE;
    eglGetCurrentContextFn = context;
    eglGetCurrentDisplayFn = display;
    eglMakeCurrentFn = make;
  }
  if (eglGetCurrentContextFn()) eglMakeCurrentFn(eglGetCurrentDisplayFn(), nullptr, nullptr, nullptr);
  return TRUE;
}

void my_application_activate(GApplication* application) {
  MyApplication* self = MY_APPLICATION(application);
  GtkWidget* window = gtk_application_window_new(GTK_APPLICATION(application));
  gtk_window_set_title(GTK_WINDOW(window), kTitle);
  // The program draws its own title bar and buttons. Undecorated before it is realized, the window gets no title
  // bar of the toolkit's own under Wayland, which would otherwise stay in it hidden and be read out by assistive
  // technology, at no place on the screen.
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWidth, kDefaultHeight);

  auto project = view::embed::Project::ofExecutable();
  std::vector<std::string> arguments;
  for (gchar** arg = self->arguments; arg && *arg; ++arg) arguments.emplace_back(*arg);
  project.setArguments(std::move(arguments));

  GtkWidget* view = view::embed::newView(project);
  view::embed::setBackground(view, kBackground);
  gtk_widget_show(view);
  gtk_container_add(GTK_CONTAINER(window), view);

  // Freed with the window, which lives as long as the application runs.
  auto* showing = g_new0(Showing, 1);
  showing->view = view;
  g_object_set_data_full(G_OBJECT(window), "kestrune-showing", showing, [](gpointer data) {
    auto* s = static_cast<Showing*>(data);
    if (s->lateTimer) g_source_remove(s->lateTimer);
    g_free(s);
  });
  g_signal_connect_swapped(view, "first-frame", G_CALLBACK(first_frame_cb), showing);
  showing->lateTimer = g_timeout_add_seconds(kLatestShowSeconds, show_late_cb, showing);

  gtk_widget_realize(view);
  gtk_widget_grab_focus(view);
}

gint my_application_local_command_line_status(MyApplication* self, gchar** argv) {
  std::vector<std::string> arguments;
  for (gchar** arg = argv + 1; *arg; ++arg) arguments.emplace_back(*arg);
  gchar* current = g_get_current_dir();
  const auto offer = launcher::offerOf(arguments, current);
  g_free(current);
  if (launcher::handOver(offer)) return 0;

  self->arguments = g_strdupv(argv + 1);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(self), nullptr, &error)) {
    g_warning("Failed to register: %s", error->message);
    g_clear_error(&error);
    return 1;
  }
  g_application_activate(G_APPLICATION(self));
  return 0;
}

gboolean my_application_local_command_line(GApplication* application, gchar*** arguments, int* exit_status) {
  *exit_status = my_application_local_command_line_status(MY_APPLICATION(application), *arguments);
  return TRUE;
}

void my_application_startup(GApplication* application) {
  // GIO's MIME reader builds its tables afresh, dropping the first ones unfreed, when its folders are first looked
  // up after a type was already guessed (a picture sniffed, then a file chooser naming types); the folders are set
  // under another lock than the reader's as well. Looking them up first, before any thread guesses, avoids both.
  (void)g_content_type_get_mime_dirs();
  G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
  // The toolkit has read it: programs started from here get the environment as it was.
  if (MY_APPLICATION(application)->toolkitGlOff) g_unsetenv("GDK_GL");
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    g_signal_add_emission_hook(g_signal_lookup("before-paint", GDK_TYPE_FRAME_CLOCK), 0, release_egl_before_paint,
                               nullptr, nullptr);
  }
#endif
  // libmpv and every number read or written by the program need the C numeric locale.
  setlocale(LC_NUMERIC, "C");
}

void my_application_shutdown(GApplication* application) {
  G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

void my_application_dispose(GObject* object) {
  MyApplication* self = MY_APPLICATION(object);
  g_clear_pointer(&self->arguments, g_strfreev);
  G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

}  // namespace

static void my_application_class_init(MyApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->startup = my_application_startup;
  G_APPLICATION_CLASS(klass)->activate = my_application_activate;
  G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
  G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
  G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication* self) {}

MyApplication* my_application_new() {
  g_set_prgname(launcher::kApplicationId);
  gdk_set_allowed_backends("x11,wayland");
  view::embed::prepareToolkitAccessibles();
  view::embed::quietSeatlessDisplays();
  // Opening an X display, the toolkit loads the OpenGL driver to choose the visuals its own GL contexts would need,
  // unless an earlier program on that display left its choice there. Nothing draws through the toolkit's OpenGL (the
  // shaders make contexts of their own when they are first drawn), and without a graphics processor that driver is
  // the software rasteriser with its compiler, about 45 MB resident for the whole run. So the toolkit's OpenGL is
  // off, unless the user chose otherwise; set here, before any thread runs.
  const bool toolkitGlOff = !g_getenv("GDK_GL") && g_setenv("GDK_GL", "disable", FALSE);
  auto* application = MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", launcher::kApplicationId,
                                                  "flags", G_APPLICATION_NON_UNIQUE, nullptr));
  application->toolkitGlOff = toolkitGlOff;
  return application;
}
