/*
 * Measures the playing sound once a frame and paints it as bars or a line. On each tick the feed
 * follows the track, reads a stretch of sound through `read`, hands it to the level bars, the
 * trace or the spectrum as the inputs ask, steps the bars and notifies. `wake` starts the ticker
 * only during playback, and `tick` stops it once playback has ended and the bars rest. The view
 * state owns the feed, and its painters read the feed's current values when they draw.
 */
#include "ui/visualizer/spectrum_analyzer.hpp"

#include <chrono>

#include "eq/ui/eq_spectrum_view.hpp"
#include "ui/visualizer/analyzer_looks.hpp"
#include "view/paint.hpp"
#include "view/semantics.hpp"

namespace ui::visualizer {

double fallRateOf(AnalyzerSpeed speed) {
  switch (speed) {
    case AnalyzerSpeed::slow:
      return 1.0;
    case AnalyzerSpeed::medium:
      return 1.8;
    case AnalyzerSpeed::fast:
      return 3.2;
  }
  // Reached only by a value outside the enumerators; it counts as medium.
  return 1.8;
}

double holdSecondsOf(PeakHold peaks) {
  switch (peaks) {
    case PeakHold::off:
      return 0;
    case PeakHold::shortHold:
      return 0.15;
    case PeakHold::mediumHold:
      return 0.4;
    case PeakHold::longHold:
      return 1.2;
  }
  return 0.4;
}

// `spectrum_` takes its size from `inputs_`, which is declared before it and so already holds its
// defaults.
AnalyzerFeed::AnalyzerFeed(std::shared_ptr<playback::PlayerService> player, std::shared_ptr<eq::EqController> eq,
                           eq::EqPcmStart start)
    : Live(std::move(player), std::move(eq), std::move(start), "analyzer sound: "),
      spectrum_(std::make_unique<::visualizer::Spectrum>(inputs_.bands)) {
  // Only raises a flag; the next `read` fetches the new filters, so several changes between frames
  // cost one update.
  if (eq_) eqChanges_ = eq_->listen([this] { eqDirty_ = true; });
}

// A new band count replaces the spectrum, bars and all, and ends any reference taken from
// `spectrum()`. Other changes keep the falling bars.
void AnalyzerFeed::setInputs(const AnalyzerInputs& inputs) {
  if (inputs.bands != inputs_.bands) spectrum_ = std::make_unique<::visualizer::Spectrum>(inputs.bands);
  inputs_ = inputs;
}

void AnalyzerFeed::wake() {
  if (player_ && player_->playing()) startTicker();
}

// The window's reader holds its own copy of `pcm_`, so it is dropped along with the sound; the
// next `read` makes another.
void AnalyzerFeed::release() {
  window_.reset();
  Live::release();
}

// Needs `pcm_` to be set, which `tick` checks first. Without a chain request the window passes the
// decode unfiltered.
std::vector<float> AnalyzerFeed::read(double from, double to) {
  const auto request = inputs_.postEq && eq_ ? eq_->chainRequest() : std::nullopt;
  if (!window_) window_.emplace([pcm = pcm_](double a, double b) { return pcm->read(a, b); });
  if (!request) {
    window_->setChain(std::nullopt);
  } else if (!window_->filtered() || eqDirty_) {
    // A new tap starts from rest; an existing one is retuned in place.
    window_->setChain(request);
  }
  eqDirty_ = false;
  return window_->read(from, to);
}

void AnalyzerFeed::tick(base::Duration elapsed) {
  const double dt = stepOf(elapsed, 0);
  const auto before = trackId_;
  followTrack();
  // Meter readings and the end of the last read belong to the old track.
  if (trackId_ != before) {
    meters_.reset();
    readEnd_.reset();
  }
  spectrum_->silence();
  levelBars_.silence();
  trace_.silence();

  const bool playing = player_ && player_->playing();
  const bool measuring = playing && pcm_;
  if (measuring) {
    // The 80,000 µs are the 0.08 s of `kAnalyzerLookAhead`: a position of 2.00 s gives t = 2.08.
    const double t = static_cast<double>((player_->positionNow() + std::chrono::microseconds(80'000)).count()) / 1e6;
    if (inputs_.levels) {
      // Meters need every stretch once, so each read carries on where the last ended: from 2.08 to
      // 2.10, say. After a jump back or a gap above 0.25 s it takes just the last 1/60 s.
      const double from = readEnd_ && t >= *readEnd_ && t - *readEnd_ <= 0.25 ? *readEnd_ : t - 1.0 / 60;
      meters_.add(read(from, t));
      readEnd_ = t;
      levelBars_.measure(inputs_.rangeDb, meters_.reading(inputs_.meter, 0), meters_.reading(inputs_.meter, 1));
    } else {
      readEnd_.reset();
      // Half the spectrum's window in seconds, so that the samples lie evenly around t.
      const double half = spectrum_->size() / 2.0 / ::visualizer::Spectrum::kRate;
      const auto samples = read(t - half, t + half);
      if (inputs_.scope)
        trace_.measure(samples);
      else
        spectrum_->measure(samples);
    }
  } else {
    readEnd_.reset();
  }

  const double hold = holdSecondsOf(inputs_.peaks);
  spectrum_->fallPerSecond = fallRateOf(inputs_.speed);
  spectrum_->holdSeconds = hold;
  // While metering, the huge rate lets the bars drop straight to the reading; otherwise they sink
  // at a visible pace.
  levelBars_.fallPerSecond = measuring && inputs_.levels ? 1e6 : 1.8;
  levelBars_.holdSeconds = hold;
  spectrum_->step(dt);
  levelBars_.step(dt);
  ++frames_;
  notifyListeners();
  // Checked after notifying, so the resting frame is still painted.
  if (!playing && spectrum_->still() && levelBars_.still()) stopTicker();
}

namespace {

class SpectrumAnalyzerState final : public view::State<SpectrumAnalyzer> {
 protected:
  // Without a player there is no feed, and `build` gives an empty labelled view. Inputs are set
  // before following, so the first frame already uses them.
  void init() override {
    auto player = context().service<playback::PlayerService>();
    if (!player) return;
    feed_ = base::make<AnalyzerFeed>(player, context().service<eq::EqController>(), playback::TrackPcm::start);
    feed_->setInputs(view().inputs);
    feed_->follow(eq::ui::eqTickersOf(context()), true);
  }

  void updated(const SpectrumAnalyzer&) override {
    if (feed_) feed_->setInputs(view().inputs);
  }

  void dispose() override {
    if (feed_) feed_->dispose();
  }

  view::View build(view::Context&) override {
    const auto& in = view().inputs;
    const std::string label = in.levels ? "Level meters" : in.scope ? "Oscilloscope" : "Spectrum analyzer";
    if (!feed_) return view::Semantics{.label = label, .child = view::CustomPaint{}};
    // Held weakly: a painter that outlives the feed draws nothing.
    std::weak_ptr<AnalyzerFeed> feed = feed_;
    BarsLook look{.colors = colorsOn(in.colors),
                  .cap = in.peaks == PeakHold::off ? std::nullopt : std::optional(capOn(in.colors)),
                  .highlight = ledHighlightOn(in.colors),
                  .led = in.levels};
    std::function<void(view::Canvas&, view::Size)> painter;
    if (in.levels || !in.scope) {
      // Levels win over scope. The cast gives both branches of the choice their common base type.
      painter = [feed, look](view::Canvas& canvas, view::Size size) {
        if (auto f = feed.lock())
          paintBars(canvas, size,
                    look.led ? static_cast<const ::visualizer::MeterBars&>(f->levelBars()) : f->spectrum(), look);
      };
    } else {
      painter = [feed, colors = look.colors](view::Canvas& canvas, view::Size size) {
        if (auto f = feed.lock()) paintScope(canvas, size, f->trace(), colors);
      };
    }
    return view::Semantics{
        .label = label,
        .child = view::RepaintBoundary{.child = view::CustomPaint{.painter = std::move(painter), .repaint = feed_}}};
  }

 private:
  std::shared_ptr<AnalyzerFeed> feed_;
};

}  // namespace

std::shared_ptr<view::StateBase> SpectrumAnalyzer::createState() const {
  return std::make_shared<SpectrumAnalyzerState>();
}

}  // namespace ui::visualizer
