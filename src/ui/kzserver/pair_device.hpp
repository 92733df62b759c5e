// "Add a device": asks the KZ Server for a one-time pairing link and shows it as a QR code and as a link to copy,
// counting down until it runs out; another computer that opens it signs in as the same person without the
// password. UI thread only.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/task.hpp"
#include "view/core.hpp"

namespace backends::kzserver {
class KzServerBackend;
}

namespace ui::kzserver {

struct KzPairDevice {
  std::shared_ptr<backends::kzserver::KzServerBackend> server;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Opens the dialog; ends when it closes. A link made stays good on the server until it is used or runs out.
base::Task<> showKzPairDevice(view::Context& context, std::shared_ptr<backends::kzserver::KzServerBackend> server);

/// The time left as words: under a minute "N seconds" (fractions dropped), else whole minutes rounded up ("a minute",
/// "N minutes").
std::string kzTimeLeft(std::chrono::milliseconds left);

}  // namespace ui::kzserver
