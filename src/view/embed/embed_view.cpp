/*
 * Hosts an application from a shared library inside a GTK event box. newView makes the widget and
 * gives it a copy of the project; the first realize then loads the library, builds the argument
 * array and the embedding record, and calls the entry point with that record. The record points
 * into the view's own argv and project, so finalize frees them together. A failed load is logged,
 * and the widget goes on painting its background.
 */
#include "view/embed/embed_view.hpp"

#include <gmodule.h>
#include <memory>
#include <vector>

#include <gtk/gtk.h>

#include "view/embed/embedding.hpp"

namespace view::embed {

namespace {

/// The instance: the project it loads, its colour and whether the application asked to stay hidden.
struct KestruneEmbedView {
  // GObject treats a pointer to the instance as a pointer to its parent type, so this must stay
  // the first member.
  GtkEventBox parent;
  Project* project;
  GdkRGBA background;
  gboolean keepHidden;
  // Set before the first load attempt, so neither a failed start nor a second realize loads the
  // library again.
  gboolean started;
  // The arguments as C strings for the entry point; they live as long as the view (the whole run).
  std::vector<char*>* argv;
  KestruneEmbedding* embedding;
};

struct KestruneEmbedViewClass {
  GtkEventBoxClass parent;
};

// GObject reserves property id 0, so the ids begin at 1.
enum { kPropKeepHidden = 1 };

// Generates the get_type function and the parent_class pointer used below, and binds the _init and
// _class_init functions by name.
G_DEFINE_TYPE(KestruneEmbedView, kestrune_embed_view, GTK_TYPE_EVENT_BOX)

KestruneEmbedView* asView(gpointer p) {
  return G_TYPE_CHECK_INSTANCE_CAST(p, kestrune_embed_view_get_type(), KestruneEmbedView);
}

// GObject allocates the instance as raw zeroed memory and runs no C++ constructors, so C++ objects
// are held by pointer and deleted in finalize.
void kestrune_embed_view_init(KestruneEmbedView* self) {
  self->project = nullptr;
  self->background = GdkRGBA{0, 0, 0, 1};
  self->keepHidden = FALSE;
  self->started = FALSE;
  self->argv = nullptr;
  self->embedding = nullptr;
  // Stops the event box from drawing its themed background, since draw paints its own.
  gtk_widget_set_app_paintable(GTK_WIDGET(self), TRUE);
}

void finalize(GObject* object) {
  KestruneEmbedView* self = asView(object);
  delete self->project;
  // Null when the start ended before the arguments were built. The array's last entry is null,
  // which g_free accepts.
  if (self->argv) {
    for (char* arg : *self->argv) g_free(arg);
    delete self->argv;
  }
  delete self->embedding;
  G_OBJECT_CLASS(kestrune_embed_view_parent_class)->finalize(object);
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  if (id != kPropKeepHidden) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  asView(object)->keepHidden = g_value_get_boolean(value);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  if (id != kPropKeepHidden) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  g_value_set_boolean(value, asView(object)->keepHidden);
}

gboolean draw(GtkWidget* widget, cairo_t* cr) {
  const GdkRGBA& c = asView(widget)->background;
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
  cairo_paint(cr);
  // The parent class draws the children, so they land on top of the colour just painted.
  return GTK_WIDGET_CLASS(kestrune_embed_view_parent_class)->draw(widget, cr);
}

/// Loads the render plug-in and answers its channel, or none when it is absent or does not fit this launcher. It stays
/// loaded for the whole run.
const KestrunePresetview* loadPresetview(const std::string& path) {
  GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
  if (!module) {
    g_message("No visualizer render plug-in at %s: %s", path.c_str(), g_module_error());
    return nullptr;
  }
  gpointer symbol = nullptr;
  if (!g_module_symbol(module, kPresetviewEntrySymbol, &symbol) || !symbol) {
    g_warning("The render plug-in %s has no channel: %s", path.c_str(), g_module_error());
    g_module_close(module);
    return nullptr;
  }
  const KestrunePresetview* channel = reinterpret_cast<KestrunePresetviewEntry>(symbol)();
  // The version is compared before any function of the table is called: with kPresetviewAbi at 1,
  // a table that reports 2 is refused.
  if (!channel || channel->abi != kPresetviewAbi) {
    g_warning("The render plug-in %s does not fit this program", path.c_str());
    g_module_close(module);
    return nullptr;
  }
  // Only an accepted plug-in is pinned, so the refusals above can still close theirs.
  g_module_make_resident(module);
  return channel;
}

/// Loads the application library and calls its entry. The library stays loaded for the whole run.
void startApplication(KestruneEmbedView* self) {
  if (self->started || !self->project) return;
  self->started = TRUE;
  const std::string path = self->project->libraryPath();
  GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LOCAL);
  if (!module) {
    g_warning("Could not load the application library %s: %s", path.c_str(), g_module_error());
    return;
  }
  g_module_make_resident(module);
  gpointer symbol = nullptr;
  if (!g_module_symbol(module, kAppEntrySymbol, &symbol) || !symbol) {
    g_warning("The application library %s has no entry point: %s", path.c_str(), g_module_error());
    return;
  }
  self->argv = new std::vector<char*>;
  for (const auto& arg : self->project->arguments()) self->argv->push_back(g_strdup(arg.c_str()));
  // Ends the array for the C side: two arguments give three entries. The data pointer is taken
  // only after this last push_back, which may move the storage.
  self->argv->push_back(nullptr);
  // The arguments and folder are borrowed from argv and project, so neither may change while the
  // application uses the record. An absent plug-in leaves presetview null and does not prevent the
  // start.
  self->embedding = new KestruneEmbedding{.abi = kEmbeddingAbi,
                                          .view = self,
                                          .arguments = self->argv->data(),
                                          .bundleFolder = self->project->bundleFolder().c_str(),
                                          .presetview = loadPresetview(self->project->pluginPath())};
  const int status = reinterpret_cast<KestruneAppEntry>(symbol)(self->embedding);
  if (status != 0) g_warning("The application did not start (status %d)", status);
}

/// The window goes: the render plug-in's threads stop before the process can end under a driver still at work.
void unrealize(GtkWidget* widget) {
  KestruneEmbedView* self = asView(widget);
  if (self->embedding && self->embedding->presetview) self->embedding->presetview->stopAll();
  GTK_WIDGET_CLASS(kestrune_embed_view_parent_class)->unrealize(widget);
}

void realize(GtkWidget* widget) {
  // The parent class goes first, so the entry point receives a view that is already realized.
  GTK_WIDGET_CLASS(kestrune_embed_view_parent_class)->realize(widget);
  startApplication(asView(widget));
}

void kestrune_embed_view_class_init(KestruneEmbedViewClass* klass) {
  GObjectClass* object = G_OBJECT_CLASS(klass);
  object->finalize = finalize;
  object->set_property = setProperty;
  object->get_property = getProperty;
  g_object_class_install_property(
      object, kPropKeepHidden,
      g_param_spec_boolean("keep-hidden", "Keep hidden", "The application wants its window to stay away", FALSE,
                           static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  g_signal_new("first-frame", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr, G_TYPE_NONE,
               0);
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->draw = draw;
  widget->realize = realize;
  widget->unrealize = unrealize;
}

}  // namespace

// The project is assigned after construction because the init function clears it. It must be there
// before the widget is realized, as startApplication does nothing without one.
GtkWidget* newView(const Project& project) {
  auto* self = asView(g_object_new(kestrune_embed_view_get_type(), nullptr));
  self->project = new Project(project);
  return GTK_WIDGET(self);
}

bool setBackground(GtkWidget* view, const std::string& colour) {
  GdkRGBA rgba;
  // Parsed into a local, so text that is no colour leaves the old background. "#0B0A0E" gives a
  // red of 11/255, about 0.043.
  if (!gdk_rgba_parse(&rgba, colour.c_str())) return false;
  asView(view)->background = rgba;
  gtk_widget_queue_draw(view);
  return true;
}

bool keepsHidden(GtkWidget* view) {
  // g_object_get writes a whole gboolean through this pointer, so a C++ bool would be too small.
  gboolean keep = FALSE;
  g_object_get(view, "keep-hidden", &keep, nullptr);
  return keep;
}

}  // namespace view::embed
