/*
 * Runs local servers that stand in for Apple's search, MusicBrainz, the Cover Art Archive and
 * Wikimedia Commons, with two more for pictures and clips. The four services go through
 * routeService, which notes each request and may refuse, fail or hang it before the service's own
 * function builds an answer from the shared State. The add methods fill that state, and addAlbum
 * and addArtist also register the pictures to which the answers lead. Handlers read the state at
 * each request, so a test may add data or change a mode while the servers run.
 */
#include "support/artwork_stand_ins.hpp"

#include <algorithm>
#include <chrono>

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "net/ranged_response.hpp"

namespace support {

namespace {

using Service = ArtworkStandIns::Service;
using Mode = ArtworkStandIns::Mode;

}  // namespace

// Held by shared_ptr and captured by the handlers, so they reach the data without a pointer to the
// ArtworkStandIns object itself.
struct ArtworkStandIns::State {
  std::function<base::TimePoint()> now;
  /// The clocks of the services judged on one of their own.
  std::map<Service, std::function<base::TimePoint()>> clocks;
  // A service without an entry gets the enum's zero value through operator[], so reading a mode
  // can also insert one.
  std::map<Service, Mode> modes;
  // Holds refused and hanging requests as well; both the limits and the request counts are worked
  // out from it.
  std::map<Service, std::vector<base::TimePoint>> arrivals;
  std::map<Service, int> breaches;
  std::map<Service, std::vector<net::ServerRequest>> seen;
  std::vector<Album> albums;
  std::vector<Artist> artists;
  struct Discography {
    std::string name, id;
    std::vector<std::pair<std::string, std::string>> albums;
    std::vector<std::string> links;
  };
  std::vector<Discography> discographies;
  struct AppleAlbum {
    std::string artist, album;
    std::int64_t id = 0;
    // clips runs parallel to tracks and may be shorter or hold empty strings; such tracks are sent
    // without a preview address.
    std::vector<std::string> tracks, clips;
  };
  std::vector<AppleAlbum> appleAlbums;
  std::string picturesBase;
  /// What the picture host answers instead of its pictures, when not 200.
  int pictureStatus = 200;

  base::TimePoint nowAt(Service service) const {
    const auto own = clocks.find(service);
    return own != clocks.end() ? own->second() : now();
  }

