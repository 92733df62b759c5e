// The application's entry: prepares the view layer, loads the settings and runs the start routine. Called once by
// the library's entry point on the UI thread; everything it starts lives until the process ends.
#pragma once

#include <string>
#include <vector>

struct KestrunePresetview;

namespace start {

/// What the launcher hosts the application in.
struct Embedded {
  /// The embedding's view (a GtkContainer*) the main window draws into.
  void* view = nullptr;
  /// The folder the program runs from ("lib", "data").
  std::string bundleFolder;
  /// The render plug-in's channel, or none when it is absent.
  const KestrunePresetview* presetview = nullptr;
};

/// Starts the application and returns at once; the start routine goes on in the event loop.
void launch(Embedded host, std::vector<std::string> arguments);

}  // namespace start
