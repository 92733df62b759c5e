// The dialog in which a KZ Server's owner decides what one person or one invite code may do and see: the access
// editor with a title, a save or done button and an error line, and, on servers that keep them, the templates the
// owner can start from, save the current access as, overwrite or delete.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backends/kzserver/access.hpp"
#include "base/task.hpp"
#include "view/core.hpp"

namespace backends::kzserver {
class KzServerBackend;
}

namespace ui::kzserver {

/// Stores an access on the server; fails when the server did not take it.
using KzSaveAccess = std::function<base::Task<>(backends::kzserver::KzAccess)>;

struct KzAccessDialog {
  std::shared_ptr<backends::kzserver::KzServerBackend> server;
  std::string title;
  /// The access to start from.
  backends::kzserver::KzAccess access;
  /// Without one the dialog only answers the access it ends with ("Done"); with one it saves it first ("Save").
  KzSaveAccess save;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Opens the dialog as a kit dialog; ends with the access it closed with, none when cancelled or dismissed by a
/// click beside it. A save or template call still under way when it closes runs on, and answers nobody.
base::Task<std::optional<backends::kzserver::KzAccess>> showKzAccessDialog(
    view::Context& context, backends::kzserver::KzAccess access,
    std::shared_ptr<backends::kzserver::KzServerBackend> backend, std::string title, KzSaveAccess save = nullptr);

/// Asks for a template's name: ends with it trimmed, never blank, or with none.
base::Task<std::optional<std::string>> askKzTemplateName(view::Context& context);

}  // namespace ui::kzserver
