// A player service over a real libmpv player that plays in real time into no device, and tone files and books of
// them, made by ffmpeg, to queue.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "books/book.hpp"
#include "playback/player_service.hpp"
#include "player/bridge.hpp"
#include "player/library.hpp"
#include "support/fake_source.hpp"
#include "support/media_files.hpp"

namespace playback {

// Lets a plain test body use a coroutine's result: blocks until the task is done, with 60 seconds
// as the limit.
template <class T>
T await(base::Task<T> task) {
  return base::runSync(std::move(task), std::chrono::seconds(60));
}

// GoogleTest builds a new fixture object for each test, so bridge, service and source are not
// shared between tests. A test that needs other player settings can change them on bridge_ and put
// a new makeService result into service_.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player::ensureInitialized();
    // A parameterized test has a slash in its name, which gives nested directories;
    // create_directories makes both levels.
    dir_ = std::filesystem::temp_directory_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
    player::BridgeSettings settings;
    settings.title = "test";
    // Asked for here and not in a constructor, so that a derived fixture's override is the one
    // called.
    settings.options = outputOptions();
    settings.mpvProperties = {{"gapless-audio", "yes"}, {"cache-on-disk", "no"}};
    bridge_ = std::make_shared<player::PlayerBridge>(settings);
    service_ = makeService("main");
  }

  /// The libmpv output the players play into: real time into no device.
  virtual std::vector<std::pair<std::string, std::string>> outputOptions() const { return {{"ao", "null"}}; }

  void TearDown() override {
    // The service goes first, as it works on a player that the bridge then disposes of, along with
    // those of further makeService calls.
    service_.reset();
    await(bridge_->disposeAllPlayers());
  }

  std::shared_ptr<PlayerService> makeService(const std::string& id) {
    auto local = await(bridge_->createPlayer(id));
    auto service = base::make<PlayerService>(base::make<cast::CastablePlayer>(local));
    service->start();
    return service;
  }

  /// Tone tracks t1..tn of `seconds` each, made once per test.
  std::vector<kz::Track> tones(int count, double seconds = 20) {
    std::vector<kz::Track> out;
    for (int i = 1; i <= count; ++i) {
      const auto path = dir_ / ("t" + std::to_string(i) + ".flac");
      // A file already there is used as it is, so calls within one test must agree on the seconds:
      // a second call with another length would change the stated duration but not the sound.
      // Pitch tells tracks apart: 220 Hz for t1, 440 Hz for t2.
      if (!std::filesystem::exists(path)) support::makeTone(path, 220.0 * i, seconds);
      out.push_back(kz::Track({.id = "f~t" + std::to_string(i),
                               .title = "Tone " + std::to_string(i),
                               .artistId = "ar" + std::to_string(i),
                               .albumId = "al" + std::to_string(i),
                               .duration = std::chrono::milliseconds(static_cast<int>(seconds * 1000)),
                               .mediaKey = path.string(),
                               .file = path.string()}));
    }
    source_->setTracks(out);
    return out;
  }

  /// Files "name-0.m4b" ... with the given chapters (none: a plain FLAC tone).
  books::Book makeBook(const std::string& name, std::vector<std::vector<support::ChapterMark>> chapters,
                       double seconds) {
    books::Book book{.id = "f~" + name, .title = "Book " + name, .author = "Author"};
    for (std::size_t i = 0; i < chapters.size(); ++i) {
      // The outer list sets the number of files, the inner one the kind: {{}, {marks}} gives
      // "name-0.flac" and "name-1.m4b".
      const bool marked = !chapters[i].empty();
      const auto path = dir_ / (name + "-" + std::to_string(i) + (marked ? ".m4b" : ".flac"));
      if (!std::filesystem::exists(path)) {
        if (marked)
          support::makeChapteredTone(path, 330.0 + 110 * i, seconds, chapters[i]);
        else
          support::makeTone(path, 330.0 + 110 * i, seconds);
      }
      // Ids count from 0 and titles from 1: the first file of book "x" is "f~xt0", "Part 1".
      book.files.push_back(kz::Track({.id = book.id + "t" + std::to_string(i),
                                      .title = "Part " + std::to_string(i + 1),
                                      .duration = std::chrono::milliseconds(static_cast<int>(seconds * 1000)),
                                      .mediaKey = path.string(),
                                      .file = path.string()}));
    }
    return book;
  }

  std::vector<std::string> queuedIds() const {
    std::vector<std::string> ids;
    for (const auto& entry : service_->entries()) ids.push_back(entry.track->id);
    return ids;
  }

  // Empty when nothing is current, so a wait condition can compare it before playback has begun.
  std::string currentId() const {
    auto track = service_->current();
    return track ? (*track)->id : "";
  }

  // Returns false when the minute runs out instead of failing the test, so callers wrap it in
  // ASSERT_TRUE or EXPECT_TRUE.
  bool waitFor(const std::function<bool()>& condition) { return base::runUntil(condition, std::chrono::seconds(60)); }

  std::filesystem::path dir_;
  std::shared_ptr<player::PlayerBridge> bridge_;
  std::shared_ptr<support::FakeSource> source_ = base::make<support::FakeSource>();
  std::shared_ptr<PlayerService> service_;
};

}  // namespace playback
