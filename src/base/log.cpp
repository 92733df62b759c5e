#include "base/log.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/time.h>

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

}  // namespace

void logLine(std::string_view line) {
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
  std::lock_guard lock(mutex_);
  lines_.emplace_back(line);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool LogCapture::contains(std::string_view part) const {
  std::lock_guard lock(mutex_);
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

}  // namespace base
