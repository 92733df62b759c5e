/*
 * Talks to a Python helper over two pipes, one command line out and text lines back. Two ways of
 * asking share the helper and the buffer of unread bytes: a blocking one that waits for the
 * answer, and one that is polled and gathers its answer across calls. They must not overlap on one
 * object, since a ping sent while a polled answer is outstanding would take a control's line for
 * its own; the driver therefore keeps two probes. A failed write, a dead helper or a missed
 * deadline replaces the helper.
 */
#include "desktop/fuzz/accessible_probe.hpp"

#include <cstdlib>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include <glib.h>

namespace fuzz {

namespace {

/// Debian's own interpreter, which has the accessibility bindings.
constexpr const char* kPython = "/usr/bin/python3";
/// How much longer than a call's limit the driver waits for the helper to say the call failed.
constexpr std::chrono::seconds kGrace{5};
/// Farther from the screen's corner than any window reaches, in pixels.
constexpr long long kFarAway = 100'000;

}  // namespace

AccessibleProbe::AccessibleProbe(int pid, std::chrono::milliseconds limit) : pid_(pid), limit_(limit) { start(); }

AccessibleProbe::~AccessibleProbe() { stop(); }

void AccessibleProbe::start() {
  const std::string script = std::string(KESTRUNE_FUZZ_DIR) + "/accessible_probe.py";
  const std::string pid = std::to_string(pid_);
  const std::string limit = std::to_string(limit_.count());
  const gchar* argv[] = {kPython, script.c_str(), pid.c_str(), limit.c_str(), nullptr};
  GPid helper = 0;
  GError* error = nullptr;
  // Without the do-not-reap flag GLib would reap the child itself, and stop() could not wait for
  // it by its process id.
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                nullptr, &helper, &toHelper_, &fromHelper_, nullptr, &error)) {
    const std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("the accessibility helper did not start: " + message);
  }
  helper_ = helper;
  // Bytes left by an earlier helper must not be read as this one's answer, and clearing the flag
  // makes the next poll send its command again.
  pending_.clear();
  asking_ = false;
  answered_.clear();
}

void AccessibleProbe::stop() {
  // Zero means no helper, as after a restart that threw; kill() with 0 would signal the driver's
  // whole process group.
  if (helper_ == 0) return;
  ::close(toHelper_);
  ::close(fromHelper_);
  ::kill(helper_, SIGKILL);
  ::waitpid(helper_, nullptr, 0);
  helper_ = 0;
}

std::optional<std::vector<std::string>> AccessibleProbe::ask(const std::string& command, bool untilDot) {
  const std::string line = command + "\n";
  // A dead helper shows here as a failed write only because the driver ignores SIGPIPE.
  if (::write(toHelper_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    stop();
    start();
    return std::nullopt;
  }
  std::vector<std::string> lines;
  // With a limit of 30 s the wait ends after 35 s.
  const auto end = std::chrono::steady_clock::now() + limit_ + kGrace;
  while (std::chrono::steady_clock::now() < end) {
    // Takes whole lines only; an unfinished last line stays in the buffer until its newline
    // arrives.
    for (auto newline = pending_.find('\n'); newline != std::string::npos; newline = pending_.find('\n')) {
      std::string answer = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      if (!untilDot) return std::vector<std::string>{answer};
      if (answer == ".") return lines;
      lines.push_back(std::move(answer));
    }
    // The wait is short so that the main loop below gets its turn every few milliseconds.
    if (!readAvailable(5)) break;
    // The music server's gate runs on this loop.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  // Too late, or the helper died: start a fresh one, so that a late answer is never taken for the next.
  stop();
  start();
  return std::nullopt;
}

Answer AccessibleProbe::ping() {
  const auto answer = ask("ping", false);
  // A helper that died counts as late too, and by now a fresh one has been started.
  if (!answer) return Answer::late;
  if (answer->front() == "ok") return Answer::ok;
  if (answer->front() == "gone") return Answer::gone;
  return Answer::failed;
}

std::vector<Control> AccessibleProbe::controls(int left, int top) {
  // An empty result can mean a failed call as well as a window without controls.
  const auto lines = ask("controls", true);
  return lines ? parseControls(*lines, left, top) : std::vector<Control>{};
}

std::optional<std::vector<Control>> AccessibleProbe::controlsWhenReady(int left, int top) {
  if (!asking_) {
    const std::string line = "controls\n";
    if (::write(toHelper_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      stop();
      start();
      return std::nullopt;
    }
    asking_ = true;
    answered_.clear();
  }
  if (!readAvailable(0)) {
    stop();
    start();
    return std::nullopt;
  }
  for (auto newline = pending_.find('\n'); newline != std::string::npos; newline = pending_.find('\n')) {
    std::string answer = pending_.substr(0, newline);
    pending_.erase(0, newline + 1);
    if (answer == ".") {
      asking_ = false;
      // The corner is the one given to the call that completes the answer, not to the one that
      // asked.
      return parseControls(std::exchange(answered_, {}), left, top);
    }
    answered_.push_back(std::move(answer));
  }
  return std::nullopt;
}

// Waits only for the first bytes, then drains what is there. True also when nothing came; false at
// the pipe's end or on a read error.
bool AccessibleProbe::readAvailable(int waitMs) {
  pollfd ready{.fd = fromHelper_, .events = POLLIN, .revents = 0};
  while (::poll(&ready, 1, waitMs) == 1) {
    char chunk[4096];
    const auto got = ::read(fromHelper_, chunk, sizeof chunk);
    if (got <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(got));
    waitMs = 0;
  }
  return true;
}

std::vector<Control> AccessibleProbe::parseControls(const std::vector<std::string>& lines, int left, int top) {
  std::vector<Control> found;
  for (const auto& line : lines) {
    std::istringstream fields(line);
    Control control;
    std::string x, y, width, height;
    // With the corner at (100, 50), role, 110, 70, 80, 24 and name, split by tabs, give a box at
    // (10, 20) of 80 by 24. The name is the rest of the line and may be empty.
    if (!std::getline(fields, control.role, '\t') || !std::getline(fields, x, '\t') || !std::getline(fields, y, '\t') ||
        !std::getline(fields, width, '\t') || !std::getline(fields, height, '\t'))
      continue;
    std::getline(fields, control.name);
    try {
      // Views scrolled far away report boxes at the ends of the integers' range: only what lies near the screen
      // can be pressed.
      const long long boxX = std::stoll(x), boxY = std::stoll(y), boxWidth = std::stoll(width),
                      boxHeight = std::stoll(height);
      if (std::llabs(boxX) > kFarAway || std::llabs(boxY) > kFarAway || boxWidth > kFarAway || boxHeight > kFarAway)
        continue;
      control.x = static_cast<int>(boxX) - left;
      control.y = static_cast<int>(boxY) - top;
      control.width = static_cast<int>(boxWidth);
      control.height = static_cast<int>(boxHeight);
    } catch (const std::exception&) {
      // A field that is no number, or too large for one, drops its own line and keeps the others.
      continue;
    }
    found.push_back(std::move(control));
  }
  return found;
}

}  // namespace fuzz
