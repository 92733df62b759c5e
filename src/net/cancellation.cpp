/*
 * Keeps a GIO cancellable behind a shared pointer, whose deleter gives the reference back with the
 * last copy.
 */
#include "net/cancellation.hpp"

#include <gio/gio.h>

namespace net {

Cancellation::Cancellation() : state_(g_cancellable_new(), [](GCancellable* c) { g_object_unref(c); }) {}

void Cancellation::cancel() const { g_cancellable_cancel(state_.get()); }

bool Cancellation::cancelled() const { return g_cancellable_is_cancelled(state_.get()) != FALSE; }

}  // namespace net
