// A lyrics service over a real combined library of stand-in sources, the real user-lyrics store and online cache in
// a temporary folder, and a loopback stand-in of the online service; tracks of the folders are real files.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "backends/local/local_sidecars.hpp"
#include "base/loop.hpp"
#include "core/combined_backend.hpp"
#include "core/lyrics/lyrics_service.hpp"
#include "support/media_files.hpp"
#include "support/sources/fake_source.hpp"
#include "support/stand_in_server.hpp"
#include "support/temp_folder.hpp"

namespace ui::lyrics {

/// A source whose tracks have the lyrics filed under their ids; a failing id makes it fail.
class LyricSource : public support::FakeSource {
 public:
  using FakeSource::FakeSource;
  base::Task<std::optional<kz::Lyrics>> lyrics(kz::Track track) override {
    if (track->id == failing) throw base::UserError("Can't reach the server.");
    const auto it = lyricsOf.find(track->id);
    co_return it == lyricsOf.end() ? std::nullopt : std::optional(it->second);
  }
  /// The folders' tracks stream from their files.
  std::string streamUri(const kz::Track& track, kz::StreamQuality quality,
                        std::optional<kz::StreamCodec> codec) const override {
    return track->mediaKey.starts_with("/") ? track->mediaKey : FakeSource::streamUri(track, quality, codec);
  }
  std::map<std::string, kz::Lyrics> lyricsOf;
  std::string failing;
};

class LyricsFixture {
 public:
  LyricsFixture() {
    combined->setSources(folders, {{"s", server}});
    std::filesystem::create_directories(music);
    online.answer("/api/get", [this](const net::ServerRequest& request) {
      const auto it = answers.find(request.queryValue("track_name").value_or(""));
      return it != answers.end() ? it->second
                                 : net::ServerResponse::json(404, R"({"code":404,"name":"TrackNotFound"})");
    });
    using namespace core::lyrics;
    service = base::make<LyricsService>(LyricsServiceParts{
        .library = [this] { return combined; },
        .online = [this] { return onlineOn; },
        .lrclib = base::make<Lrclib>(LrclibOptions{.address = online.url("")}),
        .cache = base::make<OnlineLyricsCache>(data),
        .srt = base::make<SrtLyricsFiles>(data),
        .user = base::make<UserLyrics>(base::make<UserLyricsStore>(data),
                                       base::make<backends::local::DiskSidecarFiles>(nullptr)),
    });
  }
  ~LyricsFixture() { service->dispose(); }

  /// A track of the folders whose file is a tone (of `seconds`; it claims 200 s unless it is long).
  kz::Track local(const std::string& name, double seconds = 0.2) {
    const auto audio = music / (name + ".flac");
    if (!std::filesystem::exists(audio)) support::makeTone(audio, 440, seconds);
    const auto length =
        seconds > 1 ? std::chrono::milliseconds(static_cast<int>(seconds * 1000)) : std::chrono::milliseconds(200'000);
    return kz::Track({.id = "f~" + name,
                      .title = name,
                      .artistName = "Nina Vale",
                      .duration = length,
                      .mediaKey = audio.string(),
                      .file = audio.string()});
  }
  kz::Track remote(const std::string& id, const std::string& title) {
    return kz::Track({.id = "s~" + id,
                      .title = title,
                      .artistName = "Nina Vale",
                      .duration = std::chrono::seconds(200),
                      .mediaKey = id});
  }

  support::TempFolder home;
  std::filesystem::path data = home.path() / "support";
  std::filesystem::path music = home.path() / "music";
  support::StandInServer online;
  std::map<std::string, net::ServerResponse> answers;
  std::shared_ptr<LyricSource> folders = base::make<LyricSource>("folders", "Folders");
  std::shared_ptr<LyricSource> server = base::make<LyricSource>("srv", "Den Server");
  std::shared_ptr<core::CombinedBackend> combined = core::CombinedBackend::make();
  bool onlineOn = false;
  std::shared_ptr<core::lyrics::LyricsService> service;
};

inline kz::Lyrics lyricsOf(const std::string& text, kz::LyricsSource source) { return *kz::parseLyrics(text, source); }

}  // namespace ui::lyrics
