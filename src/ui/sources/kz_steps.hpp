// The add-server dialog's steps for a KZ Server: a code from its owner or its setup code, a name and password, a
// new password with a reset or recovery code, or a pairing link from another device; and the servers discovery
// finds on the home network. Every way ends in a token that the dialog hands back to the application state.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/server_source.hpp"
#include "backends/kzserver/discovery.hpp"
#include "backends/kzserver/door.hpp"
#include "backends/kzserver/pair_link.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "view/core.hpp"
#include "view/text_controller.hpp"

namespace app {
class AppState;
}

namespace sources {

/// A text field's text and its collapsed cursor (a byte offset).
struct CodeEdit {
  std::string text;
  int cursor = 0;
  friend bool operator==(const CodeEdit&, const CodeEdit&) = default;
};

/// Keeps a code field in the codes' form: at most 12 letters and digits, upper-cased, in groups of four joined by
/// "-". Deleting a dash deletes the character before it too.
struct SetupCodeFormatter {
  /// The letters and digits of `text` (at most 12) in groups of four.
  static std::string format(std::string_view text);
  /// The field after an edit from `old` to `typed`.
  static CodeEdit apply(const CodeEdit& old, const CodeEdit& typed);
};

enum class KzStep { code, signIn, owner, join, reset };

/// A server discovery found: its logo, name and address, ending in "Use", or a check mark once it is the one typed.
struct FoundServer {
  backends::kzserver::KzFound server;
  bool chosen = false;
  view::Action onTap;
  view::View build(view::Context& context) const;
};

/// The statement a new member agrees to, in a scrolling box, and the "I agree" check box; without `onChange`
/// nothing toggles.
struct RightsStatementBox {
  std::string text;
  bool agreed = false;
  std::function<void(bool)> onChange;
  view::View build(view::Context& context) const;
};

/// What the steps need of the dialog around them.
struct KzStepsHost {
  /// Changes the steps' state and rebuilds the dialog.
  std::function<void(const std::function<void()>&)> update;
  /// Whether the dialog is still open.
  std::function<bool()> open;
  /// Closes the dialog, handing back the action that connects.
  std::function<void(std::function<base::Task<>()>)> handOver;
};

/// The steps' part of one open dialog. UI thread only; `close` ends its door and discovery.
class KzSteps : public base::Object {
 public:
  KzSteps(KzStepsHost host, std::shared_ptr<app::AppState> state, std::shared_ptr<view::TextController> address,
          std::shared_ptr<app::ServerSource> editing, std::optional<std::string> setupCode);
  ~KzSteps() override;

  /// Starts discovery once; later calls do nothing.
  void listen();
  void close();

  KzStep kzStep() const { return kzStep_; }
  bool busy() const { return busy_; }
  /// Whether the dialog shows its kind block: not while the owner, join and reset steps run.
  bool showsKind() const { return kzStep_ == KzStep::code || kzStep_ == KzStep::signIn; }
  const std::optional<std::string>& error() const { return error_; }
  void clearError() { error_.reset(); }

  std::string title() const;
  std::vector<view::View> body(view::Context& context);
  /// Back (when the step has one) and the main button, after the dialog's Cancel.
  std::vector<view::View> actions();

  /// The main button, also Enter in the code and password fields.
  void kzGo();

 private:
  std::string serverName(const std::string& fallback) const;
  void toStep(KzStep step);
  void toReset(std::optional<backends::kzserver::KzCodeFor> checked);
  void forgot();
  void askRecovery();
  void typedCode();
  std::optional<KzStep> backTo() const;

  base::Task<std::shared_ptr<backends::kzserver::KzServerDoor>> doorFor(std::string address);
  base::Task<> run(std::string address, std::shared_ptr<backends::kzserver::KzServerDoor> door);
  base::Task<> runGo();
  base::Task<> runForgot();
  base::Task<> runRecovery();
  base::Task<> pairWith(backends::kzserver::KzPairLink link);
  void failed(const std::exception& failure, const std::string& address);
  void handOver(std::string address, std::string token, std::optional<std::string> user);

  view::View foundServers(view::Context& context);

  KzStepsHost host_;
  std::weak_ptr<app::AppState> state_;
  std::shared_ptr<view::TextController> address_;
  std::shared_ptr<view::TextController> code_;
  std::shared_ptr<view::TextController> user_;
  std::shared_ptr<view::TextController> password_;
  std::shared_ptr<app::ServerSource> editing_;
  std::optional<std::string> setupCode_;
  KzStep kzStep_ = KzStep::code;
  bool busy_ = false;
  std::optional<std::string> error_;
  CodeEdit codeSeen_;
  bool formatting_ = false;

  std::shared_ptr<backends::kzserver::KzServerDoor> door_;
  std::optional<backends::kzserver::KzServerFacts> facts_;
  std::optional<backends::kzserver::KzRights> rights_;
  bool agreed_ = false;
  bool hideHistory_ = false;
  bool signOutOthers_ = false;
  std::optional<backends::kzserver::KzCodeFor> checked_;
  std::optional<std::chrono::system_clock::time_point> recoveryUntil_;
  std::shared_ptr<backends::kzserver::KzDiscovery> discovery_;
  base::Subscription found_;
  /// The saved key of the edited server, read once.
  std::optional<std::optional<std::string>> savedKey_;
};

}  // namespace sources
