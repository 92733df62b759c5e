// Signing in to a KZ Server stand-in on loopback: a code exchange to a token (capabilities, the exchange, its
// confirmation and the accept that spends the proof) and a pairing link to a token, each through a fresh door and so
// a fresh TLS handshake, as the add-server dialog does it.
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "backends/kzserver/door.hpp"
#include "base/loop.hpp"
#include "support/bench.hpp"
#include "support/kz_stand_in.hpp"
#include "support/private_home.hpp"

namespace {

using backends::kzserver::KzServerDoor;

constexpr int kRuns = 30;
constexpr double kTargetMs = 300;

}  // namespace

int main() {
  const support::PrivateHome home;
  support::KzStandIn server;
  server.addAccount("Ann", "correct horse battery", true);
  fmt::print("load average at the start: {:.2f}\n", support::loadAverage());

  std::vector<double> exchanges;
  std::vector<double> pairings;
  double slowestExchange = 0;
  double slowestPairing = 0;
  for (int i = 0; i < kRuns; ++i) {
    const auto code = fmt::format("BNCH{:04}", i);
    server.state().invites[code] = {};
    exchanges.push_back(support::millisecondsOf([&] {
      auto door = base::make<KzServerDoor>(server.base(), nullptr, server.key());
      base::runSync(door->accept(code, fmt::format("listener{}", i), "a long password", false, 3));
    }));
    const auto secret = fmt::format("bench-pairing-secret-{:04}", i);
    server.state().pairingSecrets.insert(secret);
    pairings.push_back(support::millisecondsOf([&] {
      auto door = base::make<KzServerDoor>(server.base(), nullptr, server.key());
      base::runSync(door->pair(secret));
    }));
    slowestExchange = std::max(slowestExchange, exchanges.back());
    slowestPairing = std::max(slowestPairing, pairings.back());
  }
  fmt::print("slowest of {}: code exchange {:.1f} ms, pairing {:.1f} ms; load average at the end: {:.2f}\n", kRuns,
             slowestExchange, slowestPairing, support::loadAverage());
  support::reportFigure("kz code exchange to token", support::median(exchanges), "ms", support::Better::lower,
                        kTargetMs);
  support::reportFigure("kz pairing link to token", support::median(pairings), "ms", support::Better::lower, kTargetMs);
  return 0;
}
