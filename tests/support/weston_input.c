/* A weston module that gives a headless compositor a seat with a pointer and a keyboard, driven by the test
 * program over a socket, so that a window under test takes input as it would from a person.
 *
 * The socket's descriptor is named by KESTRUNE_WESTON_INPUT_FD. Each command is one line; each line gets one answer
 * line ("ok", or what was asked for). Positions are in the coordinates of the top-most window (the last desktop
 * surface raised), so that a test needs no idea of where the shell placed it.
 *   where               the window's position and size in the compositor ("x y width height"), or "none"
 *   limits              the least and largest sizes the window last asked the compositor for ("width height width
 *                       height", 0 where it set none, as it sent them), or "none"
 *   move X Y            the pointer to (X, Y) in the window
 *   moveto X Y          the pointer to (X, Y) on the screen
 *   button CODE 1|0     press or release a button (evdev code: 272 is the left button)
 *   key CODE 1|0        press or release a key (evdev code)
 *   scroll DY           turn the wheel by DY (in the protocol's units; 10 is one step)
 *   held                "yes" while the shell holds the pointer for a move or resize it began, else "no"
 *   ready               "yes" once the shell's own client shows its background and the curtain is gone, else "no"
 *   windows             every mapped window, top-most first, as "title<TAB>x y width height" joined by "|", or
 *                       "none"
 *   focus               the title of the window that has the keyboard, or "none"
 *
 * With KESTRUNE_WESTON_SEAT set to "none" the compositor gets no seat at all, as one with no input devices has:
 * "where", "limits" and "ready" answer as before, and every command of the pointer or the keyboard answers "no seat".
 *
 * Runs on the compositor's own loop; built without the sanitizers because weston is not. */
#include <libweston-desktop/libweston-desktop.h>
#include <libweston/libweston.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wayland-server-core.h>

/* libweston exports these to its own modules without a public header. */
void weston_seat_init(struct weston_seat* seat, struct weston_compositor* ec, const char* seat_name);
int weston_seat_init_pointer(struct weston_seat* seat);
int weston_seat_init_keyboard(struct weston_seat* seat, struct xkb_keymap* keymap);
void notify_motion_absolute(struct weston_seat* seat, const struct timespec* time, double x, double y);
void notify_button(struct weston_seat* seat, const struct timespec* time, int32_t button,
                   enum wl_pointer_button_state state);
void notify_axis(struct weston_seat* seat, const struct timespec* time, struct weston_pointer_axis_event* event);
void notify_pointer_frame(struct weston_seat* seat);
void notify_key(struct weston_seat* seat, const struct timespec* time, uint32_t key, enum wl_keyboard_key_state state,
                enum weston_key_state_update update_state);
int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]);

/* What each window told the compositor of its title and its least and largest sizes, read off the requests as they
 * arrive (libweston keeps the sizes to itself). A window is found by its title; the latest made wins. */
struct Asked {
  struct wl_client* client;
  uint32_t id;
  bool live;
  char title[128];
  int32_t least[2];
  int32_t most[2];
};

enum { kAskedWindows = 256 };
static struct Asked asked[kAskedWindows];
static int askedCount;

static struct Asked* askedBy(struct wl_resource* resource) {
  struct wl_client* client = wl_resource_get_client(resource);
  const uint32_t id = wl_resource_get_id(resource);
  for (int i = askedCount - 1; i >= 0; --i)
    if (asked[i].live && asked[i].client == client && asked[i].id == id) return &asked[i];
  if (askedCount == kAskedWindows) return NULL;
  struct Asked* made = &asked[askedCount++];
  *made = (struct Asked){.client = client, .id = id, .live = true};
  return made;
}

static void logRequest(void* data, enum wl_protocol_logger_type type, const struct wl_protocol_logger_message* m) {
  (void)data;
  if (type != WL_PROTOCOL_LOGGER_REQUEST || strcmp(wl_resource_get_class(m->resource), "xdg_toplevel") != 0) return;
  const char* name = m->message->name;
  struct Asked* window = askedBy(m->resource);
  if (!window) return;
  if (strcmp(name, "destroy") == 0) {
    window->live = false;
  } else if (strcmp(name, "set_title") == 0 && m->arguments_count == 1 && m->arguments[0].s) {
    snprintf(window->title, sizeof window->title, "%s", m->arguments[0].s);
  } else if (strcmp(name, "set_min_size") == 0 && m->arguments_count == 2) {
    window->least[0] = m->arguments[0].i;
    window->least[1] = m->arguments[1].i;
  } else if (strcmp(name, "set_max_size") == 0 && m->arguments_count == 2) {
    window->most[0] = m->arguments[0].i;
    window->most[1] = m->arguments[1].i;
  }
}

