// The codes the owner of a KZ Server hands out: the form that makes an invite code and, once the server made it,
// the code with its run-out day, what it allows and how the other person joins; and the view of a password reset
// code just made for a person. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "backends/kzserver/access.hpp"
#include "backends/kzserver/people.hpp"
#include "base/task.hpp"
#include "view/core.hpp"

namespace backends::kzserver {
class KzServerBackend;
}

namespace ui::kzserver {

/// The make-code dialog's content; it turns into `KzCodeReady` once the code is made. Shown with showFxDialog, it
/// answers the invite when closed with "Done", none when cancelled.
struct KzMakeCode {
  std::shared_ptr<backends::kzserver::KzServerBackend> server;
  std::shared_ptr<view::StateBase> createState() const;
};

/// A code the server made, with the steps by which another person joins.
struct KzCodeReady {
  std::shared_ptr<backends::kzserver::KzServerBackend> server;
  backends::kzserver::KzInvite invite;
  std::shared_ptr<view::StateBase> createState() const;
};

/// A reset code for one person, with where that person types it.
struct KzResetCodeShown {
  std::string serverName;
  std::string userName;
  backends::kzserver::KzResetCode code;
  std::shared_ptr<view::StateBase> createState() const;
};

/// What an access lets someone do and see, as one pressable row; inert without `onPress`.
struct AccessRow {
  backends::kzserver::KzAccess access;
  view::Action onPress;
  view::View build(view::Context& context) const;
};

/// Opens the make-code dialog; ends with the invite made, or none when closed without "Done".
base::Task<std::optional<backends::kzserver::KzInvite>> showKzMakeCode(
    view::Context& context, std::shared_ptr<backends::kzserver::KzServerBackend> server);
/// Opens the reset-code view; ends when it closes.
base::Task<> showKzResetCode(view::Context& context, std::string serverName, std::string userName,
                             backends::kzserver::KzResetCode code);

}  // namespace ui::kzserver
