// The people screen of a KZ Server's owner: every account and every code not yet used, in one list sorted by date
// or name, from which the owner makes, copies and deletes codes, changes what a code or a person may do and see,
// makes reset codes and takes a person's access away. Inside the settings window it opens as a sub-page of the
// window; anywhere else as a dialog. UI thread only.
#pragma once

#include <memory>

#include "base/task.hpp"
#include "view/core.hpp"

namespace backends::kzserver {
class KzServerBackend;
}

namespace ui::kzserver {

/// The screen's body, for any scrolling container. Show it keyed by its server, so that another server starts
/// afresh.
struct KzServerPeople {
  std::shared_ptr<backends::kzserver::KzServerBackend> server;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Opens the screen for the server: ends at once when it opened as a settings sub-page, else when its dialog closes.
base::Task<> showKzServerPeople(view::Context& context, std::shared_ptr<backends::kzserver::KzServerBackend> server);

}  // namespace ui::kzserver
