#include "base/turns.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace base {
namespace {

// The kernel's own structure for sched_setattr and sched_getattr (linux/sched/types.h), which glibc 2.36 does not
// declare. These 48 bytes are those of every kernel since 3.14; `size` tells the kernel which fields follow.
struct SchedAttributes {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime;
  std::uint64_t deadline;
  std::uint64_t period;
};

// Threads started by this one begin with the default policy and turn again.
constexpr std::uint64_t kResetOnFork = 0x01;

// The turns the kernel takes; it would cut any other to these bounds.
constexpr std::chrono::microseconds kShortestTurn{100};
constexpr std::chrono::microseconds kLongestTurn{100'000};

// 0 is the calling thread.
std::optional<SchedAttributes> attributesOf(int thread) {
  SchedAttributes attributes{};
  if (::syscall(SYS_sched_getattr, thread, &attributes, sizeof attributes, 0) != 0) return std::nullopt;
  return attributes;
}

}  // namespace

bool askForTurnsOf(std::chrono::microseconds turn, int thread) {
  if (turn < kShortestTurn || turn > kLongestTurn) return false;
  const auto now = attributesOf(thread);
  // Only a thread of the ordinary policy: a real-time one given by the desktop keeps what it has.
  if (!now || now->policy != SCHED_OTHER) return false;
  SchedAttributes wanted{};
  wanted.size = sizeof wanted;
  wanted.policy = SCHED_OTHER;
  wanted.flags = kResetOnFork;
  wanted.nice = now->nice;
  wanted.runtime = static_cast<std::uint64_t>(std::chrono::nanoseconds(turn).count());
  if (::syscall(SYS_sched_setattr, thread, &wanted, 0) != 0) return false;
  // A kernel before custom slices accepts the call and ignores the turn.
  return turnOf(thread) == turn;
}

bool askForTurnsOf(std::chrono::microseconds turn) { return askForTurnsOf(turn, 0); }

std::optional<std::chrono::microseconds> turnOf(int thread) {
  const auto attributes = attributesOf(thread);
  // Kernels before custom slices answer no turn for the ordinary policy.
  if (!attributes || attributes->policy != SCHED_OTHER || attributes->runtime == 0) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::nanoseconds(attributes->runtime));
}

std::optional<std::chrono::microseconds> turnOfThisThread() { return turnOf(0); }

std::vector<int> threadsNamed(std::string_view name) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(entry.path() / "comm");
    std::string line;
    if (!std::getline(comm, line) || line != name) continue;
    try {
      found.push_back(std::stoi(entry.path().filename().string()));
    } catch (const std::exception&) {
      // Not a thread's folder.
    }
  }
  return found;
}

}  // namespace base
