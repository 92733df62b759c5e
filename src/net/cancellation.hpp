// A handle that a caller keeps to cancel the exchanges it started with it.
#pragma once

#include <memory>

struct _GCancellable;

namespace net {

/// Copies share one state; once cancelled it stays cancelled. Every exchange given this handle stops at once and
/// fails with `HttpErrorKind::Cancelled`; exchanges started with it later fail at once too. UI thread only.
class Cancellation {
 public:
  Cancellation();

  void cancel() const;
  bool cancelled() const;

  /// The GIO cancellable behind it, for net's own code.
  _GCancellable* native() const { return state_.get(); }

 private:
  std::shared_ptr<_GCancellable> state_;
};

}  // namespace net
