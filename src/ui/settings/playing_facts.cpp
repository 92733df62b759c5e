/*
 * Turns the player's state into short lines of text. The two text functions pick their words from
 * their arguments alone, while levelingNowOf and StreamNowState collect those arguments from the
 * watched player service. Each build of StreamNowState first runs follow, which on a new queue
 * entry forgets the old codec and starts the timer. The timer runs ask, which either stores an
 * answer through setState, and so causes another build, or starts the timer again until the limit
 * of misses.
 */
#include "ui/settings/playing_facts.hpp"

#include <cmath>
#include <cstdio>

#include "base/object.hpp"
#include "base/text.hpp"
#include "kz_core/enum_names.hpp"
#include "playback/player_service.hpp"
#include "ui/settings_kit/style.hpp"
#include "view/box.hpp"
#include "view/text.hpp"

namespace settings {

using view::View;

namespace {

constexpr base::Duration kAskDelay{400};
constexpr int kMostQuestions = 10;

/// A gain as "+3.2 dB", "−1.0 dB" or "0.0 dB".
std::string gainText(double db) {
  // The sign thresholds match the rounding to one decimal: 0.04 prints as "0.0 dB" with no sign,
  // 0.06 as "+0.1 dB".
  const char* sign = db >= 0.05 ? "+" : db <= -0.05 ? "\u2212" : "";
  double shown = std::fabs(db);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", shown);
  std::string digits = buffer;
  if (digits == "-0.0") digits = "0.0";
  return sign + digits + " dB";
}

}  // namespace

// Ignores ASCII case. Opus and MP3 return the shared labels, which streamNowText relies on when it
// compares a decoded name with the label asked for. A name that fits no rule comes back with a to
// z in capitals and its other bytes untouched.
std::string codecName(const std::string& name) {
  const std::string lower = base::text::asciiLower(name);
  for (const auto codec : {kz::StreamCodec::opus, kz::StreamCodec::mp3})
    if (lower == kz::nameOf(codec)) return std::string(kz::labelOf(codec));
  if (lower.starts_with("pcm_")) return "PCM";
  if (lower.starts_with("dsd_")) return "DSD";
  if (lower == "vorbis") return "Vorbis";
  if (lower == "wavpack") return "WavPack";
  if (lower == "wmav1" || lower == "wmav2" || lower == "wmapro" || lower == "wmalossless") return "WMA";
  std::string upper = name;
  for (auto& ch : upper)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return upper;
}

std::string streamNowText(const std::optional<kz::Track>& track,
                          const std::optional<std::pair<kz::StreamCodec, int>>& transcode,
                          const std::optional<std::string>& decoded) {
  if (!track) return "Nothing playing";
  std::optional<std::string> known;
  if (decoded) known = codecName(*decoded);
  if (!transcode) {
    const auto& codec = (*track)->codec;
    // The track's own codec stands in just for an untranscoded stream; a transcoded one may carry
    // another codec, so there the name has to come from the decoder.
    if (!known && codec && !codec->empty()) known = codecName(*codec);
    return known ? *known + " · the file as it is" : "The file as it is";
  }
  const std::string label(kz::labelOf(transcode->first));
  const std::string rate = std::to_string(transcode->second);
  if (known && *known != label) return *known + " · asked for " + label + " at " + rate + " kbps";
  return label + " · transcoded at " + rate + " kbps";
}

std::string levelingNowText(const LevelingNow& now) {
  if (!now.track) return "Nothing playing";
  if (!now.settings.on) return "Leveling is off";
  const auto& track = *now.track;
  std::optional<std::string> progress;
  // A total above 0 is needed for the division: 3 of 7 gives 42.86 and shows as "43%". Progress
  // stays empty outside album mode.
  if (now.settings.byAlbum && now.albumProgress && now.albumProgress->second > 0) {
    const auto [done, total] = *now.albumProgress;
    progress = std::to_string(static_cast<int>(std::lround(done * 100.0 / total))) + "%";
  }
  if (!now.appliedDb || !now.wantedDb) {
    if (progress) return "Analyzing the album, " + *progress;
    return now.measuringThis ? "Measuring its loudness\u2026" : "No loudness analysis for this track";
  }
  // Each mode names the other gain when its own is missing: track mode without a track gain says
  // "album gain", album mode without an album gain says "track gain".
  const bool byTrack = !now.settings.byAlbum ? track->gain.has_value() : !track->albumGain.has_value();
  std::string source = "album gain";
  if (byTrack) source = progress ? "track gain while the album is analyzed, " + *progress : "track gain";
  const double a = *now.appliedDb;
  const double b = *now.wantedDb;
  // Less gain applied than wanted, by enough to show at one decimal: 3.0 of 5.2 gives "+3.0 dB of
  // +5.2 dB".
  if (b - a >= 0.05) return gainText(a) + " of " + gainText(b) + " · " + source + ", as far as the volume allows";
  return gainText(a) + " · " + source;
}

std::string levelingNowOf(view::Context& context) {
  auto player = context.watchService<playback::PlayerService>();
  if (!player) return "Nothing playing";
  LevelingNow now{.settings = player->loudness()};
  if (auto entry = player->currentEntry()) {
    now.track = player->levelTrack(entry->track);
    const auto& album = player->measuringAlbum();
    // Progress of an album other than the playing track's is left out, and a track without an
    // album id gets none.
    if (album && (*now.track)->albumId && album->albumId == *(*now.track)->albumId)
      now.albumProgress = std::pair(album->done, album->total);
    now.measuringThis = player->measuringId() && *player->measuringId() == (*now.track)->id;
    now.appliedDb = player->currentGainDb();
    now.wantedDb = player->currentLevelDb();
  }
  return levelingNowText(now);
}

namespace {

class StreamNowState final : public view::State<StreamNowControl> {
 protected:
  void dispose() override { timer_.cancel(); }

