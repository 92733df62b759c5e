// The servers and programs a test starts end with the test, however the test ends: one killed by its time-out
// leaves no display, bus or sound server running behind it.
#pragma once

#include <chrono>
#include <csignal>
#include <sys/types.h>

#include <glib.h>

namespace support {

/// Called in a child after fork() and before it runs its program: the child is sent `signal` once `parent` ends.
/// The fork must be made on a thread that lives as long as the child, since the kernel watches that thread.
void endWithParent(pid_t parent, int signal = SIGTERM);

/// The same as a child setup of g_spawn, given `thisProcess()` as its data. The child must be spawned with
/// G_SPAWN_DO_NOT_REAP_CHILD and reaped by the test: without it GLib starts the program through a helper process
/// that ends at once, and the program would be left to nobody.
void endWithTest(gpointer parent);
gpointer thisProcess();

/// Asks a child of the test to end (SIGTERM) and reaps it, killing it once `limit` has passed: what it held (a
/// display, a name on the bus) is free for the next program, and a child that ignores the request holds no test.
void endChild(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace support
