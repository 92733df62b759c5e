// One running copy of the play queue and the ListenBrainz scrobbler over a profile folder:
//   scrobble_driver PROFILE ADDRESS TOKEN FIRST COUNT
// queues the plays numbered FIRST to FIRST + COUNT - 1, then sends until the profile's queue is empty, whichever
// copy sends them. Exits with 0 once it is, with 1 when it is not within a minute.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/loop.hpp"
#include "scrobble/listenbrainz_scrobbler.hpp"
#include "scrobble/scrobble_fixture.hpp"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: scrobble_driver PROFILE ADDRESS TOKEN FIRST COUNT\n");
    return 2;
  }
  const std::filesystem::path profile = argv[1];
  const int first = std::stoi(argv[4]);
  const int count = std::stoi(argv[5]);
  auto keychain = base::make<support::MemoryKeychain>();
  keychain->secrets["listenbrainz.token"] = argv[3];
  auto secrets = base::make<app::SecretStore>(keychain, profile / "secrets.json");
  auto queue = base::make<scrobble::ScrobbleQueue>(profile / "scrobbles.db");
  auto scrobbler = base::make<scrobble::ListenBrainzScrobbler>(base::Preferences::inMemory(), secrets, queue,
                                                               scrobble::ListenBrainzOptions{.address = argv[2]});
  base::runSync(scrobbler->load());
  for (int n = first; n < first + count; ++n) scrobbler->played(scrobble::testing::playNumber(n));
  base::runSync(scrobbler->lastSave());
  std::printf("queued\n");
  std::fflush(stdout);
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < until) {
    if (base::runSync(queue->count("listenbrainz")) == 0) return 0;
    scrobbler->sendNow();
    base::runUntil([] { return false; }, std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "scrobble_driver: plays still wait\n");
  return 1;
}
