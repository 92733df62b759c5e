/*
 * Writes log lines to stderr and hands them to the captures and taps alive at that moment, under
 * one mutex. Listeners enter a static list when constructed and leave it when destroyed, under the
 * same lock, so a line never reaches one already gone.
 */
#include "base/log.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

#include "base/log_tap.hpp"

namespace base {
namespace {

// The captures alive now; guarded by the same mutex as the writing, so lines never interleave.
std::mutex& logMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<LogCapture*>& captures() {
  static std::vector<LogCapture*> list;
  return list;
}

std::vector<LogTap*>& taps() {
  static std::vector<LogTap*> list;
  return list;
}

}  // namespace

void logLine(std::string_view line) {
  // Every receiver gets this redacted text; only stderr also gets the time.
  const std::string clean = redact(line);
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  const std::string stamped =
      fmt::format("{:02}:{:02}:{:02}.{:03} {}\n", local.tm_hour, local.tm_min, local.tm_sec, now.tv_usec / 1000, clean);
  std::lock_guard lock(logMutex());
  std::fwrite(stamped.data(), 1, stamped.size(), stderr);
  for (LogCapture* capture : captures()) capture->add(clean);
  // onLine_ runs with the log's lock held. It must not log or create or destroy a tap or capture,
  // since std::mutex is not recursive and the thread would block itself.
  for (LogTap* tap : taps())
    if (tap->onLine_) tap->onLine_(clean);
}

LogTap::LogTap(std::function<void(std::string_view)> onLine,
               std::function<void(const std::exception_ptr&)> onUnobserved)
    : onLine_(std::move(onLine)), onUnobserved_(std::move(onUnobserved)) {
  std::lock_guard lock(logMutex());
  taps().push_back(this);
}

LogTap::~LogTap() {
  std::lock_guard lock(logMutex());
  std::erase(taps(), this);
}

void tellTapsUnobserved(const std::exception_ptr& error) {
  // The functions are copied, because a tap may be destroyed once the lock is released.
  std::vector<std::function<void(const std::exception_ptr&)>> told;
  {
    std::lock_guard lock(logMutex());
    for (LogTap* tap : taps())
      if (tap->onUnobserved_) told.push_back(tap->onUnobserved_);
  }
  // Outside the log's lock: a listener may log.
  for (const auto& tell : told) tell(error);
}

LogCapture::LogCapture() {
  std::lock_guard lock(logMutex());
  captures().push_back(this);
}

LogCapture::~LogCapture() {
  std::lock_guard lock(logMutex());
  std::erase(captures(), this);
}

void LogCapture::add(std::string_view line) {
  // Readers take only this mutex, so looking at the lines does not need the log's lock.
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool LogCapture::contains(std::string_view part) const {
  std::lock_guard lock(mutex_);
  // Lines are searched one by one, so text spanning two of them is not found.
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

}  // namespace base
