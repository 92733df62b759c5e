// The random-event driver's reader of the program's accessibility tree: a helper process (accessible_probe.py)
// that asks the program through the desktop's accessibility bus, so that a program that stopped answering never
// blocks the driver. While the driver waits for an answer its own loop keeps running, because the music server's
// gate answers the program from the driver's process.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "desktop/fuzz/random_events.hpp"

namespace fuzz {

enum class Answer { ok, gone, failed, late };

class AccessibleProbe {
 public:
  /// Starts the helper for the program with this process id; calls may take up to `limit`.
  AccessibleProbe(int pid, std::chrono::milliseconds limit);
  ~AccessibleProbe();
  AccessibleProbe(const AccessibleProbe&) = delete;
  AccessibleProbe& operator=(const AccessibleProbe&) = delete;

  /// Whether the program answers a call into its tree: `ok` when it did, `gone` while it exports no tree, `late`
  /// when no answer came within the limit.
  Answer ping();
  /// The controls on screen, with boxes relative to the window whose top left corner is at (`left`, `top`).
  std::vector<Control> controls(int left, int top);
  /// The same without waiting: asks for the controls once, and gives them when the whole answer has come (a large
  /// tree takes a while to read, and input goes on meanwhile).
  std::optional<std::vector<Control>> controlsWhenReady(int left, int top);

 private:
  void start();
  void stop();
  /// Sends a command and reads lines until `last` says the answer is complete; none when it came too late.
  std::optional<std::vector<std::string>> ask(const std::string& command, bool untilDot);

  /// Takes the complete lines that have arrived; false when the helper has gone.
  bool readAvailable(int waitMs);
  static std::vector<Control> parseControls(const std::vector<std::string>& lines, int left, int top);

  int pid_;
  bool asking_ = false;
  std::vector<std::string> answered_;
  std::chrono::milliseconds limit_;
  int helper_ = 0;
  int toHelper_ = -1;
  int fromHelper_ = -1;
  std::string pending_;
};

}  // namespace fuzz
