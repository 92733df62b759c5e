/*
 * Answers for a host that overrides nothing, with tasks completed before they are returned: both
 * texts come from the strings the setters stored, and the file choice is empty, as if cancelled.
 */
#include "view/host.hpp"

#include "base/completer.hpp"
#include "view/gestures.hpp"

namespace view {

base::Task<std::string> Host::clipboardText() {
  base::Completer<std::string> done;
  done.complete(clipboard_);
  return done.task();
}

base::Task<std::string> Host::primaryText() {
  base::Completer<std::string> done;
  done.complete(primary_);
  return done.task();
}

base::Task<std::vector<std::string>> Host::chooseFiles(FileChoice) {
  base::Completer<std::vector<std::string>> done;
  done.complete({});
  return done.task();
}

base::Duration Host::doubleClickTime() const { return kDoubleTap; }

}  // namespace view
