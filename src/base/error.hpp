// The three exceptions every folder shares: a failure to show the user, a time-out, and a cancellation.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace base {

/// A failure whose message is a plain English sentence, shown to the user unchanged
/// ("The file is in use, perhaps playing. Try again in a moment.").
class UserError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Work that did not finish in the time it was given (see `withTimeout`).
class TimeoutError : public UserError {
 public:
  TimeoutError() : UserError("The operation took too long.") {}
  using UserError::UserError;
};

/// Ends the awaiters of a task whose producer is gone: a dropped completer, a stopped worker, a destroyed lock.
/// It is not a failure: nobody shows it, and a cancelled task that nobody awaits is not logged.
class Cancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

/// Whether `error` holds a `Cancelled`.
bool isCancelled(const std::exception_ptr& error) noexcept;

/// The message of the exception in `error` ("unknown error" when it is not a std::exception).
std::string describe(const std::exception_ptr& error);

}  // namespace base
