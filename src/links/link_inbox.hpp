// The receiving side of the single-instance hand-over: a session-bus object under the program's well-known name
// that takes files, one application link, or a request to show the hidden window from a later launch, and hands
// them on inside the running program. UI thread only; one per run.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "links/app_links.hpp"
#include "net/dbus.hpp"

namespace links {

inline constexpr const char* kInboxName = "audio.tolvaren.kestrune";
inline constexpr const char* kInboxPath = "/audio/tolvaren/kestrune";
inline constexpr const char* kInboxInterface = "audio.tolvaren.Kestrune";

class LinkInbox : public base::Object, public base::ChangeNotifier {
 public:
  /// `pending` is the link the command line carried; `raise` brings the main window forward.
  LinkInbox(std::optional<AppLink> pending, std::function<base::Task<>()> raise);

  /// Given a non-empty list of absolute audio paths of one launch.
  std::function<void(std::vector<std::string>)> filesHandler;
  /// Shows the hidden main window; answers whether it did.
  std::function<base::Task<bool>()> showHandler;
  /// Whether the main window is closing (then nothing is taken).
  std::function<bool()> closing;

  /// Serves the bus object; ends when it serves or has given up (then logged).
  base::Task<> listen();
  /// Listeners are told whenever a link becomes pending.
  using base::ChangeNotifier::listen;
  /// The pending link, cleared.
  std::optional<AppLink> take();
  bool deliver(const std::string& text);
  bool deliverFiles(const std::vector<std::string>& texts);
  void dispose();

 private:
  base::Task<net::DBusValue> onCall(net::DBusCall call);
  bool isClosing() const { return closing && closing(); }

  std::optional<AppLink> pending_;
  std::function<base::Task<>()> raise_;
  std::shared_ptr<net::DBusConnection> bus_;
  std::vector<base::Subscription> served_;
};

}  // namespace links
