/*
 * Starts a child process through GLib, gathers its output asynchronously and turns the calling
 * thread's loop until the callback marks the end. The callback fills the result through a small
 * state struct, whose `done` flag is what the loop waits on.
 */
#include "support/program_run.hpp"

#include <chrono>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "base/loop.hpp"

namespace support {

ProgramRun runWhileServing(const std::vector<std::string>& argv, const char* input) {
  std::vector<const char*> args;
  for (const auto& arg : argv) args.push_back(arg.c_str());
  // spawnv reads up to a null pointer; the other entries only borrow the strings in `argv`.
  args.push_back(nullptr);
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  if (input != nullptr) g_subprocess_launcher_set_stdin_file_path(launcher, input);
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), nullptr);
  g_object_unref(launcher);
  ProgramRun run;
  if (process == nullptr) {
    ADD_FAILURE() << argv.front() << " did not start";
    return run;
  }
  struct State {
    ProgramRun* run = nullptr;
    bool done = false;
  } state{&run};
  g_subprocess_communicate_utf8_async(
      process, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        auto* state = static_cast<State*>(data);
        gchar* out = nullptr;
        gchar* err = nullptr;
        // The exit status is not looked at, so a program that fails with status 1 still counts as
        // finished; `done` is set either way to end the wait.
        if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), async, &out, &err, nullptr) != FALSE) {
          state->run->finished = true;
          state->run->out = out != nullptr ? out : "";
          state->run->err = err != nullptr ? err : "";
        }
        g_free(out);
        g_free(err);
        state->done = true;
      },
      &state);
  EXPECT_TRUE(base::runUntil([&] { return state.done; }, std::chrono::seconds(30))) << argv.front() << " did not end";
  g_object_unref(process);
  return run;
}

}  // namespace support
