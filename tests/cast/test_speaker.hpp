// A speaker of the tests' own, behind the speaker contract: it records every command, answers readings the test
// sets, and refuses what the test tells it to. Files made ready by a stand-in host whose preparations the test
// may hold back.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/async.hpp"
#include "base/completer.hpp"
#include "base/json.hpp"
#include "cast/cast_controller.hpp"
#include "cast/cast_session.hpp"

namespace cast::testing {

// The methods here are plain functions, not coroutines, so a refusal or failure is thrown from the
// call itself, before any task exists. Code that calls and awaits in one expression sees no
// difference, but code that keeps the task to await later must expect the throw at the call.
class TestSpeaker : public CastSpeaker {
 public:
  base::Task<> setTrack(CastLoad load) override { return record("setTrack " + load.url); }
  // The refusal comes before the record, so a refused call leaves no entry in commands. An empty
  // load is logged as "setNext none".
  base::Task<> setNext(std::optional<CastLoad> load) override {
    if (refuseNext) throw CastRefused("no next track here");
    return record("setNext " + (load ? load->url : std::string("none")));
  }
  base::Task<> play() override { return record("play"); }
  base::Task<> pause() override { return record("pause"); }
  base::Task<> stop() override { return record("stop"); }
  base::Task<> seek(base::Duration position) override {
    // Logged before the refusal is decided, so refused attempts can be counted too: with
    // refusedSeeks at 2, three seeks leave three entries and the third one succeeds.
    commands.push_back(fmt::format("seek {}", position.count()));
    if (refusedSeeks > 0) {
      --refusedSeeks;
      throw CastRefused("not yet");
    }
    return base::completed();
  }
  base::Task<CastReading> read() override {
    // Counted first, so failed readings are included. The untrusted check comes before failReads,
    // which therefore does not run down while untrusted is set.
    ++readings;
    if (untrusted) throw CastUntrusted("the test's speaker");
    if (failReads > 0) {
      --failReads;
      throw std::runtime_error("no answer");
    }
    return base::completed(reading);
  }
  base::Task<int> volume() override { return base::completed(level); }
  base::Task<> setVolume(int volume) override {
    commands.push_back(fmt::format("volume {}", volume));
    level = volume;
    // The command and the new level are already in place while the caller waits on the gate, so a
    // test can look at both before it completes the gate.
    return volumeGate ? volumeGate->task() : base::completed();
  }
  base::Task<> release() override { return record("release"); }
  void close() override { commands.push_back("close"); }

  std::vector<std::string> commands;
  CastReading reading;
  int refusedSeeks = 0;
  int failReads = 0;
  int readings = 0;
  // A lasting switch, unlike refusedSeeks and failReads, which count down to zero and then let
  // calls through.
  bool refuseNext = false;
  /// Every reading fails as a speaker presenting another key would.
  bool untrusted = false;
  int level = 50;
  std::optional<base::Completer<>> volumeGate;

 private:
  base::Task<> record(std::string command) {
    commands.push_back(std::move(command));
    return base::completed();
  }
};

/// Files made ready at once, or when the test lets a held item go; URLs name the item and the preparation.
class TestFiles : public CastFiles {
 public:
  base::Task<CastLoad> prepare(CastItem item) override {
    // One count runs over all items and rises for held preparations too, so preparing "a", "b" and
    // "a" again gives URLs ending in a/1, b/2 and a/3.
    ++prepared;
    CastLoad load{
        .item = item, .url = fmt::format("http://files/{}/{}", item.id, prepared), .contentType = "audio/flac"};
    if (auto held = holds.find(item.id); held != holds.end()) {
      // Copied out before the erase destroys the map's entry. Erasing makes the hold good for one
      // preparation, so the next one for the same item is ready at once.
      auto gate = held->second;
      holds.erase(held);
      return later(gate, load);
    }
    return base::completed(load);
  }
  base::Task<bool> reached(base::Duration) override { return base::completed(reachable); }
  void keepOnly(const std::vector<CastLoad>& loads) override {
    std::string kept;
    // Ids are joined with commas, as in "a,b". An empty list still adds an empty string, so the
    // call itself stays visible in keeps.
    for (const auto& load : loads) kept += (kept.empty() ? "" : ",") + load.item.id;
    keeps.push_back(kept);
  }
  base::Task<> close() override {
    closed = true;
    return base::completed();
  }

