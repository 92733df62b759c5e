// Short messages for the user from services that know nothing of windows: notices ("Can't reach …") and the text
// of work under way. The shell shows them as toasts. Nothing is kept: a value posted while nobody listens is lost.
// Values reach the listeners after the posting call has returned, in the order posted. UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/object.hpp"
#include "base/signal.hpp"

namespace state {

class Notices : public base::Object {
 public:
  void say(std::string text);
  /// A text while work runs; none when it has finished.
  void working(std::optional<std::string> text);

  const base::Broadcast<std::string>& stream() const { return *notices_; }
  const base::Broadcast<std::optional<std::string>>& workingStream() const { return *working_; }

 private:
  // Shared with the posted deliveries, which may outlive the service.
  std::shared_ptr<base::Broadcast<std::string>> notices_ = std::make_shared<base::Broadcast<std::string>>();
  std::shared_ptr<base::Broadcast<std::optional<std::string>>> working_ =
      std::make_shared<base::Broadcast<std::optional<std::string>>>();
};

}  // namespace state
