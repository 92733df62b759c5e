// The chain of index rebuilds: tasks that rebuild or rewrite the index run one after another, a scan that is
// rebuilding holds the tasks queued after it until its rebuild ends, and a write waits until the chain has run dry.
#pragma once

#include <functional>
#include <optional>

#include "base/completer.hpp"
#include "base/object.hpp"
#include "base/task.hpp"

namespace backends::local {

/// UI thread only.
class RebuildChain : public base::Object {
 public:
  RebuildChain();

  /// Runs the task after the tasks and holds before it; its failure reaches the caller only.
  base::Task<> then(std::function<base::Task<>()> task);
  /// A scan's rebuild began (true) or ended (false); while it runs, what is queued after it waits.
  void holdForScan(bool rebuilding);
  /// Completes once no task or hold is queued or running, those queued meanwhile too.
  base::Task<> drained();
  bool quiet() const { return pending_ == 0; }

 private:
  base::Task<> runAfter(base::Task<> before, std::function<base::Task<>()> task);
  base::Task<> holdAfter(base::Task<> before, base::Task<> hold);

  // The tail never fails; `pending_` counts the tasks and holds queued or running.
  base::Task<> tail_;
  int pending_ = 0;
  std::optional<base::Completer<>> scanHold_;
};

}  // namespace backends::local
