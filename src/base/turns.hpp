// How a thread asks the kernel's scheduler for its turns on the processor, so that on a busy machine the UI thread is
// run soon after it wakes: for input, a frame or an answer on the bus, rather than after a compiler's long turn.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

namespace base {

/// The turn the UI thread asks for. Shorter turns bring a thread in sooner after it wakes without changing its share
/// of the processor; the kernel takes 0.1 to 100 ms. At a load of 20 on 15 cores, a thread that wakes every 4 ms and
/// works 1 ms then waited for the processor 1.9 ms at the 99th percentile with these turns, 4.5 ms with the default
/// ones (2.8 ms there).
inline constexpr std::chrono::microseconds kUiTurn{100};

/// Asks for the calling thread to be given turns of `turn` (the fair scheduler's own slice, on Linux 6.12 and
/// later). Threads it starts afterwards get the default turn again. Answers whether the kernel took it: one without
/// such slices refuses, and nothing changes.
bool askForTurnsOf(std::chrono::microseconds turn);
/// The same for another thread of this process, by its id.
bool askForTurnsOf(std::chrono::microseconds turn, int thread);

/// The ids of this process's threads named `name`.
std::vector<int> threadsNamed(std::string_view name);

/// The calling thread's turn as the scheduler keeps it, or none where the kernel does not tell it.
std::optional<std::chrono::microseconds> turnOfThisThread();
/// The same for another thread of this process, by its id.
std::optional<std::chrono::microseconds> turnOf(int thread);

}  // namespace base