  /// Holds the next preparation of the item until the completer completes.
  base::Completer<> hold(const std::string& id) {
    base::Completer<> gate;
    // A second hold on the same id before any preparation replaces the first, whose completer then
    // releases nothing.
    holds[id] = gate;
    return gate;
  }

  int prepared = 0;
  bool reachable = true;
  bool closed = false;
  std::vector<std::string> keeps;

 private:
  // Both parameters are taken by value because the coroutine outlives the call to prepare: its
  // frame keeps its own gate and load while suspended.
  static base::Task<CastLoad> later(base::Completer<> gate, CastLoad load) {
    co_await gate.task();
    co_return load;
  }
  std::map<std::string, base::Completer<>> holds;
};

/// A target that opens the tests' own speaker.
class TestTarget : public CastTarget {
 public:
  TestTarget(std::string id, std::string name, std::string host, std::optional<std::string> brand = std::nullopt,
             SpeakerKind kind = SpeakerKind::speaker, std::string maker = "Test")
      : id_(id), name_(name), host_(host), brand_(std::move(brand)), kind_(kind), maker_(std::move(maker)) {}
  std::string id() const override { return id_; }
  std::string name() const override { return name_; }
  std::string host() const override { return host_; }
  int port() const override { return 1400; }
  std::string maker() const override { return maker_; }
  std::optional<std::string> brand() const override { return brand_; }
  SpeakerKind kind() const override { return kind_; }
  CastAbility ability() const override { return {.flac = "audio/flac"}; }
  // Hands out the same speaker at every open, so a test can set it up beforehand, and commands
  // from successive sessions gather in one list.
  std::shared_ptr<CastSpeaker> open() const override { return speaker; }
  base::Json toJson() const override {
    // Brand, kind and maker are not written, so a target read back by readTest has the
    // constructor's defaults for them and a fresh speaker of its own.
    return base::Json{{"type", "test"}, {"id", id_}, {"name", name_}, {"host", host_}};
  }
  std::shared_ptr<TestSpeaker> speaker = std::make_shared<TestSpeaker>();

 private:
  std::string id_, name_, host_;
  std::optional<std::string> brand_;
  SpeakerKind kind_;
  std::string maker_;
};

inline std::shared_ptr<CastTarget> readTest(const base::Json& object) {
  return std::make_shared<TestTarget>(object.at("id").get<std::string>(), object.at("name").get<std::string>(),
                                      object.at("host").get<std::string>());
}

/// The playback engine's side of a cast: a session started at once, and every stop recorded.
class TestPlayback : public CastPlayback {
 public:
  bool holdsBook() const override { return book; }
  base::Task<> castTo(CastSessionOpener opener) override {
    // The hooks are inert: following offers no next item, and advanced completes without doing
    // anything.
    session = opener(CastSessionHooks{.following = [] { return std::optional<CastItem>(); },
                                      .advanced = [](CastItem) { return base::completed(); },
                                      .changed = [] {}});
    session->start();
    casting_ = true;
    return base::completed();
  }
  bool casting() const override { return casting_; }
  bool castConnecting() const override { return false; }
  base::Task<> stopCasting(bool resume, bool ended) override {
    stops.push_back(fmt::format("resume {} ended {}", resume, ended));
    // Cleared before the session's end is awaited, so casting() is already false while that task
    // runs. With ended true the session is not ended again.
    casting_ = false;
    if (session && !ended) return session->end();
    return base::completed();
  }
  base::Task<> refreshCastVolume() override { return base::completed(); }
  // Only stored: a test calls bookPlays itself to act as a book that starts playing.
  void setOnBookPlays(std::function<void()> hook) override { bookPlays = std::move(hook); }

  bool book = false;
  bool casting_ = false;
  std::shared_ptr<CastSession> session;
  std::vector<std::string> stops;
  std::function<void()> bookPlays;
};

}  // namespace cast::testing
