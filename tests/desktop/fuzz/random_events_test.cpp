/*
 * Exercises the text form of events and the seeded source that draws them, with no window or
 * program running. One test parses handwritten lines, good and bad; the other draws a long run,
 * compares it with a twin source of the same seed and reads each drawn line back. Both sources
 * must be asked once per step with the same target, or their random states fall out of step. A
 * drawn renderer event is fed back into the target, so it shapes the next draw.
 */
#include "desktop/fuzz/random_events.hpp"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace fuzz {
namespace {

TEST(EventLineTest, ReadsTheLinesARunWritesAndNothingElse) {
  struct Case {
    const char* line = "";
    std::optional<std::vector<std::string>> read;  // the kind, then its arguments; none when refused
  };
  // One space ends the kind and the rest is the text, so "type" with three spaces after it reads
  // as a text of two spaces. "Ada Lane" stays one argument, while the numbers of a drag are split
  // into four.
  const Case cases[] = {
      {"click 1 20 30  # push button Play", {{"click", "1", "20", "30"}}},
      {"drag 1 2 3 4", {{"drag", "1", "2", "3", "4"}}},
      {"key ctrl+alt+shift+v  # opens a window", {{"key", "ctrl+alt+shift+v"}}},
      {"type Ada Lane", {{"type", "Ada Lane"}}},
      {"type   ", {{"type", "  "}}},
      {"renderer stop", {{"renderer", "stop"}}},
      {"renderer start", {{"renderer", "start"}}},
      {"close manager", {{"close", "manager"}}},
      {"close destroy", {{"close", "destroy"}}},
      {"server stop", {{"server", "stop"}}},
      {"folder back", {{"folder", "back"}}},
      {"renderer pause", std::nullopt},
      {"close", std::nullopt},
      {"close manager now", std::nullopt},
      {"folder elsewhere", std::nullopt},
      {"click 1 20", std::nullopt},
      {"wave 1", std::nullopt},
      {"", std::nullopt},
      {"# only a comment", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto event = Event::parse(c.line);
    // Past this check either both sides hold a value or neither does, which is what lets `*c.read`
    // be dereferenced below.
    ASSERT_EQ(event.has_value(), c.read.has_value()) << c.line;
    if (!event) continue;
    std::vector<std::string> read = {event->kind};
    read.insert(read.end(), event->args.begin(), event->args.end());
    EXPECT_EQ(read, *c.read) << c.line;
  }
}

TEST(EventSourceTest, EveryKindItDrawsReadsBackAsDrawnAndASeedRepeatsItsRun) {
  Target target{.width = 800, .height = 600};
  target.controls = {{"push button", "Pop out", 10, 10, 20, 20},
                     {"push button", "Play", 100, 10, 30, 30},
                     {"menu item", "Open in its own window", 10, 200, 200, 24}};
  target.renderers = true;
  EventSource first(38), second(38);
  std::map<std::string, int> kinds;
  std::set<std::string> keys;
  for (int i = 0; i < 20'000; ++i) {
    const auto event = first.next(target);
    const auto line = event.text();
    ASSERT_EQ(second.next(target).text(), line);
    const auto read = Event::parse(line);
    ASSERT_TRUE(read) << line;
    EXPECT_EQ(read->kind, event.kind) << line;
    EXPECT_EQ(read->args, event.args) << line;
    ++kinds[event.kind];
    if (event.kind == "key") keys.insert(event.args[0]);
    // Counted besides the event's own kind, so that the check below also proves that controls
    // opening a second window get aimed at.
    if (event.note == "push button Pop out" || event.note == "menu item Open in its own window") ++kinds["opener"];
    // Speakers come and go in turn, as the driver says they are.
    if (event.kind == "renderer") target.rendererStopped = event.args[0] == "stop";
  }
  // A kind that was never drawn is added by `operator[]` with a count of 0, and so fails here by
  // name.
  for (const char* kind :
       {"click", "double", "drag", "key", "type", "resize", "folder", "server", "renderer", "close", "wait", "opener"})
    EXPECT_GT(kinds[kind], 0) << kind;
  // The second windows' shortcuts: mini player, tunnel, the equalizer's redo and a band's width.
  for (const char* key : {"ctrl+shift+p", "ctrl+alt+shift+v", "ctrl+y", "bracketleft", "XF86AudioNext"})
    EXPECT_TRUE(keys.contains(key)) << key;

  // With no speakers on the network none are stopped.
  target.renderers = false;
  // `rendererStopped` stays as the loop left it, so `renderers` alone has to rule the kind out.
  EventSource none(7);
  for (int i = 0; i < 5'000; ++i) ASSERT_NE(none.next(target).kind, "renderer");
}

}  // namespace
}  // namespace fuzz
