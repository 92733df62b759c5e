/*
 * Runs the render view from the first wanted size to close(). want() spawns start(), which creates
 * the view and then spawns load(); each change the library announces leads through onPresets() to
 * load() again. tick() hands the view one stretch of sound per frame and reads its answers in
 * checkRenderer(), which may mark a preset as failed and move on. The coroutines share flags with
 * the frame code: loading_ keeps loads from overlapping, and disposed_ is checked after waits
 * because close() can run in between.
 */
#include "visualizer/milkdrop_driver.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/worker.hpp"

namespace visualizer {

namespace {

/// A sixtieth of a second of stereo silence, sent while nothing plays.
constexpr std::size_t kSilence = 1'470;
constexpr double kFirstWindow = 1.0 / 60;
constexpr double kLookAhead = 0.08;

/// Whether a file reads as a preset's text: no NUL byte, and at least one "name=value" line. A file that does not
/// is loaded with a hard cut, so that the renderer judges what it draws on its own: blended in after another preset,
/// it would keep moving the remains of that one's picture and never be seen to draw nothing.
bool readsAsPreset(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  for (std::size_t from = 0; from < text.size();) {
    auto end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    auto line = text.substr(from, end - from);
    from = end + 1;
    const auto isName = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && isName(line[i])) ++i;
    // A name must not start with a digit, so "2x=1" does not count while "  zoom = 1" does; a line
    // such as "[part]" has no name and is passed over.
    if (i == start || std::isdigit(static_cast<unsigned char>(line[start]))) continue;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '=') return true;
  }
  return false;
}

/// Rounded half away from zero, lowest bit cleared, at least 2.
int evenSide(double v) { return std::max(2, static_cast<int>(std::lround(v)) & ~1); }

}  // namespace

// The cap is on the area, so the square root of the ratio scales both sides alike. 1920 × 1080 at
// ratio 1 is 2,073,600 pixels: 921,600 over that is 0.444, its root 0.667, and the result 1280 ×
// 720. The inner maximum keeps an empty space from dividing by zero; it comes out as 2 × 2.
std::pair<int, int> milkdropRenderSize(double width, double height, double ratio) {
  const double w = width * ratio;
  const double h = height * ratio;
  const double scale = std::min(1.0, std::sqrt(kMilkdropMostPixels / std::max(1.0, w * h)));
  return {evenSide(w * scale), evenSide(h * scale)};
}

MilkdropDriver::MilkdropDriver(std::shared_ptr<playback::PlayerService> player, const KestrunePresetview* channel,
                               eq::EqPcmStart start)
    : Live(std::move(player), nullptr, std::move(start), "milkdrop sound: "), channel_(channel) {}

void MilkdropDriver::appear(std::shared_ptr<MilkdropPresets> presets, bool autoNext, const eq::EqTickers& tickers) {
  autoNext_ = autoNext;
  presets_ = std::move(presets);
  if (presets_) {
    // Listening comes before the pick, so the pick's own notification reaches onPresets(). While
    // there is no view, load() returns at once, and start() loads the pick later.
    presetChanges_ = presets_->listen([this] { onPresets(); });
    if (presets_->scanned())
      presets_->shuffle();
    else
      base::spawn(shuffleAfterLoad(base::weakFrom(this), presets_));
  }
  following_ = true;
  if (!ticker_ && tickers) ticker_ = tickers([this](base::Duration elapsed) { tick(elapsed); });
  if (player_ && !playerChanges_) playerChanges_ = player_->listen([this] { wake(); });
  startTicker();
}

base::Task<> MilkdropDriver::shuffleAfterLoad(std::weak_ptr<MilkdropDriver> weak,
                                              std::shared_ptr<MilkdropPresets> presets) {
  co_await presets->listed();
  auto held = weak.lock();
  if (!held || held->disposed_) co_return;
  presets->shuffle();
}

void MilkdropDriver::wake() { startTicker(); }

void MilkdropDriver::setPresets(std::shared_ptr<MilkdropPresets> presets) {
  if (presets == presets_) return;
  presets_ = std::move(presets);
  presetChanges_ = presets_ ? presets_->listen([this] { onPresets(); }) : base::Subscription();
  onPresets();
}

void MilkdropDriver::setAutoNext(bool on) {
  // Only a turn from off to on restarts the count. Without this, a preset already on for 50 s
  // would be replaced on the next tick.
  if (on && !autoNext_) switchedAt_ = now_;
  autoNext_ = on;
}

void MilkdropDriver::onPresets() {
  if (disposed_) return;
  notifyListeners();
  base::spawn(load());
}

// A size that comes while start() is under way is only stored; start() compares it with the one it
// used and resizes if they differ. Once the view exists, each new size sets the timer anew.
void MilkdropDriver::want(int width, int height) {
  const std::pair<int, int> size{width, height};
  if (disposed_ || wanted_ == size) return;
  wanted_ = size;
  if (view_) {
    resizeTimer_ = base::after(kResizeDelay, [this] {
      if (view_ && wanted_) view_->resize(wanted_->first, wanted_->second);
    });
  } else if (!starting_) {
    base::spawn(start());
  }
}

