// The scrobbling stage: both scrobblers over one queue of unsent plays, switched on and off by the user's settings,
// the play counter following the player, and the desktop's network telling them when to try again at once. Their
// secrets and queues load in the background. KESTRUNE_LOOKUP_HOSTS may put other hosts in the services' place.
#include "start/lookup_hosts.hpp"
#include "start/start_stages.hpp"

namespace start {

base::Task<> startScrobbling(std::shared_ptr<StartContext> context) {
  auto queue = base::make<scrobble::ScrobbleQueue>();
  const auto hosts = lookupHosts();
  scrobble::ListenBrainzOptions listenBrainz;
  takeHost(hosts, "listenbrainz", listenBrainz.address);
  scrobble::LastFmOptions lastFm;
  takeHost(hosts, "lastfm", lastFm.address, "/2.0/");
  context->listenBrainz =
      base::make<scrobble::ListenBrainzScrobbler>(context->preferences, context->secrets, queue, listenBrainz);
  context->lastFm = base::make<scrobble::LastFmScrobbler>(context->preferences, context->secrets, queue, lastFm);
  std::weak_ptr<StartContext> weak = context;
  auto follow = [weak] {
    auto held = weak.lock();
    if (!held) return;
    held->listenBrainz->setSending(held->settings->listenBrainzOn());
    held->lastFm->setSending(held->settings->lastFmOn());
  };
  follow();
  context->subscriptions.push_back(context->settings->listen(follow));

  context->playCounter = base::make<scrobble::PlayCounter>(
      std::vector<std::shared_ptr<scrobble::ScrobbleService>>{context->listenBrainz, context->lastFm});
  context->playCounter->follow(context->player);
  context->networkWatch = std::make_unique<scrobble::NetworkWatch>([weak] {
    auto held = weak.lock();
    if (!held) return;
    held->listenBrainz->networkBack();
    held->lastFm->networkBack();
  });

  base::spawn(context->listenBrainz->load());
  base::spawn(context->lastFm->load());
  co_return;
}

}  // namespace start
