// The render plug-in on Mesa's software renderer, no window or graphics processor: stock presets fed with sound,
// loads judged, frames held by their readers, resizes and the context's failure.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/clock.hpp"
#include "base/files.hpp"
#include "plugins/presetview/render_fixture.hpp"

namespace presetview::testing {
namespace {

using namespace std::chrono_literals;

/// Runs the loop until a condition holds, failing the test when it does not within the time given.
void await(const std::function<bool()>& done, base::Duration limit = 20s) { ASSERT_TRUE(base::runUntil(done, limit)); }

/// Runs the loop until `marks` has grown by `n`.
void awaitMarks(const Marks& marks, int n) {
  // The goal is counted from the present count, not from zero: with 5 marks already in and n = 10,
  // the wait ends at 15, so marks that came before the call don't satisfy it.
  const int until = marks.count + n;
  // A timeout fails the test fatally, but ASSERT_TRUE returns only from await, so the calling test
  // goes on to its next line and may report further failures that follow from this one.
  await([&] { return marks.count >= until; });
}

TEST(PresetviewChannelTest, AnswersItsDefaultsAndErrorsForViewsThatAreGone) {
  // Stale values, which the defaults replace.
  KestrunePresetviewCreate args{.width = 1, .height = 1, .texturePath = "stale", .fps = 1};
  channel().createDefaults(&args);
  EXPECT_EQ(args.width, 640);
  EXPECT_EQ(args.height, 360);
  EXPECT_EQ(args.fps, 60);
  EXPECT_DOUBLE_EQ(args.transition, 3.0);
  EXPECT_EQ(args.texturePath, nullptr);

  Marks marks;
  // The view keeps the pointer to count its marks, so Marks is declared first and the view is
  // disposed before it goes out of scope. The other tests keep the same order.
  const std::int64_t id = makeView(&marks);
  KestrunePresetviewFrame frame{};
  // Both readers answer OK before anything is drawn, but differently: snapshot leaves the pixels
  // null, while takeFrame hands over one real pixel, which has to be released like any other
  // frame.
  ASSERT_EQ(channel().snapshot(id, &frame), KESTRUNE_PRESETVIEW_OK);
  EXPECT_EQ(frame.pixels, nullptr) << "no snapshot before the first frame";
  ASSERT_EQ(channel().takeFrame(id, &frame), KESTRUNE_PRESETVIEW_OK);
  ASSERT_EQ(frame.width * frame.height, 1u) << "the texture shows black before the first frame";
  // Read as a 32-bit word, the pixel has its alpha in the top byte: 0xFF there and zero in the
  // other three is opaque black.
  EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(frame.pixels), 0xFF000000u);
  channel().releaseFrame(&frame);
  std::int64_t request = 0;
  EXPECT_EQ(channel().loadPreset(id, nullptr, 0, 1, &request), KESTRUNE_PRESETVIEW_BAD_ARGS);
  EXPECT_STREQ(channel().errorCode(KESTRUNE_PRESETVIEW_BAD_ARGS), "bad-args");
  EXPECT_STREQ(channel().errorMessage(KESTRUNE_PRESETVIEW_BAD_ARGS), "data");
  KestrunePresetviewState state{};
  // No samples is a valid call, unlike a load without data: it feeds nothing and just fills in the
  // state, which makes it a way to poll a view.
  ASSERT_EQ(channel().addPcm(id, nullptr, 0, &state), KESTRUNE_PRESETVIEW_OK);
  EXPECT_EQ(state.loaded, 0) << "the refused load never counts";

