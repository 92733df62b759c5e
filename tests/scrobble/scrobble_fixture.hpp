// What the scrobbler tests share: a secret service held in memory that can be locked, the preferences, the secret
// store and the queue over a fresh folder, and plays made to order.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/keychain.hpp"
#include "app/secret_store.hpp"
#include "base/loop.hpp"
#include "base/preferences.hpp"
#include "scrobble/play.hpp"
#include "scrobble/scrobble_error.hpp"
#include "scrobble/scrobble_queue.hpp"
#include "support/memory_keychain.hpp"
#include "support/temp_folder.hpp"

namespace scrobble::testing {

/// 2026-01-01 00:00 UTC, in milliseconds: the first play of a test begins here.
inline constexpr std::int64_t kFirstPlayMs = 1767225600000;

struct ScrobbleWorld {
  support::TempFolder folder;
  std::shared_ptr<support::MemoryKeychain> keychain = base::make<support::MemoryKeychain>();
  std::shared_ptr<base::Preferences> preferences = base::Preferences::inMemory();
  std::shared_ptr<app::SecretStore> secrets = base::make<app::SecretStore>(
      keychain, folder.path() / "secrets.json", std::chrono::seconds(3), std::chrono::seconds(1));
  std::shared_ptr<ScrobbleQueue> queue = base::make<ScrobbleQueue>(folder.path() / "scrobbles.db");

  std::int64_t rows(const std::string& service) { return base::runSync(queue->count(service)); }
};

/// The failure a connect ends with.
template <class T>
ScrobbleFailure failureOf(base::Task<T> task) {
  try {
    (void)base::runSync(std::move(task));
  } catch (const ScrobbleError& error) {
    return error.failure();
  }
  ADD_FAILURE() << "the connect did not fail";
  return ScrobbleFailure::refused;
}

/// The `n`th play of a test: its own title and a start time five minutes after the one before.
inline Play playNumber(int n, std::chrono::milliseconds length = std::chrono::minutes(3)) {
  return Play{.artist = "Marrow Choir",
              .title = "Song " + std::to_string(n),
              .album = "Low Tide",
              .length = length,
              .trackNumber = n % 12 + 1,
              .startedAtMs = kFirstPlayMs + std::int64_t{n} * 300'000};
}

}  // namespace scrobble::testing
