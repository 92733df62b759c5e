// Decoding the JSON bodies of server answers: small ones at once on the UI thread, large ones in a worker, and at
// most one large one at a time per gate, so that a big listing never stalls the interface and one source never
// decodes two big answers at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/json_fwd.hpp"
#include "base/task.hpp"
#include "base/worker.hpp"

namespace core {

/// Whose large answers are decoded one after another; sources pass themselves. Compared by address only.
struct AnswerGate {
  std::uintptr_t key = 0;
  static AnswerGate of(const void* owner) { return AnswerGate{reinterpret_cast<std::uintptr_t>(owner)}; }
  explicit operator bool() const { return key != 0; }
};

namespace json_answer {

/// The body size from which `read` decodes in a worker.
inline constexpr std::size_t kReadMinBytes = 512 * 1024;

namespace detail {

/// The gate's turn: waits for the jobs queued before on the gate, and `finish` lets the next one start. UI thread.
struct Turn {
  base::Task<> previous;
  std::function<void()> finish;
};
Turn takeTurn(AnswerGate gate);

/// Parses a body that may hold malformed UTF-8 (each bad sequence becomes U+FFFD). Any thread.
base::Json parseBody(const std::string& bytes);
/// Calls `use` with the parsed body. Any thread.
void withParsedBody(const std::string& bytes, const std::function<void(const base::Json&)>& use);
/// Parses `text()` on the UI thread and calls `use` with the value.
base::Task<> withParsedText(std::function<std::string()> text, std::function<void(const base::Json&)> use);

template <class T>
base::Task<T> afterTurn(Turn turn, std::function<base::Task<T>()> job) {
  try {
    co_await std::move(turn.previous);
  } catch (...) {
  }
  std::exception_ptr failure;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await job();
    } catch (...) {
      failure = std::current_exception();
    }
    turn.finish();
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<T> value;
    try {
      value.emplace(co_await job());
    } catch (...) {
      failure = std::current_exception();
    }
    turn.finish();
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*value);
  }
}

base::Task<base::Json> parseAtOnce(std::function<std::string()> text);

}  // namespace detail

/// The job's outcome; jobs given for one gate run one after another in the order given, whether those before
/// succeeded or failed. Jobs of different gates run independently. UI thread.
template <class T>
base::Task<T> oneAtATime(AnswerGate gate, std::function<base::Task<T>()> job) {
  return detail::afterTurn<T>(detail::takeTurn(gate), std::move(job));
}

/// The JSON value of a body. Below `minBytes` it is parsed from `text()` (the HTTP client's reading of the body)
/// on the UI thread; from `minBytes` on, the bytes are read as UTF-8 and parsed in a worker, one at a time per
/// gate when a gate is given. Fails with the parser's error for text that is not JSON.
base::Task<base::Json> decode(std::string bytes, std::function<std::string()> text, std::size_t minBytes,
                              AnswerGate gate = {});

/// What `convert` makes of the JSON value of a body: as `decode` from `kReadMinBytes`, always through the gate,
/// with `convert` run in the worker beside the parse for a large body. `convert` must touch no UI-thread state.
template <class T>
base::Task<T> read(std::string bytes, std::function<std::string()> text, AnswerGate gate,
                   std::function<T(const base::Json&)> convert) {
  if (bytes.size() < kReadMinBytes) {
    return [](std::function<std::string()> text, std::function<T(const base::Json&)> convert) -> base::Task<T> {
      auto out = std::make_shared<std::optional<T>>();
      co_await detail::withParsedText(std::move(text),
                                      [out, convert](const base::Json& value) { out->emplace(convert(value)); });
      co_return std::move(**out);
    }(std::move(text), std::move(convert));
  }
  auto body = std::make_shared<const std::string>(std::move(bytes));
  std::function<base::Task<T>()> job = [body, convert = std::move(convert)]() {
    return base::runInWorker([body, convert] {
      std::optional<T> out;
      detail::withParsedBody(*body, [&](const base::Json& value) { out.emplace(convert(value)); });
      return std::move(*out);
    });
  };
  return oneAtATime<T>(gate, std::move(job));
}

}  // namespace json_answer
}  // namespace core
