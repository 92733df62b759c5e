/*
 * Checks the reading of audio files and links from arguments, then drives a listening inbox
 * through real bus calls. The parsing tests compare plain values, with files made in a folder
 * rebuilt before each test. The bus test is one sequence on one inbox: its answers depend on
 * whether the files handler is set and on what the closing callback returns at that moment, so its
 * steps cannot be reordered freely.
 */
#include "links/link_inbox.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/loop.hpp"
#include "base/worker.hpp"
#include "support/session_bus.hpp"

namespace links {
namespace {

// Registered during static initialisation, so GoogleTest sets the bus up before the first test;
// GoogleTest also owns and deletes the object.
static auto* const bus = ::testing::AddGlobalTestEnvironment(new support::PrivateSessionBus);

class LinksTest : public ::testing::Test {
 protected:
  std::filesystem::path folder_ = std::filesystem::temp_directory_path() / "links";
  void SetUp() override {
    std::filesystem::remove_all(folder_);
    // A directory with an audio ending shows that the ending alone does not make an argument a
    // file to play.
    std::filesystem::create_directories(folder_ / "folder.flac");
  }
  std::string file(const std::string& name) {
    std::ofstream(folder_ / name) << "x";
    return (folder_ / name).string();
  }
};

TEST_F(LinksTest, AudioFilesAreTakenOnceAndOptionsNever) {
  const auto song = file("Song.FLAC");
  file("notes.txt");
  const auto files = audioFilesFromArgs({"--at-login", song, "file://" + song, (folder_ / "notes.txt").string(),
                                         (folder_ / "folder.flac").string(), folder_.string() + "/./Song.FLAC"});
  EXPECT_EQ(files, std::vector<std::string>{song});
}

TEST(AppLinks, TheSchemeAndTheWordIgnoreCase) {
  const std::string pairing = "KESTRUNE://PAIR?id=" + std::string(64, 'a') + "&s=abcdefghijklmnop&a=192.168.1.5:3650";
  // The blanks around the link are trimmed, but the pairing text keeps its capitals.
  EXPECT_EQ(parseAppLink("  " + pairing + "  "), (AppLink{.kind = AppLink::Kind::pair, .pairing = pairing}));
  EXPECT_EQ(parseAppLink("kestrune:pair?code=1")->kind, AppLink::Kind::open) << "no valid pairing link";
  // The scheme's 9 bytes and 4088 more make 4097, which is refused.
  EXPECT_EQ(parseAppLink("kestrune:" + std::string(4088, 'a')), std::nullopt);
  EXPECT_EQ(parseAppLink("https://example.org"), std::nullopt);
  EXPECT_EQ(linkFromArgs({"a.flac", "kestrune:open"}), AppLink{});
}

/// Calls the inbox over the bus, as the launcher does.
net::DBusValue callInbox(const std::string& method, net::DBusValue args) {
  auto connection = base::runSync(net::DBusConnection::session());
  return base::runSync(connection->call({.destination = kInboxName,
                                         .path = kInboxPath,
                                         .interface = kInboxInterface,
                                         .method = method,
                                         .args = std::move(args),
                                         .timeout = std::chrono::seconds(5)}));
}

TEST_F(LinksTest, TheInboxAnswersOverTheBus) {
  int raised = 0;
  auto inbox = base::make<LinkInbox>(std::nullopt, [&raised] {
    ++raised;
    return base::Task<>(base::runInWorker([] {}));
  });
  base::runSync(inbox->listen());
  using V = net::DBusValue;
  // Until the files handler is set, files are not taken; a link already is.
  EXPECT_EQ(callInbox("OpenFiles", V::tuple({V::strings({file("a.mp3")})})).items()[0].asBool(), false);
  EXPECT_EQ(callInbox("OpenLink", V::tuple({V::string("kestrune:open")})).items()[0].asBool(), true);
  EXPECT_EQ(inbox->take(), AppLink{});
  // Taking a link empties the inbox, so it is handled once.
  EXPECT_EQ(inbox->take(), std::nullopt);
  // Waiting here keeps the test from depending on the window being raised before the reply
  // arrives.
  EXPECT_TRUE(base::runUntil([&] { return raised == 1; }));

  std::vector<std::vector<std::string>> batches;
  inbox->filesHandler = [&](std::vector<std::string> files) { batches.push_back(std::move(files)); };
  // Neither a text file nor a folder is audio: the call is still answered with true, but the
  // handler gets no empty batch.
  EXPECT_EQ(callInbox("OpenFiles", V::tuple({V::strings({file("n.txt"), folder_.string()})})).items()[0].asBool(),
            true);
  EXPECT_TRUE(batches.empty());
  EXPECT_EQ(callInbox("ShowHidden", V::tuple({})).items()[0].asBool(), false);
  EXPECT_THROW(callInbox("ShowHidden", V::tuple({V::string("x")})), net::DBusError);
  EXPECT_THROW(callInbox("Explode", V::tuple({})), net::DBusError);

  bool closing = true;
  inbox->closing = [&] { return closing; };
  EXPECT_EQ(callInbox("OpenFiles", V::tuple({V::strings({file("b.mp3")})})).items()[0].asBool(), false);
  EXPECT_EQ(callInbox("OpenLink", V::tuple({V::string("kestrune:open")})).items()[0].asBool(), false);
  closing = false;
  EXPECT_EQ(callInbox("OpenFiles", V::tuple({V::strings({file("b.mp3")})})).items()[0].asBool(), true);
  // The one batch comes from the last call; files refused while closing are not kept for later
  // delivery.
  EXPECT_EQ(batches.size(), 1u);
  // The handlers refer to batches and closing, which are destroyed before inbox when the test
  // returns, so it is disposed while they still exist.
  inbox->dispose();
}

}  // namespace
}  // namespace links