  ASSERT_EQ(channel().dispose(id), KESTRUNE_PRESETVIEW_OK);
  EXPECT_EQ(channel().addPcm(id, nullptr, 0, &state), KESTRUNE_PRESETVIEW_NO_VIEW);
  EXPECT_EQ(channel().loadPreset(id, frame.pixels, 0, 1, &request), KESTRUNE_PRESETVIEW_NO_VIEW);
  EXPECT_EQ(channel().snapshot(id, &frame), KESTRUNE_PRESETVIEW_NO_VIEW);
  EXPECT_EQ(channel().takeFrame(id, &frame), KESTRUNE_PRESETVIEW_NO_VIEW);
  EXPECT_EQ(channel().resize(id, 2, 2), KESTRUNE_PRESETVIEW_NO_VIEW);
  // A second dispose must answer with an error rather than touch the view that has gone, and -1
  // takes the same path as an id that was once valid.
  EXPECT_EQ(channel().dispose(id), KESTRUNE_PRESETVIEW_NO_VIEW);
  EXPECT_EQ(channel().dispose(-1), KESTRUNE_PRESETVIEW_NO_VIEW);
  EXPECT_STREQ(channel().errorCode(KESTRUNE_PRESETVIEW_NO_VIEW), "no-view");
  EXPECT_STREQ(channel().errorMessage(KESTRUNE_PRESETVIEW_NO_VIEW), "no such view");
}

TEST(PresetviewRenderTest, AStockPresetFollowsTheSoundWithOpaqueFrames) {
  Marks marks;
  const std::int64_t id = makeView(&marks);
  Feeder feeder(id);
  // Loads are numbered from 1 within each view. The state later shows the number when the load
  // succeeded and its negative when it failed, so 1 becomes 1 or -1 and a second load 2 or -2.
  EXPECT_EQ(load(id, stockPreset()), 1);
  await([&] { return feeder.state.loaded == 1; });
  awaitMarks(marks, 60);
  const Picture loud = snapshot(id);
  ASSERT_EQ(loud.width, 640u);
  ASSERT_EQ(loud.height, 360u);
  for (std::uint32_t px : loud.pixels) ASSERT_EQ(px >> 24, 0xFFu) << "every alpha is 255";
  // Frames keep changing with the sound (a slow machine may hand over a few alike first).
  double changed = 0;
  await([&] {
    // The largest difference so far is kept, so a timeout lets the check after the wait report how
    // close the picture came to the 0.1 needed.
    changed = std::max(changed, difference(loud, snapshot(id)));
    return changed > 0.1;
  });
  EXPECT_GT(changed, 0.1) << "frames keep changing with the sound";

  feeder.loud = false;
  const auto quietFrom = std::chrono::steady_clock::now();
  // The two seconds are spent running the loop rather than sleeping, so that the feeder goes on
  // delivering silence. Without samples the view would stop rendering, and the picture compared
  // below would still be a loud one.
  await([&] { return std::chrono::steady_clock::now() - quietFrom > 2s && marks.count > 0; });
  const Picture quiet = snapshot(id);
  EXPECT_GT(difference(loud, quiet), 8.0) << "silence looks clearly unlike loud sound";
  EXPECT_GT(feeder.state.loaded, 0) << "a preset that drew something is not judged failed in silence";
  channel().dispose(id);
}

TEST(PresetviewRenderTest, ItsWorkingFolderIsNamedByTheProcessInTheProgramsPrivateFolderAndGoesWithTheView) {
  // Named so that a start of the program after a kill removes it (the process id tells a copy that has ended).
  const auto ours = [] {
    std::vector<std::filesystem::path> found;
    // The dash after the process id ends the number: without it, process 12 would also count the
    // folders of process 123.
    const std::string prefix = std::string(view::embed::kPresetviewWorkPrefix) + std::to_string(::getpid()) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(base::privateTempDir()))
      if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    return found;
  };
  // The library is opened only to learn whether it is installed and is closed again at once.
  // RTLD_LOCAL keeps its symbols from being used to resolve those of libraries loaded later.
  if (void* newer = dlopen("libprojectM-4.so.4", RTLD_LAZY | RTLD_LOCAL)) {
    dlclose(newer);
    GTEST_SKIP() << "projectM 4 loads presets from memory, with no folder";
  }
  Marks marks;
  const std::int64_t id = makeView(&marks, 160, 90);
  Feeder feeder(id);
  load(id, stockPreset());
  await([&] { return feeder.state.loaded == 1; });
  // The count covers the whole process, so a folder left by an earlier test in the same run would
  // fail this as well.
  EXPECT_EQ(ours().size(), 1u);
  channel().dispose(id);
  // The loop doesn't run between dispose and this check, so the folder must be gone by the time
  // dispose returns.
  EXPECT_TRUE(ours().empty());
}

