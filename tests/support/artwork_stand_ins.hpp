// Loopback stand-ins of the public artwork services, one server each, speaking the parts of their documented
// interfaces that artwork search uses: Apple's music search (refusing a 21st request within 60 s), MusicBrainz's
// release-group and artist searches and artist lookups (answering 503 to a request within a second of the one
// before), the Cover Art Archive's release-group listing, and Wikimedia Commons' file information; pictures come
// from a host of their own. On command a service hangs, answers 500, an HTML page or broken JSON. The limits are
// judged on the clock the test gives, so a test on a sped-up clock is judged on that clock.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/completer.hpp"
#include "base/task.hpp"
#include "support/stand_in_server.hpp"

namespace support {

/// A clock that moves only when a limiter waits on it, so that a minute of limits passes at once: the limiters of a
/// test and the stand-ins' judges share it, and judge exactly. A limiter's wait moves it for everyone, a request of
/// another limiter still on its way included, whose arrival is then stamped late: where the arrivals at two services
/// must be exact, give each service's limiter and judge a clock of their own (`ArtworkStandIns::judgeOn`). One
/// limiter's requests go one after another, so its own waits never fall while one of them is on its way.
struct HandClock {
  base::TimePoint at{};
  std::function<base::TimePoint()> now() {
    return [this] { return at; };
  }
  std::function<base::Task<>(base::Duration)> delay() {
    return [this](base::Duration wait) {
      at += wait;
      base::Completer<> passed;
      passed.complete();
      return passed.task();
    };
  }
};

class ArtworkStandIns {
 public:
  enum class Mode { normal, hang, error500, html, badJson };
  enum class Service { apple, musicBrainz, coverArt, commons };

  /// `now` judges the services' limits; the program's clock when unset.
  explicit ArtworkStandIns(std::function<base::TimePoint()> now = {});
  ~ArtworkStandIns();

  /// The services' addresses ("http://127.0.0.1:port").
  std::string appleAddress() const;
  std::string musicBrainzAddress() const;
  std::string coverArtAddress() const;
  std::string commonsAddress() const;

  /// An album both Apple and MusicBrainz know, with the cover each serves (Apple's at any size asked for).
  void addAlbum(std::string artist, std::string album, std::string year, std::string appleCover,
                std::string archiveCover);
  /// An artist MusicBrainz knows with an image link to a Commons file of `photo`, `width` × `height`, by `author`
  /// (HTML, as Commons gives it) under `licence`.
  void addArtist(std::string name, std::string photo, int width, int height, std::string author, std::string licence);
  /// An artist MusicBrainz knows, with its albums (their ids given back in order); the first album links to
  /// `links`. Gives the artist's id.
  struct Discography {
    std::string artistId;
    std::vector<std::string> albumIds;
  };
  Discography addDiscography(std::string name, std::vector<std::string> albums, std::vector<std::string> links = {});
  /// An album Apple knows with its tracks, each with a clip at `clips`' address of the same place (none when empty).
  void addAppleAlbum(std::string artist, std::string album, std::vector<std::string> tracks,
                     std::vector<std::string> clips);
  /// The host that serves ffmpeg-made clips, apart from the search host; `serveClip` puts one at a path.
  std::string clipAddress() const;
  std::string serveClip(std::string path, std::string bytes);

  /// Serves `bytes` at the picture host's `path`, and answers `status` there instead when it is not 200.
  std::string servePicture(std::string path, std::string bytes, int status = 200);

  void setMode(Service service, Mode mode);
  /// Judges `service`'s limit, and stamps its arrivals, on `now` instead of the clock given at construction.
  void judgeOn(Service service, std::function<base::TimePoint()> now);
  /// The picture host answers every picture with `status` from now on (200 serves them again).
  void setPictureStatus(int status);

  /// The requests each service took, and how many broke its limit (each refused).
  int requests(Service service) const;
  int breaches(Service service) const;
  /// The starts of the requests each service took, on the test's clock.
  std::vector<base::TimePoint> arrivals(Service service) const;
  /// Every request of a service as it arrived.
  std::vector<net::ServerRequest> seen(Service service) const;
  /// Lets go of the requests kept for `seen` (their count and arrivals stay), so that a long run can tell what the
  /// program keeps from what the stand-ins keep.
  void forgetSeen();
  /// How many requests the picture host took.
  std::size_t pictureRequests() const;

  /// What the services know and have seen; shared with their routes.
  struct State;

 private:
  struct Album {
    std::string artist, album, year, id;
    std::string appleCover, archiveCover;
  };
  struct Artist {
    std::string name, id, file;
    int width = 0, height = 0;
    std::string author, licence;
  };
  std::shared_ptr<State> state_;
  std::unique_ptr<StandInServer> apple_, musicBrainz_, coverArt_, commons_, pictures_, clips_;
};

}  // namespace support