base::Task<> MilkdropDriver::start() {
  starting_ = true;
  const auto [w, h] = *wanted_;
  try {
    std::optional<std::string> textures;
    if (presets_) {
      co_await presets_->listed();
      textures = presets_->textures();
    }
    auto made = Presetview::create(channel_, w, h, textures);
    // close() may have run during the wait, when view_ was still empty, so the new view has to be
    // disposed of here.
    if (disposed_) {
      made->dispose();
      starting_ = false;
      co_return;
    }
    view_ = std::move(made);
    notifyListeners();
    if (wanted_ && *wanted_ != std::pair(w, h)) view_->resize(wanted_->first, wanted_->second);
    base::spawn(load());
  } catch (const PresetviewMissing&) {
    if (!disposed_) setProblem("MilkDrop is not available on this system yet.");
  } catch (const std::exception& error) {
    if (!disposed_) setProblem(std::string("MilkDrop could not start: ") + error.what());
  }
  starting_ = false;
}

void MilkdropDriver::setProblem(std::string text) {
  problem_ = std::move(text);
  notifyListeners();
}

// One call at a time works through the loop; a second returns on loading_. That loses no change,
// because current() is compared with showing_ again after each load: if B becomes current while A
// is being read, A is still sent and the next round sends B.
base::Task<> MilkdropDriver::load() {
  for (;;) {
    if (disposed_ || !view_ || !presets_ || loading_) co_return;
    const auto current = presets_->current();
    if (!current || current == showing_) co_return;
    loading_ = true;
    showing_ = current;
    const auto& preset = *current;
    std::optional<std::string> bytes;
    try {
      bytes = co_await base::runInWorker([path = preset.path] { return base::readFile(path); });
    } catch (const std::exception& error) {
      if (!disposed_) {
        base::log("milkdrop preset: {}", error.what());
        presets_->failed(preset);
        cut_ = true;
        presets_->next();
      }
    }
    if (disposed_) {
      loading_ = false;
      co_return;
    }
    if (bytes) {
      try {
        // cut_ is true for the first load and after a failure, when there is no good picture to
        // blend from.
        const bool smooth = !cut_ && readsAsPreset(*bytes);
        const auto request =
            view_->loadPreset(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), smooth);
        requests_.emplace_back(request, preset);
        cut_ = false;
        switchedAt_ = now_;
      } catch (...) {
        loading_ = false;
        throw;
      }
    }
    loading_ = false;
    // The user or the library may have moved on meanwhile: load again until what shows is current.
  }
}

void MilkdropDriver::tick(base::Duration elapsed) {
  now_ = elapsed;
  if (!view_) return;
  if (!revealDue_ && elapsed >= kRevealNotBefore && view_->loaded() != 0) {
    revealDue_ = true;
    notifyListeners();
  }
  if (player_) followTrack();
  if (trackId_ != lastTrack_) {
    lastTrack_ = trackId_;
    readEnd_.reset();
  }
  sendSound();
  if (autoNext_ && showing_ && presets_ && elapsed - switchedAt_ > kAutoNextAfter) {
    // Set here as well as in load(), because the file is read on a worker: ticks that come before
    // the load is sent would otherwise each ask for another preset.
    switchedAt_ = elapsed;
    presets_->next();
  }
}

void MilkdropDriver::sendSound() {
  std::vector<float> samples;
  if (!player_ || !player_->playing() || !pcm_) {
    samples.assign(kSilence, 0.0f);
    readEnd_.reset();
  } else {
    const double b = std::chrono::duration<double>(player_->positionNow()).count() + kLookAhead;
    double from = readEnd_.value_or(b - kFirstWindow);
    // Windows join end to end: after a read up to 10.080 s, a position of 10.017 s gives b =
    // 10.097 and reads 10.080 to 10.097. A step back or a jump of more than kMostGap, such as a
    // seek to 42 s, reads only the last sixtieth, 42.063 to 42.080.
    if (!readEnd_ || b < *readEnd_ || b - *readEnd_ > kMostGap) from = b - kFirstWindow;
    samples = pcm_->read(from, b);
    readEnd_ = b;
  }
  try {
    view_->addPcm(samples);
    framesSent_ += static_cast<std::int64_t>(samples.size() / 2);
  } catch (const std::exception& error) {
    base::log("milkdrop: {}", error.what());
    return;
  }
  checkRenderer();
}

void MilkdropDriver::checkRenderer() {
  if (disposed_ || !view_) return;
  if (view_->error() && !problem_) setProblem("MilkDrop stopped: " + *view_->error());
  const auto loaded = view_->loaded();
  if (loaded == 0 || requests_.empty()) return;
  // The sign carries the verdict and the size the request's number. With requests 4 and 5 waiting,
  // −4 marks the preset of 4 and drops that entry while 5 stays.
  const auto answered = loaded < 0 ? -loaded : loaded;
  std::optional<MilkdropPreset> failed;
  for (const auto& [request, preset] : requests_)
    if (loaded < 0 && request == answered) failed = preset;
  // Loads before the one answered are settled; the answered one may still be judged a failure, so it stays until a
  // later one answers or it fails.
  std::erase_if(requests_, [answered, loaded](const auto& entry) {
    return entry.first < answered || (loaded < 0 && entry.first == answered);
  });
  if (!failed || !presets_) return;
  base::log("milkdrop preset failed: {}", view_->loadError().value_or("no reason given"));
  presets_->failed(*failed);
  cut_ = true;
  // Moves on only if the failed preset is still the current one; the user may have gone to another
  // since.
  if (presets_->current() == failed) presets_->next();
}

void MilkdropDriver::close() {
  if (disposed_) return;
  disposed_ = true;
  presetChanges_.reset();
  resizeTimer_.cancel();
  Live::dispose();
  if (view_) view_->dispose();
}

}  // namespace visualizer