struct Input {
  struct weston_compositor* compositor;
  struct weston_seat seat;
  bool seated;
  int fd;
  struct wl_event_source* source;
  char line[512];
  size_t used;
};

/* The top-most mapped desktop surface: the window a person would be looking at. */
static struct weston_view* topWindow(struct weston_compositor* compositor) {
  struct weston_view* view;
  wl_list_for_each(view, &compositor->view_list, link) {
    if (view->surface && weston_surface_is_desktop_surface(view->surface) && weston_view_is_mapped(view) &&
        view->surface->width > 0)
      return view;
  }
  return NULL;
}

/* Whether the shell's client (which draws the background and the cursors of moves and resizes) is up: its
 * background, a client's surface of no window that covers the whole output, is on screen, and the black curtain
 * the shell shows until then (a surface of the compositor's own) has faded out. */
static bool shellReady(struct weston_compositor* compositor) {
  struct weston_output* output;
  struct weston_view* view;
  bool background = false;
  wl_list_for_each(output, &compositor->output_list, link) {
    wl_list_for_each(view, &compositor->view_list, link) {
      if (!view->surface || weston_surface_is_desktop_surface(view->surface) || !weston_view_is_mapped(view) ||
          view->surface->width < output->width || view->surface->height < output->height)
        continue;
      if (!view->surface->resource) return false;
      background = true;
    }
  }
  return background;
}

static const char* titleOf(struct weston_surface* surface) {
  struct weston_desktop_surface* desktop = surface ? weston_surface_get_desktop_surface(surface) : NULL;
  const char* title = desktop ? weston_desktop_surface_get_title(desktop) : NULL;
  return title ? title : "";
}

/* Every mapped window, top-most first, into `text` (cut short when it does not fit). */
static void listWindows(struct weston_compositor* compositor, char* text, size_t size) {
  struct weston_view* view;
  size_t used = 0;
  text[0] = '\0';
  wl_list_for_each(view, &compositor->view_list, link) {
    if (!view->surface || !weston_surface_is_desktop_surface(view->surface) || !weston_view_is_mapped(view) ||
        view->surface->width <= 0)
      continue;
    float gx = 0, gy = 0;
    weston_view_to_global_float(view, 0, 0, &gx, &gy);
    const int n = snprintf(text + used, size - used, "%s%s\t%d %d %d %d", used ? "|" : "", titleOf(view->surface),
                           (int)gx, (int)gy, view->surface->width, view->surface->height);
    if (n < 0 || (size_t)n >= size - used) break;
    used += (size_t)n;
  }
  if (!used) snprintf(text, size, "none");
}

static void answer(struct Input* in, const char* text) {
  const size_t n = strlen(text);
  if (write(in->fd, text, n) != (ssize_t)n || write(in->fd, "\n", 1) != 1) {
    /* The test program is gone; the compositor is about to be stopped. */
  }
}

