// The contract between the launcher and the application library it hosts: the library's one entry point and what
// it is handed. Plain C types only, so that neither side links the other's code.
#pragma once

#include "view/embed/presetview.hpp"

extern "C" {

/// What the launcher hands the application library. Everything stays valid for the whole run.
struct KestruneEmbedding {
  /// kEmbeddingAbi of the launcher that made it.
  int abi;
  /// The embedding's view (a GtkWidget* container) inside the launcher's window: the library draws into it and
  /// emits its "first-frame" signal, and sets its "keep-hidden" property while the window must stay away.
  void* view;
  /// The command-line arguments after the program name, NULL-terminated.
  const char* const* arguments;
  /// The folder the program runs from, holding "lib" and "data".
  const char* bundleFolder;
  /// The render plug-in's channel, or NULL when the plug-in is not installed or did not load.
  const struct KestrunePresetview* presetview;
};

/// The library's entry: starts the application on the UI thread and returns at once (0 when it started).
using KestruneAppEntry = int (*)(const KestruneEmbedding* embedding);
}

namespace view::embed {

inline constexpr int kEmbeddingAbi = 2;
inline constexpr const char* kAppEntrySymbol = "kestrune_app_main";
/// The application library, under the bundle folder.
inline constexpr const char* kAppLibrary = "lib/libkestrune_app.so";

}  // namespace view::embed
