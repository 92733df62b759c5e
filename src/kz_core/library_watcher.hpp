// Watching one server for changes of its library, so that its owner reloads it.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/object.hpp"
#include "base/signal.hpp"
#include "base/task.hpp"
#include "kz_core/backend_sides.hpp"

namespace kz {

struct LibraryWatcherTimes {
  /// A change is reported once this long has passed without another one ...
  base::Duration debounce = std::chrono::seconds(3);
  /// ... but at the latest this long after the first change.
  base::Duration longestWait = std::chrono::seconds(60);
  /// An unforced `check` is skipped when the mark was asked for less than this long ago.
  base::Duration checkGap = std::chrono::seconds(30);
};

/// Watches one server: listens to its pushed changes and polls its change mark, once at start and then every
/// change-check interval of the source. A pushed notice, or a known mark that differs from the last known one,
/// is a change; changes are reported to `onChange` after the debounce. A none mark means "not known for now" and
/// changes nothing. Failures of the mark request go to `onError`. It holds the source weakly, so it never keeps a
/// removed server alive. Made with `base::make`; UI thread only.
class LibraryWatcher : public base::Object {
 public:
  LibraryWatcher(std::shared_ptr<LibraryChangeSource> source, std::function<void()> onChange,
                 std::function<void(std::exception_ptr)> onError, LibraryWatcherTimes times = {});

  /// Starts listening and polling; asks for the mark at once.
  void start();

  /// Asks for the change mark, unless it was asked for less than the check gap ago (or is being asked) and
  /// `force` is false. Completes when the answer has been taken in; never fails.
  base::Task<> check(bool force = false);

  /// Stops listening, polling and any waiting report; nothing is reported afterwards.
  void dispose();

 private:
  void noteChange();
  void report();

  std::weak_ptr<LibraryChangeSource> source_;
  std::function<void()> onChange_;
  std::function<void(std::exception_ptr)> onError_;
  LibraryWatcherTimes times_;

  base::Subscription pushed_;
  base::Timer poll_;
  base::Timer debounce_;
  base::Timer longest_;
  std::optional<base::TimePoint> lastAsked_;
  std::optional<std::string> mark_;
  bool asking_ = false;
  bool waiting_ = false;  ///< a change waits to be reported
  bool disposed_ = false;
};

}  // namespace kz