  View build(view::Context& c) override {
    auto player = c.watchService<playback::PlayerService>();
    std::optional<playback::QueueEntry> entry = player ? player->currentEntry() : std::nullopt;
    // Has to run before the text is made: it clears decoded_, so a new entry is not drawn with the
    // codec of the one before.
    follow(player, entry);
    const auto text = streamNowText(entry ? std::optional(entry->track) : std::nullopt,
                                    player ? player->currentTranscode() : std::nullopt, decoded_);
    return view::Text{text,
                      kit::kitStyle(12.5, {.color = 0xFF9A9AA6}),
                      {.maxLines = 2, .ellipsis = true, .align = view::TextAlign::end}};
  }

 private:
  void follow(const std::shared_ptr<playback::PlayerService>& player,
              const std::optional<playback::QueueEntry>& entry) {
    const std::optional<std::int64_t> id = entry ? std::optional(entry->id) : std::nullopt;
    // Rebuilds for the same entry, including the one setState causes, stop here and do not restart
    // the questions.
    if (id == followed_ && started_) return;
    started_ = true;
    followed_ = id;
    decoded_.reset();
    misses_ = 0;
    timer_.cancel();
    if (id && player) askSoon(player);
  }

  void askSoon(std::weak_ptr<playback::PlayerService> player) {
    auto weak = base::weakFrom(this);
    // The weak references let a waiting timer keep neither the state nor the player alive.
    // followed_ holds a value when this fires, since follow cancels the timer before it leaves the
    // entry empty.
    timer_ = base::after(kAskDelay, [weak, player] {
      auto held = weak.lock();
      auto service = player.lock();
      if (held && service && held->mounted()) base::spawn(held->ask(service, *held->followed_));
    });
  }

  base::Task<> ask(std::shared_ptr<playback::PlayerService> player, std::int64_t id) {
    auto name = co_await player->decodedCodec();
    // Playback may move on during the await; the answer then belongs to another entry and is
    // dropped.
    if (!mounted() || followed_ != id) co_return;
    if (name) {
      setState([&] { decoded_ = std::move(name); });
      co_return;
    }
    // The tenth miss ends the questions for this entry, and the line keeps its text without a
    // decoded codec.
    if (++misses_ < kMostQuestions) askSoon(player);
  }

  bool started_ = false;
  std::optional<std::int64_t> followed_;
  std::optional<std::string> decoded_;
  int misses_ = 0;
  base::Timer timer_;
};

}  // namespace

std::shared_ptr<view::StateBase> StreamNowControl::createState() const { return std::make_shared<StreamNowState>(); }

}  // namespace settings
