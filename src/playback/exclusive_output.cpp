#include "playback/exclusive_output.hpp"

#include "base/log.hpp"

namespace playback {

ExclusiveOutput::ExclusiveOutput(PlayerOutputEngine& engine, std::function<base::Task<>()> storeOn)
    : storeOn_(std::move(storeOn)) {
  // Reports come before this object is shared, so the subscription holds a plain pointer and ends with it.
  reports_ = engine.reports().listen([this](const player::OutputReport& report) { reported(report); });
}

void ExclusiveOutput::reported(const player::OutputReport& report) {
  // A released player sends a last report with no output, not playing: that drops it.
  if (!report.output.empty() || report.playing)
    latest_.insert_or_assign(report.player, report);
  else
    latest_.erase(report.player);
  notifyListeners();
}

std::optional<player::OutputReport> ExclusiveOutput::now() const {
  if (latest_.empty()) return std::nullopt;
  for (const auto& [player, report] : latest_)
    if (report.playing) return report;
  return latest_.back().second;
}

void ExclusiveOutput::setOn() {
  if (!storeOn_) return;
  base::spawn([](base::Task<> stored) -> base::Task<> {
    try {
      co_await stored;
    } catch (const std::exception& error) {
      base::log("exclusive output setting not saved: {}", error.what());
    }
  }(storeOn_()));
}

std::function<void()> ExclusiveOutput::toggle() {
  return [weak = base::weakFrom(this)] {
    if (auto self = weak.lock()) self->setOn();
  };
}

}  // namespace playback
