// Writing to the makers: the form on the Feedback page and the dialog the screens before a library offer. Both
// take a message and an optional address for a reply, hand them to one send operation and say the same words when
// it fails, with the support address to write to instead.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/telemetry.hpp"
#include "base/task.hpp"
#include "view/core.hpp"

namespace settings_pages {

/// Sends a message with an optional reply address; none when it was sent.
using SendFeedback =
    std::function<base::Task<std::optional<app::FeedbackError>>(std::string text, std::optional<std::string> email)>;

/// The longest message the fields take.
inline constexpr int kLongestFeedback = 4000;

/// The form on the Feedback page; after a send it thanks the user and offers to write another.
struct FeedbackPanel {
  SendFeedback send;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The same in a dialog of its own; it keeps what was typed after a send, and closes with Done or Cancel.
struct FeedbackDialog {
  SendFeedback send;
  std::shared_ptr<view::StateBase> createState() const;
};

/// Shows the feedback dialog with the program's own send operation; a click beside it does not close it.
base::Task<> showFeedbackDialog(view::Context& context);

/// Builds its child with an action that opens the feedback dialog (for a header that offers it).
struct WithFeedback {
  std::function<view::View(view::Action openFeedback)> builder;
  std::shared_ptr<view::StateBase> createState() const;
};

/// The send operation of the telemetry service the views below are given, or one that fails as unconfigured.
SendFeedback sendFeedbackOf(view::Context& context);

}  // namespace settings_pages