static void run(struct Input* in, const char* command) {
  struct timespec now;
  weston_compositor_get_time(&now);
  double x = 0, y = 0;
  int code = 0, pressed = 0;
  char text[96];
  struct weston_view* view = topWindow(in->compositor);
  if (strcmp(command, "where") == 0) {
    if (!view) {
      answer(in, "none");
      return;
    }
    float gx = 0, gy = 0;
    weston_view_to_global_float(view, 0, 0, &gx, &gy);
    snprintf(text, sizeof text, "%d %d %d %d", (int)gx, (int)gy, view->surface->width, view->surface->height);
    answer(in, text);
  } else if (strcmp(command, "limits") == 0) {
    struct weston_desktop_surface* surface = view ? weston_surface_get_desktop_surface(view->surface) : NULL;
    const char* title = surface ? weston_desktop_surface_get_title(surface) : NULL;
    const struct Asked* found = NULL;
    for (int i = askedCount - 1; title && i >= 0 && !found; --i)
      if (asked[i].live && strcmp(asked[i].title, title) == 0) found = &asked[i];
    if (!found) {
      answer(in, "none");
      return;
    }
    snprintf(text, sizeof text, "%d %d %d %d", found->least[0], found->least[1], found->most[0], found->most[1]);
    answer(in, text);
  } else if (strcmp(command, "ready") == 0) {
    answer(in, shellReady(in->compositor) ? "yes" : "no");
  } else if (strcmp(command, "windows") == 0) {
    char list[1024];
    listWindows(in->compositor, list, sizeof list);
    answer(in, list);
  } else if (!in->seated) {
    answer(in, "no seat");
  } else if (sscanf(command, "move %lf %lf", &x, &y) == 2) {
    if (!view) {
      answer(in, "no window");
      return;
    }
    float gx = 0, gy = 0;
    weston_view_to_global_float(view, (float)x, (float)y, &gx, &gy);
    notify_motion_absolute(&in->seat, &now, gx, gy);
    notify_pointer_frame(&in->seat);
    answer(in, "ok");
  } else if (sscanf(command, "moveto %lf %lf", &x, &y) == 2) {
    notify_motion_absolute(&in->seat, &now, x, y);
    notify_pointer_frame(&in->seat);
    answer(in, "ok");
  } else if (sscanf(command, "button %d %d", &code, &pressed) == 2) {
    notify_button(&in->seat, &now, code, pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    notify_pointer_frame(&in->seat);
    answer(in, "ok");
  } else if (sscanf(command, "key %d %d", &code, &pressed) == 2) {
    notify_key(&in->seat, &now, (uint32_t)code,
               pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED, STATE_UPDATE_AUTOMATIC);
    answer(in, "ok");
  } else if (sscanf(command, "scroll %lf", &y) == 1) {
    struct weston_pointer_axis_event event = {
        .axis = WL_POINTER_AXIS_VERTICAL_SCROLL, .value = y, .has_discrete = true, .discrete = y > 0 ? 1 : -1};
    notify_axis(&in->seat, &now, &event);
    notify_pointer_frame(&in->seat);
    answer(in, "ok");
  } else if (strcmp(command, "focus") == 0) {
    struct weston_keyboard* keyboard = weston_seat_get_keyboard(&in->seat);
    answer(in, keyboard && keyboard->focus ? titleOf(keyboard->focus) : "none");
  } else if (strcmp(command, "held") == 0) {
    struct weston_pointer* pointer = weston_seat_get_pointer(&in->seat);
    answer(in, pointer && pointer->grab != &pointer->default_grab ? "yes" : "no");
  } else {
    answer(in, "unknown command");
  }
}

static int readable(int fd, uint32_t mask, void* data) {
  struct Input* in = data;
  const ssize_t n = (mask & WL_EVENT_READABLE) ? read(fd, in->line + in->used, sizeof in->line - 1 - in->used) : 0;
  if (n <= 0) {
    /* The test program has gone: nothing more will come. */
    wl_event_source_remove(in->source);
    in->source = NULL;
    return 0;
  }
  in->used += (size_t)n;
  char* start = in->line;
  char* end;
  while ((end = memchr(start, '\n', in->used - (size_t)(start - in->line)))) {
    *end = '\0';
    run(in, start);
    start = end + 1;
  }
  in->used -= (size_t)(start - in->line);
  memmove(in->line, start, in->used);
  if (in->used == sizeof in->line - 1) in->used = 0; /* a line too long for any command */
  return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor* compositor, int* argc, char* argv[]) {
  (void)argc;
  (void)argv;
  const char* fd = getenv("KESTRUNE_WESTON_INPUT_FD");
  if (!fd) return -1;
  struct Input* in = calloc(1, sizeof *in);
  if (!in) return -1;
  in->compositor = compositor;
  in->fd = atoi(fd);
  const char* seat = getenv("KESTRUNE_WESTON_SEAT");
  in->seated = !seat || strcmp(seat, "none") != 0;
  if (in->seated) {
    weston_seat_init(&in->seat, compositor, "seat0");
    weston_seat_init_pointer(&in->seat);
    if (weston_seat_init_keyboard(&in->seat, NULL) < 0) return -1;
  }
  wl_display_add_protocol_logger(compositor->wl_display, logRequest, NULL);
  struct wl_event_loop* loop = wl_display_get_event_loop(compositor->wl_display);
  in->source = wl_event_loop_add_fd(loop, in->fd, WL_EVENT_READABLE, readable, in);
  return 0;
}
