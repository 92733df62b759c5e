// The output side of a player: its filter chain and the live changes sent to it, the reports of the audio output
// it plays through, and the output reload that a player left on the null output asks for when it starts to play.
#include "base/async.hpp"
#include "base/clock.hpp"
#include "player/audio_player.hpp"
#include "player/filter_chain.hpp"
#include "player/mpv_api.hpp"
#include "player/native_player.hpp"

namespace player {

namespace {

constexpr base::Duration kOutputReloadReport{300};

}  // namespace

void AudioPlayer::rebuilt() {
  if (settings_->onOutputRebuilt) settings_->onOutputRebuilt();
}

base::Task<> AudioPlayer::setFilters(std::string chain) {
  // Which form the chain takes depends on the loaded libmpv.
  co_await native_->created();
  const std::string text = MpvApi::get().hasFilterCommandTarget() ? chain : labelledFilters(chain);
  appliedFilters_ = text;
  co_await native_->setProperty("af", text);
}

bool AudioPlayer::filterCommand(const std::string& command, const std::string& argument, const std::string& target) {
  if (!native_ || native_->disposed() || !created_.ready() || created_.failed()) return false;
  if (MpvApi::get().hasFilterCommandTarget())
    return native_->commandNow({"af-command", std::string(kFilterLabel), command, argument, target}) >= 0;
  // This libmpv answers an error for a labelled entry even when its filter took the change, so the answer is
  // whether the entry is in this player's chain.
  const std::string label = filterLabel(target);
  native_->commandNow({"af-command", label, command, argument});
  return hasFilterEntry(appliedFilters_, label);
}

base::Task<> AudioPlayer::watchOutput() {
  co_await created_;
  for (const char* name : {"current-ao", "audio-out-params", "volume", "af"}) {
    if (released_) co_return;
    co_await native_->observeChanges(name, [this] { base::spawn(outputChanged()); });
  }
}

base::Task<> AudioPlayer::outputChanged() {
  if (released_ || !created_.ready() || created_.failed()) co_return;
  try {
    co_await buildReport();
  } catch (const std::logic_error&) {
    // The libmpv player went away while the report was being read: a released player reports no more.
    if (!native_->disposed()) throw;
  }
}

base::Task<> AudioPlayer::buildReport() {
  currentOutput_ = co_await native_->getProperty("current-ao");
  if (released_) co_return;
  OutputReport report;
  report.player = id_;
  report.output = currentOutput_;
  report.playing = playing_;
  const auto text = [](std::string value) { return value.empty() ? std::nullopt : std::optional(value); };
  report.inputRate = wholeNumber(co_await native_->getProperty("audio-params/samplerate"));
  report.inputFormat = text(co_await native_->getProperty("audio-params/format"));
  report.outputRate = wholeNumber(co_await native_->getProperty("audio-out-params/samplerate"));
  report.outputFormat = text(co_await native_->getProperty("audio-out-params/format"));
  report.volume = realNumber(co_await native_->getProperty("volume")).value_or(100);
  report.filters = !(co_await native_->getProperty("af")).empty();
  if (!released_ && settings_->onOutputReport) settings_->onOutputReport(report);
}

base::Task<> AudioPlayer::syncExclusive() {
  if (!playing_ || currentOutput_ != "null") co_return;
  co_await native_->setProperty("audio-exclusive", "no");
  co_await native_->command({"ao-reload"});
  reloadReport_ = base::after(kOutputReloadReport, [this] { base::spawn(outputChanged()); });
}

}  // namespace player