/// The brightest of the colour channels of the pixel at (x, y), 0 to 255.
int lightAt(const Picture& p, std::uint32_t x, std::uint32_t y) {
  // Rows lie one after another without padding: in a picture 640 wide, (320, 90) is at 90 * 640 +
  // 320 = 57920. The top byte, alpha, is left out of the maximum, since at 255 it would hide the
  // colours.
  const std::uint32_t px = p.pixels[static_cast<std::size_t>(y) * p.width + x];
  return std::max({(px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF});
}

TEST(PresetviewRenderTest, OurOwnPresetKeepsItsWaveAndItsTrailsInsideItsFrame) {
  const char* source = std::getenv("KESTRUNE_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::filesystem::path(source) / "data/assets/milkdrop/Kestrune - Lock.milk", std::ios::binary);
  // A file that can't be opened reads as an empty vector, which the assertion below turns into a
  // clear failure instead of a refused load.
  const std::vector<std::uint8_t> preset{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(preset.empty());
  Marks marks;
  const std::int64_t id = makeView(&marks);
  Feeder feeder(id);
  EXPECT_EQ(load(id, preset), 1);
  await([&] { return feeder.state.loaded == 1; });
  awaitMarks(marks, 120);
  const Picture p = snapshot(id);
  ASSERT_EQ(p.width, 640u);
  // The frame lies 1.5 % in from each side; beyond it, in the outermost columns, the picture stays dark while the
  // wave lights the middle rows (a wave drawn across the frame lit them at over 150).
  int middle = 0, edge = 0;
  // At 360 rows this scans rows 90 to 269. The frame's inset of 1.5 % is 9.6 pixels at a width of
  // 640, so columns 0 and 639 lie well outside it, while column 320 crosses the wave.
  for (std::uint32_t y = p.height / 4; y < p.height * 3 / 4; ++y) {
    middle = std::max(middle, lightAt(p, p.width / 2, y));
    for (std::uint32_t x : {0u, p.width - 1}) edge = std::max(edge, lightAt(p, x, y));
  }
  EXPECT_GT(middle, 60) << "the wave shows";
  EXPECT_LT(edge, 60) << "the wave reaches past the frame";
  channel().dispose(id);
}

TEST(PresetviewRenderTest, TwoQuickLoadsAnswerOneAndTwoAndTheSecondShows) {
  Marks marks;
  const std::int64_t id = makeView(&marks);
  EXPECT_EQ(load(id, stockPreset()), 1);
  // The second load is asked for before the loop has run, so the first may not have been judged
  // yet. The wait below is for 2 and doesn't require that 1 was ever seen.
  EXPECT_EQ(load(id, stockPreset("presets_milkdrop/Aderrasi - Airs.milk")), 2);
  Feeder feeder(id);
  await([&] { return feeder.state.loaded == 2; });
  awaitMarks(marks, 5);
  EXPECT_GT(brightness(snapshot(id)), 1.0);
  EXPECT_EQ(feeder.state.loadError, nullptr);
  channel().dispose(id);
}

TEST(PresetviewRenderTest, JunkAndBlankPresetsFailWithAReason) {
  std::vector<std::uint8_t> junk(4096);
  // The upper bound is exclusive, so the bytes run from 0 to 255. They differ from run to run, and
  // the test relies on no particular content.
  for (auto& b : junk) b = static_cast<std::uint8_t>(g_random_int_range(0, 256));
  for (const auto& preset : {junk, blankPreset()}) {
    Marks marks;
    // A new view for each preset starts the numbering again, which is why both rounds expect load
    // 1 and the failure -1.
    const std::int64_t id = makeView(&marks);
    Feeder feeder(id);
    EXPECT_EQ(load(id, preset), 1);
    await([&] { return feeder.state.loaded == -1; });
    ASSERT_NE(feeder.state.loadError, nullptr);
    EXPECT_STRNE(feeder.state.loadError, "");
    channel().dispose(id);
  }
}

TEST(PresetviewRenderTest, AFailedLoadAfterAGoodOneKeepsFramesFlowing) {
  Marks marks;
  const std::int64_t id = makeView(&marks);
  Feeder feeder(id);
  load(id, stockPreset());
  await([&] { return feeder.state.loaded == 1; });
  awaitMarks(marks, 10);
  EXPECT_EQ(load(id, blankPreset()), 2);
  await([&] { return feeder.state.loaded == -2; });
  EXPECT_STREQ(feeder.state.loadError, "the preset draws nothing");
  awaitMarks(marks, 10);  // frames still come after the failure
  channel().dispose(id);
}

TEST(PresetviewRenderTest, StopsRenderingWithoutSoundAndResumesWithIt) {
  Marks marks;
  const std::int64_t id = makeView(&marks);
  Feeder feeder(id);
  load(id, stockPreset());
  awaitMarks(marks, 10);
  feeder.feeding = false;
  // Quiet: no mark for half a second, which comes once rendering stopped 250 ms after the last samples.
  int seen = marks.count;
  auto lastMark = std::chrono::steady_clock::now();
  // Each new mark restarts the clock, so the wait ends only after 500 ms in a row without one,
  // twice the time after which rendering stops.
  await([&] {
    if (marks.count != seen) {
      seen = marks.count;
      lastMark = std::chrono::steady_clock::now();
    }
    return std::chrono::steady_clock::now() - lastMark > 500ms;
  });
  const Picture kept = snapshot(id);
  EXPECT_EQ(kept.width, 640u) << "the last frame stays";
  feeder.feeding = true;
  awaitMarks(marks, 5);
  EXPECT_NE(snapshot(id), kept);
  channel().dispose(id);
}

TEST(PresetviewRenderTest, AResizeShowsTheOldSizeUntilTheFirstNewFrame) {
  Marks marks;
  const std::int64_t id = makeView(&marks);
  Feeder feeder(id);
  load(id, stockPreset());
  awaitMarks(marks, 3);
  // The first resize asks for the size the view already has and the second follows at once, so
  // readers may see 640 by 360 or 320 by 180 but nothing in between.
  channel().resize(id, 640, 360);
  channel().resize(id, 320, 180);
  bool sawNew = false;
  std::size_t newBytes = 0;
  await([&] {
    KestrunePresetviewFrame frame{};
    channel().takeFrame(id, &frame);
    const bool isNew = frame.width == 320 && frame.height == 180;
    if (sawNew)
      EXPECT_TRUE(isNew) << "never back to the old size";
    else if (!isNew)
      EXPECT_TRUE(frame.width == 640 && frame.height == 360) << "a whole old frame until the first new one";
    if (isNew && !sawNew) newBytes = static_cast<std::size_t>(frame.width) * frame.height * 4;
    sawNew = sawNew || isNew;
    // Each pass takes a frame of its own and must give it back, or the loop would pile up held
    // frames.
    channel().releaseFrame(&frame);
    // Going on past 20 marks keeps the check running after the first new frame, where a late frame
    // of the old size would show up.
    return sawNew && marks.count > 20;
  });
  // 320 * 180 pixels of 4 bytes each are 230,400 bytes.
  EXPECT_EQ(newBytes, 230'400u);
  feeder.poll();
  EXPECT_GT(feeder.state.taken, 0);
  channel().dispose(id);
}

TEST(PresetviewRenderTest, AHeldFrameIsNeverWrittenWhileFramesGoOn) {
  Marks marks;
  const std::int64_t id = makeView(&marks);
  Feeder feeder(id);
  load(id, stockPreset());
  awaitMarks(marks, 5);
  KestrunePresetviewFrame held{};
  channel().takeFrame(id, &held);
  // The copy is made while the frame is held, at 4 bytes a pixel, and is what the held memory is
  // compared with at the end.
  const std::vector<std::uint8_t> copy(held.pixels, held.pixels + std::size_t{held.width} * held.height * 4);
  // Far more publishes than the three slots a frame once survived, a resize among them, and the view disposed.
  awaitMarks(marks, 20);
  channel().resize(id, 320, 180);
  await([&] { return snapshot(id).width == 320; });
  awaitMarks(marks, 10);
  channel().dispose(id);
  ASSERT_EQ(held.width, 640u);
  // The view is already disposed here, yet the pixels must still be readable: they belong to the
  // holder until releaseFrame, which also clears the hold.
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), held.pixels)) << "the held frame was written";
  channel().releaseFrame(&held);
  EXPECT_EQ(held.hold, nullptr);
}

TEST(PresetviewRenderTest, ABurstOfFramesBeforeTheLoopRunsMarksOnce) {
  Marks marks;
  const std::int64_t id = makeView(&marks);
  load(id, stockPreset());
  int clock = 0;
  // Without running the loop: the frames published meanwhile queue one mark.
  Picture last;
  int changes = 0;
  // The deadline is kept by hand because await would run the loop and deliver the marks that this
  // test wants to pile up. For the same reason the samples are pushed directly rather than by a
  // Feeder.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (changes < 3 && std::chrono::steady_clock::now() < until) {
    const auto samples = sound(true, clock);
    channel().addPcm(id, samples.data(), samples.size(), nullptr);
    const Picture now = snapshot(id);
    // The first picture counts as a change, since `last` starts empty. Three changes therefore
    // prove that at least three frames were published before the loop ran.
    if (!now.pixels.empty() && now != last) ++changes;
    last = now;
  }
  ASSERT_EQ(changes, 3);
  // FALSE makes each turn return rather than wait, so this handles what is already queued and then
  // stops.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(marks.count, 1);
  channel().dispose(id);
}