  /// Notes the request; the failure of the service's mode or limit, when it has one.
  std::optional<net::ServerResponse> take(Service service, const net::ServerRequest& request) {
    const auto at = nowAt(service);
    auto& times = arrivals[service];
    seen[service].push_back(request);
    bool breach = false;
    if (service == Service::apple) {
      // Counts the earlier requests less than 60 seconds old. Twenty of them make this one, the
      // twenty-first, a breach; one exactly 60 seconds old no longer counts.
      const auto inWindow = std::count_if(times.begin(), times.end(),
                                          [&](base::TimePoint t) { return at - t < std::chrono::seconds(60); });
      breach = inWindow >= 20;
    } else if (service == Service::musicBrainz) {
      // Compared with the last arrival, whether that was answered or refused. With requests at 0,
      // 0.5 and 1.2 seconds both later ones are breaches, the third because it comes 0.7 seconds
      // after the refused one; a gap of exactly one second passes.
      breach = !times.empty() && at - times.back() < std::chrono::seconds(1);
    }
    // Added after the check, so a request does not count against itself, and before the refusal,
    // so a refused one counts against the next.
    times.push_back(at);
    // The limit is looked at before the mode, so a request that comes too early is refused as such
    // even while the service is set to fail.
    if (breach) {
      ++breaches[service];
      return service == Service::apple ? net::ServerResponse::text(403, "Too many requests")
                                       : net::ServerResponse::json(503, R"({"error": "Your requests are too fast."})");
    }
    // The html and badJson modes answer with status 200, so a client that goes by the status alone
    // would take them for results.
    switch (modes[service]) {
      case Mode::error500:
        return net::ServerResponse::text(500, "Internal Server Error");
      case Mode::html:
        return net::ServerResponse::text(200, "<html><body>Sign in to the network</body></html>", "text/html");
      case Mode::badJson:
        return net::ServerResponse::json(200, "{\"results\": ");
      default:
        return std::nullopt;
    }
  }
};

namespace {

/// Whether a search's query names the text (as a phrase, quoted).
bool names(const std::string& query, const std::string& text) {
  // The closing quote is part of the match, so Blue is not found in a query for "Blue Hours". The
  // comparison keeps to the exact case.
  return query.find("\"" + text + "\"") != std::string::npos;
}

void routeService(StandInServer& server, std::shared_ptr<ArtworkStandIns::State> state, Service service,
                  std::function<net::ServerResponse(const net::ServerRequest&)> make) {
  // A hanging service is a route of its own that never answers; the mode is read at each request.
  auto hung = std::make_shared<std::vector<base::Completer<net::ServerResponse>>>();
  server.server().route("", "/", [state, service, make, hung](net::ServerRequest request) {
    // A hanging request is noted and its arrival kept, so it counts towards later limits, but it
    // is not itself judged and adds no breach.
    if (state->modes[service] == Mode::hang) {
      state->seen[service].push_back(request);
      state->arrivals[service].push_back(state->nowAt(service));
      // The completer stays in the shared vector, uncompleted, so the task handed out stays
      // pending instead of losing its other end.
      hung->emplace_back();
      return hung->back().task();
    }
    base::Completer<net::ServerResponse> done;
    auto task = done.task();
    if (auto failure = state->take(service, request)) {
      done.complete(std::move(*failure));
    } else {
      done.complete(make(request));
    }
    return task;
  });
}

/// Serves a picture, or the host's failure of the moment.
void servePictureAt(StandInServer& server, std::shared_ptr<ArtworkStandIns::State> state, std::string path,
                    std::string bytes);

}  // namespace

ArtworkStandIns::ArtworkStandIns(std::function<base::TimePoint()> now)
    : state_(std::make_shared<State>()),
      apple_(std::make_unique<StandInServer>()),
      musicBrainz_(std::make_unique<StandInServer>()),
      coverArt_(std::make_unique<StandInServer>()),
      commons_(std::make_unique<StandInServer>()),
      pictures_(std::make_unique<StandInServer>()),
      clips_(std::make_unique<StandInServer>()) {
  state_->now = now ? std::move(now) : std::function<base::TimePoint()>([] { return base::now(); });
  // Set before the routes are made, since their answers build picture addresses from it.
  state_->picturesBase = pictures_->url("");
  auto state = state_;

  routeService(*apple_, state, Service::apple, [state](const net::ServerRequest& request) {
    const std::string term = request.queryValue("term").value_or("");
    base::Json results = base::Json::array();
    // A lookup gives the album entry first and then its tracks, told apart by wrapperType. An id
    // that matches nothing gives a result count of 0 with status 200.
    if (request.path == "/lookup") {
      const std::string id = request.queryValue("id").value_or("");
      for (const auto& album : state->appleAlbums) {
        if (std::to_string(album.id) != id) continue;
        results.push_back({{"wrapperType", "collection"},
                           {"collectionId", album.id},
                           {"artistName", album.artist},
                           {"collectionName", album.album},
                           {"collectionViewUrl", "https://music.apple.com/us/album/" + id},
                           {"releaseDate", "1999-05-01T07:00:00Z"}});
        for (std::size_t i = 0; i < album.tracks.size(); ++i) {
          base::Json track = {{"wrapperType", "track"},       {"collectionId", album.id}, {"artistName", album.artist},
                              {"trackName", album.tracks[i]}, {"trackNumber", i + 1},     {"discNumber", 1},
                              {"trackTimeMillis", 200000}};
          if (i < album.clips.size() && !album.clips[i].empty()) track["previewUrl"] = album.clips[i];
          results.push_back(std::move(track));
        }
      }
      return net::ServerResponse::json(200, base::json::dump({{"resultCount", results.size()}, {"results", results}}));
    }
    for (const auto& album : state->appleAlbums) {
      if (term.find(album.album) == std::string::npos || term.find(album.artist) == std::string::npos) continue;
      results.push_back({{"wrapperType", "collection"},
                         {"collectionId", album.id},
                         {"artistName", album.artist},
                         {"collectionName", album.album}});
    }
    // Albums from addAlbum are found by the same search but carry artwork and no collectionId, so
    // they serve a search for covers and cannot be looked up by id.
    for (const auto& album : state->albums) {
      if (term.find(album.album) == std::string::npos || term.find(album.artist) == std::string::npos) continue;
      results.push_back({{"wrapperType", "collection"},
                         {"collectionType", "Album"},
                         {"artistName", album.artist},
                         {"collectionName", album.album},
                         {"releaseDate", album.year + "-01-01T08:00:00Z"},
                         {"artworkUrl60", state->picturesBase + "/apple/" + album.id + "/60x60bb.jpg"},
                         {"artworkUrl100", state->picturesBase + "/apple/" + album.id + "/100x100bb.jpg"}});
    }
    return net::ServerResponse::json(200, base::json::dump({{"resultCount", results.size()}, {"results", results}}));
  });

  routeService(*musicBrainz_, state, Service::musicBrainz, [state](const net::ServerRequest& request) {
    const std::string query = request.queryValue("query").value_or("");
    const auto segments = request.pathSegments();
    // An artist id makes the request a listing of that artist's albums; an unknown id gives an
    // empty list, not a 404. This branch must come before the search further down, which has the
    // same path: without a query the search would match nothing.
    if (const auto artistId = request.queryValue("artist");
        artistId && (request.path == "/ws/2/release-group/" || request.path == "/ws/2/release-group")) {
      base::Json groups = base::Json::array();
      for (const auto& artist : state->discographies) {
        if (artist.id != *artistId) continue;
        for (const auto& [id, title] : artist.albums)
          groups.push_back(
              {{"id", id}, {"title", title}, {"primary-type", "Album"}, {"secondary-types", base::Json::array()}});
      }
      return net::ServerResponse::json(
          200, base::json::dump({{"release-groups", groups}, {"release-group-count", groups.size()}}));
    }
    // The path /ws/2/release-group/ followed by an id splits into four segments, the id last. An
    // id that matches no album falls through to the branches below, which end in a 404.
    if (segments.size() == 4 && segments[2] == "release-group") {
      for (const auto& artist : state->discographies) {
        for (std::size_t i = 0; i < artist.albums.size(); ++i) {
          if (artist.albums[i].first != segments[3]) continue;
          base::Json relations = base::Json::array();
          // Only the first album carries the artist's links; the others answer with an empty list
          // of relations.
          if (i == 0)
            for (const auto& link : artist.links)
              relations.push_back({{"type", "streaming"}, {"url", {{"resource", link}}}});
          return net::ServerResponse::json(
              200, base::json::dump(
                       {{"id", artist.albums[i].first}, {"title", artist.albums[i].second}, {"relations", relations}}));
        }
      }
    }
    if (const auto group = request.queryValue("release-group");
        group && (request.path == "/ws/2/release" || request.path == "/ws/2/release/")) {
      base::Json releases = base::Json::array();
      for (const auto& artist : state->discographies) {
        for (const auto& [id, title] : artist.albums) {
          if (id != *group) continue;
          base::Json tracks = base::Json::array();
          // Three tracks for each album, named after it and numbered, with lengths of 180001,
          // 180002 and 180003 milliseconds, so a test can tell which one it got.
          for (int n = 1; n <= 3; ++n)
            tracks.push_back({{"position", n}, {"title", title + " " + std::to_string(n)}, {"length", 180000 + n}});
          releases.push_back({{"id", base::randomUuid()},
                              {"title", title},
                              {"date", "2001-02-03"},
                              {"media", base::Json::array({{{"position", 1}, {"tracks", tracks}}})}});
        }
      }
      return net::ServerResponse::json(200, base::json::dump({{"releases", releases}}));
    }
    // The search knows only albums from addAlbum; discographies are reached through the artist id
    // above. Both the title and the artist must be quoted in the query.
    if (request.path == "/ws/2/release-group/" || request.path == "/ws/2/release-group") {
      base::Json groups = base::Json::array();
      for (const auto& album : state->albums) {
        if (!names(query, album.album) || !names(query, album.artist)) continue;
        groups.push_back(
            {{"id", album.id}, {"score", 100}, {"title", album.album}, {"first-release-date", album.year + "-03-01"}});
      }
      return net::ServerResponse::json(200, base::json::dump({{"release-groups", groups}}));
    }
    if (request.path == "/ws/2/artist/" || request.path == "/ws/2/artist") {
      base::Json artists = base::Json::array();
      // Both kinds of artist are found by name. One added both ways under the same name appears
      // twice, with two ids, the one from addArtist first.
      for (const auto& artist : state->artists)
        if (names(query, artist.name)) artists.push_back({{"id", artist.id}, {"score", 100}, {"name", artist.name}});
      for (const auto& artist : state->discographies)
        if (names(query, artist.name)) artists.push_back({{"id", artist.id}, {"score", 100}, {"name", artist.name}});
      return net::ServerResponse::json(200, base::json::dump({{"artists", artists}}));
    }
    // Only artists from addArtist have a page with relations; the id of a discography ends in the
    // 404 below.
    if (segments.size() == 4 && segments[2] == "artist") {
      for (const auto& artist : state->artists) {
        if (artist.id != segments[3]) continue;
        base::Json relations = base::Json::array();
        // An unrelated relation comes first, so a client has to pick the picture by its type
        // rather than its place.
        relations.push_back({{"type", "official homepage"}, {"url", {{"resource", "https://example.org/"}}}});
        relations.push_back(
            {{"type", "image"}, {"url", {{"resource", "https://commons.wikimedia.org/wiki/File:" + artist.file}}}});
        return net::ServerResponse::json(
            200, base::json::dump({{"id", artist.id}, {"name", artist.name}, {"relations", relations}}));
      }
    }
    return net::ServerResponse::json(404, R"({"error": "Not Found"})");
  });

  routeService(*coverArt_, state, Service::coverArt, [state](const net::ServerRequest& request) {
    const auto segments = request.pathSegments();
    for (const auto& album : state->albums) {
      if (segments.size() != 2 || segments[0] != "release-group" || segments[1] != album.id) continue;
      const std::string image = state->picturesBase + "/caa/" + album.id + ".jpg";
      base::Json images = base::Json::array();
      // The back cover is listed first, so a client that takes the first image instead of the one
      // marked front asks for a picture addAlbum does not register.
      images.push_back({{"front", false},
                        {"image", state->picturesBase + "/caa/" + album.id + "-back.jpg"},
                        {"thumbnails", {{"250", image}}}});
      images.push_back({{"front", true},
                        {"image", image},
                        {"thumbnails", {{"250", image + "?250"}, {"500", image + "?500"}, {"large", image + "?500"}}}});
      return net::ServerResponse::json(
          200, base::json::dump({{"images", images}, {"release", "https://musicbrainz.org/release/x"}}));
    }
    return net::ServerResponse::text(404, "Not Found");
  });

  routeService(*commons_, state, Service::commons, [state](const net::ServerRequest& request) {
    // A file's rendition at a width is a redirect to the picture.
    static constexpr std::string_view kFilePath = "/wiki/Special:FilePath/";
    if (request.path.starts_with(kFilePath)) {
      net::ServerResponse moved;
      moved.status = 302;
      moved.headers.set("Location", state->picturesBase + "/commons/" + request.path.substr(kFilePath.size()));
      return moved;
    }
    const std::string title = request.queryValue("titles").value_or("");
    for (const auto& artist : state->artists) {
      if (title != "File:" + artist.file) continue;
      const std::string url = state->picturesBase + "/commons/" + artist.file;
      base::Json info = {
          {"url", url},
          {"width", artist.width},
          {"height", artist.height},
          {"extmetadata", {{"Artist", {{"value", artist.author}}}, {"LicenseShortName", {{"value", artist.licence}}}}}};
      // A request without a width reads as 0 and gets no thumbnail. A width that is sent must be a
      // number, since std::stoi throws otherwise.
      const int wanted = std::stoi(request.queryValue("iiurlwidth").value_or("0"));
      // A thumbnail is offered only when it is narrower than the original. For a picture of 800 by
      // 600 and a wanted width of 400 the height is 600 * 400 / 800 = 300, rounded down when it
      // does not divide evenly.
      if (wanted > 0 && artist.width > wanted) {
        info["thumburl"] = url + "?width=" + std::to_string(wanted);
        info["thumbwidth"] = wanted;
        info["thumbheight"] = artist.height * wanted / artist.width;
      }
      return net::ServerResponse::json(
          200, base::json::dump({{"query", {{"pages", {{"1", {{"title", title}, {"imageinfo", {info}}}}}}}}}));
    }
    // An unknown file is still a 200: the answer has one page with the id -1, marked as missing.
    return net::ServerResponse::json(200, R"({"query": {"pages": {"-1": {"missing": ""}}}})");
  });
}

ArtworkStandIns::~ArtworkStandIns() = default;

namespace {

void servePictureAt(StandInServer& server, std::shared_ptr<ArtworkStandIns::State> state, std::string path,
                    std::string bytes) {
  // The status is read at each request, so setPictureStatus also changes pictures registered
  // earlier. The handler keeps its own copy of the bytes.
  server.answer(std::move(path), [state, bytes = std::move(bytes)](const net::ServerRequest& request) {
    if (state->pictureStatus != 200) return net::ServerResponse::text(state->pictureStatus, "Not here");
    return net::rangedResponse(request, bytes, "image/jpeg");
  });
}

}  // namespace

std::string ArtworkStandIns::appleAddress() const { return apple_->url(""); }
std::string ArtworkStandIns::musicBrainzAddress() const { return musicBrainz_->url(""); }
std::string ArtworkStandIns::coverArtAddress() const { return coverArt_->url(""); }
std::string ArtworkStandIns::commonsAddress() const { return commons_->url(""); }

void ArtworkStandIns::addAlbum(std::string artist, std::string album, std::string year, std::string appleCover,
                               std::string archiveCover) {
  // One id joins the album across the services: it names the release group in MusicBrainz and the
  // archive, and the folder of Apple's picture.
  const std::string id = base::randomUuid();
  servePictureAt(*pictures_, state_, "/apple/" + id, appleCover);
  servePictureAt(*pictures_, state_, "/caa/" + id + ".jpg", archiveCover);
  state_->albums.push_back(
      {std::move(artist), std::move(album), std::move(year), id, std::move(appleCover), std::move(archiveCover)});
}

void ArtworkStandIns::addArtist(std::string name, std::string photo, int width, int height, std::string author,
                                std::string licence) {
  Artist artist{.name = std::move(name),
                .id = base::randomUuid(),
                .file = "",
                .width = width,
                .height = height,
                .author = std::move(author),
                .licence = std::move(licence)};
  // Set once the id exists, since the file name begins with the id's first eight characters;
  // artists of the same name thus do not share a file.
  artist.file = artist.id.substr(0, 8) + "_photo.jpg";
  servePictureAt(*pictures_, state_, "/commons/" + artist.file, std::move(photo));
  state_->artists.push_back(std::move(artist));
}

std::string ArtworkStandIns::servePicture(std::string path, std::string bytes, int status) {
  // The status is fixed here when the picture is registered; setPictureStatus does not reach these
  // pictures.
  if (status == 200) {
    pictures_->serveBytes(path, std::move(bytes), "image/jpeg");
  } else {
    pictures_->answer(path, net::ServerResponse::text(status, "Not here"));
  }
  return pictures_->url(path);
}

ArtworkStandIns::Discography ArtworkStandIns::addDiscography(std::string name, std::vector<std::string> albums,
                                                             std::vector<std::string> links) {
  State::Discography artist{.name = std::move(name), .id = base::randomUuid(), .albums = {}, .links = std::move(links)};
  Discography made{.artistId = artist.id, .albumIds = {}};
  for (auto& title : albums) {
    // albumIds follows the order of the titles given, so albumIds[1] belongs to the second one.
    made.albumIds.push_back(base::randomUuid());
    artist.albums.emplace_back(made.albumIds.back(), std::move(title));
  }
  state_->discographies.push_back(std::move(artist));
  return made;
}

void ArtworkStandIns::addAppleAlbum(std::string artist, std::string album, std::vector<std::string> tracks,
                                    std::vector<std::string> clips) {
  // Ids count up from 1000 by the length of the list, from which nothing is removed, so the first
  // album is 1000 and the next 1001.
  const auto id = static_cast<std::int64_t>(1000 + state_->appleAlbums.size());
  state_->appleAlbums.push_back({std::move(artist), std::move(album), id, std::move(tracks), std::move(clips)});
}

std::string ArtworkStandIns::clipAddress() const { return clips_->url(""); }

std::string ArtworkStandIns::serveClip(std::string path, std::string bytes) {
  clips_->serveBytes(path, std::move(bytes), "audio/mp4");
  return clips_->url(path);
}

// Takes effect with the next request; one that already hangs stays hanging.
void ArtworkStandIns::setMode(Service service, Mode mode) { state_->modes[service] = mode; }
// Arrivals already noted keep the times of the former clock and would be compared with the new
// one, so the clock belongs before the service's first request.
void ArtworkStandIns::judgeOn(Service service, std::function<base::TimePoint()> now) {
  state_->clocks[service] = std::move(now);
}
void ArtworkStandIns::setPictureStatus(int status) { state_->pictureStatus = status; }

int ArtworkStandIns::requests(Service service) const { return static_cast<int>(state_->arrivals[service].size()); }
int ArtworkStandIns::breaches(Service service) const { return state_->breaches[service]; }
std::vector<base::TimePoint> ArtworkStandIns::arrivals(Service service) const { return state_->arrivals[service]; }
std::vector<net::ServerRequest> ArtworkStandIns::seen(Service service) const { return state_->seen[service]; }
// Clears the noted requests but not the arrivals, so the request counts and the limits go on as
// before.
void ArtworkStandIns::forgetSeen() { state_->seen.clear(); }
std::size_t ArtworkStandIns::pictureRequests() const { return pictures_->requests().size(); }

}  // namespace support
