// The libraries of a connected server as its card shows them when opened: one row per library (its name renamed
// in place, music or audiobooks, in or out of the collection) and, for servers whose files can be read, the row
// that reads tags from the files.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/server_source.hpp"
#include "view/core.hpp"

namespace sources {

struct Libraries {
  std::shared_ptr<app::ServerSource> source;
  /// Changes to the source are off (an add runs, or the source is being retried); the kind stays changeable.
  bool busy = false;
  /// In a well of its own (under a server's card), else a plain column.
  bool well = false;
  view::View build(view::Context& context) const;
};

struct LibraryRow {
  std::string name;
  std::string hint;
  bool books = false;
  std::function<void(bool)> onKind;
  bool on = true;
  std::function<void(std::string)> onRename;
  std::function<void(bool)> onOnOff;
  /// In a well of the server's card, with more room around it.
  bool roomy = false;
  std::shared_ptr<view::StateBase> createState() const;
};

struct FileTagsRow {
  std::shared_ptr<app::ServerSource> source;
  bool busy = false;
  view::View build(view::Context& context) const;
};

/// The id of a server's library in the combined library: the server's tag, "~" and the library's id.
std::string combinedLibraryId(const std::string& tag, const std::string& libraryId);

}  // namespace sources