TEST(PresetviewRenderTest, ManyViewsMadeAndDisposedLeaveNothingBehind) {
  std::vector<KestrunePresetviewFrame> held;
  for (int round = 0; round < 4; ++round) {
    Marks marks;
    const std::int64_t a = makeView(&marks, 160, 90);
    const std::int64_t b = makeView(&marks, 160, 90);
    channel().dispose(a);  // at once, while its thread may still be making its context
    Feeder feeder(b);
    load(b, stockPreset());
    awaitMarks(marks, 2);
    KestrunePresetviewFrame frame{};
    channel().takeFrame(b, &frame);
    // The frame is kept beyond the view it came from, and all four are released only after the
    // last round.
    held.push_back(frame);
    channel().dispose(b);
    // Marks queued by the last pass find the view disposed and call nothing.
    const int after = marks.count;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(marks.count, after);
  }
  for (auto& frame : held) channel().releaseFrame(&frame);
}

TEST(PresetviewRenderTest, OpenGlTwoPointOneGivesTheContextError) {
  // A fresh process: the driver reads the override when it starts.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child passes only if it exits with 0 and its error output matches the pattern, so the
  // message is printed before leaving. std::_Exit ends it without running destructors or exit
  // handlers, as the view is still alive.
  EXPECT_EXIT(
      {
        setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
        Marks marks;
        const std::int64_t id = makeView(&marks);
        KestrunePresetviewState state{};
        base::runUntil([&] {
          // Polls without sound: the error must reach the state even though no preset was loaded
          // and no samples were fed.
          channel().addPcm(id, nullptr, 0, &state);
          return state.error != nullptr;
        });
        const std::string error = state.error ? state.error : "";
        std::fprintf(stderr, "%s\n", error.c_str());
        const bool ok = error.starts_with("no OpenGL 3.3 context (") && error.ends_with(")") &&
                        error.find("OpenGL 2.1") != std::string::npos;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "no OpenGL 3.3 context \\(.*OpenGL 2\\.1");
}

}  // namespace
}  // namespace presetview::testing
