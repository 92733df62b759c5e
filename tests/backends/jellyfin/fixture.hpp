// A stand-in server with one user and a small catalogue, and a source signed in to it.
#pragma once

#include <memory>
#include <string>

#include "backends/jellyfin/jellyfin_backend.hpp"
#include "base/loop.hpp"
#include "support/jellyfin_stand_in.hpp"

namespace jellyfin_test {

using backends::jellyfin::JellyfinBackend;
using backends::jellyfin::JellyfinFlavor;

inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kDevice = "device-1";
inline constexpr const char* kPassword = "s3cret-pw";

struct Catalogue {
  std::string music;
  std::string more;
  std::string films;
  std::string alpha;
  std::string first;
  std::string second;
  std::string intro;
  std::string outro;
  std::string elsewhere;
};

/// Two music libraries and a film library: Alpha's album "First" (two Jazz tracks) and "Second" in the other
/// library.
inline Catalogue fillCatalogue(support::JellyfinStandIn& server) {
  Catalogue c;
  c.music = server.addLibrary("Music");
  c.more = server.addLibrary("");
  c.films = server.addLibrary("Films", "movies");
  c.alpha = server.addArtist(c.music, "Alpha", {{"Overview", "A band"}});
  c.first = server.addAlbum(c.music, "First", c.alpha, {{"ProductionYear", 2001}, {"Genres", {"Jazz"}}});
  c.second = server.addAlbum(c.more, "Second", "", {{"ProductionYear", 1999}, {"Genres", {"Jazz", "Rock"}}});
  c.intro = server.addTrack(c.first, "Intro", {{"IndexNumber", 1}, {"Genres", {"Jazz"}}});
  c.outro = server.addTrack(c.first, "Outro", {{"IndexNumber", 2}, {"Genres", {"Jazz"}}});
  c.elsewhere = server.addTrack(c.second, "Elsewhere", {{"IndexNumber", 1}});
  return c;
}

inline JellyfinFlavor flavorOf(const support::JellyfinStandIn& server) {
  return server.emby() ? JellyfinFlavor::emby : JellyfinFlavor::jellyfin;
}

/// A source signed in as "ann" and loaded.
inline std::shared_ptr<JellyfinBackend> signedIn(support::JellyfinStandIn& server, bool load = true) {
  auto source = base::runSync(
      JellyfinBackend::signIn(*base::Uri::parse(server.url()), flavorOf(server), "ann", kPassword, kVersion, kDevice),
      std::chrono::seconds(60));
  if (load) base::runSync(source->load(), std::chrono::seconds(60));
  return source;
}

}  // namespace jellyfin_test
