#include "base/log.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Redact, RemovesSecretsFromUrlsAndHeaders) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GET http://10.0.0.2:32400/library?X-Plex-Token=abc123&type=9",
       "GET http://10.0.0.2:32400/library?X-Plex-Token=[redacted]&type=9"},
      {"https://music.example/rest/ping?u=ann&t=26719a1196d2a940705a59634eb18eab&s=c19b2d&v=1.16.1&c=kestrune",
       "https://music.example/rest/ping?u=ann&t=[redacted]&s=[redacted]&v=1.16.1&c=kestrune"},
      {"/Audio/9/universal?api_key=K&UserId=7", "/Audio/9/universal?api_key=[redacted]&UserId=7"},
      {"?apiKey=1&ACCESS_TOKEN=2&password=3&p=enc:4&secret=5#top",
       "?apiKey=[redacted]&ACCESS_TOKEN=[redacted]&password=[redacted]&p=[redacted]&secret=[redacted]#top"},
      {"token=only", "token=[redacted]"},
      {"failed: \"https://h/x?token=abc\" (404)", "failed: \"https://h/x?token=[redacted]\" (404)"},
      {"https://ann:hunter2@dav.example/music", "https://ann:[redacted]@dav.example/music"},
      {"smb://user@nas/share and http://a:b@c/", "smb://user@nas/share and http://a:[redacted]@c/"},
      {"Authorization: MediaBrowser Client=\"K\", Token=\"tok\"",
       "Authorization: MediaBrowser Client=\"K\", Token=\"[redacted]\""},
      {"Authorization: Bearer eyJhbGci.eyJzdWIi.sig", "Authorization: Bearer [redacted]"},
      {"X-Plex-Token: abc", "X-Plex-Token: [redacted]"},
      {"kz-token: fresh-device-token", "kz-token: [redacted]"},
      {"authorization: Token 6f1c2c1e-5a43-4a37-9f43-8b8d3b2f7a10", "authorization: Token [redacted]"},
      {"Token valid.", "Token valid."},
      // Nothing secret: left alone, including parameters whose names only end like a secret one.
      {"https://h/search?query=t&limit=5&artist_name=x", "https://h/search?query=t&limit=5&artist_name=x"},
      {"playing at t=5s, set p", "playing at t=5s, set p"},
      {"?t=&s=", "?t=&s="},
      {"", ""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(redact(input), expected) << input;
}

TEST(Redact, KeysWithoutSecretsNameOneResourceWhateverTheToken) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://m.example/rest/getCoverArt?u=ann&t=9f&s=a1&v=1.16.1&id=al-7&size=600",
       "https://m.example/rest/getCoverArt?u=ann&v=1.16.1&id=al-7&size=600"},
      {"http://10.0.0.2:32400/photo?width=300&X-Plex-Token=abc", "http://10.0.0.2:32400/photo?width=300"},
      {"https://k.example/v1/art/3?token=x", "https://k.example/v1/art/3"},
      {"https://ann:hunter2@dav.example/a.jpg?tag=5#f", "https://ann@dav.example/a.jpg?tag=5#f"},
      {"file:///music/a%20b/cover.jpg", "file:///music/a%20b/cover.jpg"},
      {"https://h/i?query=t&&size=5", "https://h/i?query=t&size=5"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(withoutSecrets(input), expected) << input;
  // Two requests for one cover that differ only in their salt share a key.
  EXPECT_EQ(withoutSecrets("https://m/rest/getCoverArt?id=1&t=aa&s=01"),
            withoutSecrets("https://m/rest/getCoverArt?id=1&t=bb&s=02"));
}

TEST(Log, CapturedLinesAreFormattedAndRedacted) {
  LogCapture capture;
  log("stream {} failed after {} ms", "http://h/s?token=secret", 250);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "stream http://h/s?token=[redacted] failed after 250 ms");
  EXPECT_FALSE(capture.contains("secret"));
}

TEST(Log, LinesFromManyThreadsAllArrive) {
  LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) log("thread {} line {}", t, i);
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(capture.lines().size(), 200u);
  EXPECT_TRUE(capture.contains("thread 3 line 49"));
}

}  // namespace
}  // namespace base
